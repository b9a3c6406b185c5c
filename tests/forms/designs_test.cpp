// Every shipped design makes a template that loads, prints, and whose synthetic scans are
// counted as the voters meant (filled boxes aside, which read as unmarked by nature).

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "core/counting/counting_run.h"
#include "core/storage/file_listing.h"
#include "forms/ballot_painter.h"
#include "forms/form_layout.h"
#include "forms/scan_simulation.h"
#include "support/designs.h"
#include "support/test_files.h"

namespace votarel {
namespace {

using test::Design;
using test::loadDesign;

// The parameter is the file name of a design, which loadDesign resolves.
class DesignsTest : public ::testing::TestWithParam<const char*> {};

// Takes one design through the whole chain: load, paint, simulate scans, count, and compare each
// slot with what the simulated voter meant.
TEST_P(DesignsTest, PrintsAndCountsItsSyntheticScansRight) {
    test::TempFolder folder;
    const Design design = guard([&] { return loadDesign(QString::fromLatin1(GetParam()), folder.file("p.qzc")); })
                              .valueOrRaise();
    ASSERT_TRUE(design.layout.print.has_value());
    // Leaves room for at most eight header lines: 8 + 7 = 15.
    EXPECT_LE(design.layout.headerLines.size() + 7, 15);

    // The page has two pixels per layout unit, the same scale that paintBallot gets below; the two
    // must change together or the frame is looked for in the wrong place.
    QImage page(static_cast<int>(design.layout.print->pageWidth * 2), static_cast<int>(design.layout.print->pageHeight * 2),
                QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        paintBallot(painter, 2.0, design.project, *design.layout.print);
    }
    // The frame's left line is dark where the layout puts it.
    int darkest = 255;
    // Looks at mid-height, one pixel to either side of the expected spot, to allow for rounding: a
    // frameLeft of 40 gives x from 79 to 81. The darkest pixel decides, so one dark column is
    // enough.
    for (int x = static_cast<int>(design.layout.print->frameLeft * 2) - 1; x <= design.layout.print->frameLeft * 2 + 1; ++x)
        darkest = std::min(darkest, qGray(page.pixel(x, page.height() / 2)));
    EXPECT_LT(darkest, 64);

    const QString scans = folder.file(QStringLiteral("scans"));
    // Six ballots from seed 11; the fixed seed keeps the marks and scan conditions the same from
    // run to run.
    const auto ballots = synthesizeBallots(design.project, *design.layout.print, scans, 6, 11, {}, {150, -1, -1});
    ASSERT_TRUE(ballots.ok()) << ballots.error().messageText().toStdString();
    struct Quiet final : RunObserver {} observer;
    const SystemClock clock;
    const RunRequest request{design.project, QString::number(design.project.recogParams.sensitivity), scans,
                             listBallotFiles(scans).value(), {}, 2};
    const RunOutcome outcome = runCounting(request, observer, clock);
    ASSERT_TRUE(outcome.completed());
    for (std::size_t b = 0; b < ballots.value().size(); ++b) {
        const SynthBallot& ballot = ballots.value()[b];
        // Ballot records are numbered from 1 while the synthesized ballots are indexed from 0. The
        // pairing relies on the listing returning the files in the order they were made.
        const std::vector<int> read = voteCodesOf(ballotRecord(outcome.results, static_cast<long long>(b) + 1));
        for (std::size_t s = 0; s < ballot.expectedCodes.size(); ++s) {
            // 'F' is the filled style. Its expected code is the voter's intention, which the count
            // does not read, so comparing it would fail.
            if (ballot.markStyles[static_cast<qsizetype>(s)] == u'F') continue;
            EXPECT_EQ(read[s], ballot.expectedCodes[s]) << ballot.fileName.toStdString() << " slot " << s + 1 << " "
                                                        << ballot.scan.describe().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ShippedDesigns, DesignsTest,
                         ::testing::Values("ballot-30.json", "ballot-12-a5.json", "appraisal-60.json"));

// Runs a and b share seed 1 and must match byte for byte; run c uses seed 2 and must differ, since
// otherwise a generator that ignored its seed would pass.
TEST(Synthesis, TheSameSeedGivesTheSameFiles) {
    test::TempFolder folder;
    const Design design = guard([&] { return loadDesign(QStringLiteral("ballot-12-a5.json"), folder.file("p.qzc")); })
                              .valueOrRaise();
    for (const char* run : {"a", "b", "c"}) {
        const unsigned seed = run[0] == 'c' ? 2 : 1;
        ASSERT_TRUE(synthesizeBallots(design.project, *design.layout.print, folder.file(QString::fromLatin1(run)), 2, seed,
                                      {}, {150, -1, -1})
                        .ok());
    }
    const QStringList names = listBallotFiles(folder.file("a")).value();
    ASSERT_EQ(names.size(), 2);
    for (const QString& name : names) {
        EXPECT_EQ(test::readBytes(folder.file("a/" + name)), test::readBytes(folder.file("b/" + name)));
    }
    // The name comes from c's own listing, so the check does not depend on both seeds giving the
    // same file names.
    EXPECT_NE(test::readBytes(folder.file("a/" + names[0])), test::readBytes(folder.file("c/" + listBallotFiles(folder.file("c")).value()[0])));
}

}  // namespace
}  // namespace votarel
