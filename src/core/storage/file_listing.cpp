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

bool isPlainFileName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && name != u"." && name != u"..";
}

QStringList listBallotFiles(const QString& folder) {
    QStringList names;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::NoSort)) {
        if (name.endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive) ||
            name.endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive))
            names.append(name);
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int folded = QString::compare(a, b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : QString::compare(a, b) < 0;
    });
    return names;
}

}  // namespace votarel
