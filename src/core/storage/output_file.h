#pragma once

// The one way the system writes its own files. A new file is made beside its target under
// a temporary name that nobody else can have made (so no link planted there is followed and
// nothing someone else made is truncated), written with every byte checked, flushed to the
// device, and renamed over the target only when all of that worked. A failure removes the
// temporary file, or, for a file that grows as the work goes (the run log), puts what was
// written whole into place.
//
// Failures are classified from the system's own error codes: a full volume or quota is 61,
// an I/O error 57, a refused permission 70, a read-only volume 75 ("只读文件系统"), too many
// open files 67 and a missing folder 76, each naming the file where one is concerned.

#include <QByteArray>
#include <QString>
#include <optional>

#include "core/base/runtime_error.h"

namespace votarel {

class OutputFile {
public:
    // Creates the temporary file beside target. Raises 70, 76 or 75 naming target.
    explicit OutputFile(QString target);
    ~OutputFile();  // an output never committed is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Appends bytes; raises 61, 57, ... when the device takes fewer than all of them.
    void write(const QByteArray& bytes);
    // Flushes to the device, closes, and renames over the target. Raises.
    void commit();
    // For a file written as the work goes: cuts back to the last whole write and puts that
    // in place of the target, without raising; the first failure stays the one reported.
    // After a write or flush of this file failed, what reached the device is not known to be
    // what was written: the target is then left as it was.
    void commitWhatWasWritten() noexcept;

    // For a file that must never take another's place (a scanned page): flushes it and puts
    // it in place under its target only if no file has that name, even one made a moment
    // before by another program. False when the name was taken: the file is kept, whole, for
    // retarget() and another try. Raises as commit() does.
    bool commitAsNewFile();
    void retarget(QString target) { target_ = std::move(target); }

    const QString& target() const { return target_; }

private:
    [[noreturn]] void fail(int error);
    void closeAndRename();
    void closeInPlace();  // the file has its name: closes it and forgets the temporary name

    void syncFolder() const;

    QString target_;
    QString temporary_;
    int descriptor_ = -1;
    qint64 written_ = 0;  // bytes of whole writes
    bool deviceFailed_ = false;
    bool synced_ = false;
};

// Removes from folder the temporary files that writers which died (killed, crashed, power
// lost) left behind. Each writer holds a lock on its own temporary file while it lives, so a
// file nobody holds, and that is over a minute old (past the moment between its making and
// its locking), is nobody's. The count calls this under the folder's lock. How many went.
int removeAbandonedTemporaryFiles(const QString& folder);

// A process over the file-size limit (ulimit -f) is killed by a signal without a word,
// with its file half written; with the signal ignored the write fails with EFBIG, which is
// reported like any other failed write. Each program calls this once as it starts.
void reportFileSizeLimitAsFailure();

// Writes a whole file through OutputFile: the earlier file stays as it was on any failure.
Status writeFileAtomically(const QString& path, const QByteArray& bytes);

// The failure that an operating-system error code means for path.
RuntimeError describeSystemError(int error, const QString& path);

// Fault injection for tests, standing for a failing device: the writes of the system's
// files take this many more bytes, then fail with the error code (the write that crosses
// the limit is partly taken, as a device takes it); nullopt lifts the limit.
struct WriteFault {
    // The step that fails: the writes (after bytesBeforeFailure more bytes), or flushing the
    // file to the device, closing it or renaming it into place, as a device or a network
    // volume may fail any of them after taking every byte.
    enum class At { Write, Sync, Close, Rename };
    qint64 bytesBeforeFailure = 0;
    int error = 0;  // an errno value, ENOSPC for a full disk
    At at = At::Write;
};
void setWriteFaultForTesting(std::optional<WriteFault> fault);

}  // namespace votarel
