#pragma once

// The counting run: every ballot image of a folder recognised in order, the run log
// written beside the images (header, timing, the ballots by class), and the result table.
// The window (from a thread of its own) and the command-line tool drive it through a
// RunObserver, which hears of progress and failures; a flag set from elsewhere stops it
// before the next ballot.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>
#include <variant>

#include "core/base/clock.h"
#include "core/base/indexed_array.h"
#include "core/base/runtime_error.h"
#include "core/counting/ballot_review.h"
#include "core/counting/ballot_summary.h"
#include "core/recognition/ballot_reading.h"
#include "core/storage/project_file.h"

namespace votarel {

class RunObserver {
public:
    virtual ~RunObserver() = default;
    // The run has begun: the window disables the folder, the sensitivity and its commands.
    virtual void runStarted() {}
    // Ballot number (1-based) of imageCount is about to be recognised.
    virtual void imageStarted(int /*ballot*/, int /*imageCount*/, const QString& /*fileName*/) {}
    // Every ballot is read; the summary and the review file are being written.
    virtual void resultsStarted() {}
    // The run ended whole: the ballots counted, and how many of them need a person's look.
    virtual void runFinished(int /*ballots*/, int /*flagged*/) {}
    // Recognition of one ballot failed; the run goes on when this returns.
    virtual void recognitionFailed(int /*ballot*/, const QString& /*fileName*/, const RuntimeError& /*error*/) {}
};

struct RunRequest {
    ProjectRecord project;
    QString sensitivityText;     // the sensitivity box: its leading number becomes RecogParams(3)
    QString imageFolder;
    QStringList imageFiles;      // the folder's ballot files at the start, in list order
    QStringList resultListLines; // what the result list shows at the start (copied into the log)
    int jobs = 1;                // decoding threads; 1 decodes on the calling thread
    // Set from another thread, it ends the run before the next ballot, as a failure (用户中断)
    // that keeps what the log had.
    const std::atomic<bool>* stop = nullptr;
};

// How one ballot file took part in a count.
enum class BallotCounting {
    Read,           // read (or decided) and counted; an invalid ballot is counted too
    ReadingFailed,  // loaded, but could not be read: nothing of it is tallied
    Duplicate,      // the same bytes as an earlier file of the folder: counted once, there
    NotABallot,     // decided not to be a ballot: not counted at all
};

struct RunResults {
    std::int16_t imageCount = 0;
    std::vector<BallotCounting> counting;  // per ballot read, in order
    VoteCounts voteCounts;
    BallotVerdicts verdicts;              // 0 .. imageCount, element 0 none: what was counted
    std::vector<BallotReview> reviews;    // per ballot read, in order
    QDateTime startedAt;                  // by the run's clock
    QString reviewFileSha256;             // of the review file written, once written
    QString readingBounds;                // the bounds the ballots were read by, in words
};

// Ballot b's record as written for a window or a file: what was counted of it, empty when
// nothing was (its reading failed, it is a copy, or there is no such ballot).
QString ballotRecord(const RunResults& results, long long ballot);

struct RunNotStarted {};  // no project was loaded: nothing at all happened
struct RunCompleted {};   // the log, summary and results are whole

struct RunOutcome {
    // How the run ended: not at all, early with the failure that ended it (shown as
    // messageText()), or whole. A run that stopped early always carries its failure.
    std::variant<RunNotStarted, RuntimeError, RunCompleted> end;
    bool started() const { return !std::holds_alternative<RunNotStarted>(end); }
    bool completed() const { return std::holds_alternative<RunCompleted>(end); }
    const RuntimeError* failure() const { return std::get_if<RuntimeError>(&end); }

    std::optional<std::int16_t> sensitivity;  // RecogParams(3) of the run, once read
    RunResults results;
    QStringList resultLines;  // the result table, when completed
    QString logPath;
    QString reviewPath;       // the review file, once written
};

RunOutcome runCounting(const RunRequest& request, RunObserver& observer, const Clock& clock,
                       const QLocale& locale = QLocale::system());

// The review reason of a file whose bytes another file of the folder has too.
BallotReason duplicateReason(const QString& otherFile);

// The run log's time-of-day text: the locale's long time format without a time zone.
QString logTimeText(const QTime& time, const QLocale& locale);

// The run log's elapsed-time line for two timer readings (seconds since midnight). A run
// that crosses midnight has its second reading below the first and gets a day added.
QString elapsedLine(float startReading, float endReading, const QLocale& locale);

}  // namespace votarel
