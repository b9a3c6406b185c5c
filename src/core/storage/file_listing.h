#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace votarel {

// Names of the regular files in folder whose name ends in suffix (any letter case),
// sorted by name in ascending ordinal order: "项目AA.qzc" comes before "项目Z.qzc".
// A missing or unreadable folder gives an empty list.
QStringList listFilesBySuffix(const QString& folder, const QString& suffix);

// Whether a name names a file inside a folder: not empty, no path separator, not "." or "..".
bool isPlainFileName(const QString& name);

// The ballot images of a folder: names ending in ".bmp" or ".jpg" in any letter case
// (scanners write ".JPG"), sorted by name ignoring case, ties broken by ordinal order.
// A name whose bytes are not in the system's file-name encoding (one copied from a machine
// that writes GBK names) is listed too, with U+FFFD for the bytes it could not read, so that
// no ballot is ever left out unseen; ballotFileNamesProblem() refuses to count it.
QStringList listBallotFiles(const QString& folder);

// Why ballot files under these names cannot be counted, or nullopt: a name that could not be
// read (see listBallotFiles), a character GBK cannot hold (the run log is GBK), or a comma,
// line feed or carriage return (the log's ballot lines and the records file split on them).
// The message says how many names are affected and gives the first as an example.
std::optional<QString> ballotFileNamesProblem(const QStringList& names);

}  // namespace votarel
