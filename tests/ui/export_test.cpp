/*
 * Checks the spreadsheet export at two levels: through the project window, with scripted message
 * boxes and a fake spreadsheet, and by calling exportTallies directly with a hand-built request.
 * The window tests share a fixture that counts two drawn ballots first, so the export command is
 * enabled when a test body starts. Such a test queues the typed file name, clicks the command, and
 * then reads the prompt, the cells written, the status text and the files in the scans folder. The
 * answers must be queued before the click, because the whole export runs inside it.
 */
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <gtest/gtest.h>

#include "core/export/spreadsheet_export.h"
#include "support/ballot_drawing.h"
#include "support/test_files.h"
#include "ui/project/project_window.h"
#include "support/window_fixture.h"
#include "ui/scripted_platform.h"

namespace votarel::ui {
namespace {

using test::TempFolder;

TEST(ExportFileName, AddsXlsUnlessTheAnswerEndsInExactlyXls) {
    const struct {
        const char* answer;
        const char* file;
    } cases[] = {{"结果", "结果.xls"}, {"结果.xls", "结果.xls"}, {"结果.XLS", "结果.XLS.xls"}, {"a.xlsx", "a.xlsx.xls"}};
    for (const auto& c : cases) EXPECT_EQ(exportFileName(QString::fromUtf8(c.answer)), QString::fromUtf8(c.file));
    // Separators of both kinds are refused on every platform, as are the two names that mean a
    // folder, so an answer can only name a file directly in the scans folder.
    for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "/tmp/x"}) EXPECT_FALSE(isPlainFileName(QString::fromLatin1(bad))) << bad;
    // Leading dots alone are no reason to refuse: ".." is rejected above as a whole name, not as a
    // prefix.
    EXPECT_TRUE(isPlainFileName(QStringLiteral("..结果")));
}

// Gives each test a project whose count is finished. A failed ASSERT in SetUp keeps the test body
// from running, so a count that went wrong does not show up as an export failure.
class ExportTest : public test::ProjectWindowFixture {
protected:
    void SetUp() override {
        ProjectWindowFixture::SetUp();
        // The content is arbitrary; it only has to be recognisable when the exported copy is read
        // back.
        test::writeBytes(data_.file(QStringLiteral("选票.xls")), "template");
        // Each inner list is one candidate's row of marks. Ballot 1 marks candidate 1 in the first
        // column and candidate 2 in the second; ballot 2 marks both in the first. That gives
        // candidate 1 the tallies 2, 0 and candidate 2 the tallies 1, 1.
        ASSERT_TRUE(test::drawBallot({{true}, {false, true}}).save(scans_.file(QStringLiteral("1.bmp")), "BMP"));
        ASSERT_TRUE(test::drawBallot({{true}, {true}}).save(scans_.file(QStringLiteral("2.bmp")), "BMP"));
        openWithScans();
        count();
        ASSERT_TRUE(window_->exportCommand()->isEnabled());
    }
};

TEST_F(ExportTest, WritesNamesAndTalliesIntoAFreshCopyOfTheTemplate) {
    // These bytes differ from the template's, so the comparison below can tell a replaced file
    // from one that was left alone.
    test::writeBytes(scans_.file(QStringLiteral("结果.xls")), "an older export");
    platform_.messages.typed = {QStringLiteral("结果")};
    window_->exportCommand()->click();
    ASSERT_EQ(platform_.messages.asked.size(), 1u);
    EXPECT_EQ(platform_.messages.asked[0].prompt, QStringLiteral("请输入要保存的文件名称"));
    EXPECT_EQ(platform_.messages.asked[0].title, QStringLiteral("导出到电子表格"));
    EXPECT_EQ(platform_.messages.asked[0].defaultAnswer, QStringLiteral("测试统计结果.xls"));

    const QString target = scans_.file(QStringLiteral("结果.xls"));
    EXPECT_EQ(platform_.spreadsheet.opened, target);
    EXPECT_EQ(test::readBytes(target), QByteArray("template"));  // replaced by a fresh copy
    // XlsNameCol 1 and XlsRowOffset 3: candidate 1 in row 4, names in A, tallies in B to E.
    auto& cells = platform_.spreadsheet.cells;
    EXPECT_EQ(cells[QStringLiteral("A4")], QVariant(QStringLiteral("张三")));
    EXPECT_EQ(cells[QStringLiteral("B4")].toInt(), 2);
    EXPECT_EQ(cells[QStringLiteral("A5")], QVariant(QStringLiteral("李四")));
    EXPECT_EQ(cells[QStringLiteral("B5")].toInt(), 1);
    EXPECT_EQ(cells[QStringLiteral("C5")].toInt(), 1);
    EXPECT_EQ(cells[QStringLiteral("E6")].typeId(), QMetaType::Short);  // a zero tally is the number 0
    EXPECT_EQ(cells[QStringLiteral("E6")].toInt(), 0);
    // Rows 4 to 6 by columns A to E: three candidates with a name and four tallies each, and
    // nothing written outside that block.
    EXPECT_EQ(cells.size(), 15u);
    EXPECT_TRUE(platform_.spreadsheet.saved && platform_.spreadsheet.closed);
    EXPECT_EQ(status_, QStringLiteral("保存完成！--") + QDir::toNativeSeparators(target));
    EXPECT_FALSE(window_->exportCommand()->isEnabled());  // one export per run
}

