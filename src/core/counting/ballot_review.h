#pragma once

// The review list of a count: every ballot with both readings, whether it needs a
// person's look and why, and the SHA-256 of its file, so that anyone can check later that
// the scans were not changed. Written beside the run log as "<项目名>-复核.csv", UTF-8 with
// a byte-order mark so that spreadsheet programs open it with the right characters.
//
// The run log is put in place before the review file is written, so a count cut off between
// the two leaves a new log beside an old review file. The review file's last row therefore
// names the log it was written with (its name and SHA-256) and the run's start: a reader
// that finds another log beside it knows they are not of one count. It also names the bounds
// the ballots were read by, so that the count can be audited later.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/base/runtime_error.h"
#include "core/recognition/ballot_reason.h"
#include "core/recognition/ballot_record.h"

namespace votarel {

struct BallotReview {
    QString fileName;
    QString sha256;
    BallotVerdict reading;              // the ink-map reading; no slots when it failed
    BallotVerdict second;               // the second reading's
    BallotVerdict decision;             // what was counted by a recorded decision; no slots without one
    std::vector<BallotReason> reasons;  // why the readings may be wrong; empty when nothing points to it
    bool secondCertain = false;  // the second reading saw every box plainly
    bool notABallot = false;     // decided not to be a ballot: nothing of it was counted
    bool turned = false;         // decided to be read turned 180°: both readings are of the turned page
    QString sameSheetAs{};       // decided a rescan of the counted scan of this SHA-256: not counted again
    bool decided() const { return notABallot || !sameSheetAs.isEmpty() || !recordsNothing(decision); }
    // A ballot needs a person's look while something points to a misreading and nobody
    // has decided it.
    bool flagged() const { return !decided() && !reasons.empty(); }
    friend bool operator==(const BallotReview&, const BallotReview&) = default;
};

// The count a review file belongs to.
struct CountOrigin {
    QString logFileName;  // the run log's name in the picture folder
    QString logSha256;    // of the log's bytes as the run left them
    QDateTime startedAt;  // by the run's clock, to the second
    QString bounds;       // the bounds the ballots were read by, in words
    // The project the count was made for (formChecksum, candidatesChecksum); empty in a
    // file written before counts named it.
    QString formSha256;
    QString candidatesSha256;
    friend bool operator==(const CountOrigin&, const CountOrigin&) = default;
};

struct ReviewFile {
    std::vector<BallotReview> reviews;
    std::optional<CountOrigin> origin;  // none in a file written before counts were named
    QString sha256;                     // of the file's bytes as read
};

// "<项目名>-复核.csv"
QString reviewFileName(const QString& projectName);

// How many need a look.
int flaggedCount(const std::vector<BallotReview>& reviews);

// Writes the file through the safe writer: a header row, one row per ballot in order, then
// the row "统计记录" that names the count. The SHA-256 of what it wrote, which a report names
// the file by.
Outcome<QString> writeReviewFile(const QString& path, const std::vector<BallotReview>& reviews,
                                 const CountOrigin& origin);

// Reads a review file back: 53/70/76 when it cannot be read, 13 when it is not one.
Outcome<ReviewFile> readReviewFile(const QString& path);

// The review file of the count whose run log is logPath: refused (13, saying to count again)
// when the file names no count, or a log other than the one now there. The file read has
// its origin.
Outcome<ReviewFile> readCountReview(const QString& reviewPath, const QString& logPath);
Outcome<std::vector<BallotReview>> readReviewOfCount(const QString& reviewPath, const QString& logPath);

}  // namespace votarel
