#pragma once

#include <QString>
#include <QStringList>

namespace votarel {

// Names of the regular files in folder whose name ends in suffix (any letter case),
// sorted by name in ascending ordinal order: "项目AA.qzc" comes before "项目Z.qzc".
// A missing or unreadable folder gives an empty list.
QStringList listFilesBySuffix(const QString& folder, const QString& suffix);

}  // namespace votarel
