#include "core/storage/output_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <cstdio>
#include <ctime>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace votarel {

namespace {

std::mutex faultMutex;
std::optional<WriteFault> activeFault;

// How many of count bytes the injected fault lets through; sets *error when it bites.
std::size_t allowedByFault(std::size_t count, int* error) {
    const std::lock_guard lock(faultMutex);
    if (!activeFault || activeFault->at != WriteFault::At::Write) return count;
    if (static_cast<qint64>(count) <= activeFault->bytesBeforeFailure) {
        activeFault->bytesBeforeFailure -= static_cast<qint64>(count);
        return count;
    }
    const auto allowed = static_cast<std::size_t>(activeFault->bytesBeforeFailure);
    activeFault->bytesBeforeFailure = 0;
    *error = activeFault->error;
    return allowed;
}

// The error an injected fault gives the step, or 0.
int faultAt(WriteFault::At step) {
    const std::lock_guard lock(faultMutex);
    return activeFault && activeFault->at == step ? activeFault->error : 0;
}

// fsync(2), or the fault injected there: 0 or the error code.
int syncFile(int descriptor) {
    if (const int injected = faultAt(WriteFault::At::Sync)) return injected;
    return ::fsync(descriptor) == 0 ? 0 : errno;
}

// write(2) until every byte is taken; 0, or the error code of the write that failed.
int writeAll(int descriptor, const char* data, std::size_t count) {
    int injected = 0;
    std::size_t allowed = allowedByFault(count, &injected);
    while (allowed > 0) {
        const ssize_t taken = ::write(descriptor, data, allowed);
        if (taken < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (taken == 0) return EIO;
        data += taken;
        allowed -= static_cast<std::size_t>(taken);
    }
    return injected;  // 0 when the fault let every byte through
}

QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

}  // namespace

void setWriteFaultForTesting(std::optional<WriteFault> fault) {
    const std::lock_guard lock(faultMutex);
    activeFault = fault;
}

RuntimeError describeSystemError(int error, const QString& path) {
    switch (error) {
        case ENOSPC:
        case EDQUOT: return RuntimeError::of(ErrorNumber::DiskFull);
        case EFBIG: return RuntimeError::of(ErrorNumber::DiskFull, QStringLiteral("文件超过了系统允许的大小")).about(path);
        case EIO: return RuntimeError::of(ErrorNumber::DeviceIo);
        case EACCES:
        case EPERM: return RuntimeError::of(ErrorNumber::PermissionDenied).about(path);
        // Nobody's permission would help here: the volume itself takes no writes.
        case EROFS: return RuntimeError::of(ErrorNumber::PathFileAccess, QStringLiteral("只读文件系统")).about(path);
        case EMFILE:
        case ENFILE: return RuntimeError::of(ErrorNumber::TooManyFiles, QStringLiteral("打开的文件过多，请关闭一些程序后再试"));
        case ENOENT:
        case ENOTDIR: return RuntimeError::of(ErrorNumber::PathNotFound).about(path);
        case EEXIST: return RuntimeError::of(ErrorNumber::FileAlreadyExists).about(path);
        case ENOMEM: return RuntimeError::of(ErrorNumber::OutOfMemory);
        default: return RuntimeError::of(ErrorNumber::PathFileAccess).about(path);
    }
}

OutputFile::OutputFile(QString target) : target_(std::move(target)) {
    const QFileInfo info(target_);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir()) raise(RuntimeError::of(ErrorNumber::PathNotFound).about(folder));
    // A folder under the target's name would refuse the rename only at the very end.
    struct stat existing {};
    if (::lstat(nativePath(target_).constData(), &existing) == 0 && S_ISDIR(existing.st_mode))
        raise(RuntimeError::of(ErrorNumber::PathFileAccess).about(target_));
    // A file its owner made read-only stays as it is, as it would if written in place.
    if (S_ISREG(existing.st_mode) && ::access(nativePath(target_).constData(), W_OK) != 0 && errno == EACCES)
        raise(RuntimeError::of(ErrorNumber::PermissionDenied).about(target_));
    // A name nobody else can have made: O_EXCL refuses to open anything that is already
    // there, a planted link included.
    for (int attempt = 0; attempt < 100 && descriptor_ < 0; ++attempt) {
        temporary_ = folder + QStringLiteral("/.votarel-%1.tmp").arg(QRandomGenerator::system()->generate64(), 16, 16,
                                                                      QLatin1Char('0'));
        descriptor_ = ::open(nativePath(temporary_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor_ < 0 && errno != EEXIST) break;
    }
    if (descriptor_ < 0) {
        const int error = errno;
        temporary_.clear();
        raise(describeSystemError(error, target_));
    }
    // Held until the file is in place or gone: it tells a count cleaning up that a living
    // writer owns this file. A volume without locks (some network shares) still writes.
    (void)::flock(descriptor_, LOCK_EX | LOCK_NB);
    // Replacing a file keeps its permissions, as editing it in place would.
    if (S_ISREG(existing.st_mode)) (void)::fchmod(descriptor_, existing.st_mode & 07777);
}

OutputFile::~OutputFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (!temporary_.isEmpty()) ::unlink(nativePath(temporary_).constData());
}

