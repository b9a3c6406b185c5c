#pragma once

// The names voters wrote in (另选他人), typed once by the counting staff and kept beside the
// run log like the decisions: per used write-in slot of a ballot file, keyed by the SHA-256
// of its bytes and the slot number. Kept as "<项目名>-另选姓名.tsv" (UTF-8, one name a line:
// "SHA-256<TAB>file name<TAB>slot<TAB>name"). A name typed for a file whose bytes changed
// since no longer matches it and is asked for again.
//
// Only ballots the tallies take have their write-ins counted: a ballot that approves more
// persons than are to be elected counts for nobody, written-in names included. A name
// written twice on one ballot is one vote.

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/base/runtime_error.h"
#include "core/counting/ballot_review.h"
#include "core/storage/project_file.h"

namespace votarel {

struct WriteInName {
    QString sha256;
    QString fileName;
    int slot = 0;  // from 1, as the ballot's slots are numbered
    QString name;
    friend bool operator==(const WriteInName&, const WriteInName&) = default;
};

// "<项目名>-另选姓名.tsv"
QString writeInNameFileName(const QString& projectName);

// Why a typed name cannot be kept (empty, too long, a tab or line end in it), or nullopt.
// The name is taken as typed, without the spaces at its ends.
std::optional<QString> writeInNameProblem(const QString& name);

// A name written in that is a candidate's is still counted as written in, which the staff
// must know: "与第2位候选人同名，按另选他人计票", or nullopt for another name.
std::optional<QString> sameAsCandidateNote(const ProjectRecord& project, const QString& name);

class WriteInBook {
public:
    // No file: no names. A file that is not one fails with 13 and the line.
    static Outcome<WriteInBook> load(const QString& path);
    Status save(const QString& path) const;
    // Load, change and save under the folder's decision lock, as decisions are.
    static Outcome<WriteInBook> update(const QString& path, const std::function<bool(WriteInBook&)>& change);

    const WriteInName* forSlot(const QString& sha256, int slot) const;
    // A name typed for this file's slot when its bytes were different.
    const WriteInName* staleFor(const QString& fileName, int slot, const QString& sha256) const;
    // Replaces the one for the same scan and slot (and a stale one of the same file and slot).
    void set(WriteInName name);
    bool remove(const QString& sha256, int slot);
    bool empty() const { return names_.empty(); }
    const std::vector<WriteInName>& all() const { return names_; }
    // Every name typed, each once, in the order first typed: what a reviewer is offered.
    QStringList knownNames() const;

private:
    void index();
    std::vector<WriteInName> names_;
    QHash<QString, std::size_t> bySlot_, byFileSlot_;
};

// A used write-in slot of a counted ballot, with where its box A was read (working pixels)
// on the page as the count read it.
struct UsedWriteIn {
    int ballot = 0;  // from 1
    QString fileName;
    QString sha256;
    int slot = 0;
    std::int16_t xa = 0, ya = 0;
    bool turned = false;  // the page was read turned 180°
};

// Every used write-in of the ballots the tallies took, in ballot and slot order: a page
// that is not a ballot, a second copy of a file, a failed reading and an invalid ballot
// have none.
std::vector<UsedWriteIn> usedWriteIns(const std::vector<BallotReview>& reviews, std::int16_t electCount);

struct WriteInTally {
    std::vector<std::pair<QString, int>> votes;  // per name, most votes first, then as first typed
    int unnamed = 0;                             // write-ins without a name typed for the scan as it is now
    int stale = 0;                               // of those, with a name typed before the scan changed
};

WriteInTally tallyWriteIns(const std::vector<UsedWriteIn>& used, const WriteInBook& book);

// The names kept in a picture folder applied to a count of it: the file's failure (13 when
// it is not one) when it cannot be read.
Outcome<WriteInTally> writeInTallyOf(const QString& folder, const QString& projectName,
                                     const std::vector<BallotReview>& reviews, std::int16_t electCount);

}  // namespace votarel
