#pragma once

// The summary of a run: every ballot in one of five classes (written into the run log),
// and the result table of per-candidate tallies.

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/indexed_array.h"
#include "core/recognition/ballot_reading.h"

namespace votarel {

struct ProjectRecord;

// The hyphen lines of the run log.
inline const QString kRuleLine46 = QString(46, u'-');
inline const QString kRuleLine47 = QString(47, u'-');

// The five classes of ballots, in the order of their sections in the run log.
enum class BallotClass { Correct, Invalid, WriteIn, Abstention, Void };

// The class of a ballot from what its slots say, and the number of persons it selects. Every
// slot counts, those behind an unused slot too, by the tally's own rule.
BallotClass classifyVerdict(const BallotVerdict& verdict, std::int16_t electCount, std::int16_t& selected);
// The same for a record as written, which a hand may have edited: a short entry is an unused
// slot, and an entry without the five fields of a vote fails with 9.
BallotClass classifyRecord(const QString& record, std::int16_t electCount, std::int16_t& selected);

// The code letter of a class: O, W, F, Q or E.
QChar classLetter(BallotClass ballotClass);
inline constexpr std::size_t kBallotClassCount = 5;

// Every ballot of a run in its class: what the run log's summary, the results view and the
// report all read.
struct BallotClasses {
    // Per class, in the order of BallotClass, its ballot numbers in increasing order.
    std::array<std::vector<long long>, kBallotClassCount> ballots;
    IndexedArray<std::int16_t> selected;  // 0 .. ballot count: persons each ballot selects

    int count(BallotClass c) const { return static_cast<int>(ballots[static_cast<std::size_t>(c)].size()); }
};

// What a run read of each ballot: ballots 1 .. upper bound; none for a ballot not read (its
// reading failed, or it is a copy of an earlier one), which the summary lists as correct
// with nobody selected.
using BallotVerdicts = IndexedArray<std::optional<BallotVerdict>>;

// Ballots 1 .. verdicts.upperBound() in their classes.
BallotClasses classifyBallots(const BallotVerdicts& verdicts, std::int16_t electCount);

// The summary sections: correctly recognised, invalid, write-in, abstention, void, each
// only when it holds a ballot. fileNames[b - 1] is ballot b's image.
QStringList ballotSummaryLines(const BallotClasses& classes, const QStringList& fileNames);
inline QStringList ballotSummaryLines(const BallotVerdicts& verdicts, std::int16_t electCount,
                                      const QStringList& fileNames) {
    return ballotSummaryLines(classifyBallots(verdicts, electCount), fileNames);
}

// The seven project-information lines the result list shows before a run, which the run
// copies into the head of its log.
QStringList projectInfoLines(const ProjectRecord& project, const QString& imageFolder, qsizetype imageCount);

// A summary line of the run log that names one ballot ("12,选(5)人,scan012.bmp"): its number
// and its image's file name. Lines ending in ".bmp" or ".jpg" in any letter case are
// ballot lines. The log is a text file anyone can edit, and the file it names may be shown
// and deleted: a name that is not a plain file name gives nullopt, like any other line.
struct BallotLine {
    std::int16_t ballot = 0;
    QString fileName;
};
// Raises overflow (6) when the ballot number does not fit 16 bits.
std::optional<BallotLine> parseBallotLine(const QString& line);

// One candidate's tallies: for, against, abstain and void, in that order.
struct CandidateTally {
    QString name;
    std::array<int, 4> votes{};
    friend bool operator==(const CandidateTally&, const CandidateTally&) = default;
};

// The tallies of candidates 1 .. CandidateCount, in the project's order.
std::vector<CandidateTally> candidateTallies(const ProjectRecord& project, const VoteCounts& counts);

// The result list: the header lines, then "name:||for|against|abstain|void" per candidate
// with counts of four or more digits and "----" for none.
QStringList resultLines(const ProjectRecord& project, const std::vector<CandidateTally>& tallies);
inline QStringList resultLines(const ProjectRecord& project, const VoteCounts& counts) {
    return resultLines(project, candidateTallies(project, counts));
}

}  // namespace votarel
