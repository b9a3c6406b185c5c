#pragma once

// One count at a time in a picture folder: two runs writing the same run log would
// interleave it. The lock is a file in the folder held with an advisory lock that the
// system releases when its process ends, so a lock left by a process that died is taken
// over, not obeyed; the run that holds it removes it when it ends.

#include <QString>

namespace votarel {

inline const QString kFolderLockName = QStringLiteral(".votarel-count.lock");

class FolderLock {
public:
    // Raises 75 when another count holds the folder (naming its process), or the failure
    // to make the lock file.
    explicit FolderLock(const QString& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    QString path_;
    int descriptor_ = -1;
};

}  // namespace votarel
