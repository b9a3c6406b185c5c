#include "core/storage/file_listing.h"

#include <QDir>
#include <QFile>
#include <algorithm>

#include "core/storage/text_file.h"

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/stat.h>
#endif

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

namespace {

bool isBallotFileName(const QString& name) {
    return name.endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive) ||
           name.endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive);
}

// Qt's listing leaves out names it cannot decode; they are found here, byte by byte.
void appendUndecodableBallotFiles(const QString& folder, QStringList& names) {
#ifdef Q_OS_UNIX
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        const QString name = QFile::decodeName(raw);
        if (QFile::encodeName(name) == raw || !isBallotFileName(name)) continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) names.append(name);
    }
    ::closedir(dir);
#else
    Q_UNUSED(folder);
    Q_UNUSED(names);
#endif
}

}  // namespace

QStringList listBallotFiles(const QString& folder) {
    QStringList names;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::NoSort)) {
        if (isBallotFileName(name)) names.append(name);
    }
    appendUndecodableBallotFiles(folder, names);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int folded = QString::compare(a, b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : QString::compare(a, b) < 0;
    });
    return names;
}

std::optional<QString> ballotFileNamesProblem(const QStringList& names) {
    qsizetype count = 0;
    QString example, why;
    for (const QString& name : names) {
        QString problem;
        if (name.contains(QChar::ReplacementCharacter)) {
            problem = QStringLiteral("文件名的编码无法识别，可能是在别的电脑上用GBK编码命名的");
        } else if (name.contains(u',') || name.contains(u'\n') || name.contains(u'\r')) {
            problem = QStringLiteral("文件名中不能含有逗号或换行符");
        } else if (const auto character = firstCharacterNotInGbk(name)) {
            problem = QStringLiteral("字符“%1”无法写入统计记录").arg(*character);
        } else {
            continue;
        }
        if (count++ == 0) {
            example = withControlsShown(name);
            why = problem;
        }
    }
    if (count == 0) return std::nullopt;
    return QStringLiteral("有%1个图片文件的名称无法统计，例如“%2”：%3。请改名后再统计，以免漏统计选票")
        .arg(count)
        .arg(example, why);
}

}  // namespace votarel
