#pragma once

// The results of a count as a counting committee reads them: the ballot figures, and per
// candidate the four tallies, the share of the ballots counted, the place by votes for and
// the marks (among the first 应选人数, tied across that line, more than half). The results
// view and the printed report both read this; the result list keeps its own lines.

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

#include "core/counting/ballot_summary.h"
#include "core/counting/counting_run.h"
#include "core/counting/election_rule.h"
#include "core/counting/write_in_names.h"

namespace votarel {

struct BallotFigures {
    int counted = 0;                                  // every ballot of the count, each copy once: the ballots returned
    std::array<int, kBallotClassCount> classes{};     // by BallotClass, of the ballots read
    int flagged = 0;                                  // still waiting for a person's look
    int decided = 0;                                  // counted by the reviewers' decision
    int unreadable = 0;                               // counted, but their reading failed
    int duplicates = 0;                               // further copies of a file: not counted
    int notBallots = 0;                               // pages decided not to be ballots: not counted
};

struct ResultRow {
    int candidate = 0;           // 1-based, the project's order
    QString name;
    std::array<int, 4> votes{};  // for, against, abstain, void
    int place = 0;               // 1 + the candidates with more votes for
    bool leading = false;        // has votes for and a place within 应选人数
    bool tiedAcrossLine = false; // leading, but more candidates lead than are to be elected
    bool majority = false;       // votes for from more than half the ballots counted
    Standing standing = Standing::NotElected;  // by the rule of election, when figures were entered
    bool writeIn = false;                      // a name written in (另选他人): votes for only, candidate 0
};

// A row's tally k (0 for, 1 against, 2 abstain, 3 void) as shown: a written-in name has
// votes for only, its other tallies are shown as "-".
QString voteCellText(const ResultRow& row, std::size_t k);

// The election's own figures and outcome, once the committee has entered figures for the
// count.
struct ElectionResult {
    ElectionFigures figures;
    int ballotsReturned = 0;  // the ballots counted
    Validity validity = Validity::Unknown;
    ElectionOutcome outcome;  // standings in the rows' order
    QStringList doubts;       // figures that are possible but point at a fault
};

struct ResultTable {
    BallotFigures figures;
    int electCount = 0;
    std::vector<ResultRow> rows;  // in the project's order
    std::optional<ElectionResult> election;  // none while no figures were entered
    // Write-ins: shown once a name was typed for any write-in of the count.
    bool writeInsNamed = false;
    int unnamedWriteIns = 0;  // write-ins whose name is still to be typed
};

ResultTable makeResultTable(const ProjectRecord& project, const RunResults& results);
ResultTable makeResultTable(const std::vector<CandidateTally>& tallies, int electCount, const BallotFigures& figures);

// The written-in names' votes added as rows marked 另选, ranked with the candidates, so
// the rule of election takes them as it takes candidates. Nothing is added while no name
// was typed: the table reads as it always has.
void addWriteIns(ResultTable& table, const WriteInTally& tally);

// The write-in line for the view and the report: "另选他人尚有3票未录入姓名", empty when
// every one is named or none was.
QString writeInLine(const ResultTable& table);

// The table judged by the rule of election with these figures: who is elected, tied or
// neither, and whether the election stands. Figures left as they have always been (nothing
// entered, the ballots counted as the base) leave the table as it was.
void applyElection(ResultTable& table, const ElectionFigures& figures);

// Votes for as a share of the ballots counted, "37.50%" (two places, halves to even);
// "-" when nothing was counted.
QString shareText(int votesFor, int ballotsCounted);
// The share as a number for sorting: 0 when nothing was counted.
double shareOf(int votesFor, int ballotsCounted);

// The marks of a row as shown: "前N名" or "并列第K名", then "过半数"; by the rule of
// election, "当选", "并列（需再次投票）" or, over the line without a seat, "过半数".
QStringList rowMarks(const ResultRow& row, const ResultTable& table);

// Whether a row is shown as standing out: elected by the rule, or among the first 应选人数
// while no figures were entered.
bool rowStandsOut(const ResultRow& row, const ResultTable& table);

// The election's lines for the view and the report: the figures entered with the ballots
// returned, the validity, the rule in words and its remarks. Empty without figures.
QStringList electionLines(const ResultTable& table);

// The ballots counted by the reviewers' decision: number and file name.
struct DecidedBallot {
    int ballot = 0;
    QString fileName;
};
std::vector<DecidedBallot> decidedBallots(const std::vector<BallotReview>& reviews);

// A ballot on the printed review list: one still waiting for a person, or one counted by a
// decision, named by its file and the SHA-256 of its bytes.
struct ListedReview {
    int ballot = 0;
    QString fileName;
    QString sha256;
    QStringList reasons;  // as the review file writes them
    QString decision;     // the votes decided, "第1栏赞成，第3栏反对"; empty while undecided
};
std::vector<ListedReview> reviewListOf(const std::vector<BallotReview>& reviews);

// The figures as lines of text, e.g. "统计选票：41张", "正确识别：38张", ...; the lines of
// unreadable ballots and of copies only when there are any.
QStringList figureLines(const BallotFigures& figures);

// While ballots wait for review the results may still change: the sentence that says so,
// empty when none waits.
QString pendingReviewWarning(const BallotFigures& figures);

}  // namespace votarel
