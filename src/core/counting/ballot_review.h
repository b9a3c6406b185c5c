#pragma once

// The review list of a count: every ballot with both readings, whether it needs a
// person's look and why, and the SHA-256 of its file, so that anyone can check later that
// the scans were not changed. Written beside the run log as "<项目名>-复核.csv", UTF-8 with
// a byte-order mark so that spreadsheet programs open it with the right characters.

#include <QString>
#include <QStringList>
#include <vector>

#include "core/base/runtime_error.h"

namespace votarel {

struct BallotReview {
    QString fileName;
    QString sha256;
    QString record;         // the ink-map reading's record
    QString secondRecord;   // the second reading's
    QString decidedRecord;  // what was counted by a recorded decision; empty without one
    QStringList reasons;    // why the readings may be wrong; empty when nothing points to it
    bool secondCertain = false;  // the second reading saw every box plainly
    bool decided() const { return !decidedRecord.isEmpty(); }
    // A ballot needs a person's look while something points to a misreading and nobody
    // has decided it.
    bool flagged() const { return !decided() && !reasons.isEmpty(); }
    friend bool operator==(const BallotReview&, const BallotReview&) = default;
};

// "<项目名>-复核.csv"
QString reviewFileName(const QString& projectName);

// How many need a look.
int flaggedCount(const std::vector<BallotReview>& reviews);

// The status after a count: the finished text, and how many ballots need review if any.
QString reviewCountText(int ballots, int flagged);

// The file's bytes: a header row, then one row per ballot in order.
QByteArray reviewFileBytes(const std::vector<BallotReview>& reviews);
// Writes the file through the safe writer; the SHA-256 of what it wrote, which a report
// names the file by.
Outcome<QString> writeReviewFile(const QString& path, const std::vector<BallotReview>& reviews);

// Reads a review file back: 53/70/76 when it cannot be read, 13 when it is not one.
Outcome<std::vector<BallotReview>> readReviewFile(const QString& path);

}  // namespace votarel
