#pragma once

// One result over several ballot boxes. Each box's scans are counted as any folder is, on
// whichever computer scanned them, with its own run log, review file, decisions and
// write-in names; the folders are then brought together and combined here. Combining reads
// each box's run log and review file, not its scans: the review file names every scan by its
// SHA-256 and holds what the count made of it, so the tallies, the figures and the review
// list are rebuilt from it exactly.
//
// Nothing is combined that does not belong: a count made for another project (another form
// or other candidates), a folder whose scans changed or came or went since its count, the
// same folder twice, and one file reached through two boxes are refused. A scan whose bytes
// an earlier box holds too is a copy: counted once, in the first box, and both files go
// before a person, as copies within one folder do.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "core/base/runtime_error.h"
#include "core/counting/ballot_summary.h"
#include "core/counting/counting_run.h"
#include "core/counting/result_table.h"
#include "core/counting/write_in_names.h"

namespace votarel {

struct ProjectRecord;

struct BallotBox {
    QString name;    // as the committee calls it; the folder's own name when left empty
    QString folder;  // the picture folder the box was counted in
};

// The name a box goes by unless given another: its folder's name.
QString defaultBoxName(const QString& folder);

// Why a box cannot go by this name (empty, control characters, too long), or nullopt.
std::optional<QString> boxNameProblem(const QString& name);

// A ballot named for the committee across boxes: "第一票箱/scan0003.jpg".
QString fileInBox(const QString& boxName, const QString& fileName);

// One box as combined.
struct BoxCount {
    BallotBox box;             // the name decided, the folder absolute
    QString logPath;           // the count's run log
    QString reviewPath;        // and review file
    RunResults results;        // rebuilt from the review file; a scan an earlier box holds is a copy here
    BallotFigures figures;     // of results
    WriteInBook writeInNames;  // the names typed in this box's folder
};

struct CombinedCount {
    std::vector<BoxCount> boxes;          // in the order given
    std::vector<CandidateTally> tallies;  // summed over the boxes, in the project's order
    BallotFigures figures;                // summed over the boxes
    QStringList warnings;                 // boxes with ballots still waiting for a person
};

// Progress of a combination: scans checked of those that must be (most are taken on their
// times and never read).
using CombineProgress = std::function<void(int done, int total)>;

// Combines the counts of the boxes' folders. Refusals fail with 13 (5 for the boxes given)
// and say which box and why, and what to do.
Outcome<CombinedCount> combineBallotBoxes(const ProjectRecord& project, const std::vector<BallotBox>& boxes,
                                          const CombineProgress& progress = {});

// The combined table: the summed tallies and figures, with every box's written-in names
// (each box's names applied to its own scans; a copy counted once).
ResultTable combinedResultTable(const ProjectRecord& project, const CombinedCount& combined);

// Every box's reviews, one after another: what election figures are kept for.
std::vector<BallotReview> combinedReviews(const CombinedCount& combined);

}  // namespace votarel
