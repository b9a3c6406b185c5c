/*
 * Checks the entered figures, picks the number the majority is judged against, and turns votes
 * into standings. majorityBaseCount supplies the base for decideElection, whose outcome ruleText
 * and outcomeRemarks then put into words. The functions share no state beyond a constant table of
 * names, and they report problems as lists of reasons or enum values.
 */
#include "core/counting/election_rule.h"

#include <algorithm>
#include <array>

namespace votarel {

namespace {

struct BaseWords {
    MajorityBase base;
    const char16_t* name;
    const char16_t* unit;
};
// Each MajorityBase value needs a row, because wordsOf dereferences the search result without
// comparing it with end(). The names are also what the figures file stores, so changing one makes
// files saved with the old name fail to load.
constexpr std::array<BaseWords, 3> kBases = {{{MajorityBase::BallotsReturned, u"收回选票数", u"张"},
                                              {MajorityBase::VotersPresent, u"实到人数", u"人"},
                                              {MajorityBase::VotersEntitled, u"应到人数", u"人"}}};

const BaseWords& wordsOf(MajorityBase base) {
    return *std::find_if(kBases.begin(), kBases.end(), [&](const BaseWords& w) { return w.base == base; });
}

}  // namespace

QString majorityBaseName(MajorityBase base) { return QString::fromUtf16(wordsOf(base).name); }

std::optional<MajorityBase> majorityBaseNamed(const QString& name) {
    for (const BaseWords& words : kBases)
        if (name == QString::fromUtf16(words.name)) return words.base;
    return std::nullopt;
}

QStringList impossibleFigures(const ElectionFigures& figures) {
    QStringList reasons;
    // Figures are compared only when both are entered, and equal numbers pass: 120 present of 120
    // entitled is possible, 121 is not.
    if (figures.entitled && figures.present && *figures.present > *figures.entitled)
        reasons.append(
            QStringLiteral("实到人数（%1人）多于应到人数（%2人）").arg(*figures.present).arg(*figures.entitled));
    if (figures.present && figures.handedOut && *figures.handedOut > *figures.present)
        reasons.append(
            QStringLiteral("发出选票数（%1张）多于实到人数（%2人）").arg(*figures.handedOut).arg(*figures.present));
    // BallotsReturned needs no entered figure, since its number comes from the count itself.
    const bool baseMissing = (figures.base == MajorityBase::VotersPresent && !figures.present) ||
                             (figures.base == MajorityBase::VotersEntitled && !figures.entitled);
    // QString::arg replaces every %1, so one argument fills both places.
    if (baseMissing) reasons.append(QStringLiteral("按%1计算过半数，但没有输入%1").arg(majorityBaseName(figures.base)));
    return reasons;
}

QStringList doubtfulFigures(const ElectionFigures& figures, int ballotsReturned) {
    QStringList reasons;
    // At most one reason is given. With 100 present, 120 entitled and 130 returned, only the
    // excess over those present is reported, as it is the closer limit.
    if (figures.present && ballotsReturned > *figures.present) {
        reasons.append(
            QStringLiteral("收回选票数（%1张）多于实到人数（%2人）").arg(ballotsReturned).arg(*figures.present));
    } else if (figures.entitled && ballotsReturned > *figures.entitled) {
        reasons.append(
            QStringLiteral("收回选票数（%1张）多于应到人数（%2人）").arg(ballotsReturned).arg(*figures.entitled));
    }
    return reasons;
}

Validity electionValidity(const ElectionFigures& figures, int ballotsReturned) {
    if (!figures.handedOut) return Validity::Unknown;
    // Fewer ballots back than handed out is still valid: with 100 handed out, 98 or 100 returned
    // stand and 101 void the election.
    return ballotsReturned > *figures.handedOut ? Validity::Void : Validity::Valid;
}

QString validityText(Validity validity) {
    switch (validity) {
        case Validity::Valid: return QStringLiteral("选举有效");
        case Validity::Void: return QStringLiteral("选举无效：收回的选票多于发出的选票");
        case Validity::Unknown: break;
    }
    return {};
}

int majorityBaseCount(const ElectionFigures& figures, int ballotsReturned) {
    switch (figures.base) {
        case MajorityBase::BallotsReturned: return ballotsReturned;
        case MajorityBase::VotersPresent: return figures.present.value_or(0);
        case MajorityBase::VotersEntitled: return figures.entitled.value_or(0);
    }
    return ballotsReturned;
}

ElectionOutcome decideElection(const std::vector<int>& votesFor, int electCount, int base) {
    ElectionOutcome outcome;
    // A negative base counts as 0. The threshold below rounds correctly for odd and even bases:
    // 120 gives 61, and 121 also gives 61, since 2 × 61 = 122 is above 121 while 2 × 60 = 120 is
    // not.
    outcome.base = std::max(base, 0);
    // More than half: twice the votes above the base, so an even split is not enough.
    outcome.threshold = outcome.base / 2 + 1;
    outcome.standings.assign(votesFor.size(), Standing::NotElected);
    const int seats = std::max(electCount, 0);

    // Holds positions in votesFor, not votes, so that after sorting the standings can still be set
    // in the order the contenders were given.
    std::vector<std::size_t> passing;
    for (std::size_t i = 0; i < votesFor.size(); ++i)
        if (votesFor[i] > 0 && 2LL * votesFor[i] > outcome.base) passing.push_back(i);
    std::stable_sort(passing.begin(), passing.end(),
                     [&](std::size_t a, std::size_t b) { return votesFor[a] > votesFor[b]; });

    // When all who passed fit into the seats, ties among them do not matter. With 3 seats and 2
    // passing, both are elected and 1 seat is vacant.
    if (passing.size() <= static_cast<std::size_t>(seats)) {
        for (const std::size_t i : passing) outcome.standings[i] = Standing::Elected;
        outcome.vacancies = seats - static_cast<int>(passing.size());
        return outcome;
    }
    // Without this return, seats - 1 below would index before the first element. From here on more
    // contenders passed than there are seats, so the index seats is valid too.
    if (seats == 0) return outcome;
    const int last = votesFor[passing[static_cast<std::size_t>(seats - 1)]];
    // Compares the last contender inside the seats with the first outside. Votes 90, 80, 80, 70
    // with base 120 and 2 seats: both are 80, so 90 is elected, the two with 80 are tied for 1
    // seat, and 70 is not elected. With 3 seats the next is 70, so the first three are elected.
    const bool straddles = votesFor[passing[static_cast<std::size_t>(seats)]] == last;
    int surelyElected = 0;
    for (const std::size_t i : passing) {
        if (votesFor[i] > last || (!straddles && votesFor[i] == last)) {
            outcome.standings[i] = Standing::Elected;
            ++surelyElected;
        } else if (votesFor[i] == last) {
            outcome.standings[i] = Standing::Tied;
        }
    }
    // In a tie this is at least 1, because the contender in the last seat is itself among the
    // tied.
    outcome.tiedSeats = straddles ? seats - surelyElected : 0;
    return outcome;
}

// The base must be the one the outcome was decided with, since only its name and unit come from
// here and the numbers come from the outcome.
QString ruleText(MajorityBase base, const ElectionOutcome& outcome) {
    const BaseWords& words = wordsOf(base);
    return QStringLiteral("赞成票超过%1（%2%3）的半数，即至少%4票，始得当选")
        .arg(QString::fromUtf16(words.name))
        .arg(outcome.base)
        .arg(QString::fromUtf16(words.unit))
        .arg(outcome.threshold);
}

// An outcome from decideElection yields at most one of these remarks: a tie needs more passing
// contenders than seats, a vacancy fewer.
QStringList outcomeRemarks(const ElectionOutcome& outcome) {
    QStringList remarks;
    const auto tied = std::count(outcome.standings.begin(), outcome.standings.end(), Standing::Tied);
    if (tied > 0)
        remarks.append(QStringLiteral("%1人得票并列，争%2个名额，需对并列者再次投票").arg(tied).arg(outcome.tiedSeats));
    if (outcome.vacancies > 0) remarks.append(QStringLiteral("缺额%1名").arg(outcome.vacancies));
    return remarks;
}

}  // namespace votarel
