#include "core/counting/rescan_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <span>

namespace votarel {

namespace {

constexpr int kQuarters = 4;
// The most pixels a row or a column of a patch counts for in the middle of its ink.
constexpr int kRowCounted = 5;
// How far the middle of a rescan's ink may lie from the first scan's in a box: the print
// places the boxes to a pixel, but the strokes' edges, noise and a scrap of print left in
// one scan move the middle by up to four pixels (measured on 200 rescans at 150 dpi: half
// within one and a half pixels, 97 in 100 within two and a half).
constexpr int kCentreQuarters = 18;

// Whether two ballots' ink in a box may be one sheet's by its amount (within a third either
// way, far more than noise and JPEG move it) and its middle. Written without branches, so
// the loop over a block of ballots is done several at a time.
inline std::uint8_t closeInBox(int ink, int x, int y, int otherInk, int otherX, int otherY) {
    return static_cast<std::uint8_t>((ink * 3 >= otherInk * 2) & (otherInk * 3 >= ink * 2) &
                                     (std::abs(x - otherX) <= kCentreQuarters) &
                                     (std::abs(y - otherY) <= kCentreQuarters));
}

}  // namespace

std::vector<std::size_t> RescanSearch::add(std::size_t ballot, InkSignature signature) {
    std::vector<std::size_t> found;
    if (!signature.comparable()) return found;
    // Ballots are kept by their marked boxes and where their ink lies; a name written in
    // is compared with the strokes only: whether a strip holds enough ink to be a name can
    // differ between two scans of one sheet.
    std::vector<int> boxes;
    std::vector<Place> places;
    for (const InkPatch& patch : signature.patches) {
        if (patch.box >= kWriteInPatch) continue;
        boxes.push_back(patch.box);
        // The middle of the ink each way, in quarter pixels, between the two middle pixels'
        // halves. Each row and each column counts for at most kRowCounted pixels: a scrap of
        // print left in one scan only lies along a row or a column of the patch and would
        // move the middle by pixels, while a voter's strokes cross every row only a few
        // pixels wide.
        std::array<int, kInkPatchSize> across{}, down{};
        int ink = 0;
        for (int y = 0; y < kInkPatchSize; ++y) {
            std::uint64_t row = patch.rows[static_cast<std::size_t>(y)];
            down[static_cast<std::size_t>(y)] = std::popcount(row);
            ink += down[static_cast<std::size_t>(y)];
            while (row != 0) {
                ++across[static_cast<std::size_t>(std::countr_zero(row))];
                row &= row - 1;
            }
        }
        const auto middle = [](std::array<int, kInkPatchSize> counts) {
            int counted = 0;
            for (int& c : counts) counted += c = std::min(c, kRowCounted);
            int seen = 0, at = 0;
            while (at < kInkPatchSize - 1 && (seen + counts[static_cast<std::size_t>(at)]) * 2 < counted)
                seen += counts[static_cast<std::size_t>(at++)];
            // Where within the pixel the middle falls.
            const int here = std::max(counts[static_cast<std::size_t>(at)], 1);
            return at * kQuarters + (counted - 2 * seen) * kQuarters / (2 * here);
        };
        places.push_back({static_cast<std::int16_t>(ink), static_cast<std::int16_t>(middle(across)),
                          static_cast<std::int16_t>(middle(down))});
    }
    if (places.empty()) return found;
    Alike& alike = byBoxes_[boxes];
    const std::size_t count = places.size();
    const std::size_t lead = std::min(count, kLeastMarksCompared);
    // The boxes past the first few, which the blocks have looked at.
    const std::size_t rest = count - lead;
    const auto restClose = [&](const Place* other) {
        for (std::size_t i = 0; i < rest; ++i) {
            const Place& own = places[lead + i];
            if (closeInBox(own.ink, own.x, own.y, other[i].ink, other[i].x, other[i].y) == 0) return false;
        }
        return true;
    };
    const int step = places.front().x / kCentreQuarters;
    const InkComparer comparer(signature);
    for (int nearStep = step - 1; nearStep <= step + 1; ++nearStep) {
        const auto column = alike.find(nearStep);
        if (column == alike.end()) continue;
        const Column& kept = column->second;
        // The first boxes a block of ballots at a time, in loops the compiler does several
        // ballots a step of; the few left, box by box.
        constexpr std::size_t kBlock = 256;
        std::array<std::uint8_t, kBlock> close{};
        std::array<std::uint16_t, kBlock> left{};
        for (std::size_t from = 0; from < kept.ballots.size(); from += kBlock) {
            const std::size_t n = std::min(kBlock, kept.ballots.size() - from);
            std::fill_n(close.begin(), n, std::uint8_t{1});
            for (std::size_t box = 0; box < lead; ++box) {
                const Place own = places[box];
                const std::int16_t* ink = kept.leadInk[box].data() + from;
                const std::int16_t* x = kept.leadX[box].data() + from;
                const std::int16_t* y = kept.leadY[box].data() + from;
                for (std::size_t j = 0; j < n; ++j) close[j] &= closeInBox(own.ink, own.x, own.y, ink[j], x[j], y[j]);
            }
            std::size_t leftCount = 0;
            for (std::size_t j = 0; j < n; ++j) {
                left[leftCount] = static_cast<std::uint16_t>(j);
                leftCount += close[j];
            }
            // The strokes of those still close are fetched from memory all at once, not
            // one ballot after another.
            std::size_t closeCount = 0;
            for (std::size_t i = 0; i < leftCount; ++i) {
                const std::size_t k = from + left[i];
                if (!restClose(kept.rest.data() + k * rest)) continue;
                left[closeCount++] = left[i];
                const char* first = reinterpret_cast<const char*>(kept.patches[kept.patchStart[k]].rows.data());
                for (std::size_t line = 0; line < sizeof(InkPatch::rows); line += 64) __builtin_prefetch(first + line);
            }
            for (std::size_t i = 0; i < closeCount; ++i) {
                const std::size_t k = from + left[i];
                ++compared_;
                const std::span<const InkPatch> patches(kept.patches.data() + kept.patchStart[k],
                                                        kept.patchStart[k + 1] - kept.patchStart[k]);
                if (comparer.oneSheet(patches, kept.inks[k])) found.push_back(kept.ballots[k]);
            }
        }
    }
    // Found in the order they were added.
    std::sort(found.begin(), found.end());
    Column& own = alike[step];
    for (std::size_t box = 0; box < lead; ++box) {
        own.leadInk[box].push_back(places[box].ink);
        own.leadX[box].push_back(places[box].x);
        own.leadY[box].push_back(places[box].y);
    }
    own.ballots.push_back(ballot);
    own.inks.push_back(signature.ink());
    own.rest.insert(own.rest.end(), places.begin() + static_cast<std::ptrdiff_t>(lead), places.end());
    own.patches.insert(own.patches.end(), signature.patches.begin(), signature.patches.end());
    own.patchStart.push_back(static_cast<std::uint32_t>(own.patches.size()));
    ++kept_;
    return found;
}

}  // namespace votarel
