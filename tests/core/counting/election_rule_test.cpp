/*
 * Exercises the rule that turns vote counts and entered figures into an election result. A
 * majority base is picked from the figures, decideElection draws the line from it and gives each
 * candidate a standing, and the outcome feeds the texts for the rule, ties and empty seats.
 * Separate checks judge whether the ballots returned make the election valid and whether the
 * entered figures contradict one another or the count.
 */
#include "core/counting/election_rule.h"

#include <gtest/gtest.h>

namespace votarel {
namespace {

// The default base is the ballots returned, which needs no entered figure; a base of voters
// present or entitled needs its own number.
ElectionFigures entered(std::optional<int> entitled, std::optional<int> present, std::optional<int> handedOut,
                        MajorityBase base = MajorityBase::BallotsReturned) {
    return {entitled, present, handedOut, base};
}

constexpr Standing E = Standing::Elected, N = Standing::NotElected, T = Standing::Tied;

TEST(ElectionRule, WhoIsElectedOnATableOfTallies) {
    struct Case {
        const char* what;
        std::vector<int> votesFor;
        int electCount, base;
        std::vector<Standing> standings;
        int threshold, tiedSeats, vacancies;
    };
    // The threshold is half the base, rounded down, plus one: 100 gives 51, 121 gives 61 and 0
    // gives 1, which keeps a candidate with no votes out. A tie matters when equal votes over the
    // line compete for fewer seats than there are tied candidates: with 90, 70, 70, 60 and two
    // seats, 90 takes one and the two at 70 contest the other. Contested seats go into tiedSeats,
    // while vacancies holds those nobody over the line can fill.
    const Case cases[] = {
        {"plain: the most votes over the line", {90, 70, 40, 80}, 2, 100, {E, N, N, E}, 51, 0, 0},
        {"an even split is not more than half", {50, 51, 20}, 2, 100, {N, E, N}, 51, 0, 1},
        {"odd base: the line is its half rounded up", {61, 60}, 2, 121, {E, N}, 61, 0, 1},
        {"nobody over the line: every seat empty", {40, 30, 20}, 2, 100, {N, N, N}, 51, 0, 2},
        {"a tie across the last seat", {90, 70, 70, 60}, 2, 100, {E, T, T, N}, 51, 1, 0},
        {"a tie for the only seats", {70, 70, 70}, 2, 100, {T, T, T}, 51, 2, 0},
        {"a tie within the seats is no tie", {70, 70, 60}, 2, 100, {E, E, N}, 51, 0, 0},
        {"a tie below the line changes nothing", {90, 40, 40}, 2, 100, {E, N, N}, 51, 0, 1},
        {"more over the line than seats, none tied", {90, 80, 60}, 2, 100, {E, E, N}, 51, 0, 0},
        {"no votes is never elected, even on an empty base", {0, 0}, 1, 0, {N, N}, 1, 0, 1},
        {"nothing to elect", {90}, 0, 100, {N}, 51, 0, 0},
    };
    for (const Case& c : cases) {
        const ElectionOutcome outcome = decideElection(c.votesFor, c.electCount, c.base);
        EXPECT_EQ(outcome.standings, c.standings) << c.what;
        EXPECT_EQ(outcome.threshold, c.threshold) << c.what;
        EXPECT_EQ(outcome.tiedSeats, c.tiedSeats) << c.what;
        EXPECT_EQ(outcome.vacancies, c.vacancies) << c.what;
    }
}

TEST(ElectionRule, TheBaseDecidesWhoPassesTheLine) {
    // 60 ballots came back of 100 voters present and 130 entitled: 40 votes for pass the
    // line only when it is judged against the ballots returned.
    ElectionFigures figures{130, 100, 100, MajorityBase::BallotsReturned};
    const std::vector<int> votes = {55, 40};
    struct Case {
        MajorityBase base;
        int count;
        std::vector<Standing> standings;
        const char* rule;
    };
    // The votes stay at 55 and 40 while the line moves: 60 / 2 + 1 = 31 passes both, 100 / 2 + 1 =
    // 51 passes the first, and 130 / 2 + 1 = 66 passes neither.
    const Case cases[] = {
        {MajorityBase::BallotsReturned, 60, {E, E}, "赞成票超过收回选票数（60张）的半数，即至少31票，始得当选"},
        {MajorityBase::VotersPresent, 100, {E, N}, "赞成票超过实到人数（100人）的半数，即至少51票，始得当选"},
        {MajorityBase::VotersEntitled, 130, {N, N}, "赞成票超过应到人数（130人）的半数，即至少66票，始得当选"},
    };
    for (const Case& c : cases) {
        figures.base = c.base;
        EXPECT_EQ(majorityBaseCount(figures, 60), c.count);
        const ElectionOutcome outcome = decideElection(votes, 2, majorityBaseCount(figures, 60));
        EXPECT_EQ(outcome.standings, c.standings) << c.rule;
        EXPECT_EQ(ruleText(c.base, outcome), QString::fromUtf8(c.rule));
        // The name must convert back to the same base, since the figures file stores the base by
        // name.
        EXPECT_EQ(majorityBaseNamed(majorityBaseName(c.base)), c.base);
    }
    EXPECT_FALSE(majorityBaseNamed(QStringLiteral("到场人数")));
}

TEST(ElectionRule, RemarksSayTiesAndEmptySeats) {
    // 90 takes one of three seats, leaving two for the three candidates at 70.
    EXPECT_EQ(outcomeRemarks(decideElection({90, 70, 70, 70}, 3, 100)),
              QStringList{QStringLiteral("3人得票并列，争2个名额，需对并列者再次投票")});
    EXPECT_EQ(outcomeRemarks(decideElection({90, 20}, 3, 100)), QStringList{QStringLiteral("缺额2名")});
    EXPECT_TRUE(outcomeRemarks(decideElection({90, 80}, 2, 100)).isEmpty());
}

TEST(ElectionRule, ValidityFollowsTheBallotsHandedOut) {
    const ElectionFigures figures = entered(std::nullopt, std::nullopt, 100);
    EXPECT_EQ(electionValidity(figures, 99), Validity::Valid);
    // As many ballots back as were handed out is still valid; one more makes the election void.
    // Without a handed-out figure the validity is unknown and its text is empty.
    EXPECT_EQ(electionValidity(figures, 100), Validity::Valid);
    EXPECT_EQ(electionValidity(figures, 101), Validity::Void);
    EXPECT_EQ(electionValidity(ElectionFigures{}, 101), Validity::Unknown);
    EXPECT_EQ(validityText(Validity::Void), QStringLiteral("选举无效：收回的选票多于发出的选票"));
    EXPECT_EQ(validityText(Validity::Valid), QStringLiteral("选举有效"));
    EXPECT_TRUE(validityText(Validity::Unknown).isEmpty());
}

TEST(ElectionRule, ImpossibleAndDoubtfulFiguresSayWhy) {
    EXPECT_TRUE(impossibleFigures(entered(130, 120, 120)).isEmpty());
    EXPECT_EQ(impossibleFigures(entered(100, 120, 120)),
              QStringList{QStringLiteral("实到人数（120人）多于应到人数（100人）")});
    EXPECT_EQ(impossibleFigures(entered(130, 120, 125)),
              QStringList{QStringLiteral("发出选票数（125张）多于实到人数（120人）")});
    EXPECT_EQ(impossibleFigures(entered(130, std::nullopt, std::nullopt, MajorityBase::VotersPresent)),
              QStringList{QStringLiteral("按实到人数计算过半数，但没有输入实到人数")});
    // 121 ballots also exceed the 120 handed out, but the remark here names just the voters
    // present; electionValidity judges the handed-out limit.
    EXPECT_EQ(doubtfulFigures(entered(130, 120, 120), 121),
              QStringList{QStringLiteral("收回选票数（121张）多于实到人数（120人）")});
    // With no figure for voters present, the entitled voters become the limit.
    EXPECT_EQ(doubtfulFigures(entered(130, std::nullopt, std::nullopt), 131),
              QStringList{QStringLiteral("收回选票数（131张）多于应到人数（130人）")});
    EXPECT_TRUE(doubtfulFigures(entered(130, 120, 120), 120).isEmpty());
    EXPECT_TRUE(ElectionFigures{}.isDefault());
    EXPECT_FALSE(entered(std::nullopt, 5, std::nullopt).isDefault());
}

}  // namespace
}  // namespace votarel
