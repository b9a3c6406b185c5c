#pragma once

// One writer at a time in a picture folder: two runs writing the same run log would
// interleave it, and two programs saving decisions at once would each drop the other's.
// A lock is a file in the folder held with an advisory lock that the system releases when
// its process ends, so a lock left by a process that died is taken over, not obeyed; the
// holder removes the file when it lets go.

#include <QFileInfo>
#include <QString>
#include <functional>

#include "core/base/runtime_error.h"

namespace votarel {

inline const QString kFolderLockName = QStringLiteral(".votarel-count.lock");
inline const QString kDecisionLockName = QStringLiteral(".votarel-decisions.lock");

class FolderLock {
public:
    enum class Purpose {
        Count,      // refused at once while another count holds the folder
        Decisions,  // waits a few seconds for another program saving decisions
    };
    // Raises 75 when another holds the folder (naming its process), or the failure to make
    // the lock file; a lock file another user left that cannot be opened is named with what
    // to do.
    explicit FolderLock(const QString& folder, Purpose purpose = Purpose::Count);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    QString path_;
    int descriptor_ = -1;
};

// A book of the staff's decisions kept in a picture folder (Book::load and Book::save),
// loaded, changed and saved under the folder's decision lock, so that two programs
// deciding at once both keep what they decided: it is read again under the lock, and
// saved only when change says it changed. The book as saved (or as found).
template <typename Book>
Outcome<Book> updateUnderDecisionLock(const QString& path, const std::function<bool(Book&)>& change) {
    return guard([&] {
        const FolderLock lock(QFileInfo(path).absolutePath(), FolderLock::Purpose::Decisions);
        Book book = Book::load(path).valueOrRaise();
        if (change(book)) book.save(path).valueOrRaise();
        return book;
    });
}

// Called with the lock file's path between winning the advisory lock and checking that the
// file locked is still the one under the name: tests replace the file there, as a holder
// letting go at that moment does. An empty function removes it.
void setLockWonHookForTesting(std::function<void(const QString& path)> hook);

}  // namespace votarel
