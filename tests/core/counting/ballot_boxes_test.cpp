/*
 * Draws ballots into two folders, runs whole counts there and checks what combineBallotBoxes makes
 * of the files those counts leave behind. addBallot saves scans into a box, count runs a count
 * over it, and combine joins the folders it is told of. The order matters: scans go in first, then
 * the count, then the combining, because a folder that no longer matches its count is refused.
 * countBoth keeps the outcomes in first_ and second_, and the tests hold the combined figures
 * against them. A test that adds a scan later or records a decision has to count that box again
 * first.
 */
#include "core/counting/ballot_boxes.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <gtest/gtest.h>

#include "core/base/clock.h"
#include "core/counting/ballot_decisions.h"
#include "core/counting/counting_run.h"
#include "core/counting/ink_signature_file.h"
#include "core/recognition/ballot_reason.h"
#include "core/storage/file_listing.h"
#include "core/storage/text_file.h"
#include "support/ballot_drawing.h"
#include "support/test_files.h"

namespace votarel {
namespace {

using test::drawBallot;
using test::SlotMarks;
using test::TempFolder;

// The marks go by position: the first is approval, the second is against. kWritten sets the first
// and the third, and used in slot 4 it comes out as a write-in with one vote for.
const SlotMarks kFor{true}, kAgainst{false, true}, kWritten{true, false, true};

// Two ballot boxes counted each in its own folder, as two stations would.
class BallotBoxesTest : public ::testing::Test {
protected:
    // root_ is a member, so it is built before this body runs and has a path by now. The folders
    // have to exist before the first ballot is saved, since QImage::save creates no directories.
    BallotBoxesTest() {
        QDir(root_.path()).mkdir(QStringLiteral("第一票箱"));
        QDir(root_.path()).mkdir(QStringLiteral("流动票箱"));
    }
    QString box(const QString& name) const { return root_.file(name); }
    // The parameter hides the method of the same name, hence this->box below. A failed ASSERT
    // leaves this helper but not the test that called it: the failure is recorded and the test
    // runs on.
    void addBallot(const QString& box, const QString& file, const std::vector<SlotMarks>& marks, int serial) {
        ASSERT_TRUE(test::withSerial(drawBallot(marks), serial).save(QDir(this->box(box)).filePath(file), "BMP"));
    }
    // Runs a whole count over what the folder holds at this moment, leaving its files there for
    // combine to read. Passing another project makes a box that was properly counted, but for
    // something else; the refusal cases rely on that.
    RunOutcome count(const QString& box, const ProjectRecord& project = test::drawnFormProject()) {
        RunRequest request;
        request.project = project;
        request.sensitivityText = QStringLiteral("10");
        request.imageFolder = this->box(box);
        // The list is taken afresh at each call, so a scan saved after the call belongs to no
        // count until count runs again.
        request.imageFiles = listBallotFiles(request.imageFolder).value();
        request.resultListLines = projectInfoLines(project, request.imageFolder, request.imageFiles.size());
        RunObserver observer;
        const SystemClock clock;
        RunOutcome outcome = runCounting(request, observer, clock);
        // EXPECT and not ASSERT, because ASSERT expands to a bare return, which a function
        // returning a value cannot hold.
        EXPECT_TRUE(outcome.completed());
        return outcome;
    }
    // Records a decision in a box's decision file, as its review list does.
    void decide(const QString& box, const BallotDecision& decision) {
        // The callback changes the loaded book and returns true, after which the decision stands
        // in the file. A finished count has not seen it, so the tests count the box again before
        // combining.
        ASSERT_TRUE(DecisionBook::update(QDir(this->box(box)).filePath(decisionFileName(QStringLiteral("测试"))),
                                         [&](DecisionBook& book) {
                                             book.set(decision);
                                             return true;
                                         })
                        .ok());
    }
    Outcome<CombinedCount> combine(const QStringList& boxes) {
        std::vector<BallotBox> given;
        // The name is left empty, so the box takes the name of its folder; the tests expect 第一票箱
        // and 流动票箱 in box.name without having given them.
        for (const QString& name : boxes) given.push_back({QString(), box(name)});
        return combineBallotBoxes(test::drawnFormProject(), given);
    }
    // Box one: three ballots, one invalid, one not a ballot at all; the mobile box: two.
    void countBoth() {
        // With the three candidates in slots 1 to 3, a1 is for the first and against the second,
        // while b1 is for the first and holds a write-in in slot 4. Tests that index into the
        // reviews rely on these file names coming in order.
        addBallot(QStringLiteral("第一票箱"), QStringLiteral("a1.bmp"), {kFor, kAgainst}, 1);
        addBallot(QStringLiteral("第一票箱"), QStringLiteral("a2.bmp"), {kFor, kFor, kFor}, 2);
        // An all-white page with nothing drawn on it. It still adds one to the ballots counted,
        // and it is the one unreadable and flagged scan of the two boxes.
        QImage blank(494, 700, QImage::Format_RGB32);
        blank.fill(qRgb(255, 255, 255));
        ASSERT_TRUE(blank.save(QDir(box(QStringLiteral("第一票箱"))).filePath(QStringLiteral("a3.bmp")), "BMP"));
        addBallot(QStringLiteral("流动票箱"), QStringLiteral("b1.bmp"), {kFor, {}, {}, kWritten}, 3);
        addBallot(QStringLiteral("流动票箱"), QStringLiteral("b2.bmp"), {kAgainst, kFor}, 4);
        // Both counts run after all scans are saved. A test that puts further files into the
        // folders before calling countBoth therefore gets them counted too.
        first_ = count(QStringLiteral("第一票箱"));
        second_ = count(QStringLiteral("流动票箱"));
    }
    // googletest builds a new fixture object for each test, so no test sees the folder or the
    // files of another.
    TempFolder root_;
    RunOutcome first_, second_;
};

TEST_F(BallotBoxesTest, TwoBoxesGiveTheSumOfTheirTalliesAndEachItsOwnFigures) {
    countBoth();
    const auto combined = combine({QStringLiteral("第一票箱"), QStringLiteral("流动票箱")});
    ASSERT_TRUE(combined.ok()) << combined.error().messageText().toStdString();
    // A reference into combined, which therefore has to stay alive as a named variable for as long
    // as c is used.
    const CombinedCount& c = combined.value();
    ASSERT_EQ(c.boxes.size(), 2u);
    EXPECT_EQ(c.boxes[0].box.name, QStringLiteral("第一票箱"));
    EXPECT_EQ(c.boxes[1].box.name, QStringLiteral("流动票箱"));

    // Rebuilt from the review files, each box is what its count made of it, to the figure.
    const ProjectRecord project = test::drawnFormProject();
    // Pairs of pointers, so the two large results are compared in place and not copied. Box and
    // outcome have to be paired in the order in which the boxes were given to combine.
    for (const auto& [box, outcome] : {std::pair{&c.boxes[0], &first_}, std::pair{&c.boxes[1], &second_}}) {
        EXPECT_EQ(box->results.voteCounts, outcome->results.voteCounts);
        EXPECT_EQ(box->results.counting, outcome->results.counting);
        // The outcome is put through makeResultTable to get figures of the same kind as the box's,
        // so the two can be compared field by field.
        const BallotFigures own = makeResultTable(project, outcome->results).figures;
        EXPECT_EQ(box->figures.counted, own.counted);
        EXPECT_EQ(box->figures.classes, own.classes);
        EXPECT_EQ(box->figures.unreadable, own.unreadable);
        EXPECT_EQ(box->figures.flagged, own.flagged);
        EXPECT_EQ(box->results.reviewFileSha256, outcome->results.reviewFileSha256);
    }
    EXPECT_EQ(c.boxes[0].figures.unreadable, 1);
    // Three files in the first box and two in the second. The blank page is among the five and is
    // named again as unreadable, so the two figures are not to be added up.
    EXPECT_EQ(c.figures.counted, 5);
    EXPECT_EQ(c.figures.unreadable, 1);

    const std::vector<CandidateTally> one = candidateTallies(project, first_.results.voteCounts);
    const std::vector<CandidateTally> two = candidateTallies(project, second_.results.voteCounts);
    // Checks all four kinds of vote for each candidate, so a vote that slipped from one kind to
    // another would show even if the totals agreed.
    for (std::size_t k = 0; k < one.size(); ++k)
        for (std::size_t v = 0; v < 4; ++v) EXPECT_EQ(c.tallies[k].votes[v], one[k].votes[v] + two[k].votes[v]);
    EXPECT_EQ(c.tallies[0].votes[0], 2);  // a1 and b1; a2 approves too many and counts for nobody
    EXPECT_EQ(c.tallies[0].votes[1], 1);  // b2

    // The blank page a3 waits for a person: its box says so.
    ASSERT_EQ(c.warnings.size(), 1);
    EXPECT_EQ(c.warnings.first(), QStringLiteral("票箱“第一票箱”还有%1张选票需要复核").arg(c.boxes[0].figures.flagged));

    // The write-in of b1, named in the mobile box's own folder, stands in the combined table.
    WriteInBook names;
    // The name is tied to the scan's hash and to slot 4. It is saved after the first combining, so
    // combine has to run again below to pick it up. The project has three candidates, which makes
    // the write-in the fourth row, index 3.
    names.set({c.boxes[1].results.reviews[0].sha256, QStringLiteral("b1.bmp"), 4, QStringLiteral("周建国")});
    ASSERT_TRUE(
        names.save(QDir(box(QStringLiteral("流动票箱"))).filePath(writeInNameFileName(project.projectName))).ok());
    const ResultTable table =
        combinedResultTable(project, combine({QStringLiteral("第一票箱"), QStringLiteral("流动票箱")}).value());
    ASSERT_EQ(table.rows.size(), 4u);
    EXPECT_EQ(table.rows[3].name, QStringLiteral("周建国"));
    EXPECT_EQ(table.rows[3].votes[0], 1);
}

TEST_F(BallotBoxesTest, ACopyOfAScanInTwoBoxesIsCountedOnceAndBothGoBeforeAPerson) {
    countBoth();
    // A copy has the same bytes and so the same hash, but it lies in another folder, where neither
    // count by itself can meet both files.
    ASSERT_TRUE(QFile::copy(QDir(box(QStringLiteral("第一票箱"))).filePath(QStringLiteral("a1.bmp")),
                            QDir(box(QStringLiteral("流动票箱"))).filePath(QStringLiteral("b3.bmp"))));
    // Without this count the box would be refused, since b3.bmp was added after the count that
    // countBoth made.
    second_ = count(QStringLiteral("流动票箱"));
    const auto combined = combine({QStringLiteral("第一票箱"), QStringLiteral("流动票箱")});
    ASSERT_TRUE(combined.ok()) << combined.error().messageText().toStdString();
    const CombinedCount& c = combined.value();
    // There are six files now and five are counted. The copy b3 is the one left out, so the first
    // candidate still has 2 votes for, from a1 and b1, and not 3.
    EXPECT_EQ(c.figures.counted, 5);
    EXPECT_EQ(c.figures.duplicates, 1);
    EXPECT_EQ(c.boxes[1].results.counting[2], BallotCounting::Duplicate);
    EXPECT_EQ(c.tallies[0].votes[0], 2);
    const QString original = reasonsText(c.boxes[0].results.reviews[0].reasons);
    const QString copy = reasonsText(c.boxes[1].results.reviews[2].reasons);
    EXPECT_TRUE(original.contains(QStringLiteral("重复的选票文件（与流动票箱/b3.bmp相同）"))) << original.toStdString();
    EXPECT_TRUE(copy.contains(QStringLiteral("重复的选票文件（与第一票箱/a1.bmp相同）"))) << copy.toStdString();
    EXPECT_TRUE(c.boxes[0].results.reviews[0].flagged());
    // One warning for each box: the first already had its blank page to look at, and the copy now
    // gives the second a flagged ballot as well.
    EXPECT_EQ(c.warnings.size(), 2);

    // Decided in its own box (here: not a ballot) and counted again, the copy is settled: it
    // stays uncounted and puts neither file before anyone.
    BallotDecision notABallot{c.boxes[1].results.reviews[2].sha256, QStringLiteral("b3.bmp"), {}, true, false};
    decide(QStringLiteral("流动票箱"), notABallot);
    second_ = count(QStringLiteral("流动票箱"));
    const CombinedCount settled = combine({QStringLiteral("第一票箱"), QStringLiteral("流动票箱")}).value();
    EXPECT_EQ(settled.figures.counted, 5);
    EXPECT_EQ(settled.tallies[0].votes[0], 2);
    EXPECT_FALSE(settled.boxes[0].results.reviews[0].flagged());
    EXPECT_FALSE(settled.boxes[1].results.reviews[2].flagged());
}

// One sheet scanned at two stations is two files of different bytes in two boxes: its ink
// tells it, from the signatures each count kept. Both go before a person, counted until one
// decides.
TEST_F(BallotBoxesTest, OneSheetScannedIntoTwoBoxesGoesBeforeAPerson) {
    const QImage sheet = test::withSerial(drawBallot({kFor, kFor, kAgainst}), 9);
    ASSERT_TRUE(sheet.save(QDir(box(QStringLiteral("第一票箱"))).filePath(QStringLiteral("a4.bmp")), "BMP"));
    // Shifting the sheet by 3 and 2 pixels and saving it as JPEG changes pixels and bytes alike,
    // so the hash cannot pair the two files. The painter is a temporary that ends with its own
    // statement, which finishes the painting before the image is saved.
    QImage again(sheet.size(), QImage::Format_RGB32);
    again.fill(Qt::white);
    QPainter(&again).drawImage(QPoint(3, 2), sheet);
    ASSERT_TRUE(again.save(QDir(box(QStringLiteral("流动票箱"))).filePath(QStringLiteral("b3.jpg")), "JPG", 80));
    // The sheet's two files are in the folders already, so these counts take them in, and the
    // indices 3 and 2 used below are theirs. The file name checks stop the test if the order were
    // ever another.
    countBoth();
    const QStringList both{QStringLiteral("第一票箱"), QStringLiteral("流动票箱")};
    const auto combined = combine(both);
    ASSERT_TRUE(combined.ok()) << combined.error().messageText().toStdString();
    const CombinedCount& c = combined.value();
    const BallotReview& first = c.boxes[0].results.reviews[3];
    const BallotReview& later = c.boxes[1].results.reviews[2];
    ASSERT_EQ(first.fileName, QStringLiteral("a4.bmp"));
    ASSERT_EQ(later.fileName, QStringLiteral("b3.jpg"));
    EXPECT_EQ(first.reasons, std::vector{ballotReason(ReasonKind::PossibleRescan, QStringLiteral("流动票箱/b3.jpg"))});
    EXPECT_EQ(later.reasons, std::vector{ballotReason(ReasonKind::PossibleRescan, QStringLiteral("第一票箱/a4.bmp"))});
    // Four files in the first box and three in the second.
    EXPECT_EQ(c.figures.counted, 7);  // both, until a person decides
    // Ballots marked alike by other hands in the two boxes are not paired.
    EXPECT_EQ(c.figures.flagged, 3);  // the pair, and box one's blank page

    // Decided in the later box (where the combined view puts the decision) and that box
    // counted again: its count cannot leave the scan out, the scan it repeats being in
    // another folder, and says so; combined, it is left out while that scan is counted.
    BallotDecision sameSheet{later.sha256, later.fileName, {}};
    // The decision is filed under the later scan's own hash and points to the earlier scan by
    // hash, so it holds whatever folder that scan lies in.
    sameSheet.sameSheetAs = first.sha256;
    decide(QStringLiteral("流动票箱"), sameSheet);
    second_ = count(QStringLiteral("流动票箱"));
    EXPECT_EQ(second_.results.reviews[2].reasons,
              std::vector{ballotReason(ReasonKind::DecisionUnusable, kRescanOfUncountedWords)});
    const CombinedCount decided = combine(both).value();
    EXPECT_EQ(decided.figures.counted, 6);
    EXPECT_EQ(decided.boxes[1].results.counting[2], BallotCounting::Duplicate);
    EXPECT_EQ(decided.boxes[1].results.reviews[2].sameSheetAs, first.sha256);
    EXPECT_TRUE(decided.boxes[0].results.reviews[3].reasons.empty());
    EXPECT_EQ(decided.figures.flagged, 1);
    // The rescan's votes (for, for, against) are no longer in the tallies.
    for (std::size_t candidate = 0; candidate < 3; ++candidate) {
        // For the first candidate a1, b1, a4 and b3 give 4 votes for, and 3 remain without b3. The
        // second goes from 3 to 2. The third has 2 against, from a4 and b3, and keeps 1. Comparing
        // the whole array shows that the other kinds of vote did not move.
        std::array<int, 4> expected = c.tallies[candidate].votes;
        --expected[candidate < 2 ? 0 : 1];
        EXPECT_EQ(decided.tallies[candidate].votes, expected) << candidate;
    }

    // A box counted before counts kept signatures, or whose signatures were damaged, is
    // combined all the same: the search across boxes is left out, and the view says so.
    const QString signatures =
        QDir(box(QStringLiteral("流动票箱"))).filePath(inkSignatureFileName(QStringLiteral("测试")));
    // Scans, log and review file stay as the count left them, so the box is still accepted and the
    // new warning can only come from the missing signatures.
    ASSERT_TRUE(QFile::remove(signatures));
    const CombinedCount without = combine(both).value();
    EXPECT_TRUE(without.boxes[0].results.reviews[3].reasons.empty());
    EXPECT_TRUE(without.warnings.join(u'\n').contains(QStringLiteral("票箱“流动票箱”没有墨迹签名文件")));
    QFile damaged(signatures);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("VOTAREL-INK 1\nnot packed");
    // Closing writes out what QFile still buffers; combine opens the file by its path right
    // afterwards.
    damaged.close();
    const CombinedCount unread = combine(both).value();
    EXPECT_TRUE(unread.boxes[1].results.reviews[2].reasons.empty());
    EXPECT_TRUE(unread.warnings.join(u'\n').contains(QStringLiteral("票箱“流动票箱”的墨迹签名文件无法读取")));
}

TEST_F(BallotBoxesTest, WhatDoesNotBelongIsRefusedSayingWhichBoxAndWhy) {
    countBoth();
    const QString one = QStringLiteral("第一票箱"), mobile = QStringLiteral("流动票箱");
    // change spoils two boxes that are already counted, boxes are the ones then combined, and
    // message is a part of the expected description, not its full text.
    struct Case {
        const char* what;
        std::function<void()> change;
        QStringList boxes;
        QString message;
    };
    const auto inBox = [&](const QString& name, const QString& file) { return QDir(box(name)).filePath(file); };
    // In the first case one folder is spelled two ways, the second time with "/." at its end, so
    // comparing the paths as plain text would not find it.
    const std::vector<Case> cases = {
        {"the same folder twice",
         [] {},
         {one, one + QStringLiteral("/.")},
         QStringLiteral("是同一个文件夹，不能合并两次")},
        {"a folder never counted",
         [&] { QDir(root_.path()).mkdir(QStringLiteral("空票箱")); },
         {one, QStringLiteral("空票箱")},
         QStringLiteral("票箱“空票箱”不能合并：文件夹中没有本项目的统计记录")},
        {"a scan changed since the count",
         [&] {
             // The file keeps its name, so the folder's listing still agrees with the count and
             // only the contents can give the change away.
             ASSERT_TRUE(
                 test::withSerial(drawBallot({kAgainst}), 9).save(inBox(mobile, QStringLiteral("b2.bmp")), "BMP"));
         },
         {one, mobile},
         QStringLiteral("票箱“流动票箱”不能合并：图片“b2.bmp”在统计后有改动")},
        {"a scan added since the count",
         [&] { ASSERT_TRUE(drawBallot({kFor}).save(inBox(mobile, QStringLiteral("b9.bmp")), "BMP")); },
         {one, mobile},
         QStringLiteral("统计后文件夹中多了图片“b9.bmp”")},
        {"a scan taken away since the count",
         [&] { ASSERT_TRUE(QFile::remove(inBox(mobile, QStringLiteral("b1.bmp")))); },
         {one, mobile},
         QStringLiteral("统计后文件夹中少了图片“b1.bmp”")},
        {"counted for other candidates",
         [&] {
             // count expects this run to complete, so the box has sound files and is refused for
             // its candidates alone. combine goes on using the unchanged drawnFormProject.
             ProjectRecord other = test::drawnFormProject();
             other.candidateNames(3) = QStringLiteral("赵六");
             count(mobile, other);
         },
         {one, mobile},
         QStringLiteral("统计时的候选人或应选人数与本项目不同")},
        {"counted on another form",
         [&] {
             ProjectRecord other = test::drawnFormProject();
             // One row is moved on the form while the candidates stay as they are, which keeps
             // this refusal apart from the one for other candidates.
             other.rowOffsets(4) = 441;
             count(mobile, other);
         },
         {one, mobile},
         QStringLiteral("它是按另一种选票表格统计的")},
        {"counted before counts named their project",
         [&] {
             const QString path = inBox(mobile, reviewFileName(QStringLiteral("测试")));
             ReviewFile read = readReviewFile(path).value();
             // Only the two hashes that name the project are emptied. The log's hash is written
             // back as it was, so review file and log still belong together and the refusal is
             // about the project.
             read.origin->formSha256.clear();
             read.origin->candidatesSha256.clear();
             ASSERT_TRUE(writeReviewFile(path, read.reviews, *read.origin).ok());
         },
         {one, mobile},
         QStringLiteral("统计记录没有记下所属的项目")},
        {"a review file of an earlier count",
         [&] { test::writeBytes(inBox(mobile, QStringLiteral("测试-log.txt")), "日期:2026/1/1\r\n"); },
         {one, mobile},
         QStringLiteral("票箱“流动票箱”：复核清单与运行记录不是同一次统计写下的")},
        {"one file reached through two boxes",
         [&] {
             // A link gives one file two names, unlike the byte copy that another test sees
             // accepted as a duplicate. The box is counted again, or it would be refused earlier
             // for a scan added since its count.
             ASSERT_TRUE(QFile::link(inBox(one, QStringLiteral("a1.bmp")), inBox(mobile, QStringLiteral("b3.bmp"))));
             count(mobile);
         },
         {one, mobile},
         QStringLiteral("同一个图片文件出现在票箱“第一票箱”和“流动票箱”中")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs after countBoth, so the records in the folders describe the boxes as they were
        // before the change.
        c.change();
        const auto refused = combine(c.boxes);
        ASSERT_FALSE(refused.ok());
        EXPECT_TRUE(refused.error().description.contains(c.message)) << refused.error().messageText().toStdString();
        // Each case starts again from two boxes counted as they are.
        for (const QString& name : {one, mobile})
            for (const QString& file : QDir(box(name)).entryList(QDir::Files)) QFile::remove(inBox(name, file));
        // The loop above removed scans, logs, review files and links but left the folders, so the
        // ballots can be drawn into them again. Without this, a later case could be refused for an
        // earlier case's damage.
        countBoth();
    }
}

TEST_F(BallotBoxesTest, BoxesAreNamedAsTheCommitteeCallsThemAndNamesDoNotRepeat) {
    countBoth();
    const ProjectRecord project = test::drawnFormProject();
    // The spaces around the first name are trimmed away, and the second box, given no name, falls
    // back to its folder's.
    const auto named = combineBallotBoxes(project, {{QStringLiteral(" 一号箱 "), box(QStringLiteral("第一票箱"))},
                                                    {QString(), box(QStringLiteral("流动票箱"))}});
    ASSERT_TRUE(named.ok());
    EXPECT_EQ(named.value().boxes[0].box.name, QStringLiteral("一号箱"));
    EXPECT_EQ(named.value().boxes[1].box.name, QStringLiteral("流动票箱"));
    // The folders differ here, so it is the shared name alone that is refused.
    const auto twice = combineBallotBoxes(project, {{QStringLiteral("甲"), box(QStringLiteral("第一票箱"))},
                                                    {QStringLiteral("甲"), box(QStringLiteral("流动票箱"))}});
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().description, QStringLiteral("两个票箱同名：甲"));
    // No boxes at all is an error and not an empty result.
    EXPECT_FALSE(combineBallotBoxes(project, {}).ok());
}

}  // namespace
}  // namespace votarel
