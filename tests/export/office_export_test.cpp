// The export through the real LibreOffice Calc, read back with libfreexl.

#include <freexl.h>
#include <gtest/gtest.h>

#include <QDir>
#include <cstdlib>
#include <QFile>

#include "core/export/office_helper.h"
#include "core/export/spreadsheet_export.h"
#include "support/ballot_drawing.h"
#include "support/test_files.h"

namespace votarel {
namespace {

// A cell read back from the workbook. At most one field is filled, and the other keeps its
// default, so a test can tell a number from a text.
struct Cell {
    std::string text;
    // No tally is negative, so -1 means that no number was found; a stored 0 stays distinct from
    // an empty cell.
    double number = -1;
};

// Row and column count from zero: (2, 0) is A3. A cell that cannot be read comes back like an
// empty one, so a failed read shows up as a mismatch in the caller's expectation.
Cell cellAt(const void* handle, unsigned row, unsigned short column) {
    FreeXL_CellValue value;
    Cell cell;
    if (freexl_get_cell_value(handle, row, column, &value) != FREEXL_OK) return cell;
    switch (value.type) {
        case FREEXL_CELL_INT: cell.number = value.value.int_value; break;
        case FREEXL_CELL_DOUBLE: cell.number = value.value.double_value; break;
        case FREEXL_CELL_TEXT:
        // Both text kinds use the same member. The text is copied into the Cell, which therefore
        // does not depend on the handle staying open.
        case FREEXL_CELL_SST_TEXT: cell.text = value.value.text_value; break;
        default: break;
    }
    return cell;
}

TEST(OfficeExport, WritesTheWorkbookThatSpreadsheetProgramsRead) {
    test::TempFolder data, pictures;
    ASSERT_TRUE(QFile::copy(QStringLiteral(VOTAREL_SPREADSHEET_TEMPLATE), data.file(QStringLiteral("选票.xls"))));
    ProjectRecord project = test::drawnFormProject();
    project.xlsNameCol = 1;
    // With two rows above the candidates, candidate 1 lands in row 3, which is index 2 for cellAt,
    // candidate 2 at index 3 and candidate 3 at index 4.
    project.xlsRowOffset = 2;
    VoteCounts counts(3);
    // Candidate 1 gets code 1 twelve times and candidate 2 gets code 4 once. The code is also the
    // zero-based column here, so the 12 is expected at (2, 1) and the 1 at (3, 4).
    for (int i = 0; i < 12; ++i) counts.increment(1, 1);
    counts.increment(2, 4);
    // The target name is already taken and a lock file lies beside it, so the export has to get
    // past both; afterwards the lock must be gone and the workbook must hold the new tallies.
    test::writeBytes(pictures.file(QStringLiteral("结果.xls")), "an older export");
    test::writeBytes(pictures.file(QStringLiteral(".~lock.结果.xls#")), "stale lock");

    OfficeSpreadsheet office(QStringLiteral(VOTAREL_OFFICE_HELPER_PATH));
    const auto replaceIt = [](const QString&) { return true; };  // the user's answer to the lock's question
    const Status exported = exportTallies(
        {project, counts, data.path(), pictures.path(), QStringLiteral("结果.xls"), replaceIt, {}}, office,
        [](const QString&) {}, [] {});
    ASSERT_TRUE(exported.ok()) << exported.error().messageText().toStdString();
    EXPECT_FALSE(QFile::exists(pictures.file(QStringLiteral(".~lock.结果.xls#"))));

    const void* handle = nullptr;
    const QByteArray path = pictures.file(QStringLiteral("结果.xls")).toUtf8();
    ASSERT_EQ(freexl_open(path.constData(), &handle), FREEXL_OK);
    ASSERT_EQ(freexl_select_active_worksheet(handle, 0), FREEXL_OK);
    EXPECT_EQ(cellAt(handle, 0, 0).text, "选举统计结果");  // the template's title and headings stay
    EXPECT_EQ(cellAt(handle, 1, 0).text, "姓名");
    EXPECT_EQ(cellAt(handle, 1, 4).text, "废票");
    EXPECT_EQ(cellAt(handle, 2, 0).text, "张三");  // candidate 1 in row 3
    EXPECT_EQ(cellAt(handle, 2, 1).number, 12);
    EXPECT_EQ(cellAt(handle, 2, 2).number, 0);  // zero tallies are numbers
    EXPECT_EQ(cellAt(handle, 3, 0).text, "李四");
    EXPECT_EQ(cellAt(handle, 3, 4).number, 1);
    EXPECT_EQ(cellAt(handle, 4, 0).text, "王五");
    freexl_close(handle);

    // A file that cannot be opened fails and the office stays usable.
    EXPECT_FALSE(office.open(pictures.file(QStringLiteral("missing.xls"))).ok());
    // The same object opens a good workbook right after the failed open, without being built anew.
    EXPECT_TRUE(office.open(QString::fromUtf8(path)).ok());
    EXPECT_TRUE(office.close().ok());
}

TEST(OfficeExport, AnOfficeKilledDuringAnExportIsStartedAgain) {
    test::TempFolder data, pictures;
    ASSERT_TRUE(QFile::copy(QStringLiteral(VOTAREL_SPREADSHEET_TEMPLATE), data.file(QStringLiteral("选票.xls"))));
    ProjectRecord project = test::drawnFormProject();
    project.xlsNameCol = 1;
    project.xlsRowOffset = 2;
    // Nothing lies in the pictures folder here, so the replace callback is left empty.
    const ExportRequest request{project, VoteCounts(3), data.path(), pictures.path(), QStringLiteral("结果.xls"), {},
                                {}};
    // The tag must be set before the office starts, because pkill finds the process by it. The
    // pattern's "[t]" matches a plain "t" but not its own spelling, so the shell that runs pkill
    // does not match itself.
    qputenv("VOTAREL_OFFICE_TAG", "killed-in-test");
    OfficeSpreadsheet office(QStringLiteral(VOTAREL_OFFICE_HELPER_PATH));
    ASSERT_TRUE(office.open(data.file(QStringLiteral("选票.xls"))).ok());
    // Cleared once the first office is running, so that the one started later does not carry the
    // tag.
    qunsetenv("VOTAREL_OFFICE_TAG");
    // Only this test's office: its profile folder carries the tag.
    ASSERT_EQ(std::system("pkill -KILL -f 'votarel-office-killed-in-tes[t]-'"), 0);
    EXPECT_FALSE(office.setCell(QStringLiteral("A3"), QStringLiteral("张三")).ok());  // the office is gone
    // The next export starts a new office and succeeds.
    const Status again = exportTallies(request, office, [](const QString&) {}, [] {});
    EXPECT_TRUE(again.ok()) << again.error().messageText().toStdString();
}

TEST(OfficeExport, AMissingHelperSaysWhatToInstall) {
    OfficeSpreadsheet office(QStringLiteral("/nonexistent/votarel-office"));
    const Status opened = office.open(QStringLiteral("/tmp/x.xls"));
    ASSERT_FALSE(opened.ok());
    EXPECT_TRUE(opened.error().description.contains(QStringLiteral("libreoffice-calc-nogui")));
}

}  // namespace
}  // namespace votarel
