/*
 * Lists files by name and tests whether the ballot images among them can be counted.
 * listBallotFiles() leaves out folders but keeps odd entries, so that ballotFileNamesProblem() and
 * ballotEntriesProblem(), given its list, can report them. Ballots are looked at through system
 * calls, which tell a failed read from the end of a folder and identify a file by device and inode
 * instead of by path. The fault set for testing is shared state behind a mutex, used up by the
 * listing it strikes.
 */
#include "core/storage/file_listing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <utility>

#include "core/storage/output_file.h"
#include "core/storage/text_file.h"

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

std::mutex listingFaultMutex;
std::optional<ListingFault> listingFault;

// The injected fault's error code once it bites, else 0.
int injectedListingError(int entriesRead) {
    const std::lock_guard lock(listingFaultMutex);
    // With entriesBeforeFailure at 2, the calls for 0 and 1 return 0 and leave the fault waiting,
    // and the call for 2 returns the error and clears it, so the next listing runs normally. "."
    // and ".." count as entries too.
    if (!listingFault || entriesRead < listingFault->entriesBeforeFailure) return 0;
    return std::exchange(listingFault, std::nullopt)->error;
}

struct DirectoryCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// What an entry under a ballot's name is: a file a count can read (a file, or a link to
// one), a folder (never listed), or something else, which *what says in words when given.
enum class EntryKind { File, Folder, Other };
EntryKind entryKind(int folder, const char* name, QString* what) {
    struct stat info {};
    // Flags of 0 follow links, so a link is judged by what it leads to; a relative name is looked
    // up in the open folder, not the working directory.
    if (::fstatat(folder, name, &info, 0) == 0) {
        if (S_ISREG(info.st_mode)) return EntryKind::File;
        if (S_ISDIR(info.st_mode)) return EntryKind::Folder;
        if (what != nullptr) {
            *what = S_ISFIFO(info.st_mode)                              ? QStringLiteral("是管道")
                    : S_ISSOCK(info.st_mode)                            ? QStringLiteral("是套接字")
                    : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)    ? QStringLiteral("是设备")
                                                                         : QStringLiteral("不是普通文件");
        }
        return EntryKind::Other;
    }
    const int error = errno;
    if (what != nullptr) {
        *what = error == ELOOP    ? QStringLiteral("是循环的链接")
                : error == ENOENT ? QStringLiteral("是指向不存在文件的链接")
                                  : QStringLiteral("无法读取");
    }
    return EntryKind::Other;
}

}  // namespace

void setListingFaultForTesting(std::optional<ListingFault> fault) {
    const std::lock_guard lock(listingFaultMutex);
    listingFault = fault;
}

std::optional<FileStamp> fileStamp(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat look {};
    if (::lstat(name.constData(), &look) != 0) return std::nullopt;
    FileStamp stamp;
    stamp.link = S_ISLNK(look.st_mode);
    // Overwrites look with the target's data, so the time is the target's; a link that leads
    // nowhere yields nullopt.
    if (stamp.link && ::stat(name.constData(), &look) != 0) return std::nullopt;
    // 5 s and 250,000,000 ns become 5250 ms.
    stamp.modifiedMs = static_cast<qint64>(look.st_mtim.tv_sec) * 1000 + look.st_mtim.tv_nsec / 1'000'000;
    return stamp;
}

