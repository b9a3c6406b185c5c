/*
 * Takes an advisory flock on a named file in the folder, writes the process number into it, and
 * removes the file on release. The constructor loops until it holds a lock on the file currently
 * under the name, or raises. Because the file is removed on release, winning the lock is not
 * enough: the file's identity is compared afterwards.
 */
#include "core/counting/folder_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/runtime_error.h"
#include "core/storage/output_file.h"

namespace votarel {

namespace {

std::function<void(const QString&)> lockWonHook;

// The result is empty when the read fails or the holder has locked the file but not yet written
// its number.
QString holderOf(int descriptor) {
    char text[32] = {};
    const ssize_t length = ::pread(descriptor, text, sizeof text - 1, 0);
    return length > 0 ? QString::fromLatin1(text, static_cast<qsizetype>(length)).trimmed() : QString();
}

}  // namespace

// A constructor that raises gets no destructor call, so an open descriptor is closed before each
// raise and descriptor_ is set only on success.
FolderLock::FolderLock(const QString& folder, Purpose purpose)
    : path_(QDir(folder).filePath(purpose == Purpose::Count ? kFolderLockName : kDecisionLockName)) {
    const QByteArray path = QFile::encodeName(path_);
    // Saving decisions takes a moment; another program's save is waited for.
    const int waits = purpose == Purpose::Decisions ? 200 : 0;
    // The holder removes the file as it lets go: a lock won on a file already removed is
    // worth nothing, so try again on the file now under the name.
    for (int attempt = 0, waited = 0; attempt < 20; ++attempt) {
        // O_CLOEXEC matters for the lock: a program started by this process would otherwise
        // inherit the descriptor and could keep the folder locked after release.
        int descriptor = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        // A lock file another user left (and cannot be written by us) still locks when read.
        if (descriptor < 0 && errno == EACCES) descriptor = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0 && errno == EACCES && QFileInfo::exists(path_))
            raise(RuntimeError::of(ErrorNumber::PermissionDenied,
                                   QStringLiteral("无法使用别的用户留下的锁文件“%1”。如果没有别的程序正在统计或保存裁定，"
                                                  "请删除这个文件（或请它的主人删除）后再试")
                                       .arg(QDir::toNativeSeparators(path_))));
        if (descriptor < 0) raise(describeSystemError(errno, folder));
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            // Saved first, because reading the holder and closing the descriptor can overwrite
            // errno.
            const int error = errno;
            const QString holder = holderOf(descriptor);
            ::close(descriptor);
            if (error != EWOULDBLOCK) raise(describeSystemError(error, folder));
            if (waited < waits) {
                // Taking one off attempt cancels the loop's increment, so waiting does not use up
                // the 20 tries. 200 waits of 50 ms come to about 10 seconds.
                ++waited, --attempt;
                ::usleep(50 * 1000);
                continue;
            }
            const QString process = holder.isEmpty() ? QString() : QStringLiteral("（进程%1）").arg(holder);
            if (purpose == Purpose::Decisions)
                raise(ErrorNumber::PathFileAccess, QStringLiteral("另一个程序正在保存这个图片文件夹的裁定%1，请稍后再试").arg(process));
            raise(ErrorNumber::PathFileAccess,
                  QStringLiteral("另一个统计正在使用这个图片文件夹%1，请等它结束后再统计").arg(process));
        }
        if (lockWonHook) lockWonHook(path_);
        struct stat held {}, named {};
        // Device and inode must match. Otherwise this process could hold a file its former owner
        // has just removed while another locks a new file under the same name, and both would go
        // on.
        if (::fstat(descriptor, &held) == 0 && ::lstat(path.constData(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
            // Emptied first so that a shorter number leaves no digits of an older one behind.
            // Failure is ignored, as with a file opened read-only: the number only serves the
            // message.
            if (::ftruncate(descriptor, 0) == 0) (void)::pwrite(descriptor, pid.constData(), static_cast<std::size_t>(pid.size()), 0);
            descriptor_ = descriptor;
            return;
        }
        ::close(descriptor);
    }
    raise(ErrorNumber::PathFileAccess, QStringLiteral("无法锁定图片文件夹"));
}

void setLockWonHookForTesting(std::function<void(const QString& path)> hook) { lockWonHook = std::move(hook); }

// The file is removed while still locked. Closing first would let another process win the lock and
// then lose its file to this unlink.
FolderLock::~FolderLock() {
    ::unlink(QFile::encodeName(path_).constData());
    ::close(descriptor_);
}

}  // namespace votarel
