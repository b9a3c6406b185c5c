/*
 * Checks how a scanned ballot becomes votes: image pixels become an ink map, the frame is located
 * in it, the boxes are read relative to that frame, and the slots are walked to give vote codes, a
 * text record and tallies. The earlier tests take one stage at a time on drawn images, and the
 * readBallot tests run the whole chain. The last two tests need no image, since walkSlots,
 * tallyBallot and formatRecord work on plain values. Failures are raised as numbered errors, which
 * guard turns into a result that can be inspected. A ballot that fails or exceeds the number to
 * elect must leave the VoteCounts passed in unchanged.
 */
#include "core/recognition/ballot_reading.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "support/ballot_drawing.h"
#include "support/test_files.h"

namespace votarel {
namespace {

using test::boxA;
using test::boxB;
using test::drawBallot;
using test::drawnFormProject;
using test::fillRect;
using test::inkMapOf;
using test::Point;
using test::SlotMarks;

TEST(InkMap, BlueAtTheThresholdIsInk) {
    QImage image(494, 2, QImage::Format_RGB32);
    image.fill(qRgb(255, 255, 255));
    image.setPixel(0, 0, qRgb(255, 255, 128));  // blue equal to the threshold
    image.setPixel(1, 0, qRgb(255, 255, 129));
    image.setPixel(2, 0, qRgb(255, 0, 0));      // red ink: low blue
    image.setPixel(3, 0, qRgb(200, 200, 250));  // light blue ballpoint reads as paper
    const InkMap map = inkMapOf(image, 128);
    // Map coordinates start at 1 while QImage's start at 0, so image pixel (0, 0) is asked for as
    // (1, 1). The comparison includes the threshold: blue 128 is ink and 129 is paper.
    EXPECT_TRUE(map.isInk(1, 1));
    EXPECT_FALSE(map.isInk(2, 1));
    EXPECT_TRUE(map.isInk(3, 1));
    EXPECT_FALSE(map.isInk(4, 1));
    // One column past the width of 494, then row 0, which lies before the first row. Both must
    // raise an error instead of answering "no ink".
    EXPECT_EQ(guard([&] { return map.isInk(495, 1); }).error().number, 9);
    EXPECT_EQ(guard([&] { return map.isInk(1, 0); }).error().number, 9);
}

TEST(LineTest, MoreThanThresholdInkPixelsMakeALine) {
    InkMap map(20, 20);
    const LineTestParams params{4, 6};  // window of 9, more than 6
    for (int y = 5; y <= 10; ++y) map.setInk(10, y, true);  // 6 ink pixels in the window of (10, 8)
    EXPECT_FALSE(onVerticalLine(map, 10, 8, params));
    // The window around row 8 covers rows 4 to 12. Rows 5 to 10 gave exactly 6 ink pixels, which
    // is not more than 6; row 11 brings the seventh.
    map.setInk(10, 11, true);  // 7
    EXPECT_TRUE(onVerticalLine(map, 10, 8, params));
    EXPECT_FALSE(onVerticalLine(map, 9, 8, params));  // the pixel itself must be ink
    // Along row 8 there is a single ink pixel, at column 10, so the same spot is a vertical line
    // and not a horizontal one.
    EXPECT_FALSE(onHorizontalLine(map, 10, 8, params));
    // Inked first, so that a false answer for a paper pixel cannot hide the range error. The
    // window would then run from row -2 to row 6.
    map.setInk(10, 2, true);
    EXPECT_EQ(guard([&] { return onVerticalLine(map, 10, 2, params); }).error().number, 9);  // window past the top
}

TEST(FrameLocation, UprightFrameUsesTheVerticalMarker) {
    const ProjectRecord project = drawnFormProject();
    const FrameGeometry frame = locateFrame(inkMapOf(test::blankForm()), project);
    EXPECT_EQ(frame.right, 474);
    EXPECT_EQ(frame.left, 20);
    EXPECT_EQ(frame.bottom, 670);
    EXPECT_EQ(frame.top, 30);
    // Lines are numbered 1 right, 2 bottom, 3 left and 4 top; index 0 is not a line. Slope 1 with
    // intercept 0 is the marker for an upright side, not a real diagonal, so code that uses these
    // lines must test for it before computing with the slope.
    EXPECT_EQ(frame.lines[1].slope, 1.0f);  // right and left: not fitted
    EXPECT_EQ(frame.lines[1].intercept, 0.0f);
    EXPECT_EQ(frame.lines[3].slope, 1.0f);
    EXPECT_EQ(frame.lines[4].slope, 0.0f);  // top: taken as horizontal at Top
    EXPECT_EQ(frame.lines[4].intercept, 30.0f);
    EXPECT_FLOAT_EQ(frame.lines[2].slope, 0.0f);  // bottom: fitted through seven points
    EXPECT_FLOAT_EQ(frame.lines[2].intercept, 670.0f);
    EXPECT_EQ(frame.cx, (std::array<std::int32_t, 5>{0, 474, 20, 20, 474}));
    EXPECT_EQ(frame.cy, (std::array<std::int32_t, 5>{0, 670, 670, 30, 30}));
    // Sizes are differences between opposite edges, not pixel counts: 474 - 20 = 454 and 670 - 30
    // = 640. The drawn form has the reference size, hence both scales below are exactly 1.
    EXPECT_EQ(frame.frameWidth, 454);
    EXPECT_EQ(frame.frameHeight, 640);
    EXPECT_EQ(frame.rotSin, 0.0);
    EXPECT_EQ(frame.rotCos, 1.0);
    EXPECT_EQ(frame.scaleX, 1.0f);
    EXPECT_EQ(frame.scaleY, 1.0f);
}

TEST(FrameLocation, CornersFarFromTheMiddleLineEdgesAreClamped) {
    // A right side that leans by 8 pixels over its height: the fitted line meets the
    // bottom and top lines about 4 pixels from the middle-line edge, beyond the clamp.
    QImage image = test::blankForm();
    fillRect(image, 473, 30, 2, 641, qRgb(255, 255, 255));
    // Integer division moves the two-pixel line one column to the right for each 80 rows: it
    // starts at column 470 in row 30, is at 474 in the middle row 350, and at 478 in row 670. The
    // ends are therefore 4 columns away from the middle on either side.
    for (int y = 30; y <= 670; ++y) fillRect(image, 470 + (y - 30) * 8 / 640, y, 2, 1);
    const FrameGeometry frame = locateFrame(inkMapOf(image), drawnFormProject());
    // Anything but the marker value shows that the side was really fitted, so the corner checks
    // below exercise the clamp and not the shortcut for upright sides.
    EXPECT_NE(frame.lines[1].slope, 1.0f);
    EXPECT_EQ(frame.cx[1], frame.right);
    EXPECT_EQ(frame.cx[4], frame.right);
}

TEST(FrameLocation, ASampleWithoutAHitEntersTheFitAsAStalePoint) {
    // The right line has a gap at the fifth sample row (y 430): that scan finds nothing,
    // so its slot keeps the 0 it was made with, and the fit is pulled off the vertical.
    QImage image = test::blankForm();
    // The gap covers rows 422 to 438, eight on each side of the sample row. The middle row 350
    // stays intact, so the right edge itself is still found at 474.
    fillRect(image, 473, 422, 2, 17, qRgb(255, 255, 255));
    const FrameGeometry frame = locateFrame(inkMapOf(image), drawnFormProject());
    EXPECT_EQ(frame.right, 474);
    EXPECT_NE(frame.lines[1].slope, 1.0f);
    EXPECT_EQ(frame.cx[1], 474);  // clamped back to the middle-line edge
    EXPECT_EQ(frame.cx[4], 474);
}

TEST(FrameLocation, FindsATurnedAndSmallerFrameWithinAPixelOrTwo) {
    // A frame 430 x 610 pixels, its centre at (247, 350), turned by a known small angle
    // either way: the corners, size, rotation and scale found must match the drawing.
    const ProjectRecord project = drawnFormProject();
    // Both signs are tried because the sine of 0.35 degrees is about 0.0061. With the tolerance of
    // 0.003 used below, a rotation of the wrong sign, or one reported as zero, fails.
    for (const double degrees : {0.35, -0.35}) {
        const double angle = degrees * M_PI / 180.0;
        const double w = 430, h = 610, cx0 = 247, cy0 = 350;
        // Corners in the frame's order: bottom-right, bottom-left, top-left, top-right.
        const double corners[4][2] = {{w / 2, h / 2}, {-w / 2, h / 2}, {-w / 2, -h / 2}, {w / 2, -h / 2}};
        QPolygonF outline;
        // Five entries with index 0 unused, so that the indices match the frame's corners 1 to 4.
        std::array<QPointF, 5> truth{};
        for (int i = 0; i < 4; ++i) {
            const double x = corners[i][0], y = corners[i][1];
            // A plain rotation about the centre, in image coordinates where y grows downwards. For
            // +0.35 degrees the bottom-right corner (215, 305) moves about 1.9 pixels left and 1.3
            // down, to roughly (460.1, 656.3).
            truth[static_cast<std::size_t>(i + 1)] = QPointF(cx0 + x * std::cos(angle) - y * std::sin(angle),
                                                            cy0 + x * std::sin(angle) + y * std::cos(angle));
            outline << truth[static_cast<std::size_t>(i + 1)];
        }
        QImage image(494, 700, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The enclosing block destroys the painter, which ends the painting before the image
            // is read.
            QPainter painter(&image);
            painter.setPen(QPen(Qt::black, 3));
            painter.drawPolygon(outline);
        }
        const FrameGeometry frame = locateFrame(inkMapOf(image), project);
        for (std::size_t i = 1; i <= 4; ++i) {
            // The tolerance leaves room for the pen, which is 3 wide and centred on the outline,
            // so its ink reaches about 1.5 pixels beyond, and for map coordinates being one higher
            // than image coordinates.
            EXPECT_NEAR(frame.cx[i], truth[i].x(), 2.5) << degrees << " corner " << i;
            EXPECT_NEAR(frame.cy[i], truth[i].y(), 2.5) << degrees << " corner " << i;
        }
        EXPECT_NEAR(frame.frameWidth, w, 3) << degrees;
        EXPECT_NEAR(frame.frameHeight, h, 3) << degrees;
        EXPECT_NEAR(frame.rotSin, std::sin(angle), 0.003) << degrees;
        EXPECT_NEAR(frame.scaleX, w / project.refWidth, 0.01) << degrees;
        EXPECT_NEAR(frame.scaleY, h / project.refHeight, 0.01) << degrees;
    }
}

TEST(FrameLocation, NoiseIsNoFrame) {
    // Specks everywhere but no straight line: the ballot must fail, not be read.
    QImage noise(494, 700, QImage::Format_RGB32);
    // A fixed seed gives the same specks on each run, with about a quarter of the pixels black.
    std::mt19937 random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, random() % 4 == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    const ProjectRecord project = drawnFormProject();
    VoteCounts counts(project.candidateCount);
    EXPECT_FALSE(guard([&] { return readBallot(inkMapOf(noise), project, counts); }).ok());
    // The failure must come before anything is added: the counts still equal a newly made set.
    EXPECT_EQ(counts, VoteCounts(project.candidateCount));
}

TEST(FrameLocation, MissingOrBlankFrameFailsTheBallot) {
    QImage image = test::blankForm();
    fillRect(image, 20, 30, 2, 641, qRgb(255, 255, 255));  // no left line
    const ProjectRecord project = drawnFormProject();
    VoteCounts counts(project.candidateCount);
    const auto missingLeft = guard([&] { return readBallot(inkMapOf(image), project, counts); });
    // Stops the test here on success, because the next line reads the error, which exists only
    // after a failure.
    ASSERT_FALSE(missingLeft.ok());
    EXPECT_EQ(missingLeft.error().number, 9);  // the left scans start left of the image

    QImage blank(494, 700, QImage::Format_RGB32);
    blank.fill(qRgb(255, 255, 255));
    EXPECT_FALSE(guard([&] { return readBallot(inkMapOf(blank), project, counts); }).ok());
    // The same counts went through both failed readings, so this one comparison covers the two of
    // them.
    EXPECT_EQ(counts, VoteCounts(project.candidateCount));
}

TEST(BoxReading, FindsTheBordersAndCountsTheInside) {
    const ProjectRecord project = drawnFormProject();
    const InkMap map = inkMapOf(test::blankForm());
    const FrameGeometry frame = locateFrame(map, project);
    // The two offsets are distances from the frame's right and bottom edges. Here the probe lands
    // at (174, 230), which is 300 left of 474 and 440 above 670; the tests below pass 300 and 440
    // directly to reach the same box.
    const BoxReading box = readBox(map, frame, project, project.colOffsets(2), project.rowOffsets(4));
    EXPECT_EQ(box.probeX, 174);
    EXPECT_EQ(box.probeY, 230);
    EXPECT_EQ(box.topY, 223);
    EXPECT_EQ(box.botY, 237);
    EXPECT_EQ(box.leftX, 167);
    EXPECT_EQ(box.rightX, 181);
    // The centre is midway between the borders found, (167 + 181) / 2 = 174. It agrees with the
    // probe here because the drawn box is exactly where the offsets point.
    EXPECT_EQ(box.centreX, 174);
    EXPECT_EQ(box.centreY, 230);
    EXPECT_EQ(box.inkCount, 0);
    EXPECT_FALSE(box.marked);
}

// Ink placed at given spots inside box A of slot 1: what the count and verdict become.
TEST(BoxReading, CountedAreaAndSensitivity) {
    const Point c = boxA(1);
    // The margin is uneven. With the borders found at rows 223 and 237, the counted rows run from
    // 225 to 234: two below the upper border, but three above the lower one. Each case places one
    // pixel just inside or just outside that area, so a shift by one in either direction shows up
    // as a wrong count.
    const struct {
        const char* name;
        std::vector<Point> ink;
        int count;
    } cases[] = {
        {"two pixels inside the upper border are not counted", {{c.x, c.y - 6}}, 0},
        {"the third is", {{c.x, c.y - 5}}, 1},
        {"two pixels inside the left border are not counted", {{c.x - 6, c.y}}, 0},
        {"three pixels inside the lower border are not counted", {{c.x, c.y + 5}}, 0},
        {"the fourth is", {{c.x, c.y + 4}}, 1},
        {"three pixels inside the right border are not counted", {{c.x + 5, c.y}}, 0},
    };
    const ProjectRecord project = drawnFormProject();
    for (const auto& k : cases) {
        QImage image = test::blankForm();
        for (const Point p : k.ink) fillRect(image, p.x, p.y, 1, 1);
        const InkMap map = inkMapOf(image);
        const BoxReading box = readBox(map, locateFrame(map, project), project, 300, 440);
        EXPECT_EQ(box.inkCount, k.count) << k.name;
    }

    // Exactly the sensitivity is marked; one fewer is not.
    for (const int pixels : {9, 10}) {
        QImage image = test::blankForm();
        // Spreads single dots two pixels apart, five to a row, on columns 170 to 178 and rows 226
        // and 228. They do not overlap and stay inside the counted area, so the ink count equals
        // the number drawn.
        for (int i = 0; i < pixels; ++i) fillRect(image, c.x - 4 + i % 5 * 2, c.y - 4 + i / 5 * 2, 1, 1);
        const InkMap map = inkMapOf(image);
        const BoxReading box = readBox(map, locateFrame(map, project), project, 300, 440);
        EXPECT_EQ(box.inkCount, pixels);
        EXPECT_EQ(box.marked, pixels >= project.recogParams.sensitivity) << pixels;
    }
}

TEST(BoxReading, MissingBordersAreAssumedAtTheFixedDistance) {
    ProjectRecord project = drawnFormProject();
    QImage image = test::blankForm();
    // The 15 by 15 patch reaches 7 pixels from the centre each way and so wipes out the borders.
    // The assumed distance is 8, one more than the real 7, which lets the checks below tell an
    // assumed border from one that was found.
    fillRect(image, boxA(1).x - 7, boxA(1).y - 7, 15, 15, qRgb(255, 255, 255));  // erase box A of slot 1
    const InkMap map = inkMapOf(image);
    const BoxReading box = readBox(map, locateFrame(map, project), project, 300, 440);
    EXPECT_EQ(box.topY, boxA(1).y - 8);
    EXPECT_EQ(box.botY, boxA(1).y + 8);
    EXPECT_EQ(box.leftX, boxA(1).x - 8);
    EXPECT_EQ(box.rightX, boxA(1).x + 8);
}

TEST(WriteInStrip, FiveColumnsByFortyOneRows) {
    InkMap map(494, 700);
    // Stands for the centre of box A. The strip is placed relative to it: columns 98 to 102 and
    // rows 140 to 180, that is, from 40 to 80 rows below the centre.
    const Point a{100, 100};
    for (int y = 140; y <= 180; ++y) map.setInk(a.x - 2, y, true);  // 41 ink pixels on the strip's edge
    map.setInk(a.x - 3, 150, true);                                  // outside
    map.setInk(a.x, 139, true);                                      // outside
    map.setInk(a.x + 2, 181, true);                                  // outside
    EXPECT_EQ(writeInStripInk(map, 100, 100), 41);
}

// One drawn ballot and what reading it must give. Slots beyond the end of marks are left unmarked.
// Codes are 1 for, 2 against, 3 abstain, 4 void and 5 a used write-in; an unused write-in slot
// gives 0, not an abstention.
struct BallotCase {
    const char* name;
    std::vector<SlotMarks> marks;
    std::vector<int> codes;  // per slot, 0 for an empty entry
    int forVotes;
    bool tallied;
};

TEST(ReadBallot, VerdictsAndTallies) {
    // The flags are, in order, a mark in box A, a mark in box B, and handwriting in the write-in
    // strip.
    const SlotMarks none{}, a{true}, b{false, true}, both{true, true}, aWritten{true, false, true};
    const BallotCase cases[] = {
        {"no marks: all abstain", {}, {3, 3, 3, 0}, 0, true},
        {"for, against, void", {a, b, both}, {1, 2, 4, 0}, 1, true},
        {"for votes equal to the number to elect", {a, a, none}, {1, 1, 3, 0}, 2, true},
        {"one more is not tallied", {a, a, a}, {1, 1, 1, 0}, 3, false},
        {"write-in counts as a for vote", {a, none, none, aWritten}, {1, 3, 3, 5}, 2, true},
        {"write-in over the limit", {a, a, none, aWritten}, {1, 1, 3, 5}, 3, false},
        {"write-in box without handwriting", {none, none, none, a}, {3, 3, 3, 0}, 0, true},
        {"write-in handwriting with box B", {none, none, none, {false, true, true}}, {3, 3, 3, 0}, 0, true},
        {"write-in handwriting without a box", {none, none, none, {false, false, true}}, {3, 3, 3, 0}, 0, true},
    };
    // The form has three candidates, so slot 4 is the write-in slot, and at most 2 may be elected.
    // Two for votes are still tallied and three are not, with codes 1 and 5 both counting towards
    // the limit.
    const ProjectRecord project = drawnFormProject();
    for (const BallotCase& c : cases) {
        // New counts for each case, so that an expected tally is either 1 or 0.
        VoteCounts counts(project.candidateCount);
        const auto reading = guard([&] { return readBallot(inkMapOf(drawBallot(c.marks)), project, counts); });
        // A ballot over the limit is still a successful reading: its codes and for votes are
        // reported, and just the tally is withheld.
        ASSERT_TRUE(reading.ok()) << c.name << ": " << reading.error().messageText().toStdString();
        EXPECT_EQ(voteCodesOf(reading.value().record), c.codes) << c.name;
        EXPECT_EQ(reading.value().forVotes, c.forVotes) << c.name;
        EXPECT_EQ(reading.value().tallied, c.tallied) << c.name;
        for (int candidate = 1; candidate <= 3; ++candidate) {
            // Only the four codes a candidate can get are looked up. The write-in in slot 4
            // belongs to no candidate and adds to the for votes alone.
            for (int k = 1; k <= 4; ++k) {
                const int code = c.codes[static_cast<std::size_t>(candidate - 1)];
                EXPECT_EQ(counts.at(candidate, k), c.tallied && code == k ? 1 : 0) << c.name << " " << candidate << "," << k;
            }
        }
    }
}

TEST(ReadBallot, WriteInNeedsSixteenInkPixelsInItsStrip) {
    const ProjectRecord project = drawnFormProject();
    // Box B's lower border crosses the strip with 5 pixels; the stroke adds the rest.
    for (const int stroke : {10, 11}) {
        QImage image = drawBallot({{}, {}, {}, {true}});
        // Box B lies 40 rows below box A, so its lower border crosses the strip 47 rows below A's
        // centre. The stroke starts at 50 to stay clear of it: 5 + 10 = 15 is too little, 5 + 11 =
        // 16 is enough.
        fillRect(image, boxA(4).x, boxA(4).y + 50, 1, stroke);
        const InkMap map = inkMapOf(image);
        EXPECT_EQ(writeInStripInk(map, static_cast<std::int16_t>(boxA(4).x), static_cast<std::int16_t>(boxA(4).y)),
                  5 + stroke);
        VoteCounts counts(project.candidateCount);
        const BallotReading reading = readBallot(map, project, counts);
        EXPECT_EQ(voteCodesOf(reading.record).back(), stroke == 11 ? 5 : 0) << stroke;
        EXPECT_EQ(reading.forVotes, stroke == 11 ? 1 : 0) << stroke;
    }
}

TEST(ReadBallot, AnUnusedWriteInSlotEndsItsRowPair) {
    // Two candidates: slots 3 and 4 are both write-in slots of the second row pair. A
    // write-in in slot 4 counts only when slot 3, before it in the walk, holds one too.
    ProjectRecord project = drawnFormProject();
    project.candidateCount = 2;
    // The names are cut to the same upper bound as the candidate count, so that the two agree.
    project.candidateNames = IndexedArray<QString>::withUpperBound(2);
    const SlotMarks none{}, aWritten{true, false, true};
    const struct {
        const char* name;
        std::vector<SlotMarks> marks;
        std::vector<int> codes;
        int forVotes;
    } cases[] = {
        {"slot 3 unused: slot 4 is not read", {none, none, none, aWritten}, {3, 3, 0, 0}, 0},
        {"both used", {none, none, aWritten, aWritten}, {3, 3, 5, 5}, 2},
    };
    for (const auto& c : cases) {
        VoteCounts counts(project.candidateCount);
        const BallotReading reading = readBallot(inkMapOf(drawBallot(c.marks)), project, counts);
        EXPECT_EQ(voteCodesOf(reading.record), c.codes) << c.name;
        EXPECT_EQ(reading.forVotes, c.forVotes) << c.name;
    }
}

TEST(ReadBallot, RecordHoldsTheBoxCentresOfEverySlot) {
    const ProjectRecord project = drawnFormProject();
    VoteCounts counts(project.candidateCount);
    const BallotReading reading =
        readBallot(inkMapOf(drawBallot({{true}, {false, true}, {}, {true, false, true}})), project, counts);
    // Each entry holds the centre of box B, then that of box A, then the code, with a comma after
    // each number. Box B is the lower one: in slot 1 its centre is (174, 270) and box A's is (174,
    // 230).
    EXPECT_EQ(reading.record, QStringLiteral("174,270,174,230,1,^374,270,374,230,2,^174,570,174,530,3,^"
                                             "374,570,374,530,5,"));
    // A record always has MaxPersons entries, trailing empty ones included.
    const BallotReading noWriteIn = readBallot(inkMapOf(drawBallot({})), project, counts);
    // The separator stands between entries, so four entries have three. The unused write-in slot
    // leaves the last entry empty, which is why the text ends with a separator.
    EXPECT_EQ(noWriteIn.record.count(u'^'), 3);
    EXPECT_TRUE(noWriteIn.record.endsWith(u'^'));
}

TEST(ReadBallot, WalkEndsWithTheRowsOrTheSlots) {
    ProjectRecord project = drawnFormProject();
    project.maxPersons = 3;  // the fourth slot is never visited
    VoteCounts counts(project.candidateCount);
    EXPECT_EQ(readBallot(inkMapOf(drawBallot({{true}})), project, counts).record.count(u'^'), 2);

    project = drawnFormProject();
    project.maxPersons = 6;  // more slots than the grid: the walk ends with the rows
    // The grid has four slots. Entries 5 and 6 are never reached but are still written, as empty
    // ones, and read back as 0.
    EXPECT_EQ(voteCodesOf(readBallot(inkMapOf(drawBallot({})), project, counts).record),
              (std::vector<int>{3, 3, 3, 0, 0, 0}));
}

TEST(SlotDecisions, TheWalkFollowsTheLooksAlone) {
    // Two row pairs of three columns, two candidates: slots 3 to 6 are write-in slots.
    ProjectRecord project;
    // Two rows make a pair, one for each box of a slot, so four rows by three columns give the six
    // slots. Places are written as {pair, column}: slot 3 is {1, 3} and slot 4 is {2, 1}.
    project.rowCount = 4;
    project.colCount = 3;
    project.maxPersons = 6;
    project.candidateCount = 2;
    const SlotLook none{}, a{true}, b{false, true}, both{true, true};
    using Looks = std::map<GridPlace, SlotLook>;
    // The expected pairs show where the walk stopped. An unused write-in slot takes up its slot
    // number and ends its row pair. With {1, 3} unused, slot 3 gets code 0 and slot 4 is read at
    // {2, 1}; if that one is used, slot 5 is read at {2, 2}. An unused write-in in the last pair
    // leaves the remaining slots with pair 0.
    const struct {
        const char* name;
        Looks looks;
        std::map<GridPlace, int> strips;  // asked for only where box A alone is marked
        std::vector<int> codes;
        std::vector<long long> pairs;  // where each slot was read, 0 when never
    } cases[] = {
        {"candidates' codes", {{{1, 1}, a}, {{1, 2}, b}}, {}, {1, 2, 0, 0, 0, 0}, {1, 1, 1, 2, 0, 0}},
        {"void and abstain", {{{1, 1}, both}}, {}, {4, 3, 0, 0, 0, 0}, {1, 1, 1, 2, 0, 0}},
        {"write-in used, the next not", {{{1, 3}, a}}, {{{1, 3}, 16}}, {3, 3, 5, 0, 0, 0}, {1, 1, 1, 2, 0, 0}},
        {"sixteen ink pixels are needed", {{{1, 3}, a}}, {{{1, 3}, 15}}, {3, 3, 0, 0, 0, 0}, {1, 1, 1, 2, 0, 0}},
        {"both boxes: unused, strip not looked at", {{{1, 3}, both}, {{2, 1}, a}}, {{{2, 1}, 40}},
         {3, 3, 0, 5, 0, 0}, {1, 1, 1, 2, 2, 0}},
        {"an unused write-in ends its row pair", {{{2, 2}, a}}, {{{2, 2}, 40}}, {3, 3, 0, 0, 0, 0}, {1, 1, 1, 2, 0, 0}},
        {"a used row pair goes on", {{{2, 1}, a}, {{2, 2}, a}}, {{{2, 1}, 20}, {{2, 2}, 20}},
         {3, 3, 0, 5, 5, 0}, {1, 1, 1, 2, 2, 2}},
    };
    for (const auto& c : cases) {
        const auto look = [&](GridPlace place) {
            const auto found = c.looks.find(place);
            // A place that the case does not list counts as having neither box marked.
            return found == c.looks.end() ? none : found->second;
        };
        const auto strip = [&](GridPlace place) {
            const auto found = c.strips.find(place);
            // Asking for a strip the case does not list makes the walk fail. This is how the cases
            // prove that the strip is not consulted for candidates' slots, nor for a write-in slot
            // with both boxes marked.
            if (found == c.strips.end()) raise(ErrorNumber::SubscriptOutOfRange);
            return found->second;
        };
        const auto walked = guard([&] { return walkSlots(project, look, strip); });
        ASSERT_TRUE(walked.ok()) << c.name;
        std::vector<int> codes;
        std::vector<long long> pairs;
        // The walk returns an entry for unvisited slots too, so the lists compared below have
        // maxPersons elements.
        for (const WalkedSlot& slot : walked.value()) {
            codes.push_back(slot.code);
            pairs.push_back(slot.place.pair);
        }
        EXPECT_EQ(codes, c.codes) << c.name;
        EXPECT_EQ(pairs, c.pairs) << c.name;
    }
}

TEST(SlotDecisions, TalliesComeFromTheVerdict) {
    VoteCounts counts(3);
    // Only the codes are given. The box centres stay zero, which is where the zeros in the record
    // below come from.
    const BallotVerdict verdict{{{kVoteFor}, {kVoteVoid}, {kNoVote}, {kVoteWriteIn}}};
    // The for vote and the write-in count; the void vote does not.
    EXPECT_EQ(forVotesOf(verdict), 2);
    EXPECT_FALSE(tallyBallot(verdict, 1, counts));  // over the limit: nothing counted
    EXPECT_EQ(counts, VoteCounts(3));
    // The same verdict and counts as in the refused call, with the limit now equal to the for
    // votes. A count of 1 afterwards also proves that the refused call added nothing.
    EXPECT_TRUE(tallyBallot(verdict, 2, counts));
    EXPECT_EQ(counts.at(1, kVoteFor), 1);
    EXPECT_EQ(counts.at(2, kVoteVoid), 1);
    EXPECT_EQ(counts.at(3, kVoteAbstain) + counts.at(3, kVoteFor), 0);  // never reached
    // An entry without a vote is written as empty text, without its centres, hence the two
    // separators in a row. The write-in still appears here although it has no place in counts made
    // for three candidates.
    EXPECT_EQ(formatRecord(verdict), QStringLiteral("0,0,0,0,1,^0,0,0,0,4,^^0,0,0,0,5,"));
}

}  // namespace
}  // namespace votarel
