#pragma once

// The ink signatures of a count, kept beside its review file as "<项目名>-墨迹.dat", so that
// ballot boxes counted on other computers can be searched for one sheet scanned into two of
// them without reading their scans again. Only the ballots the search compares are kept,
// each under its scan's SHA-256: a signature whose scan is not in the review file (a file
// left by an earlier count) is never used.
//
// The file: the line "VOTAREL-INK 1", then, compressed (zlib, as Qt writes it), the number
// of ballots and for each its SHA-256 (32 bytes), its number of patches, and per patch its
// box, the first row with ink and the rows from there to the last (64-bit words, big-endian).

#include <QHash>
#include <QString>
#include <utility>
#include <vector>

#include "core/base/runtime_error.h"
#include "core/recognition/ink_signature.h"

namespace votarel {

// "<项目名>-墨迹.dat"
QString inkSignatureFileName(const QString& projectName);

// Writes the signatures (by scan SHA-256, in the count's order) through the safe writer.
Status writeInkSignatureFile(const QString& path, const std::vector<std::pair<QString, InkSignature>>& signatures);

// Reads the file back, by scan SHA-256: 53/70/76 when it cannot be read, 13 when it is not
// one (or holds more than mostBallots ballots, the ballots its review file names).
Outcome<QHash<QString, InkSignature>> readInkSignatureFile(const QString& path, std::size_t mostBallots);

}  // namespace votarel
