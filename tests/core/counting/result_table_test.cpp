/*
 * Follows a result table from tallies to the texts shown for it. makeResultTable ranks the
 * candidates and marks the leaders, ties and majorities; addWriteIns can then append named
 * write-ins and rank everyone again; applyElection lays an election outcome over the rows,
 * replacing the one before it. Row marks, vote cells and summary lines are read from the table's
 * current state, so their wording changes with the last call. The final test builds the table from
 * a whole run, where ballot classes and review counts are worked out as well.
 */
#include "core/counting/result_table.h"

#include <gtest/gtest.h>

namespace votarel {
namespace {

// Only the first number, the votes for, varies; the other three are fixed at 1, 2, 3 so that a
// mixed-up column would show.
std::vector<CandidateTally> talliesOf(std::initializer_list<std::pair<const char*, int>> votesFor) {
    std::vector<CandidateTally> tallies;
    for (const auto& [name, votes] : votesFor) tallies.push_back({QString::fromUtf8(name), {votes, 1, 2, 3}});
    return tallies;
}

struct Expected {
    int place;
    bool leading, tied, majority;
    const char* marks;
};

// Rows stay in candidate order and are not sorted by place, so candidate is the row index plus
// one. The size check comes first because the loop indexes both lists; on a mismatch it leaves
// this helper, not the calling test.
void expectRows(const ResultTable& table, const std::vector<Expected>& expected) {
    ASSERT_EQ(table.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ResultRow& row = table.rows[i];
        EXPECT_EQ(row.candidate, static_cast<int>(i + 1));
        EXPECT_EQ(row.place, expected[i].place) << row.name.toStdString();
        EXPECT_EQ(row.leading, expected[i].leading) << row.name.toStdString();
        EXPECT_EQ(row.tiedAcrossLine, expected[i].tied) << row.name.toStdString();
        EXPECT_EQ(row.majority, expected[i].majority) << row.name.toStdString();
        EXPECT_EQ(rowMarks(row, table).join(u' '), QString::fromUtf8(expected[i].marks)) << row.name.toStdString();
    }
}

TEST(ResultTable, PlacesAndMarksWithATieAcrossTheLine) {
    // Two to elect from ten ballots: 赵 leads alone, 钱 and 孙 share second place, 李 has
    // exactly half (not more), 周 has nothing.
    const ResultTable table = makeResultTable(talliesOf({{"李", 5}, {"赵", 8}, {"钱", 6}, {"孙", 6}, {"周", 0}}), 2,
                                              BallotFigures{10, {}, 0, 0});
    // A place is one more than the number of candidates with more votes, so the two at 6 share
    // place 2, place 3 is skipped and 李 is fourth. Both tied rows still count as leading, and the
    // tie is flagged because two candidates share the one place left above the line.
    expectRows(table, {{4, false, false, false, ""},
                       {1, true, false, true, "前2名 过半数"},
                       {2, true, true, true, "并列第2名 过半数"},
                       {2, true, true, true, "并列第2名 过半数"},
                       {5, false, false, false, ""}});
    EXPECT_EQ(table.rows[1].votes, (std::array<int, 4>{8, 1, 2, 3}));
}

TEST(ResultTable, TiesWithinTheLineAndCandidatesWithoutVotes) {
    // Three to elect: a tie for first stays within the line; nobody without votes for is
    // marked, even when there are places left.
    const ResultTable table =
        makeResultTable(talliesOf({{"甲", 4}, {"乙", 4}, {"丙", 0}, {"丁", 0}}), 3, BallotFigures{9, {}, 0, 0});
    // 丙 and 丁 share place 3, inside the three seats, yet are not leading because they have no
    // votes. Four votes of nine ballots is under half, hence no majority mark.
    expectRows(table, {{1, true, false, false, "前3名"},
                       {1, true, false, false, "前3名"},
                       {3, false, false, false, ""},
                       {3, false, false, false, ""}});
}

TEST(ResultTable, TheRuleOfElectionMarksOnlyThoseElected) {
    // Two to elect; 10 ballots came back of 14 present. Against the ballots 钱 and 孙 tie for
    // the second seat; against the voters present only 赵 passes and a seat stays empty.
    ResultTable table = makeResultTable(talliesOf({{"李", 5}, {"赵", 8}, {"钱", 6}, {"孙", 6}, {"周", 0}}), 2,
                                        BallotFigures{10, {}, 0, 0});
    // Captures the table by reference, so each call reads the marks left by the latest
    // applyElection.
    const auto marks = [&] {
        QStringList all;
        for (const ResultRow& row : table.rows) all.append(rowMarks(row, table).join(u' '));
        return all;
    };
    // Ten ballots returned put the line at 10 / 2 + 1 = 6: 赵 with 8 takes a seat, and the two at
    // exactly 6 contest the other.
    applyElection(table, {20, 14, 12, MajorityBase::BallotsReturned});
    EXPECT_EQ(marks(), (QStringList{"", "当选", "并列（需再次投票）", "并列（需再次投票）", ""}));
    EXPECT_EQ(electionLines(table),
              (QStringList{"应到人数：20人    实到人数：14人    发出选票数：12张    收回选票数：10张", "选举有效",
                           "赞成票超过收回选票数（10张）的半数，即至少6票，始得当选", "应选2人，当选1人",
                           "2人得票并列，争1个名额，需对并列者再次投票"}));
    // Fourteen voters present raise the line to 14 / 2 + 1 = 8, which 赵 just reaches. The former
    // tie falls below it and becomes one empty seat.
    applyElection(table, {20, 14, 12, MajorityBase::VotersPresent});
    EXPECT_EQ(marks(), (QStringList{"", "当选", "", "", ""}));
    EXPECT_TRUE(rowStandsOut(table.rows[1], table));
    EXPECT_FALSE(rowStandsOut(table.rows[2], table));
    EXPECT_EQ(electionLines(table).mid(2),
              (QStringList{"赞成票超过实到人数（14人）的半数，即至少8票，始得当选", "应选2人，当选1人", "缺额1名"}));
    // More came back than were handed out: void, said right after the figures.
    applyElection(table, {std::nullopt, std::nullopt, 9, MajorityBase::BallotsReturned});
    EXPECT_EQ(electionLines(table)[1], QStringLiteral("选举无效：收回的选票多于发出的选票"));
    EXPECT_EQ(electionLines(table).last(), QStringLiteral("应选2人，选举无效，无人当选"));
    EXPECT_EQ(marks(), (QStringList{"", "过半数", "过半数", "过半数", ""}));  // nobody elected
    EXPECT_FALSE(rowStandsOut(table.rows[1], table));
    // With nothing entered the table reads as it always has.
    applyElection(table, {});
    EXPECT_FALSE(table.election);
    EXPECT_EQ(marks(), (QStringList{"", "前2名 过半数", "并列第2名 过半数", "并列第2名 过半数", ""}));
    EXPECT_TRUE(electionLines(table).isEmpty());
}

TEST(ResultTable, WrittenInNamesAreRankedAndJudgedLikeCandidates) {
    // Two to elect from 10 ballots: a name written in on 7 of them passes the line and takes
    // a seat from the candidates; another, on 1, does not. Two write-ins are still unnamed.
    ResultTable table = makeResultTable(talliesOf({{"李", 5}, {"赵", 8}, {"钱", 6}}), 2, BallotFigures{10, {}, 0, 0});
    // The list holds the named write-ins, and the 2 after it is the number still without a name.
    // Named ones are appended after the candidates with candidate 0, so code that looks up a
    // candidate by number must check writeIn first.
    addWriteIns(table, {{{QStringLiteral("王五"), 7}, {QStringLiteral("赵六"), 1}}, 2, 0});
    ASSERT_EQ(table.rows.size(), 5u);
    EXPECT_TRUE(table.rows[3].writeIn);
    EXPECT_EQ(table.rows[3].candidate, 0);
    // Seven votes rank between 赵 with 8 and 钱 with 6, so appending the row also has to renumber
    // the rows already there.
    EXPECT_EQ(table.rows[3].place, 2);
    EXPECT_EQ(rowMarks(table.rows[3], table).join(u' '), QStringLiteral("另选 前2名 过半数"));
    EXPECT_EQ(rowMarks(table.rows[2], table).join(u' '), QStringLiteral("过半数"));  // 钱 falls back to third
    EXPECT_EQ(voteCellText(table.rows[3], 0), QStringLiteral("7"));
    // A write-in shows a dash in this column, where a candidate's row shows its count.
    EXPECT_EQ(voteCellText(table.rows[3], 1), QStringLiteral("-"));
    EXPECT_EQ(voteCellText(table.rows[1], 1), QStringLiteral("1"));
    EXPECT_EQ(writeInLine(table), QStringLiteral("另选他人尚有2票未录入姓名，未计入上表"));
    // The line is 12 / 2 + 1 = 7, which the write-in meets exactly, so it and 赵 fill both seats.
    applyElection(table, {12, 12, 12, MajorityBase::VotersPresent});
    EXPECT_EQ(rowMarks(table.rows[3], table).join(u' '), QStringLiteral("另选 当选"));
    EXPECT_EQ(rowMarks(table.rows[4], table).join(u' '), QStringLiteral("另选"));
    EXPECT_EQ(rowMarks(table.rows[1], table).join(u' '), QStringLiteral("当选"));

    // No name typed yet: the table is the candidates' alone, as it always was.
    ResultTable unnamed = makeResultTable(talliesOf({{"李", 5}}), 1, BallotFigures{10, {}, 0, 0});
    // With no named write-in, no row is added and the line about unnamed votes stays empty,
    // although three are waiting.
    addWriteIns(unnamed, {{}, 3, 0});
    EXPECT_EQ(unnamed.rows.size(), 1u);
    EXPECT_TRUE(writeInLine(unnamed).isEmpty());
}

TEST(ResultTable, SharesRoundHalvesToEven) {
    // 1 of 20000 is 0.005% and goes to the even 0.00, while 3 of 20000 is 0.015% and goes to 0.02.
    // 3 of 32000 is 0.009375%, not a half, and rounds to 0.01. With no ballots the text is a dash,
    // whereas shareOf gives 0.0.
    const struct {
        int votes, ballots;
        const char* text;
    } cases[] = {{1, 3, "33.33%"}, {2, 3, "66.67%"}, {1, 8, "12.50%"}, {1, 20000, "0.00%"}, {3, 20000, "0.02%"},
                 {3, 32000, "0.01%"}, {32767, 32767, "100.00%"}, {0, 7, "0.00%"}, {5, 0, "-"}};
    for (const auto& c : cases) EXPECT_EQ(shareText(c.votes, c.ballots), QString::fromLatin1(c.text)) << c.votes << "/" << c.ballots;
    EXPECT_DOUBLE_EQ(shareOf(1, 4), 0.25);
    EXPECT_EQ(shareOf(3, 0), 0.0);
}

TEST(ResultTable, FiguresOfARun) {
    ProjectRecord project;
    project.candidateCount = 2;
    project.electCount = 1;
    project.candidateNames = IndexedArray<QString>::withUpperBound(2);
    project.candidateNames(1) = QStringLiteral("张三");
    project.candidateNames(2) = QStringLiteral("李四");
    RunResults results;
    results.imageCount = 4;
    results.voteCounts = VoteCounts(2);
    // Both arguments count from 1: the candidate, then the kind of vote. Two increments of (1, 1)
    // become 2 in the first candidate's first column, and (2, 2) becomes 1 in the second
    // candidate's second column.
    results.voteCounts.increment(1, 1);
    results.voteCounts.increment(1, 1);
    results.voteCounts.increment(2, 2);
    results.verdicts = BallotVerdicts::withUpperBound(4);
    const SlotVerdict forSlot{kVoteFor, 10, 10, 10, 20}, abstainSlot{kVoteAbstain, 10, 10, 10, 20};
    const BallotVerdict forVote{{forSlot}};
    results.verdicts(1) = BallotVerdict{{forSlot, abstainSlot}};  // abstention
    // One seat is open, so two votes for on a ballot are too many.
    results.verdicts(2) = BallotVerdict{{forSlot, forSlot}};      // invalid: two for one place
    results.verdicts(3) = BallotVerdict{{forSlot}};               // correct
    results.verdicts(4) = std::nullopt;                           // not read: correct
    // The second review holds both a reason and a decided verdict, so it counts as decided; the
    // third holds a reason alone and is still flagged.
    results.reviews = {
        {QStringLiteral("a.jpg"), {}, {}, {}, {}, {}, false},
        {QStringLiteral("b.jpg"),
         {},
         {},
         {},
         forVote,
         reasonsFromText(QStringLiteral("第1栏两种识读不一致（空/赞成）")),
         false},
        {QStringLiteral("c.jpg"), {}, {}, {}, {}, reasonsFromText(QStringLiteral("第1栏赞成框难以判断")), false},
        {QStringLiteral("d.jpg"), {}, {}, {}, {}, {}, false}};

    ResultTable table = makeResultTable(project, results);
    EXPECT_EQ(table.figures.counted, 4);
    // The order is that of figureLines: correct, invalid, write-in, abstention, void. The classes
    // come from results.verdicts: ballot 2 counts as invalid even though its review holds a
    // verdict with a single vote for.
    EXPECT_EQ(table.figures.classes, (std::array<int, kBallotClassCount>{2, 1, 0, 1, 0}));
    EXPECT_EQ(table.figures.flagged, 1);
    EXPECT_EQ(table.figures.decided, 1);
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0].name, QStringLiteral("张三"));
    EXPECT_EQ(table.rows[0].votes, (std::array<int, 4>{2, 0, 0, 0}));
    EXPECT_EQ(table.rows[1].votes, (std::array<int, 4>{0, 1, 0, 0}));
    const std::vector<DecidedBallot> decided = decidedBallots(results.reviews);
    ASSERT_EQ(decided.size(), 1u);
    // Ballot numbers count from 1, so the review at index 1 is ballot 2.
    EXPECT_EQ(decided[0].ballot, 2);
    EXPECT_EQ(decided[0].fileName, QStringLiteral("b.jpg"));
    EXPECT_EQ(figureLines(table.figures),
              (QStringList{"统计选票：4张", "正确识别：2张", "无效：1张", "出现另选他人：0张", "出现弃权：1张", "出现作废：0张",
                           "需要复核：1张", "经复核裁定：1张"}));
    EXPECT_EQ(pendingReviewWarning(table.figures), QStringLiteral("注意：还有1张选票需要复核，结果可能因此改变；复核裁定后请重新统计。"));
    // The warning depends on ballots still flagged; the one already decided does not keep it.
    table.figures.flagged = 0;
    EXPECT_TRUE(pendingReviewWarning(table.figures).isEmpty());
}

}  // namespace
}  // namespace votarel
