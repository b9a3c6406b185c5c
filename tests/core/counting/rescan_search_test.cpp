// The search for one sheet scanned twice, on crosses drawn straight into patches: a rescan
// is found wherever on the grid of steps its ink lies, also with a scrap of print in one
// scan; other voters' ink, and the same crosses in other boxes, are not.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/counting/rescan_search.h"

namespace votarel {
namespace {

struct Stroke {
    double degrees, length;
};

// Two strokes through (cx, cy), three pixels wide.
InkPatch cross(int box, double cx, double cy, Stroke first, Stroke second) {
    InkPatch patch;
    patch.box = box;
    for (const Stroke& stroke : {first, second}) {
        const double t = stroke.degrees * 3.14159265358979 / 180, ux = std::cos(t), uy = std::sin(t);
        for (int y = 0; y < kInkPatchSize; ++y)
            for (int x = 0; x < kInkPatchSize; ++x) {
                const double px = x + 0.5 - cx, py = y + 0.5 - cy;
                const double along = std::clamp(px * ux + py * uy, -stroke.length, stroke.length);
                if (std::hypot(px - along * ux, py - along * uy) <= 1.5)
                    patch.rows[static_cast<std::size_t>(y)] |= std::uint64_t{1} << x;
            }
    }
    return patch;
}

// A voter's ballot with crosses in boxes, the first at (cx, cy), each box's slant its own.
InkSignature ballot(const std::vector<int>& boxes, double cx, double cy, double slant) {
    InkSignature signature;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const double turn = slant + 7.0 * static_cast<double>(i);
        signature.patches.push_back(cross(boxes[i], cx + static_cast<double>(i), cy - static_cast<double>(i),
                                          {40 + turn, 15}, {140 - turn, 13}));
    }
    return signature;
}

// The same ink a pixel to the right and down, as a rescan placed a pixel off holds it.
InkSignature movedAPixel(InkSignature signature) {
    for (InkPatch& patch : signature.patches) {
        for (int y = kInkPatchSize - 1; y > 0; --y)
            patch.rows[static_cast<std::size_t>(y)] = patch.rows[static_cast<std::size_t>(y - 1)] << 1;
        patch.rows[0] = 0;
    }
    return signature;
}

TEST(RescanSearchTest, ASheetFedAgainIsFoundWhereverItsInkLiesAndNoOtherIs) {
    const std::vector<int> boxes{2, 8, 12, 20};
    // The first box's ink swept across a few steps of the index, a quarter pixel at a time.
    for (double shift = 0; shift < 10; shift += 0.25) {
        SCOPED_TRACE(shift);
        RescanSearch search;
        const InkSignature sheet = ballot(boxes, 27 + shift, 32, 0);
        EXPECT_TRUE(search.add(0, sheet).empty());
        // Voters who marked the same boxes with other slants, or the same crosses elsewhere
        // in the boxes; one whose fourth cross alone is another's (a quarter of the ink).
        EXPECT_TRUE(search.add(1, ballot(boxes, 27 + shift, 32, 12)).empty());
        EXPECT_TRUE(search.add(2, ballot(boxes, 27 + shift + 5, 32, 0)).empty());
        InkSignature lastCrossOther = sheet;
        lastCrossOther.patches[3] = cross(20, 44, 20, {70, 15}, {110, 13});
        EXPECT_TRUE(search.add(3, lastCrossOther).empty());
        // The same crosses in other boxes are never compared.
        EXPECT_TRUE(search.add(4, ballot({2, 8, 14, 20}, 27 + shift, 32, 0)).empty());

        // Fed again: a pixel off, with a scrap of the box's outline left along its top (two
        // rows, each just too short to be taken for print).
        InkSignature again = movedAPixel(sheet);
        for (const std::size_t row : {3, 4}) again.patches[1].rows[row] |= ((std::uint64_t{1} << 27) - 1) << 6;
        EXPECT_EQ(search.add(5, again), (std::vector<std::size_t>{0}));
        EXPECT_EQ(search.kept(), 6u);
    }
}

TEST(RescanSearchTest, TooLittleInkIsNeitherComparedNorKept) {
    RescanSearch search;
    const InkSignature two = ballot({2, 8}, 30, 32, 0);
    EXPECT_TRUE(search.add(0, two).empty());
    EXPECT_TRUE(search.add(1, two).empty());
    EXPECT_EQ(search.kept(), 0u);
}

}  // namespace
}  // namespace votarel