void OutputFile::fail(int error) {
    deviceFailed_ = true;
    raise(describeSystemError(error, target_));
}

void OutputFile::write(const QByteArray& bytes) {
    if (const int error = writeAll(descriptor_, bytes.constData(), static_cast<std::size_t>(bytes.size())))
        fail(error);
    written_ += bytes.size();
}

void OutputFile::closeAndRename() {
    // Renamed while still open, so that the lock on it holds until it has its name.
    if (const int injected = faultAt(WriteFault::At::Rename)) fail(injected);
    if (::rename(nativePath(temporary_).constData(), nativePath(target_).constData()) != 0) fail(errno);
    closeInPlace();
}

void OutputFile::closeInPlace() {
    temporary_.clear();
    const int descriptor = std::exchange(descriptor_, -1);
    const int closed = ::close(descriptor) == 0 || errno == EINTR ? 0 : errno;
    if (const int injected = faultAt(WriteFault::At::Close)) fail(injected);
    if (closed) fail(closed);
}

void OutputFile::syncFolder() const {
    // The rename itself reaches the device with the folder.
    const int folder = ::open(nativePath(QFileInfo(target_).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
}

void OutputFile::commit() {
    if (const int error = syncFile(descriptor_)) fail(error);
    closeAndRename();
    syncFolder();
}

bool OutputFile::commitAsNewFile() {
    if (!synced_) {
        if (const int error = syncFile(descriptor_)) fail(error);
        synced_ = true;
    }
    if (const int injected = faultAt(WriteFault::At::Rename)) fail(injected);
    const QByteArray from = nativePath(temporary_), to = nativePath(target_);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return false;
        if (errno != EINVAL && errno != ENOSYS) fail(errno);
        // A volume that cannot rename without replacing: a second name made for the file
        // is refused as surely when the name is taken.
        if (::link(from.constData(), to.constData()) != 0) {
            if (errno == EEXIST) return false;
            if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) fail(errno);
            // Nor links (FAT on a memory stick): only a look before the rename is left.
            struct stat existing {};
            if (::lstat(to.constData(), &existing) == 0) return false;
            if (::rename(from.constData(), to.constData()) != 0) fail(errno);
        } else {
            (void)::unlink(from.constData());
        }
    }
    closeInPlace();
    syncFolder();
    return true;
}

void OutputFile::commitWhatWasWritten() noexcept {
    if (descriptor_ < 0 || temporary_.isEmpty() || deviceFailed_) return;
    // A write the device took only part of would leave half a line.
    (void)::ftruncate(descriptor_, static_cast<off_t>(written_));
    try {
        closeAndRename();
    } catch (...) {
        // The temporary file goes with the destructor; the first failure is the one to report.
    }
}

void reportFileSizeLimitAsFailure() { (void)::signal(SIGXFSZ, SIG_IGN); }

int removeAbandonedTemporaryFiles(const QString& folder) {
    static const QRegularExpression ours(QStringLiteral("^\\.votarel-[0-9a-f]{16}\\.tmp$"));
    constexpr time_t kYoungest = 60;  // seconds: a writer locks its file at once
    int removed = 0;
    const QStringList names = QDir(folder).entryList({QStringLiteral(".votarel-*.tmp")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        if (!ours.match(name).hasMatch()) continue;
        const QByteArray path = nativePath(QDir(folder).filePath(name));
        const int descriptor = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) continue;
        struct stat info {};
        const bool abandoned = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
                               ::time(nullptr) - info.st_mtime > kYoungest && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
        if (abandoned && ::unlink(path.constData()) == 0) ++removed;
        ::close(descriptor);
    }
    return removed;
}

Status writeFileAtomically(const QString& path, const QByteArray& bytes) {
    return guard([&] {
        OutputFile file(path);
        file.write(bytes);
        file.commit();
    });
}

}  // namespace votarel
