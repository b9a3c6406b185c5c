/*
 * Checks that a print layout survives being written as a text line and read back, that template
 * offsets become positions on the page in slot order, and that intended marks turn into the vote
 * codes a count should give. The geometry and code tests start from the same drawn form project.
 * The geometry needs a layout for the frame's corner, while the expected codes follow from the
 * project and the intents alone.
 */
#include "forms/print_layout.h"

#include <gtest/gtest.h>

#include "core/recognition/ballot_reading.h"
#include "core/storage/project_file.h"
#include "forms/scan_simulation.h"
#include "support/ballot_drawing.h"

namespace votarel {
namespace {

TEST(PrintLine, RoundTripsAndRefusesWhatItDoesNotKnow) {
    PrintLayout layout;
    layout.pageWidth = 148;
    layout.pageHeight = 210;
    layout.frameLeft = 10.5;
    layout.boxSize = 6;
    layout.namesBelow = false;
    EXPECT_EQ(parsePrintLine(printLine(layout)), layout);
    EXPECT_EQ(findPrintLayout({QStringLiteral("候选人||赞成"), printLine(layout)}), layout);
    EXPECT_EQ(findPrintLayout({QStringLiteral("候选人||赞成")}), std::nullopt);
    for (const char* bad : {"版式:page=210", "版式:box=-1", "版式:name=up", "版式:colour=red", "版式:box=x"})
        EXPECT_EQ(parsePrintLine(QString::fromUtf8(bad)), std::nullopt) << bad;
}

TEST(BallotGeometry, FollowsTheTemplateOffsetsInTheWalkOrder) {
    ProjectRecord project = test::drawnFormProject();  // template units taken as tenths of a millimetre
    PrintLayout layout;
    layout.frameLeft = 20;
    layout.frameTop = 30;
    const BallotGeometry g = ballotGeometry(project, layout);
    EXPECT_EQ(g.frame, QRectF(20, 30, 45.4, 64.0));
    ASSERT_EQ(g.places.size(), 4u);
    // Offsets count back from the frame's bottom right corner: x is 20 + 45.4 - 30.0 = 35.4 and y
    // is 30 + 64.0 - 44.0 = 50, with box B 4 mm lower at 54.
    EXPECT_EQ(g.places[0].boxA, QPointF(20 + 45.4 - 30.0, 30 + 64.0 - 44.0));  // left column, top pair
    EXPECT_EQ(g.places[0].boxB, QPointF(20 + 45.4 - 30.0, 30 + 64.0 - 40.0));
    EXPECT_EQ(g.places[1].boxA.x(), 20 + 45.4 - 10.0);
    EXPECT_EQ(g.places[2].pair, 2);
    EXPECT_EQ(g.places[3].slot, 4);
}

TEST(ExpectedCodes, FollowTheWalk) {
    const ProjectRecord project = test::drawnFormProject();  // 3 candidates, slot 4 a write-in
    const SlotIntent none{}, a{true}, b{false, true}, both{true, true}, written{true, false, true};
    const struct {
        const char* name;
        std::vector<SlotIntent> intents;
        std::vector<int> codes;
    } cases[] = {
        {"named slots", {a, b, none, none}, {1, 2, 3, 0}},
        {"void", {both, none, none, none}, {4, 3, 3, 0}},
        {"used write-in", {none, none, none, written}, {3, 3, 3, 5}},
        {"write-in without handwriting", {none, none, none, a}, {3, 3, 3, 0}},
        {"filled box is still meant", {{true, false, false, MarkStyle::Filled}, none, none, none}, {1, 3, 3, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(expectedCodes(project, c.intents), c.codes) << c.name;

    // A write-in slot left unused ends its row pair: a later one is not reached.
    ProjectRecord twoWriteIns = project;
    // With two candidates, slots 3 and 4 both become write-ins, so leaving slot 3 empty turns the
    // written slot 4 into 0 instead of 5.
    twoWriteIns.candidateCount = 2;
    EXPECT_EQ(expectedCodes(twoWriteIns, {a, a, none, written}), (std::vector<int>{1, 1, 0, 0}));
}

}  // namespace
}  // namespace votarel
