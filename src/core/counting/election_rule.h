#pragma once

// The election's own arithmetic, done as the committee's rules say: from the figures the
// committee enters (应到人数, 实到人数, 发出选票数) and the ballots returned, whether the
// election stands, and who is elected — those whose votes for are more than half of the
// chosen base, the most votes first, up to the number to elect — with a tie across the
// last seat and seats left empty said as such.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace votarel {

// What the majority is judged against.
enum class MajorityBase { BallotsReturned, VotersPresent, VotersEntitled };

// "收回选票数", "实到人数", "应到人数"
QString majorityBaseName(MajorityBase base);
// The base from its name; nullopt for any other text.
std::optional<MajorityBase> majorityBaseNamed(const QString& name);

// The figures a committee enters after a count; a figure not entered is nullopt.
struct ElectionFigures {
    std::optional<int> entitled;   // 应到人数
    std::optional<int> present;    // 实到人数
    std::optional<int> handedOut;  // 发出选票数
    MajorityBase base = MajorityBase::BallotsReturned;
    // Nothing entered and the base as it has always been: the results read as before.
    bool isDefault() const { return !entitled && !present && !handedOut && base == MajorityBase::BallotsReturned; }
    friend bool operator==(const ElectionFigures&, const ElectionFigures&) = default;
};

// Figures that cannot all be true, each with its reason: more present than entitled, more
// ballots handed out than voters present, and a base chosen whose figure is missing. Empty
// when the figures can be kept.
QStringList impossibleFigures(const ElectionFigures& figures);

// Figures that are possible but point at a fault in the count or the box, each with its
// reason: more ballots returned than voters present or entitled.
QStringList doubtfulFigures(const ElectionFigures& figures, int ballotsReturned);

enum class Validity { Unknown, Valid, Void };
// Void when more ballots came back than were handed out; unknown while the number handed
// out is not entered.
Validity electionValidity(const ElectionFigures& figures, int ballotsReturned);
// "选举有效", "选举无效：收回的选票多于发出的选票", or empty when unknown.
QString validityText(Validity validity);

enum class Standing { NotElected, Elected, Tied };

struct ElectionOutcome {
    int base = 0;                     // the number the majority is judged against
    int threshold = 0;                // the fewest votes for that are more than half of it
    std::vector<Standing> standings;  // per contender, in the order given
    int tiedSeats = 0;                // seats the tied contenders compete for
    int vacancies = 0;                // seats no contender filled
};

// The outcome for contenders with these votes for, in any order: those with at least the
// threshold are ranked by votes; the first electCount are elected, except that when a tie
// straddles the last seat those sharing its votes are tied for the seats left. A contender
// without votes is never elected, whatever the base.
ElectionOutcome decideElection(const std::vector<int>& votesFor, int electCount, int base);

// The base's number for these figures: the ballots returned, or the voters present or
// entitled as entered (0 when that figure is missing).
int majorityBaseCount(const ElectionFigures& figures, int ballotsReturned);

// The rule in words: "赞成票超过实到人数（120人）的半数，即至少61票，始得当选".
QString ruleText(MajorityBase base, const ElectionOutcome& outcome);

// The outcome's remarks beyond the winners: "缺额2名", "3人得票并列，需对并列者再次投票
// （争1个名额）". Empty when every seat is filled plainly.
QStringList outcomeRemarks(const ElectionOutcome& outcome);

}  // namespace votarel
