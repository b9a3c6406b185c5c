#pragma once

// The results of a count as a counting committee reads them: the ballot figures, and per
// candidate the four tallies, the share of the ballots counted, the place by votes for and
// the marks (among the first 应选人数, tied across that line, more than half). The results
// view and the printed report both read this; the result list keeps its own lines.

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

#include "core/counting/ballot_summary.h"
#include "core/counting/counting_run.h"

namespace votarel {

struct BallotFigures {
    int counted = 0;                                  // every ballot of the count, each copy once
    std::array<int, kBallotClassCount> classes{};     // by BallotClass, of the ballots read
    int flagged = 0;                                  // still waiting for a person's look
    int decided = 0;                                  // counted by the reviewers' decision
    int unreadable = 0;                               // counted, but their reading failed
    int duplicates = 0;                               // further copies of a file: not counted
};

struct ResultRow {
    int candidate = 0;           // 1-based, the project's order
    QString name;
    std::array<int, 4> votes{};  // for, against, abstain, void
    int place = 0;               // 1 + the candidates with more votes for
    bool leading = false;        // has votes for and a place within 应选人数
    bool tiedAcrossLine = false; // leading, but more candidates lead than are to be elected
    bool majority = false;       // votes for from more than half the ballots counted
};

struct ResultTable {
    BallotFigures figures;
    int electCount = 0;
    std::vector<ResultRow> rows;  // in the project's order
};

ResultTable makeResultTable(const ProjectRecord& project, const RunResults& results);
ResultTable makeResultTable(const std::vector<CandidateTally>& tallies, int electCount, const BallotFigures& figures);

// Votes for as a share of the ballots counted, "37.50%" (two places, halves to even);
// "-" when nothing was counted.
QString shareText(int votesFor, int ballotsCounted);
// The share as a number for sorting: 0 when nothing was counted.
double shareOf(int votesFor, int ballotsCounted);

// The marks of a row as shown: "前N名" or "并列第K名", then "过半数".
QStringList rowMarks(const ResultRow& row, int electCount);

// The ballots counted by the reviewers' decision: number and file name.
struct DecidedBallot {
    int ballot = 0;
    QString fileName;
};
std::vector<DecidedBallot> decidedBallots(const std::vector<BallotReview>& reviews);

// The figures as lines of text, e.g. "统计选票：41张", "正确识别：38张", ...; the lines of
// unreadable ballots and of copies only when there are any.
QStringList figureLines(const BallotFigures& figures);

// While ballots wait for review the results may still change: the sentence that says so,
// empty when none waits.
QString pendingReviewWarning(const BallotFigures& figures);

}  // namespace votarel
