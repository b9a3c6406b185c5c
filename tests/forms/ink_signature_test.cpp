// The ink signature on printed and scanned ballots: the same sheet scanned again (shifted,
// turned a little, noisier, at another quality, in colour) is found alike; sheets that other
// voters marked in the very same boxes are not; a sheet with too little ink, or none, is
// never compared.

#include <QDir>
#include <gtest/gtest.h>
#include <random>

#include "core/counting/ballot_prefetcher.h"
#include "core/counting/rescan_search.h"
#include "core/recognition/ink_signature.h"
#include "forms/hand_marks.h"
#include "forms/scan_simulation.h"
#include "support/designs.h"
#include "support/test_files.h"

namespace votarel {
namespace {

TEST(InkPatchTest, StraightRunsAreTheFormsLinesAndGrowingReachesDiagonals) {
    InkPatch patch;
    patch.rows[5] = ~std::uint64_t{0};                                                               // a line across
    for (int y = 0; y < 40; ++y) patch.rows[static_cast<std::size_t>(y)] |= std::uint64_t{1} << 9;   // a line down
    for (int i = 10; i < 50; ++i) patch.rows[static_cast<std::size_t>(i)] |= std::uint64_t{1} << i;  // a stroke
    const InkPatch stroke = patch.withoutStraightRuns(kStraightRunPixels);
    EXPECT_EQ(stroke.ink(), 40);
    EXPECT_EQ(stroke.rows[20], std::uint64_t{1} << 20);

    InkPatch dot;
    dot.rows[0] = 1;
    EXPECT_EQ(dot.grown().ink(), 4);  // at the corner
    EXPECT_EQ(dot.grown(2).ink(), 9);
    EXPECT_EQ(dot.grown().without(dot).ink(), 3);
}

class InkSignatureTest : public ::testing::Test {
protected:
    InkSignatureTest()
        : design_(guard([&] {
                      return test::loadDesign(QStringLiteral("ballot-12-a5.json"), folder_.file("p.qzc"));
                  }).valueOrRaise()) {}

    // The signatures of these sheets scanned so, as a count makes them.
    std::vector<InkSignature> signatures(const std::vector<std::pair<BallotMarks, ScanConditions>>& scans) {
        const QString dir = folder_.file(QStringLiteral("scans-%1").arg(++batch_));
        EXPECT_TRUE(QDir().mkpath(dir));
        QStringList paths;
        for (std::size_t i = 0; i < scans.size(); ++i) {
            const auto& [marks, conditions] = scans[i];
            const QImage image = renderScan(design_.project, *design_.layout.print, marks, conditions);
            const QString path = QDir(dir).filePath(QStringLiteral("s%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
            EXPECT_TRUE(image.save(path, "JPG", conditions.jpegQuality));
            paths.append(path);
        }
        BallotPrefetcher prefetcher(paths, design_.project.recogParams.inkThreshold, 2, design_.project);
        std::vector<InkSignature> result;
        for (int i = 0; i < paths.size(); ++i) result.push_back(prefetcher.take(i).value().second.signature);
        return result;
    }

    test::TempFolder folder_;
    test::Design design_;
    int batch_ = 0;
};

TEST_F(InkSignatureTest, ASheetScannedAgainIsFoundAndOtherVotersMarkingTheSameBoxesAreNot) {
    std::vector<int> every;
    for (int s = 1; s <= design_.project.maxPersons; ++s) every.push_back(s);
    // Voters in turn marking every box A, the same three boxes, and one box.
    const std::vector<std::vector<int>> ways = {every, {2, 5, 7}, {3}};
    constexpr int kVoters = 90;
    std::vector<std::pair<BallotMarks, ScanConditions>> sheets;
    for (int v = 0; v < kVoters; ++v)
        sheets.push_back({voterCrosses(static_cast<unsigned>(v), ways[static_cast<std::size_t>(v % 3)]), firstPass()});
    // Every fifth sheet of the first two ways fed again.
    std::vector<std::size_t> again;
    std::vector<std::pair<BallotMarks, ScanConditions>> rescans;
    for (std::size_t v = 0; v < sheets.size(); v += 5)
        if (v % 3 != 2) {
            again.push_back(v);
            rescans.push_back({sheets[v].first, fedAgain(static_cast<int>(rescans.size()))});
        }
    const std::vector<InkSignature> first = signatures(sheets), second = signatures(rescans);

    int farthestRescan = 1000;
    for (std::size_t k = 0; k < again.size(); ++k)
        farthestRescan = std::min(farthestRescan, inkLikeness(first[again[k]], second[k]));
    int closestOther = 0, compared = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        // One mark does not tell its sheet: such a sheet is never compared.
        if (i % 3 == 2)
            EXPECT_FALSE(first[i].comparable()) << i;
        else
            compared += first[i].comparable() ? 1 : 0;
        for (std::size_t j = i + 1; j < first.size(); ++j)
            closestOther = std::max(closestOther, inkLikeness(first[i], first[j]));
    }
    EXPECT_GE(compared, kVoters * 2 / 3 * 9 / 10);  // a mark or two may be too faint to keep
    EXPECT_GE(farthestRescan, kSameSheetPerMille);
    EXPECT_LT(closestOther, kSameSheetPerMille);
    std::printf("ink likeness: farthest rescan %d, closest other sheet %d (per mille)\n", farthestRescan, closestOther);

    // A count's search names each rescan with its first scan, and nothing else.
    RescanSearch search;
    std::vector<std::pair<std::size_t, std::size_t>> pairs, expected;
    for (std::size_t i = 0; i < first.size(); ++i)
        for (const std::size_t earlier : search.add(i, first[i])) pairs.emplace_back(earlier, i);
    for (std::size_t k = 0; k < second.size(); ++k) {
        for (const std::size_t earlier : search.add(first.size() + k, second[k]))
            pairs.emplace_back(earlier, first.size() + k);
        if (first[again[k]].comparable()) expected.emplace_back(again[k], first.size() + k);
    }
    EXPECT_EQ(pairs, expected);
    std::printf("search: %zu kept, %zu compared in full\n", search.kept(), search.compared());

    // A sheet without a mark has no signature, and is alike to nothing, not even to itself
    // scanned again.
    const std::vector<InkSignature> blank = signatures({{BallotMarks{}, firstPass()}, {BallotMarks{}, fedAgain(1)}});
    EXPECT_TRUE(blank[0].patches.empty());
    EXPECT_EQ(inkLikeness(blank[0], blank[1]), 0);
    EXPECT_EQ(inkLikeness(blank[0], first[0]), 0);
}

}  // namespace
}  // namespace votarel
