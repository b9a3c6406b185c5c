/*
 * Counts ballots per candidate and turns verdicts into record text and back. formatRecord writes
 * the text; parseRecord cuts it into views, whose fields RecordEntry decodes on request and
 * verdictOfRecord gathers into slots. Decoding reports bad fields by raising, which
 * verdictOfRecord turns into an empty result. asRecorded gives what a round trip would keep
 * without making the text.
 */
#include "core/recognition/ballot_record.h"

#include <QStringList>

#include "core/base/checked_int.h"
#include "core/base/number_text.h"
#include "core/base/runtime_error.h"

namespace votarel {

VoteCounts::VoteCounts(long long candidateCount) : candidates_(candidateCount) {
    if (candidateCount < 0) raise(ErrorNumber::SubscriptOutOfRange);
    // Candidate 0 has a row too, so 3 candidates need 4 * 5 = 20 cells.
    cells_.assign(static_cast<std::size_t>(candidateCount + 1) * 5, 0);
}

// Both parts are checked separately because a bad outcome could still land inside the table:
// candidate 1 with outcome 5 would be cell 10, which belongs to candidate 2.
std::size_t VoteCounts::index(long long candidate, long long outcome) const {
    if (candidate < 0 || candidate > candidates_ || outcome < 0 || outcome > 4)
        raise(ErrorNumber::SubscriptOutOfRange);
    return static_cast<std::size_t>(candidate * 5 + outcome);
}

void VoteCounts::increment(long long candidate, long long outcome) {
    std::int16_t& cell = cells_[index(candidate, outcome)];
    cell = (Int16(cell) + Int16(1)).raw();
}

std::int16_t forVotesOf(const BallotVerdict& verdict) {
    Int16 votes = 0;
    for (const SlotVerdict& slot : verdict.bySlot)
        if (approvesPerson(slot.code)) votes += Int16(1);
    return votes.raw();
}

bool tallyBallot(const BallotVerdict& verdict, std::int16_t electCount, VoteCounts& counts) {
    // Tested before any cell changes, so a refused ballot leaves no trace. With 2 to elect, 2
    // approvals pass and 3 do not.
    if (approvesTooMany(forVotesOf(verdict), electCount)) return false;
    // Slots past the last candidate have no row to count in, though their approvals did count in
    // the test above.
    const long long candidates = std::min<long long>(counts.candidateCount(), static_cast<long long>(verdict.bySlot.size()));
    for (long long c = 1; c <= candidates; ++c) {
        const int code = verdict.bySlot[static_cast<std::size_t>(c - 1)].code;
        // Codes 1 to 4 serve directly as outcome columns; a write-in or an empty slot adds
        // nothing.
        if (code >= kVoteFor && code <= kVoteVoid) counts.increment(c, code);
    }
    return true;
}

// Box B goes before box A, the reverse of SlotVerdict's members. Code 1 with A at (10,20) and B at
// (30,40) gives "30,40,10,20,1,".
QString formatRecord(const BallotVerdict& verdict) {
    QStringList entries;
    entries.reserve(static_cast<qsizetype>(verdict.bySlot.size()));
    for (const SlotVerdict& s : verdict.bySlot)
        entries.append(s.code == kNoVote ? QString()
                                         : QStringLiteral("%1,%2,%3,%4,%5,").arg(s.xb).arg(s.yb).arg(s.xa).arg(s.ya).arg(s.code));
    return entries.join(u'^');
}

int RecordEntry::code() const { return fields.size() > 4 ? voteCodeValue(fields[4]) : kNoVote; }

void RecordEntry::requireFields() const {
    if (fields.size() < 5) raise(ErrorNumber::SubscriptOutOfRange);
}

std::int16_t RecordEntry::coordinate(int field) const {
    requireFields();
    return strictInt16(fields[field]);
}

std::vector<RecordEntry> parseRecord(const QString& record) {
    std::vector<RecordEntry> entries;
    // Empty entries are kept, so each slot holds its position; an empty record still gives one
    // empty entry.
    for (const QStringView entry : QStringView(record).split(u'^')) entries.push_back({entry, entry.split(u',')});
    return entries;
}

int voteCodeValue(QStringView field) {
    const double value = leadingNumber(field);
    // Compared without rounding: a value of 2.5 is no code.
    for (int code = kVoteFor; code <= kVoteWriteIn; ++code)
        if (value == code) return code;
    return kNoVote;
}

BallotVerdict asRecorded(const BallotVerdict& verdict) {
    if (recordsNothing(verdict)) return {};
    BallotVerdict recorded = verdict;
    // The record holds no coordinates for a slot without a vote, so they are cleared here as well.
    for (SlotVerdict& slot : recorded.bySlot)
        if (slot.code == kNoVote) slot = {};
    return recorded;
}

std::optional<BallotVerdict> verdictOfRecord(const QString& record) {
    BallotVerdict verdict;
    // Needed because parseRecord would give one entry here, and so one slot instead of none.
    if (record.isEmpty()) return verdict;
    const auto read = guard([&] {
        for (const RecordEntry& entry : parseRecord(record)) {
            if (!entry.used()) {
                verdict.bySlot.push_back({});
                continue;
            }
            // Fields 2 and 3 come first because SlotVerdict lists A before B.
            verdict.bySlot.push_back(
                {entry.code(), entry.coordinate(2), entry.coordinate(3), entry.coordinate(0), entry.coordinate(1)});
        }
    });
    if (!read) return std::nullopt;
    return verdict;
}

std::vector<int> voteCodesOf(const BallotVerdict& verdict) {
    // Matches the single empty entry that an empty record is parsed into.
    if (verdict.bySlot.empty()) return {kNoVote};
    std::vector<int> codes;
    for (const SlotVerdict& slot : verdict.bySlot) codes.push_back(slot.code);
    return codes;
}

std::vector<int> voteCodesOf(const QString& record) {
    std::vector<int> codes;
    for (const RecordEntry& entry : parseRecord(record)) codes.push_back(entry.code());
    return codes;
}

}  // namespace votarel