Outcome<QStringList> listBallotFiles(const QString& folder) {
    return guard([&] {
        // The folder is read entry by entry rather than through QDir, which takes a folder
        // it cannot open, or cannot read to its end, for an empty or shorter one.
        const std::unique_ptr<DIR, DirectoryCloser> dir(::opendir(QFile::encodeName(folder).constData()));
        if (!dir) raise(describeSystemError(errno, folder));
        QStringList names;
        for (int entries = 0;; ++entries) {
            // readdir() returns null both at the end and on an error, and leaves errno alone at
            // the end, so only an errno cleared before each read tells a full listing from a
            // broken one.
            errno = 0;
            const int injected = injectedListingError(entries);
            const dirent* entry = injected != 0 ? nullptr : ::readdir(dir.get());
            if (entry == nullptr) {
                const int error = injected != 0 ? injected : errno;
                if (error != 0) raise(describeSystemError(error, folder));
                break;
            }
            const QByteArray raw(entry->d_name);
            if (raw == "." || raw == "..") continue;
            // A name in another encoding keeps U+FFFD where its bytes could not be read.
            const QString name = QFile::decodeName(raw);
            if (!isBallotFileName(name)) continue;
            // The entry's type, where the file system gives it, spares a look at each file.
            if (entry->d_type == DT_DIR) continue;
            // Links and untyped entries need the extra look: a link to a folder is dropped like a
            // folder, while a dangling link or a pipe stays listed for ballotEntriesProblem().
            if ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) &&
                entryKind(::dirfd(dir.get()), entry->d_name, nullptr) == EntryKind::Folder)
                continue;
            names.append(name);
        }
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            // "a.jpg" comes before "B.jpg"; "A.jpg" and "a.jpg" fold alike, and the ordinal
            // comparison then puts "A.jpg" first, so the order does not hang on how the folder
            // returns its entries.
            const int folded = QString::compare(a, b, Qt::CaseInsensitive);
            return folded != 0 ? folded < 0 : QString::compare(a, b) < 0;
        });
        return names;
    });
}

bool wouldWriteBallotFile(const QString& path, const QString& folder) {
    struct stat target {}, images {}, parent {};
    const QFileInfo info(path);
    if (::stat(QFile::encodeName(folder).constData(), &images) != 0) return false;
    // Compares the parent folder by device and inode, so another path to the same folder matches
    // too; path itself need not exist yet.
    if (isBallotFileName(info.fileName()) && ::stat(QFile::encodeName(info.absolutePath()).constData(), &parent) == 0 &&
        parent.st_dev == images.st_dev && parent.st_ino == images.st_ino)
        return true;
    if (::stat(QFile::encodeName(path).constData(), &target) != 0) return false;
    const auto listed = listBallotFiles(folder);
    if (!listed) return false;
    // Catches a link to a scan under a name without an image suffix: stat() follows a symbolic
    // link, and a hard link shares the inode.
    for (const QString& name : listed.value()) {
        struct stat scan {};
        if (::stat(QFile::encodeName(QDir(folder).filePath(name)).constData(), &scan) == 0 && scan.st_dev == target.st_dev &&
            scan.st_ino == target.st_ino)
            return true;
    }
    return false;
}

std::optional<QString> ballotEntriesProblem(const QString& folder, const QStringList& names) {
    const std::unique_ptr<DIR, DirectoryCloser> dir(::opendir(QFile::encodeName(folder).constData()));
    if (!dir) return std::nullopt;  // the count's own reading of each file says why
    qsizetype count = 0;
    QString example;
    for (const QString& name : names) {
        // U+FFFD cannot be turned back into the lost bytes, so looking this name up would miss the
        // real entry.
        if (name.contains(QChar::ReplacementCharacter)) continue;  // refused by its name
        QString what;
        if (entryKind(::dirfd(dir.get()), QFile::encodeName(name).constData(), &what) != EntryKind::Other) continue;
        if (count++ == 0) example = QStringLiteral("“%1”%2").arg(withControlsShown(name), what);
    }
    if (count == 0) return std::nullopt;
    return QStringLiteral("有%1个以选票图片命名的项目不是可以读取的文件，例如%2。请移走或改名后再统计，以免漏统计选票")
        .arg(count)
        .arg(example);
}

std::optional<QString> ballotFileNamesProblem(const QStringList& names) {
    qsizetype count = 0;
    QString example, why;
    for (const QString& name : names) {
        QString problem;
        // Tested first because GBK has no U+FFFD: the last test would blame a single character
        // instead of the encoding.
        if (name.contains(QChar::ReplacementCharacter)) {
            problem = QStringLiteral("文件名的编码无法识别，可能是在别的电脑上用GBK编码命名的");
        } else if (name.contains(u',') || name.contains(u'\t') || name.contains(u'\n') || name.contains(u'\r')) {
            // The log's ballot lines split at commas, the decision file at tabs.
            problem = QStringLiteral("文件名中不能含有逗号、制表符或换行符");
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
    // The two-argument arg() fills both places in one pass, so a "%3" inside a file name stays as
    // it is.
    return QStringLiteral("有%1个图片文件的名称无法统计，例如“%2”：%3。请改名后再统计，以免漏统计选票")
        .arg(count)
        .arg(example, why);
}

}  // namespace votarel
