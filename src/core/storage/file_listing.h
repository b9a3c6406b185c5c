#pragma once

#include <QString>
#include <QStringList>

namespace votarel {

// Names of the regular files in folder whose name ends in suffix (any letter case),
// sorted by name in ascending ordinal order: "项目AA.qzc" comes before "项目Z.qzc".
// A missing or unreadable folder gives an empty list.
QStringList listFilesBySuffix(const QString& folder, const QString& suffix);

// Whether a name names a file inside a folder: not empty, no path separator, not "." or "..".
bool isPlainFileName(const QString& name);

// The ballot images of a folder: names ending in ".bmp" or ".jpg" in any letter case
// (scanners write ".JPG"), sorted by name ignoring case, ties broken by ordinal order.
QStringList listBallotFiles(const QString& folder);

}  // namespace votarel
