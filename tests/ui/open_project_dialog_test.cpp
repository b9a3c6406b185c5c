/*
 * Checks the dialog that lists the data folder's projects and hands back the path of the one
 * chosen. The tests write scrambled project files, open the dialog on the shared state, pick a row
 * by mouse or keyboard and read chosenProject(), which stays empty when nothing was opened.
 * Deleting goes through a message box whose answer is scripted beforehand. A row has to stand for
 * its own file, whatever its name or position.
 */
#include "ui/dialogs/open_project_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "support/ballot_drawing.h"
#include "support/test_files.h"
#include "support/window_fixture.h"
#include "ui/scripted_platform.h"

namespace votarel::ui {
namespace {

class OpenProjectDialogTest : public test::WindowFixture {
protected:
    void addProject(const QString& file, const QString& name, bool goodTag = true) {
        QStringList lines = test::drawnFormProjectLines();
        lines[6] = name;
        if (!goodTag) lines[0] = QStringLiteral("qzc1.2.0.1");
        test::writeScrambled(data_.file(file), lines);
    }
    void select(OpenProjectDialog& dialog, int row) {
        QTest::mouseClick(dialog.list()->viewport(), Qt::LeftButton, {},
                          dialog.list()->visualItemRect(dialog.list()->item(row)).center());
    }
};

TEST_F(OpenProjectDialogTest, ListsProjectsByNameAndOpensTheirOwnFiles) {
    addProject(QStringLiteral("项目A.qzc"), QStringLiteral("同名"));
    addProject(QStringLiteral("项目B.qzc"), QStringLiteral("坏的"), false);
    addProject(QStringLiteral("项目C.qzc"), QStringLiteral("同名"));
    OpenProjectDialog dialog(state_);
    dialog.show();
    // 项目B has the wrong tag and is left out, so row 1 is 项目C. Both projects are named 同名, so
    // finding the file by name could return 项目A instead.
    ASSERT_EQ(dialog.list()->count(), 2);
    EXPECT_FALSE(dialog.openButton()->isEnabled());
    EXPECT_FALSE(dialog.deleteButton()->isEnabled());
    select(dialog, 1);
    EXPECT_TRUE(dialog.openButton()->isEnabled());
    dialog.openButton()->click();
    EXPECT_EQ(dialog.chosenProject(), data_.file(QStringLiteral("项目C.qzc")));
}

TEST_F(OpenProjectDialogTest, TheKeyboardAndADoubleClickChooseAsTheMouseDoes) {
    addProject(QStringLiteral("项目A.qzc"), QStringLiteral("一"));
    addProject(QStringLiteral("项目B.qzc"), QStringLiteral("二"));
    {
        OpenProjectDialog dialog(state_);
        dialog.show();
        dialog.list()->setFocus();
        // Two presses end on the second of the two rows, 项目B.
        QTest::keyClick(dialog.list(), Qt::Key_Down);
        QTest::keyClick(dialog.list(), Qt::Key_Down);
        EXPECT_TRUE(dialog.openButton()->isEnabled());
        EXPECT_TRUE(dialog.deleteButton()->isEnabled());
        QTest::keyClick(dialog.list(), Qt::Key_Return);
        EXPECT_EQ(dialog.chosenProject(), data_.file(QStringLiteral("项目B.qzc")));
    }
    OpenProjectDialog dialog(state_);
    dialog.show();
    const QPoint first = dialog.list()->visualItemRect(dialog.list()->item(0)).center();
    // An item view accepts a double click only on the item that was last pressed, so a plain click
    // on the same spot comes first.
    QTest::mouseClick(dialog.list()->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseDClick(dialog.list()->viewport(), Qt::LeftButton, {}, first);
    EXPECT_EQ(dialog.chosenProject(), data_.file(QStringLiteral("项目A.qzc")));
}

TEST_F(OpenProjectDialogTest, DeletingAsksAndKeepsTheOthersTiedToTheirFiles) {
    addProject(QStringLiteral("项目A.qzc"), QStringLiteral("一"));
    addProject(QStringLiteral("项目B.qzc"), QStringLiteral("二"));
    addProject(QStringLiteral("项目C.qzc"), QStringLiteral("三"));
    OpenProjectDialog dialog(state_);
    dialog.show();
    select(dialog, 1);
    // The answer must be in place before the click, because the box is asked and answered while
    // click() runs.
    platform_.messages.answers = {BoxAnswer::Cancel};
    dialog.deleteButton()->click();
    EXPECT_TRUE(QFile::exists(data_.file(QStringLiteral("项目B.qzc"))));
    EXPECT_EQ(platform_.messages.shown.back().text, QStringLiteral("你确实要删除这个项目吗？"));
    EXPECT_EQ(platform_.messages.shown.back().icon, BoxIcon::Question);

    platform_.messages.answers = {BoxAnswer::Ok};
    dialog.deleteButton()->click();
    EXPECT_FALSE(QFile::exists(data_.file(QStringLiteral("项目B.qzc"))));
    EXPECT_EQ(dialog.list()->count(), 2);
    EXPECT_FALSE(dialog.openButton()->isEnabled());
    // Row 1 was 项目B and is now 项目C; a path still tied to the old row numbers would return the
    // deleted file.
    select(dialog, 1);
    dialog.openButton()->click();
    EXPECT_EQ(dialog.chosenProject(), data_.file(QStringLiteral("项目C.qzc")));
}

TEST_F(OpenProjectDialogTest, AProjectThatCannotBeDeletedStaysListed) {
    addProject(QStringLiteral("项目A.qzc"), QStringLiteral("一"));
    addProject(QStringLiteral("项目B.qzc"), QStringLiteral("二"));
    QString status;
    state_.setStatus = [&](const QString& text) { status = text; };
    OpenProjectDialog dialog(state_);
    dialog.show();
    // Something in the data folder now refuses the removal (a folder stands where the file was).
    QFile::remove(data_.file(QStringLiteral("项目A.qzc")));
    // Holding a child folder, 项目A.qzc can be removed neither as a file nor as an empty folder. The
    // dialog was filled before the swap, so the row is still there to select.
    QDir(data_.path()).mkpath(QStringLiteral("项目A.qzc/held"));
    select(dialog, 0);
    platform_.messages.answers = {BoxAnswer::Ok};
    dialog.deleteButton()->click();
    EXPECT_EQ(status, QStringLiteral("发生错误:拒绝的权限：") + data_.file(QStringLiteral("项目A.qzc")));
    EXPECT_EQ(dialog.list()->count(), 2);
    EXPECT_TRUE(QFileInfo::exists(data_.file(QStringLiteral("项目A.qzc/held"))));
}

TEST_F(OpenProjectDialogTest, CancelEscapeAndAMissingFolderChooseNothing) {
    {
        OpenProjectDialog dialog(state_);
        dialog.show();
        EXPECT_EQ(dialog.list()->count(), 0);
        dialog.cancelButton()->click();
        EXPECT_TRUE(dialog.chosenProject().isEmpty());
    }

    // An empty folder gives no rows, as above, but a missing one gives a single row with a
    // message. That row can be clicked, yet its text must not come back as a path.
    state_.dataFolder = data_.file(QStringLiteral("missing"));
    OpenProjectDialog dialog(state_);
    dialog.show();
    ASSERT_EQ(dialog.list()->count(), 1);
    EXPECT_EQ(dialog.list()->item(0)->text(), QStringLiteral("没有找到任何表格文件！"));
    select(dialog, 0);
    dialog.openButton()->click();  // the special entry stands for no file
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.chosenProject().isEmpty());
}

}  // namespace
}  // namespace votarel::ui