TEST_F(ExportTest, CancelledOrUnsafeNamesExportNothing) {
    // The optional without a value is a cancelled prompt, and it gets the same message as a bad
    // name. The last answer is 86 characters of three UTF-8 bytes, 258 bytes even before the
    // extension.
    for (const std::optional<QString>& answer :
         {std::optional<QString>(), std::optional<QString>(QString()), std::optional<QString>(QStringLiteral("../外面")),
          std::optional<QString>(QStringLiteral("/tmp/结果")), std::optional<QString>(QStringLiteral("结\t果")),
          std::optional<QString>(QStringLiteral("结果\n")), std::optional<QString>(QString(86, u'票'))}) {
        platform_.messages.typed = {answer};
        window_->exportCommand()->click();
        EXPECT_EQ(platform_.messages.shown.back().text, QStringLiteral("请输入正确的文件名"));
        EXPECT_EQ(platform_.messages.shown.back().title, QStringLiteral("导出"));
    }
    EXPECT_TRUE(platform_.spreadsheet.opened.isEmpty());
    // A refusal does not use up the one export allowed per run; each later round of the loop
    // relies on that too.
    EXPECT_TRUE(window_->exportCommand()->isEnabled());
    EXPECT_EQ(QDir(scans_.path()).entryList(QDir::Files).filter(QStringLiteral(".xls")), QStringList{});
}

TEST_F(ExportTest, AnExportThatMayBeOpenIsReplacedOnlyWhenTheUserSaysSo) {
    const QString target = scans_.file(QStringLiteral("结果.xls"));
    test::writeBytes(target, "the export open in an office");
    // LibreOffice marks an open document with a file of this name pattern beside it. It is the
    // marker, not the older export, that brings up the question.
    test::writeBytes(scans_.file(QStringLiteral(".~lock.结果.xls#")), "someone,host,...");
    // No has to come first: it leaves the command enabled for the second round, while a successful
    // export disables it.
    for (const BoxAnswer answer : {BoxAnswer::No, BoxAnswer::Yes}) {
        platform_.messages.typed = {QStringLiteral("结果")};
        platform_.messages.answers = {answer};
        window_->exportCommand()->click();
        EXPECT_EQ(platform_.messages.shown.back().text,
                  QStringLiteral("文件“%1”可能正在被其他程序（如LibreOffice）打开。要替换它吗？").arg(target));
        EXPECT_EQ(platform_.messages.shown.back().buttons, BoxButtons::YesNo);
        if (answer == BoxAnswer::No) {
            EXPECT_EQ(test::readBytes(target), QByteArray("the export open in an office"));
            EXPECT_TRUE(status_.startsWith(QStringLiteral("发生错误:文件可能正在被其他程序打开"))) << status_.toStdString();
        }
    }
    EXPECT_EQ(platform_.spreadsheet.opened, target);
    // Answering Yes clears the marker along with the old export.
    EXPECT_FALSE(QFile::exists(scans_.file(QStringLiteral(".~lock.结果.xls#"))));
}

