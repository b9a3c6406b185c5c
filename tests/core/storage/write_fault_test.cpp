// A disk that fills up while the system writes its files: a clear failure, nothing half
// written where a whole file belongs, and the earlier files intact.

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "core/counting/ballot_summary.h"
#include "core/counting/counting_run.h"
#include "core/counting/folder_lock.h"
#include "core/storage/file_listing.h"
#include "core/storage/output_file.h"
#include "core/storage/project_file.h"
#include "core/storage/text_file.h"
#include "support/ballot_drawing.h"
#include "support/test_files.h"

namespace votarel {
namespace {

using test::TempFolder;

// A count of the drawn-form ballots in folder, as the window starts one.
RunRequest drawnFormRequest(const QString& folder) {
    RunRequest request;
    request.project = test::drawnFormProject();
    request.sensitivityText = QStringLiteral("10");
    request.imageFolder = folder;
    request.imageFiles = listBallotFiles(folder).value();
    request.resultListLines = projectInfoLines(request.project, folder, request.imageFiles.size());
    return request;
}

RunOutcome countQuietly(const RunRequest& request) {
    struct Quiet final : RunObserver {} observer;
    const SystemClock clock;
    return runCounting(request, observer, clock);
}

// Lifts the limit however the test ends.
struct WriteBudget {
    explicit WriteBudget(qint64 bytes) { setWriteBudgetForTesting(bytes); }
    ~WriteBudget() { setWriteBudgetForTesting(std::nullopt); }
};

TEST(WriteFaults, AFullDiskLeavesTheTemporaryProjectAsItWas) {
    TempFolder data;
    test::writeBytes(data.file(kTempProjectFileName), "the earlier new project\r\n");
    test::writeScrambled(data.file(QStringLiteral("项目A.qzc")), test::sampleProjectLines());
    const QByteArray saved = test::readBytes(data.file(QStringLiteral("项目A.qzc")));
    NewProject project{test::sampleTemplateLines(), QStringLiteral("第二届"), QStringLiteral("2"), QStringLiteral("1"),
                       {QStringLiteral("张三"), QStringLiteral("李四")}};
    {
        WriteBudget budget(40);
        const auto written = writeProjectFile(data.path(), project);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().messageText(), QStringLiteral("61磁盘已满"));
        EXPECT_EQ(errorStatusText(written.error()), QStringLiteral("发生错误:磁盘已满"));
    }
    EXPECT_EQ(test::readBytes(data.file(kTempProjectFileName)), QByteArray("the earlier new project\r\n"));
    EXPECT_EQ(test::readBytes(data.file(QStringLiteral("项目A.qzc"))), saved);
    EXPECT_EQ(QDir(data.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);  // no temporary leftovers
    EXPECT_TRUE(writeProjectFile(data.path(), project).ok());  // with room again it works
}

// A log that could not be written whole is not known to hold what was written: the log of
// the earlier count stays, whether the writes or the flush to the device failed.
TEST(WriteFaults, ADeviceThatFailsTheLogEndsTheRunAndKeepsTheEarlierLog) {
    TempFolder scans;
    for (const char* name : {"1.bmp", "2.bmp"}) ASSERT_TRUE(test::drawBallot({{true}}).save(scans.file(name), "BMP"));
    const RunRequest request = drawnFormRequest(scans.path());
    const QString logPath = scans.file(QStringLiteral("测试-log.txt"));
    for (const int error : {ENOSPC, EIO}) {
        test::writeBytes(logPath, "the earlier count's log\r\n");
        RunOutcome outcome;
        setWriteFaultForTesting(WriteFault{200, error});
        outcome = countQuietly(request);
        setWriteFaultForTesting(std::nullopt);
        ASSERT_FALSE(outcome.completed());
        EXPECT_EQ(outcome.failure()->number, error == EIO ? 57 : 61);
        EXPECT_EQ(test::readBytes(logPath), QByteArray("the earlier count's log\r\n")) << error;
        EXPECT_EQ(QDir(scans.path()).entryList(QDir::Files | QDir::Hidden).size(), 3) << error;  // no leftovers
    }
}

TEST(WriteFaults, EachFailingDeviceSaysWhatHappenedAndKeepsTheOldFile) {
    const struct {
        const char* what;
        qint64 bytesBeforeFailure;
        int error;
        const char* message;
    } cases[] = {
        {"full disk", 10, ENOSPC, "61磁盘已满"},
        {"quota", 0, EDQUOT, "61磁盘已满"},
        {"failing device", 30, EIO, "57设备 I/O 错误"},
    };
    TempFolder data;
    const QString path = data.file(QStringLiteral("项目A.qzc"));
    test::writeBytes(path, "the saved project\r\n");
    for (const auto& c : cases) {
        setWriteFaultForTesting(WriteFault{c.bytesBeforeFailure, c.error});
        const Status written = writeTextLines(path, test::sampleProjectLines());
        setWriteFaultForTesting(std::nullopt);
        ASSERT_FALSE(written.ok()) << c.what;
        EXPECT_EQ(written.error().messageText(), QString::fromUtf8(c.message)) << c.what;
        EXPECT_EQ(test::readBytes(path), QByteArray("the saved project\r\n")) << c.what;
        EXPECT_EQ(QDir(data.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("项目A.qzc")}) << c.what;
    }
}

// A device may take every byte and fail afterwards: flushing the file, closing it (a network
// volume reports a lost write there) or renaming it into place. Each failure is said; a
// file not yet in place leaves the old one as it was, and no temporary file stays behind.
TEST(WriteFaults, FailuresAfterTheLastByteAreSaidAndLeaveNoTemporaryFile) {
    const struct {
        const char* what;
        WriteFault::At at;
        int error;
        const char* message;
        bool oldFileKept;
    } cases[] = {
        {"flush, full disk", WriteFault::At::Sync, ENOSPC, "61磁盘已满", true},
        {"flush, failing device", WriteFault::At::Sync, EIO, "57设备 I/O 错误", true},
        {"rename", WriteFault::At::Rename, EIO, "57设备 I/O 错误", true},
        {"close after the rename", WriteFault::At::Close, EIO, "57设备 I/O 错误", false},
    };
    TempFolder data;
    const QString path = data.file(QStringLiteral("项目A.qzc"));
    for (const auto& c : cases) {
        test::writeBytes(path, "the saved project\r\n");
        setWriteFaultForTesting(WriteFault{0, c.error, c.at});
        const Status written = writeTextLines(path, test::sampleProjectLines());
        setWriteFaultForTesting(std::nullopt);
        ASSERT_FALSE(written.ok()) << c.what;
        EXPECT_EQ(written.error().messageText(), QString::fromUtf8(c.message)) << c.what;
        if (c.oldFileKept) {
            EXPECT_EQ(test::readBytes(path), QByteArray("the saved project\r\n")) << c.what;
        }
        EXPECT_EQ(QDir(data.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("项目A.qzc")}) << c.what;
    }
    // A new file that must not replace one (the decisions, a scanned page) fails the same way.
    const QString page = data.file(QStringLiteral("ballot0001.jpg"));
    setWriteFaultForTesting(WriteFault{0, EIO, WriteFault::At::Rename});
    const auto created = guard([&] {
        OutputFile file(page);
        file.write("page");
        return file.commitAsNewFile();
    });
    setWriteFaultForTesting(std::nullopt);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().messageText(), QStringLiteral("57设备 I/O 错误"));
    EXPECT_FALSE(QFile::exists(page));
}

// Real faults of the machine each say what they are: a read-only volume (a write-protected
// memory stick), too many open files, and a lock file another user left behind.
TEST(RealFaults, AReadOnlyVolumeTooManyOpenFilesAndAnotherUsersLockSayWhatTheyAre) {
    test::SmallVolume volume(512 * 1024);
    if (!volume.available()) GTEST_SKIP() << volume.skipReason();
    ASSERT_TRUE(test::drawBallot({{true}}).save(volume.file("1.jpg"), "JPG", 80));
    test::writeBytes(volume.file("测试-log.txt"), "the earlier count's log\r\n");
    volume.makeReadOnly();
    const RunOutcome refused = countQuietly(drawnFormRequest(volume.path()));
    ASSERT_FALSE(refused.completed());
    EXPECT_EQ(refused.failure()->messageText(), QStringLiteral("75只读文件系统：") + volume.path());
    EXPECT_EQ(test::readBytes(volume.file("测试-log.txt")), QByteArray("the earlier count's log\r\n"));

    // Every descriptor below the limit in use: the next file cannot be opened.
    TempFolder data;
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit tight = before;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const Status tooMany = writeFileAtomically(data.file("a.txt"), "text");
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_FALSE(tooMany.ok());
    EXPECT_EQ(tooMany.error().messageText(), QStringLiteral("67打开的文件过多，请关闭一些程序后再试"));

    // A count lock another user left, readable by nobody else, tried as an ordinary user.
    TempFolder shared;
    const QByteArray folder = QFile::encodeName(shared.path());
    ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
    test::writeBytes(shared.file(kFolderLockName), "4242\n");
    ASSERT_EQ(::chmod(QFile::encodeName(shared.file(kFolderLockName)).constData(), 0600), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        try {
            const FolderLock lock(shared.path());
            ::_exit(1);
        } catch (const Failure& failure) {
            const QString text = failure.error().messageText();
            const QString expected = QStringLiteral("70无法使用别的用户留下的锁文件“%1”").arg(shared.file(kFolderLockName));
            if (text.startsWith(expected) && text.contains(QStringLiteral("请删除这个文件"))) ::_exit(0);
            std::fprintf(stderr, "the message was: %s\n", text.toUtf8().constData());
            ::_exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the lock was taken; 2: another message; 3: not run as another user";
}

// A writer killed mid-write leaves its temporary file; the next count in the folder removes
// it, and never a file a living writer (another count's log, a scanner's page) still holds.
TEST(LeftoverFiles, ACountRemovesTheTemporaryFilesOfDeadWritersOnly) {
    TempFolder scans;
    ASSERT_TRUE(test::drawBallot({{true}}).save(scans.file("1.bmp"), "BMP"));
    const auto temporaries = [&] {
        return QDir(scans.path()).entryList({QStringLiteral(".votarel-*.tmp")}, QDir::Files | QDir::Hidden);
    };
    // Over a minute old, as a file left by a run killed earlier is.
    const auto age = [&](const QString& name) {
        const timespec old[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(scans.file(name)).constData(), old, 0), 0);
    };
    const pid_t child = ::fork();
    if (child == 0) {
        auto* dying = new OutputFile(scans.file("测试-log.txt"));  // never committed nor removed
        dying->write("half a log");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(temporaries().size(), 1);
    const QString dead = temporaries().front();
    age(dead);

    OutputFile living(scans.file("ballot0002.bmp"));  // a scanner waiting for its sheet
    const QString held = [&] {
        QStringList now = temporaries();
        now.removeAll(dead);
        return now.value(0);
    }();
    ASSERT_FALSE(held.isEmpty());
    age(held);
    test::writeBytes(scans.file(".votarel-00000000000000aa.tmp"), "just made by a writer about to lock it");
    test::writeBytes(scans.file(".votarel-notours.tmp"), "someone else's");
    age(QStringLiteral(".votarel-notours.tmp"));

    ASSERT_TRUE(countQuietly(drawnFormRequest(scans.path())).completed());
    QStringList left = temporaries(), kept = {QStringLiteral(".votarel-00000000000000aa.tmp"), held, QStringLiteral(".votarel-notours.tmp")};
    left.sort();
    kept.sort();
    EXPECT_EQ(left, kept);
    living.write("page");
    living.commit();
    EXPECT_EQ(test::readBytes(scans.file("ballot0002.bmp")), QByteArray("page"));
}

// A real volume that fills up: what the operating system does, not what a seam pretends.
TEST(RealFullDisk, SavingAProjectKeepsTheOldFileAndSaysTheDiskIsFull) {
    test::SmallVolume volume(64 * 1024);
    if (!volume.available()) GTEST_SKIP() << volume.skipReason();
    const QString path = volume.file(QStringLiteral("~TMP.dat"));
    NewProject project{test::sampleTemplateLines(), QStringLiteral("第一届"), QStringLiteral("2"), QStringLiteral("1"),
                       {QStringLiteral("张三"), QStringLiteral("李四")}};
    ASSERT_TRUE(writeProjectFileTo(path, project).ok());
    const QByteArray saved = test::readBytes(path);
    volume.fill();
    project.projectName = QStringLiteral("第二届");
    const Status written = writeProjectFileTo(path, project);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().messageText(), QStringLiteral("61磁盘已满"));
    EXPECT_EQ(test::readBytes(path), saved);
    EXPECT_EQ(QDir(volume.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);  // ~TMP.dat and the filler
}

TEST(RealFullDisk, TheRunLogSaysTheDiskIsFullAndTheEarlierLogStays) {
    test::SmallVolume volume(512 * 1024);
    if (!volume.available()) GTEST_SKIP() << volume.skipReason();
    for (const char* name : {"1.jpg", "2.jpg"}) ASSERT_TRUE(test::drawBallot({{true}}).save(volume.file(name), "JPG", 80));
    RunRequest request = drawnFormRequest(volume.path());
    // A long header, so that the log needs more room than the volume has left.
    request.resultListLines.clear();
    for (int i = 0; i < 600; ++i) request.resultListLines.append(QStringLiteral("第%1行：表头文字表头文字表头文字表头文字").arg(i));
    test::writeBytes(volume.file(QStringLiteral("测试-log.txt")), "the earlier count's log\r\n");
    volume.fill(3 * 4096);
    const RunOutcome outcome = countQuietly(request);
    ASSERT_FALSE(outcome.completed());
    EXPECT_EQ(outcome.failure()->messageText(), QStringLiteral("61磁盘已满"));
    EXPECT_EQ(test::readBytes(volume.file(QStringLiteral("测试-log.txt"))), QByteArray("the earlier count's log\r\n"));
    EXPECT_FALSE(QFile::exists(volume.file(kFolderLockName)));
}

}  // namespace
}  // namespace votarel
