#pragma once

// A ballot's verdict, slot by slot, and its record: the one text form of a verdict that the
// summary, the viewers, the review file and the synthetic truth all write and read.
//
// Record: one entry per slot joined with "^"; an entry is "XB,YB,XA,YA,code," with the box
// centres in working pixels and the vote code 1 for, 2 against, 3 abstain, 4 void,
// 5 write-in for; a slot without a vote has an empty entry.

#include <QString>
#include <QList>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <vector>

namespace votarel {

enum VoteCode : int { kNoVote = 0, kVoteFor = 1, kVoteAgainst = 2, kVoteAbstain = 3, kVoteVoid = 4, kVoteWriteIn = 5 };

// Per-candidate tallies: (candidate 0..CandidateCount, outcome 0..4), 16-bit, checked.
class VoteCounts {
public:
    VoteCounts() : VoteCounts(0) {}
    // A negative count cannot be made: failure 9.
    explicit VoteCounts(long long candidateCount);

    long long candidateCount() const { return candidates_; }
    std::int16_t at(long long candidate, long long outcome) const { return cells_[index(candidate, outcome)]; }
    // Adds one, failing with overflow (6) past 32767.
    void increment(long long candidate, long long outcome);
    friend bool operator==(const VoteCounts&, const VoteCounts&) = default;

private:
    std::size_t index(long long candidate, long long outcome) const;
    long long candidates_ = 0;
    std::vector<std::int16_t> cells_;
};

// What one slot of a ballot says, with where its boxes were read (working pixels).
struct SlotVerdict {
    int code = kNoVote;
    std::int16_t xa = 0, ya = 0, xb = 0, yb = 0;
    friend bool operator==(const SlotVerdict&, const SlotVerdict&) = default;
};

// A ballot's slots 1 .. MaxPersons (at index 0 ..).
struct BallotVerdict {
    std::vector<SlotVerdict> bySlot;
    friend bool operator==(const BallotVerdict&, const BallotVerdict&) = default;
};

// Whether a slot's code approves a person: a candidate voted for or a name written in.
inline bool approvesPerson(int code) { return code == kVoteFor || code == kVoteWriteIn; }

// The one validity rule of a ballot, which the tally and the run log's summary both apply:
// approving more persons than are to be elected makes it invalid.
inline bool approvesTooMany(long long approved, long long electCount) { return approved > electCount; }

// Persons the ballot approves: candidates voted for and names written in.
std::int16_t forVotesOf(const BallotVerdict& verdict);

// Adds a ballot to the tallies: each candidate slot's outcome once, and nothing at all when
// more persons are approved than are to be elected. Returns whether it was tallied. Fails
// with overflow (6) past 32767, leaving the candidates before that one counted.
bool tallyBallot(const BallotVerdict& verdict, std::int16_t electCount, VoteCounts& counts);

QString formatRecord(const BallotVerdict& verdict);
// Whether the verdict's record is empty text: no slot, or one slot without a vote. A file
// cannot tell such a verdict from none, so neither can the code.
inline bool recordsNothing(const BallotVerdict& verdict) {
    return verdict.bySlot.empty() || (verdict.bySlot.size() == 1 && verdict.bySlot.front().code == kNoVote);
}
// The verdict as its record keeps it, and reads it back: a slot without a vote keeps no
// place, and a verdict that records nothing has no slots.
BallotVerdict asRecorded(const BallotVerdict& verdict);
// A record read back into a verdict: an empty record has no slots, an entry shorter than 4
// characters is a slot without a vote. None when an entry lacks the five fields of a vote or
// a coordinate is not a whole 16-bit number.
std::optional<BallotVerdict> verdictOfRecord(const QString& record);

// One entry of a record as read back. Records are made by formatRecord, but a test or a
// hand may give any text: an entry shorter than 4 characters is unused and ends the look
// at a ballot; field 4 gives a code when its number is exactly 1 to 5.
struct RecordEntry {
    QStringView text;
    QList<QStringView> fields;
    bool used() const { return text.size() >= 4; }
    int code() const;  // 0 when there is no field 4 or it holds no code
    // Fails with 9 unless the entry has the five fields of a vote.
    void requireFields() const;
    // Field 0 to 3 (XB, YB, XA, YA) as a whole number; fails with 13 when it is not one.
    std::int16_t coordinate(int field) const;
};

// The entries of a record; views into record, which must outlive them.
std::vector<RecordEntry> parseRecord(const QString& record);

// The vote code a field stands for: its numeric value when that is exactly 1 to 5,
// otherwise 0 (no code).
int voteCodeValue(QStringView field);

// The vote codes of a record's entries, 0 for an empty entry (as the viewers read it back).
std::vector<int> voteCodesOf(const QString& record);
// The vote codes of a verdict's slots, as voteCodesOf(formatRecord(verdict)) gives them.
std::vector<int> voteCodesOf(const BallotVerdict& verdict);

}  // namespace votarel