TEST(ExportChecks, ATableOffTheSheetIsRefusedBeforeTheTemplateIsCopied) {
    // The longest name the file system takes is 255 bytes: 84 three-byte characters and ".xls".
    EXPECT_TRUE(isExportFileName(QString(83, u'票')));
    // 84 characters take 252 bytes and the extension 4 more, 256 in all, one over the limit; 83
    // give 253.
    EXPECT_FALSE(isExportFileName(QString(84, u'票')));
    TempFolder data, scans;
    test::writeBytes(data.file(QStringLiteral("选票.xls")), "template");
    // The four tallies stand right of the name and IV is column 256, so name column 252 ends
    // exactly there and 253 ends at 257. The first candidate's row is the offset plus one: 3 gives
    // row 4, -2 gives row -1.
    const struct {
        const char* what;
        int nameColumn;
        int rowOffset;
        bool refused;
    } cases[] = {
        {"name column 0", 0, 3, true},
        {"tallies past column IV", 253, 3, true},
        {"last tally in column IV", 252, 3, false},
        {"rows above the first", 1, -2, true},
    };
    for (const auto& c : cases) {
        ProjectRecord project = test::drawnFormProject();
        project.xlsNameCol = static_cast<std::int16_t>(c.nameColumn);
        project.xlsRowOffset = static_cast<std::int16_t>(c.rowOffset);
        test::FakeSpreadsheet spreadsheet;
        const ExportRequest request{
            project, VoteCounts(project.candidateCount), data.path(), scans.path(), QStringLiteral("结果.xls"), {}, {}};
        const Status exported = exportTallies(request, spreadsheet, [](const QString&) {}, [] {});
        EXPECT_EQ(!exported.ok(), c.refused) << c.what;
        EXPECT_EQ(QFile::exists(scans.file(QStringLiteral("结果.xls"))), !c.refused) << c.what;
        if (!exported.ok()) {
            EXPECT_EQ(exported.error().number, 5) << c.what;
        }
        // Removed so that the next case's existence check sees only its own export.
        QFile::remove(scans.file(QStringLiteral("结果.xls")));
    }
}

TEST(ExportChecks, NamesWrittenInFollowTheCandidatesWithTheirVotesFor) {
    TempFolder data, scans;
    test::writeBytes(data.file(QStringLiteral("选票.xls")), "template");
    ProjectRecord project = test::drawnFormProject();
    project.xlsNameCol = 1;
    project.xlsRowOffset = 3;
    test::FakeSpreadsheet spreadsheet;
    const ExportRequest request{project,
                                VoteCounts(project.candidateCount),
                                data.path(),
                                scans.path(),
                                QStringLiteral("结果.xls"),
                                {},
                                {{QStringLiteral("王五"), 7}, {QStringLiteral("赵六"), 1}}};
    ASSERT_TRUE(exportTallies(
                    request, spreadsheet, [](const QString&) {}, [] {})
                    .ok());
    // With offset 3 the last candidate stands in row candidateCount + 3, so the written-in names
    // start one below it. For three candidates they take rows 7 and 8.
    const auto row = QString::number(project.candidateCount + 4);
    const auto next = QString::number(project.candidateCount + 5);
    EXPECT_EQ(spreadsheet.cells[u'A' + row], QVariant(QStringLiteral("王五（另选）")));
    EXPECT_EQ(spreadsheet.cells[u'B' + row].toInt(), 7);
    EXPECT_EQ(spreadsheet.cells[u'A' + next], QVariant(QStringLiteral("赵六（另选）")));
    EXPECT_FALSE(spreadsheet.cells.contains(u'C' + row));  // votes for only
    // Five cells for each candidate, plus a name and one number for each of the two written-in
    // names.
    EXPECT_EQ(spreadsheet.cells.size(), static_cast<std::size_t>(project.candidateCount) * 5 + 4);
}

TEST_F(ExportTest, AFailureKeepsTheCommandAndTheName) {
    // The fake fails at candidate 2's second tally, when the template is already copied and
    // earlier cells are written, so there is a half-filled file to clean up.
    platform_.spreadsheet.failOnCell = QStringLiteral("C5");
    platform_.messages.typed = {QStringLiteral("结果.XLS")};
    window_->exportCommand()->click();
    EXPECT_EQ(status_, QStringLiteral("发生错误:设备 I/O 错误"));
    EXPECT_TRUE(window_->exportCommand()->isEnabled());
    // A copy holding only the headings would pass for a result: it goes.
    EXPECT_FALSE(QFile::exists(scans_.file(QStringLiteral("结果.XLS.xls"))));
    EXPECT_TRUE(platform_.spreadsheet.closed);
    window_->exportCommand()->click();
    // The suggestion is the completed name, with the added extension, and no longer the default
    // built from the project's name.
    EXPECT_EQ(platform_.messages.asked.back().defaultAnswer, QStringLiteral("结果.XLS.xls"));

    // The injected cell error is switched off as well, so the missing template is the only thing
    // left that can fail.
    QFile::remove(data_.file(QStringLiteral("选票.xls")));
    platform_.spreadsheet.failOnCell.clear();
    window_->exportCommand()->click();
    EXPECT_TRUE(status_.startsWith(QStringLiteral("发生错误:找不到表格模板")));
}

}  // namespace
}  // namespace votarel::ui
