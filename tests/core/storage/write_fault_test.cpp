// A disk that fills up while the system writes its files: a clear failure, nothing half
// written where a whole file belongs, and the earlier files intact.

#include <QDir>
#include <gtest/gtest.h>

#include "core/counting/ballot_summary.h"
#include "core/counting/counting_run.h"
#include "core/storage/file_listing.h"
#include "core/storage/project_file.h"
#include "core/storage/text_file.h"
#include "support/ballot_drawing.h"
#include "support/test_files.h"

namespace votarel {
namespace {

using test::TempFolder;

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

TEST(WriteFaults, AFullDiskEndsTheRunKeepingWhatTheLogHas) {
    TempFolder scans;
    for (const char* name : {"1.bmp", "2.bmp"}) ASSERT_TRUE(test::drawBallot({{true}}).save(scans.file(name), "BMP"));
    RunRequest request;
    request.project = test::drawnFormProject();
    request.sensitivityText = QStringLiteral("10");
    request.imageFolder = scans.path();
    request.imageFiles = listBallotFiles(scans.path());
    request.resultListLines = projectInfoLines(request.project, scans.path(), 2);
    struct Quiet final : RunObserver {} observer;
    const SystemClock clock;
    RunOutcome outcome;
    {
        WriteBudget budget(200);
        outcome = runCounting(request, observer, clock);
    }
    ASSERT_FALSE(outcome.completed());
    EXPECT_EQ(outcome.failure()->messageText(), QStringLiteral("61磁盘已满"));
    const QStringList lines = splitLines(decodeGbk(test::readBytes(scans.file(QStringLiteral("测试-log.txt")))));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("日期:")));
    EXPECT_FALSE(lines.contains(QStringLiteral("文件数:2")));
}

}  // namespace
}  // namespace votarel
