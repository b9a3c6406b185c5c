#include "core/storage/file_listing.h"

#include <QDir>
#include <algorithm>

namespace votarel {

QStringList listFilesBySuffix(const QString& folder, const QString& suffix) {
    const QDir dir(folder);
    QStringList names;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::NoSort)) {
        if (name.endsWith(suffix, Qt::CaseInsensitive)) names.append(name);
    }
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
    return names;
}

}  // namespace votarel
