#include "core/counting/folder_lock.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/runtime_error.h"
#include "core/storage/output_file.h"

namespace votarel {

namespace {

QString holderOf(int descriptor) {
    char text[32] = {};
    const ssize_t length = ::pread(descriptor, text, sizeof text - 1, 0);
    return length > 0 ? QString::fromLatin1(text, static_cast<qsizetype>(length)).trimmed() : QString();
}

}  // namespace

FolderLock::FolderLock(const QString& folder) : path_(QDir(folder).filePath(kFolderLockName)) {
    const QByteArray path = QFile::encodeName(path_);
    // The holder removes the file as it lets go: a lock won on a file already removed is
    // worth nothing, so try again on the file now under the name.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int descriptor = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor < 0) raise(describeSystemError(errno, folder));
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            const QString holder = holderOf(descriptor);
            ::close(descriptor);
            if (error != EWOULDBLOCK) raise(describeSystemError(error, folder));
            raise(ErrorNumber::PathFileAccess,
                  QStringLiteral("另一个统计正在使用这个图片文件夹%1，请等它结束后再统计")
                      .arg(holder.isEmpty() ? QString() : QStringLiteral("（进程%1）").arg(holder)));
        }
        struct stat held {}, named {};
        if (::fstat(descriptor, &held) == 0 && ::lstat(path.constData(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
            if (::ftruncate(descriptor, 0) == 0) (void)::pwrite(descriptor, pid.constData(), static_cast<std::size_t>(pid.size()), 0);
            descriptor_ = descriptor;
            return;
        }
        ::close(descriptor);
    }
    raise(ErrorNumber::PathFileAccess, QStringLiteral("无法锁定图片文件夹"));
}

FolderLock::~FolderLock() {
    ::unlink(QFile::encodeName(path_).constData());
    ::close(descriptor_);
}

}  // namespace votarel
