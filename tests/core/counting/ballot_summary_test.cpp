/*
 * Checks the text a count leaves behind: the summary by class, the record of one ballot, the
 * result and project lines, and the elapsed time. Hand-made verdicts go in through two small
 * builders and the resulting lines are compared whole, so wording, order and numbering are fixed
 * here. Some tests tie two functions together, such as writing a record and reading it back, so a
 * format change has to reach both.
 */
#include "core/counting/ballot_summary.h"

#include <gtest/gtest.h>

#include "core/counting/counting_run.h"
#include "support/ballot_drawing.h"
#include "support/test_files.h"

namespace votarel {
namespace {

using Read = std::optional<BallotVerdict>;  // none: the ballot was not read

// Ballot numbers start at 1, so read[0] becomes ballot 1 and element 0 of the array stays unset.
BallotVerdicts verdictsOf(const std::vector<Read>& read) {
    auto array = BallotVerdicts::withUpperBound(static_cast<long long>(read.size()));
    for (std::size_t i = 0; i < read.size(); ++i) array(static_cast<long long>(i) + 1) = read[i];
    return array;
}

// A ballot whose slots say codes, 0 for a slot without a vote.
BallotVerdict verdict(std::initializer_list<int> codes) {
    BallotVerdict read;
    for (const int code : codes) read.bySlot.push_back(code == 0 ? SlotVerdict{} : SlotVerdict{code, 10, 10, 10, 20});
    return read;
}

TEST(BallotSummary, EveryBallotInExactlyOneClass) {
    const std::vector<Read> verdicts = {
        verdict({1, 2, 3}),     // 1: abstention
        std::nullopt,           // 2: recognition failed: correct, 0 selected
        verdict({1, 1, 1, 1}),  // 3: invalid with ElectCount 3
        verdict({1, 1, 4, 5}),  // 4: write-in wins over void, 3 selected
        verdict({1, 4, 3}),     // 5: void wins over abstention
        verdict({1, 2, 2}),     // 6: correct
        verdict({1, 0, 5}),     // 7: a slot behind an empty one counts too: write-in, 2 selected
        verdict({2, 2, 1}),     // 8: the last slot counts: correct
    };
    const QStringList files = {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp", "f.jpg", "g.jpg", "h.JPG"};
    // Each section stands under its own rule line, with its ballots in ascending order. Only
    // ballot 3 is over the limit, with four votes against 3; ballot 4 has two votes for and a
    // write-in, which makes exactly 3 and is allowed.
    const QStringList expected = {
        kRuleLine47,
        "[正确识别的选票共有(3)张]",
        "2,选(0)人,b.bmp",
        "6,选(1)人,f.jpg",
        "8,选(1)人,h.JPG",
        kRuleLine47,
        "[无效的选票共有(1)张]",
        "3,选(4)人,c.bmp",
        kRuleLine47,
        "[出现另选他人的选票共有(2)张]",
        "4,选(3)人,d.bmp",
        "7,选(2)人,g.jpg",
        kRuleLine47,
        "[出现弃权的选票共有(1)张]",
        "1,选(1)人,a.bmp",
        kRuleLine47,
        "[出现作废的选票共有(1)张]",
        "5,选(1)人,e.bmp",
    };
    EXPECT_EQ(ballotSummaryLines(verdictsOf(verdicts), 3, files), expected);
}

// The summary's invalid class and the tally must agree on every ballot, a write-in used
// behind an unused write-in slot included.
TEST(BallotSummary, InvalidExactlyWhenTheTallyLeavesTheBallotOut) {
    // With a limit of 2, a write-in (5) adds to the votes for (1): {1, 1, 0, 5} makes 3 and is
    // left out, {1, 0, 0, 5} makes 2 and is tallied.
    const std::vector<std::vector<int>> cases = {
        {1, 1, 0, 5}, {1, 0, 0, 5}, {0, 0, 5, 5}, {1, 1, 5, 0}, {2, 0, 1, 5}, {1, 1, 1, 0}, {0, 0, 0, 0}};
    for (const std::vector<int>& codes : cases) {
        BallotVerdict verdict;
        for (const int code : codes) verdict.bySlot.push_back({code, 10, 10, 20, 10});
        VoteCounts counts(2);
        const bool tallied = tallyBallot(verdict, 2, counts);
        std::int16_t selected = 0;
        const BallotClass c = classifyRecord(formatRecord(verdict), 2, selected);
        EXPECT_EQ(c == BallotClass::Invalid, !tallied) << QStringLiteral("%1").arg(formatRecord(verdict)).toStdString();
        EXPECT_EQ(selected, forVotesOf(verdict));
    }
}

// The fifth field is the vote code. Only a whole number in the known range counts, so 1.5 and 6
// become 0 while 5.0 is still 5. Starting selected at -1 shows that the call really writes the 0.
TEST(BallotSummary, HandEditedCodesOfAnySizeCountAsNoCode) {
    std::int16_t selected = -1;
    for (const char* code : {"1e40", "-1e300", "1.5", "nan", "6"}) {
        const QString record = QStringLiteral("1,2,3,4,%1,").arg(QString::fromLatin1(code));
        EXPECT_EQ(classifyRecord(record, 1, selected), BallotClass::Correct) << code;
        EXPECT_EQ(selected, 0) << code;
        EXPECT_EQ(voteCodesOf(record), std::vector<int>{0}) << code;
    }
    EXPECT_EQ(voteCodesOf(QStringLiteral("1,2,3,4,5.0,")), std::vector<int>{5});
}

TEST(BallotRecord, ReadsBackIntoTheVerdictItWasWrittenFrom) {
    // The middle slot has a place but no vote, and a record drops that place. The round trip is
    // therefore compared with asRecorded, not with the verdict itself.
    const BallotVerdict voted{{{kVoteFor, 1, 2, 3, 4}, {kNoVote, 9, 9, 9, 9}, {kVoteWriteIn, -5, 6, 7, 8}}};
    EXPECT_EQ(verdictOfRecord(formatRecord(voted)), asRecorded(voted));
    EXPECT_EQ(asRecorded(voted).bySlot[1], SlotVerdict{});  // a slot without a vote keeps no place
    EXPECT_EQ(formatRecord(asRecorded(voted)), formatRecord(voted));
    EXPECT_EQ(asRecorded(BallotVerdict{{{kNoVote, 1, 1, 1, 1}}}), BallotVerdict{});  // records nothing
    EXPECT_EQ(verdictOfRecord(QString()), BallotVerdict{});
    EXPECT_EQ(verdictOfRecord(QStringLiteral("^"))->bySlot.size(), 2u);
    EXPECT_EQ(verdictOfRecord(QStringLiteral("1,")), BallotVerdict{{SlotVerdict{}}});  // too short to be a vote
    // One bad slot spoils the whole record: the last case has a good first slot and letters in the
    // second, and nothing of it is returned.
    for (const char* bad : {"1,2,3,4", "1,2,x,4,1,", "1,2,3,99999,1,", "1,2,3,4,1,^a,b,c,d,1,"})
        EXPECT_FALSE(verdictOfRecord(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(BallotSummary, HandlesTheLargestFolder) {
    auto verdicts = BallotVerdicts::withUpperBound(32767);
    QStringList files;
    // An int counter can step past 32767 and end the loop, which a 16-bit one could not. Odd
    // ballots are votes for, even ones abstentions.
    for (int b = 1; b <= 32767; ++b) {
        verdicts(b) = verdict({b % 2 ? 1 : 3});
        files.append(QStringLiteral("%1.jpg").arg(b));
    }
    const QStringList lines = ballotSummaryLines(verdicts, 1, files);
    // Two sections add a rule line and a title each, hence 4. The abstentions come last, and 32766
    // is the highest even ballot.
    EXPECT_EQ(lines.size(), 32767 + 4);
    EXPECT_EQ(lines.last(), QStringLiteral("32766,选(0)人,32766.jpg"));
}

TEST(BallotSummary, ClassesWithoutBallotsHaveNoSection) {
    const QStringList lines = ballotSummaryLines(verdictsOf({verdict({1, 2})}), 1, {"x.bmp"});
    EXPECT_EQ(lines, (QStringList{kRuleLine47, "[正确识别的选票共有(1)张]", "1,选(1)人,x.bmp"}));
    EXPECT_TRUE(ballotSummaryLines(verdictsOf({}), 1, {}).isEmpty());
    EXPECT_EQ(kRuleLine46.size(), 46);
}

TEST(BallotLine, OnlyPlainImageNamesAreBallotLines) {
    const struct {
        const char* line;
        int ballot;  // -1: not a ballot line
        const char* name;
    } cases[] = {
        {"12,选(5)人,scan012.bmp", 12, "scan012.bmp"},
        {"3,选(1)人,SCAN.JPG", 3, "SCAN.JPG"},
        {"3,选(1)人,a.png", -1, ""},
        {"[正确识别的选票共有(1)张]", -1, ""},
        {"1,选(1)人,../x.bmp", -1, ""},
        {"1,选(1)人,/tmp/x.bmp", -1, ""},
        {"1,选(1)人,sub\\x.jpg", -1, ""},
        {".bmp", 0, ".bmp"},  // a name alone: ballot 0, whose record is empty
    };
    for (const auto& c : cases) {
        const auto line = parseBallotLine(QString::fromUtf8(c.line));
        if (c.ballot < 0) {
            EXPECT_FALSE(line.has_value()) << c.line;
            continue;
        }
        ASSERT_TRUE(line.has_value()) << c.line;
        EXPECT_EQ(line->ballot, c.ballot) << c.line;
        EXPECT_EQ(line->fileName, QString::fromUtf8(c.name)) << c.line;
    }
    // A number too large for a ballot is an overflow error, whereas a line of another form is
    // merely no ballot line.
    EXPECT_EQ(guard([] { return parseBallotLine(QStringLiteral("99999,x.bmp")); }).error().number, 6);
}

TEST(ResultLines, HeaderThenFourCellsPerCandidate) {
    const ProjectRecord project = test::drawnFormProject();
    VoteCounts counts(3);
    // Counts are padded to four digits, so 12 shows as 0012; 12345 is printed in full, and a zero
    // becomes ----.
    for (int i = 0; i < 12; ++i) counts.increment(1, 1);
    for (int i = 0; i < 3; ++i) counts.increment(1, 3);
    for (int i = 0; i < 12345; ++i) counts.increment(2, 2);
    EXPECT_EQ(resultLines(project, counts), (QStringList{"姓名||赞成|反对|弃权|废票", "张三:||0012|----|0003|----",
                                                         "李四:||----|12345|----|----", "王五:||----|----|----|----"}));
}

TEST(ProjectInfoLines, SevenLinesInOrder) {
    const ProjectRecord project = test::drawnFormProject();
    EXPECT_EQ(projectInfoLines(project, QStringLiteral("/scans"), 3),
              (QStringList{"表格类别:测试选票", "表格大小:2 X 4", "最多人数:4", "候选人数:3", "应选人数:2",
                           "图片位置:/scans", "图片数量:3"}));
}

TEST(ElapsedLine, GeneralFormatAndMidnight) {
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    // The figure is the end less the rounded start: 100.5 - 100 gives .5 and 100.75 - 101 gives
    // -.25. A day is added only when the clock itself went back, as in 2 - 86399 + 86400 = 3.
    const struct {
        float start, end;
        const char* line;
    } cases[] = {
        {100.0f, 112.5f, "用时: 12.5 秒"},
        {100.4f, 100.5f, "用时: .5 秒"},        // the start reading is rounded to a whole second
        {100.6f, 100.75f, "用时:-.25 秒"},      // rounded up past the end: negative, not a new day
        {86399.0f, 2.0f, "用时: 3 秒"},         // across midnight
        {86000.0f, 86000.0f, "用时: 0 秒"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(elapsedLine(c.start, c.end, chinese), QString::fromUtf8(c.line)) << c.start << " " << c.end;
}

}  // namespace
}  // namespace votarel
