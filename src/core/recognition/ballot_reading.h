#pragma once

// Reads one ballot from its ink map: walks the person slots, reads every slot's two mark
// boxes (A "赞成" above B "反对"), decides each slot's vote, and gives the ballot's record
// and its additions to the tallies.
//
// Record: one entry per slot joined with "^"; an entry is "XB,YB,XA,YA,code," with the box
// centres in working pixels and the vote code 1 for, 2 against, 3 abstain, 4 void,
// 5 write-in for; a slot without a vote has an empty entry.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "core/recognition/frame_location.h"
#include "core/recognition/ink_map.h"

namespace votarel {

struct ProjectRecord;

enum VoteCode : int { kVoteFor = 1, kVoteAgainst = 2, kVoteAbstain = 3, kVoteVoid = 4, kVoteWriteIn = 5 };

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

// One box as read: its found borders, centre, ink count and verdict.
struct BoxReading {
    std::int16_t probeX = 0, probeY = 0;
    std::int16_t topY = 0, botY = 0, leftX = 0, rightX = 0;
    std::int16_t centreX = 0, centreY = 0;
    std::int16_t inkCount = 0;
    bool marked = false;
};

// The box whose probe point lies at the template offsets (colOffset, rowOffset).
BoxReading readBox(const InkMap& map, const FrameGeometry& frame, const ProjectRecord& project,
                   std::int16_t colOffset, std::int16_t rowOffset);

// Ink pixels of the write-in strip below box A's centre: 5 columns by 41 rows.
std::int16_t writeInStripInk(const InkMap& map, std::int16_t xa, std::int16_t ya);

struct BallotReading {
    QString record;
    std::int16_t forVotes = 0;  // slots with code 1 or 5
    bool tallied = false;       // false when more persons were approved than are to be elected
};

// Reads the ballot and, when it is valid, adds its votes to counts. Raises on a failure,
// before the tallies are touched. MaxPersons must be at least 1 (the caller checks it).
BallotReading readBallot(const InkMap& map, const ProjectRecord& project, VoteCounts& counts);

// The vote code an entry's field 4 stands for: its numeric value when that is exactly 1 to
// 5, otherwise 0 (no code). The value may be any number a hand-edited record holds.
int voteCodeValue(QStringView field);

// The vote codes of a record's entries, 0 for an empty entry (as the viewers read it back).
std::vector<int> voteCodesOf(const QString& record);

}  // namespace votarel
