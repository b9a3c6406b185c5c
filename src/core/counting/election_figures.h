#pragma once

// The figures a committee enters after a count (应到人数, 实到人数, 发出选票数 and the base
// of the majority), kept beside the run log as "<项目名>-选举数据.txt": UTF-8, one
// "名称=值" a line. The file names the ballots it was entered for by a checksum over their
// file names and SHA-256s, so figures entered for another count of the folder (scans added,
// taken away or changed) are recognised and not applied.

#include <QString>
#include <optional>
#include <vector>

#include "core/base/runtime_error.h"
#include "core/counting/election_rule.h"

namespace votarel {

struct BallotReview;

// "<项目名>-选举数据.txt"
QString electionFiguresFileName(const QString& projectName);

// The checksum of a count's ballots: their file names and SHA-256s, in order. A count
// again of the same scans (after decisions, say) gives the same checksum.
QString countedScansChecksum(const std::vector<BallotReview>& reviews);

struct StoredFigures {
    ElectionFigures figures;
    QString scansChecksum;  // of the count they were entered for
};

// No file: nullopt. 53/70/76 when it cannot be read; 13 (with the line) when it is not a
// figures file, holds a figure that is not a whole number, or figures that cannot all be
// true.
Outcome<std::optional<StoredFigures>> loadElectionFigures(const QString& path);

// Refuses (13, with the reasons) figures that cannot all be true; writes through the safe
// writer, so the earlier file stays whole on any failure.
Status saveElectionFigures(const QString& path, const StoredFigures& stored);

// The figures that apply to a count of these ballots: those stored for them, or none.
struct FiguresForCount {
    ElectionFigures figures;  // the default when none apply
    QString notApplied;       // why a file beside the log was not applied; empty otherwise
};
FiguresForCount figuresForCount(const QString& path, const std::vector<BallotReview>& reviews);

}  // namespace votarel
