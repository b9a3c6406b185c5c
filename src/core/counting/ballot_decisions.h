#pragma once

// What the counting staff decided a voter meant, recorded without touching the scan: per
// ballot file, keyed by the SHA-256 of its bytes, the vote code of every slot. Kept beside
// the run log as "<项目名>-裁定.tsv" (UTF-8, one decision a line:
// "SHA-256<TAB>file name<TAB>codes", the codes of slots 1 .. MaxPersons joined with ",",
// 0 for a slot without a vote). A count applies a decision to the file with that hash, so
// the log, the summary, the tallies and the export carry the decided votes exactly as if
// the scan had been edited. A file whose bytes changed since the decision no longer
// matches it, and is put before the staff again.
//
// Two decisions are about the page rather than its votes: "不是选票" (a scanner's test
// page, a blank sheet: it leaves the tallies and the ballots returned) and "转180°后识读"
// (a ballot scanned upside down: the count reads it turned). They stand in the codes
// field as those words; votes decided on a turned page as "转180°后识读:" and the codes.
// "重复，只计一次:" and another scan's SHA-256 says the page is that sheet scanned again: it
// is not counted while a scan of those bytes is counted before it.

#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/base/runtime_error.h"
#include "core/counting/ballot_review.h"
#include "core/recognition/ballot_record.h"

namespace votarel {

struct ProjectRecord;

struct BallotDecision {
    QString sha256;
    QString fileName;
    std::vector<int> codes;   // per slot, 0 for none; empty when the votes are not decided
    bool notABallot = false;  // the page is not a ballot: not counted at all
    bool turned = false;      // read the page turned 180°
    QString sameSheetAs{};    // the SHA-256 of the scan of this sheet that counts; empty for none
    bool decidesVotes() const { return !notABallot && sameSheetAs.isEmpty() && !codes.empty(); }
    friend bool operator==(const BallotDecision&, const BallotDecision&) = default;
};

// The words of the page decisions, as the decision file, the review file and lists show them.
inline const QString kNotABallotWords = QStringLiteral("不是选票");
inline const QString kTurnedWords = QStringLiteral("转180°后识读");
inline const QString kSameSheetWords = QStringLiteral("重复，只计一次");
// Why a count could not leave out a scan decided a rescan: the scan it repeats was not
// counted before it in the folder. Combining ballot boxes leaves it out when that scan was
// counted in an earlier box.
inline const QString kRescanOfUncountedWords =
    QStringLiteral("判为重复扫描，但它重复的那张选票不在它之前计入，本张照常计入");

// A page decision's words before what is decided of the votes, as the decision file and
// the review file both write them: "不是选票" alone, or "转180°后识读" with ":" and the
// votes behind it when there are any; the votes alone for a page decided upright.
// A page decided the same sheet as another is "重复，只计一次:" and that scan's SHA-256.
QString withPageWords(bool notABallot, bool turned, const QString& votes, const QString& sameSheetAs = {});
struct PageWords {
    bool notABallot = false;
    bool turned = false;
    QString votes;  // what follows the words; the whole text when it has none
    QString sameSheetAs{};
};
// The reverse; nullopt for "转180°后识读" followed by anything but ":", and for
// "重复，只计一次" not followed by ":" and a SHA-256.
std::optional<PageWords> pageWordsOf(const QString& text);

// The decision as its file keeps it: the codes joined with ",", or the page decision's words.
QString decisionWords(const BallotDecision& decision);

// "<项目名>-裁定.tsv"
QString decisionFileName(const QString& projectName);

class DecisionBook {
public:
    // No file: no decisions. A file that is not a decision file fails with 13 and where:
    // a line it cannot read, or two lines that decide the same scan differently. Hashes
    // are read in either letter case.
    static Outcome<DecisionBook> load(const QString& path);
    // Refuses (13) to write a decision the loading would refuse, so the file stays readable.
    Status save(const QString& path) const;
    // Load, change and save under the folder's decision lock, so that two programs deciding
    // at once both keep their decisions. change returns whether it changed anything; the
    // book as saved (or as found) is returned.
    static Outcome<DecisionBook> update(const QString& path, const std::function<bool(DecisionBook&)>& change);

    const BallotDecision* forHash(const QString& sha256) const;
    // A decision made for a file of this name whose bytes are different now.
    const BallotDecision* staleFor(const QString& fileName, const QString& sha256) const;
    void set(BallotDecision decision);  // replaces one for the same hash or file name
    bool remove(const QString& sha256);  // whether there was one
    bool empty() const { return decisions_.empty(); }
    const std::vector<BallotDecision>& all() const { return decisions_; }

private:
    void index();
    std::vector<BallotDecision> decisions_;
    QHash<QString, std::size_t> byHash_, byName_;  // positions in decisions_
};

// Why a file name cannot stand in a decision file (a tab, a line end, a path), or nullopt.
std::optional<QString> decisionFileNameProblem(const QString& fileName);

// Why the codes cannot stand for a ballot of this project (a slot count other than
// MaxPersons, a code that slot cannot have, a write-in where the walk cannot come),
// or nullopt.
std::optional<QString> decisionProblem(const ProjectRecord& project, const std::vector<int>& codes);

// The decided verdict: the codes, with each slot's boxes where a reading found them (the
// ink-map reading's first, then the second reading's).
BallotVerdict decidedVerdict(const std::vector<int>& codes, const BallotVerdict& specified, const BallotVerdict& second);

// The decisions that taking the second reading would make: for every ballot that needs
// review only because the two readings disagree and whose second reading saw every box
// plainly. A ballot a person decided (or whose file changed since), a doubtful mark, a
// page that is not a ballot, a copy and a failed reading are never among them.
std::vector<BallotDecision> certainSecondReadings(const std::vector<BallotReview>& reviews, const ProjectRecord& project,
                                                  const DecisionBook& book);
// Records them in the book; returns how many.
int takeCertainSecondReadings(const std::vector<BallotReview>& reviews, const ProjectRecord& project, DecisionBook& book);

// The codes of a verdict, as a decision stores them.
std::vector<int> codesOf(const BallotVerdict& verdict);

}  // namespace votarel
