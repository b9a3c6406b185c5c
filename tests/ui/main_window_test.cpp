/*
 * Drives the main window as a user would, with clicks and keys on its toolbar, and checks the
 * button pictures, the status strip, the stored placement and the project window in the workspace.
 * Settings, message boxes, launcher and spreadsheet are fakes reached through platform_; state_ is
 * shared with the window, and tests set its newUnsaved and guideFile directly. A modal dialog
 * blocks the click that opens it, so its handler or box answer must be set up before that click. A
 * count goes on after its click returns and has to be waited for. The last test exercises a
 * toolbar button without a main window.
 */
#include "ui/app/main_window.h"

#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/counting/counting_run.h"
#include "core/storage/project_file.h"
#include "support/ballot_drawing.h"
#include "support/test_files.h"
#include "ui/app/about_box.h"
#include "ui/app/toolbar_button.h"
#include "ui/dialogs/new_project_wizard.h"
#include "ui/dialogs/open_project_dialog.h"
#include "ui/project/project_window.h"
#include "support/window_fixture.h"
#include "ui/scripted_platform.h"

namespace votarel::ui {
namespace {

using test::TempFolder;

class MainWindowTest : public test::WindowFixture {
protected:
    // Writes a copy of the drawn form's project under another name into the data folder, where the
    // open dialog lists it, and returns its path. Projects A and B appear there as rows 0 and 1.
    QString addProject(const QString& file, const QString& name) {
        QStringList lines = test::drawnFormProjectLines();
        // Index 6 holds the project name, which the project window shows as its caption once the
        // file is loaded.
        lines[6] = name;
        test::writeScrambled(data_.file(file), lines);
        return data_.file(file);
    }
    // Waits for the count the toolbar started to end.
    static void waitForCount(MainWindow& window) {
        // qWaitFor keeps handling events while it waits, so the count can report its end. After 60
        // seconds the test is marked failed but continues.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window.projectWindow()->isCounting(); }, 60000))
            << "the count never ended";
    }
    // Opens the project listed at row through the toolbar's open button and the dialog.
    void openThroughDialog(MainWindow& window, int row) {
        // Registered before the click below, which does not return until the dialog has closed.
        // The cast is unchecked, so the next modal window must be the open dialog.
        test::whenModalShows([row](QWidget* dialog) {
            auto* open = static_cast<OpenProjectDialog*>(dialog);
            // Item rectangles are in the coordinates of the list's viewport, so the click has to
            // go to the viewport and not to the list.
            QTest::mouseClick(open->list()->viewport(), Qt::LeftButton, {},
                              open->list()->visualItemRect(open->list()->item(row)).center());
            open->openButton()->click();
        });
        QTest::mouseClick(window.toolbarButton(1), Qt::LeftButton);
    }
};

TEST_F(MainWindowTest, FirstStartUsesTheDefaultPlacementAndTheHint) {
    MainWindow window(state_);
    // 1000 twips from the corner, unless the screen is too narrow for that.
    const QRect screen = window.screen()->availableGeometry();
    // 1000 twips at 15 to the pixel round to 67. The left edge gives way when the window plus 16
    // pixels would pass the right edge: 760 wide on an 800 pixel screen starting at 0 gives 800 -
    // 760 - 16 = 24. It stops at 0. QRect::right() is the last pixel inside, hence the + 1.
    EXPECT_EQ(window.pos(), QPoint(std::min(67, std::max(0, screen.right() + 1 - window.width() - 16)), 67));
    // 480 high (7200 twips), and wide enough for every toolbar button, 退出系统 the last.
    EXPECT_EQ(window.height(), 480);
    EXPECT_GE(window.width(), 640);
    // Button 0 stands furthest right, so a window that reaches past it holds the whole toolbar.
    EXPECT_GE(window.width(), window.toolbarButton(0)->geometry().right() + 1);
    // The web address is whole, in the fonts the package brings.
    EXPECT_GE(window.statusLabel(2)->width(), window.statusLabel(2)->sizeHint().width());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Votarel V1.2"));
    EXPECT_EQ(window.statusLabel(1)->text(), QStringLiteral("首次使用时，请先查看使用说明"));
    EXPECT_EQ(window.statusLabel(0)->text(), QStringLiteral("提示"));
    // Shown, the three labels stand side by side, the hint whole.
    window.show();
    // The strip is laid out in answer to events, so they are handled before positions are read.
    QApplication::processEvents();
    EXPECT_EQ(window.statusLabel(1)->text(), QStringLiteral("首次使用时，请先查看使用说明"));
    EXPECT_EQ(window.statusLabel(1)->x(), 40);  // 600 twips
    EXPECT_EQ(window.statusLabel(2)->x(), window.statusLabel(0)->width() + window.statusLabel(1)->width() - 3);
    EXPECT_TRUE(window.statusLabel(2)->isVisible());
}

TEST_F(MainWindowTest, PlacementIsStoredInTwipsExceptWhenMinimized) {
    {
        MainWindow window(state_);
        window.show();
        window.move(0, 20);
        window.resize(790, 500);
        // Closing is what stores the placement: 790 x 15 = 11850 and 500 x 15 = 7500 twips. The
        // window is then destroyed at the end of the block, and the next one reads the values
        // back.
        window.close();
    }
    EXPECT_EQ(platform_.settings.values[QStringLiteral("Settings/MainWidth")], QStringLiteral("11850"));
    EXPECT_EQ(platform_.settings.values[QStringLiteral("Settings/MainHeight")], QStringLiteral("7500"));
    {
        MainWindow window(state_);
        EXPECT_EQ(window.size(), QSize(790, 500));
        window.showMinimized();
        // Were this size stored, the width would become 4500; the unchanged 11850 below shows that
        // closing while minimized leaves the old placement alone.
        window.resize(300, 300);
        window.close();
    }
    EXPECT_EQ(platform_.settings.values[QStringLiteral("Settings/MainWidth")], QStringLiteral("11850"));

    platform_.settings.values[QStringLiteral("Settings/MainWidth")] = QStringLiteral("wide");
    // 900000 twips are 60000 pixels, beyond any ordinary desktop.
    platform_.settings.values[QStringLiteral("Settings/MainLeft")] = QStringLiteral("900000");
    MainWindow window(state_);
    // Unreadable or off every screen: the defaults, wide enough for every button.
    EXPECT_EQ(window.size(), QSize(window.minimumWidth(), 480));
    EXPECT_GE(window.minimumWidth(), window.toolbarButton(0)->geometry().right() + 1);
}

TEST_F(MainWindowTest, APlacementFromALargerScreenIsBroughtInsideThisOne) {
    // Saved on a 2560 x 1440 screen, opened on this smaller one.
    platform_.settings.values[QStringLiteral("Settings/MainLeft")] = QStringLiteral("9000");     // 600
    platform_.settings.values[QStringLiteral("Settings/MainTop")] = QStringLiteral("6000");      // 400
    platform_.settings.values[QStringLiteral("Settings/MainWidth")] = QStringLiteral("27000");   // 1800
    platform_.settings.values[QStringLiteral("Settings/MainHeight")] = QStringLiteral("18000");  // 1200
    MainWindow window(state_);
    window.show();
    const QRect screen = window.screen()->availableGeometry();
    // A precondition of the test: on a screen 1800 pixels wide or more the saved width would fit
    // and nothing would have to shrink.
    ASSERT_LT(screen.width(), 1800);
    EXPECT_TRUE(screen.contains(window.geometry())) << screen.width() << "x" << screen.height();
    // Shrunk and moved, never narrower than the toolbar.
    EXPECT_GE(window.width(), window.minimumWidth());
    // The minimum width is a limit on the widget itself, so it also holds against later resizing
    // and not just when the placement is read.
    window.resize(300, 400);
    EXPECT_EQ(window.width(), window.minimumWidth());
}

TEST_F(MainWindowTest, TheProjectWindowFillsTheWorkspaceAsItGrows) {
    addProject(QStringLiteral("项目A.qzc"), QStringLiteral("甲项目"));
    MainWindow window(state_);
    window.show();
    openThroughDialog(window, 0);
    ASSERT_NE(window.projectWindow(), nullptr);
    // The frame is the MDI subwindow around the project window. It is the frame that has to match
    // the workspace.
    auto* frame = window.workspace()->subWindowList().first();
    ProjectWindow* project = window.projectWindow();
    // The window's own size is tried first and the maximised one second, so the second round
    // checks that the frame follows a workspace that has grown.
    for (const bool maximised : {false, true}) {
        if (maximised) window.showMaximized();
        QApplication::processEvents();
        EXPECT_EQ(frame->geometry(), window.workspace()->viewport()->rect()) << "maximised: " << maximised;
        // Every control is whole, the buttons below the lists too, and the main window on screen.
        for (QWidget* control : std::initializer_list<QWidget*>{project->resultsButton(), project->reviewListButton(),
                                                                project->scanButton(), project->pictureBrowserButton()}) {
            QWidget* shown = window.workspace()->viewport();
            // The controls may be nested at different depths, so each is mapped to the viewport
            // before it is compared with the viewport's rectangle.
            const QRect at(control->mapTo(shown, QPoint(0, 0)), control->size());
            EXPECT_TRUE(shown->rect().contains(at)) << control->objectName().toStdString() << " maximised: " << maximised;
        }
        EXPECT_TRUE(window.screen()->availableGeometry().contains(window.geometry()));
    }
}

TEST_F(MainWindowTest, QuittingMaximizedStoresTheMaximizedPlacement) {
    MainWindow window(state_);
    window.show();
    window.showMaximized();
    QApplication::processEvents();
    // Taken before the close, as the stored values must match the size the window had at that
    // moment. A maximized window 1024 wide would be stored as 15360.
    const QSize maximized = window.size();
    window.close();
    EXPECT_EQ(platform_.settings.values[QStringLiteral("Settings/MainWidth")], QString::number(maximized.width() * 15));
    EXPECT_EQ(platform_.settings.values[QStringLiteral("Settings/MainHeight")], QString::number(maximized.height() * 15));
}

TEST_F(MainWindowTest, ToolbarPressesOnlyAvailableCommands) {
    addProject(QStringLiteral("项目A.qzc"), QStringLiteral("甲项目"));
    test::TempFolder scans;
    int serial = 0;
    // The two ballots carry the same marks and differ by their serials, 1 and 2.
    for (const char* name : {"1.bmp", "2.bmp"})
        ASSERT_TRUE(test::withSerial(test::drawBallot({{true}}), ++serial).save(scans.file(name), "BMP"));
    MainWindow window(state_);
    window.show();
    // The pictures show which commands would do something: 开始统计, 统计结果, 统计明细,
    // 导出Excel and 保存项目.
    const auto pictures = [&window] {
        std::vector<bool> shown;
        for (int index : {2, 3, 4, 5, 7}) shown.push_back(window.toolbarButton(index)->iconEnabled());
        return shown;
    };
    EXPECT_EQ(pictures(), (std::vector<bool>{false, false, false, false, false}));  // no project window
    openThroughDialog(window, 0);
    // Opening a project does not make a command available by itself; counting needs a folder
    // first, and the results need a count.
    EXPECT_EQ(pictures(), (std::vector<bool>{false, false, false, false, false}));
    QTest::mouseClick(window.toolbarButton(2), Qt::LeftButton);  // no folder yet: counting unavailable
    EXPECT_EQ(window.statusLabel(1)->text(), QStringLiteral("请选择图片文件的位置"));
    window.projectWindow()->chooseFolder(scans.path());
    EXPECT_EQ(pictures(), (std::vector<bool>{true, false, false, false, false}));
    QTest::mouseClick(window.toolbarButton(2), Qt::LeftButton);
    waitForCount(window);
    EXPECT_EQ(window.statusLabel(1)->text(), kRunFinishedText);
    // The finished count turns its own command off and opens the results, the details and the
    // export. Saving stays off, since newUnsaved was not set.
    EXPECT_EQ(pictures(), (std::vector<bool>{false, true, true, true, false}));
    EXPECT_TRUE(QFile::exists(scans.file(QStringLiteral("甲项目-log.txt"))));
    QTest::mouseClick(window.toolbarButton(4), Qt::LeftButton);  // the run log
    EXPECT_EQ(window.statusLabel(1)->text(), QStringLiteral("双击有问题的选票文件可以查看详细情况"));
    // The export copies this template, so it must be in the data folder before the button is
    // pressed.
    test::writeBytes(data_.file(QStringLiteral("选票.xls")), "template");
    QTest::mouseClick(window.toolbarButton(5), Qt::LeftButton);  // export, into the fake spreadsheet
    EXPECT_TRUE(window.statusLabel(1)->text().startsWith(QStringLiteral("保存完成！--")));
    EXPECT_EQ(platform_.spreadsheet.cells[QStringLiteral("A4")], QVariant(QStringLiteral("张三")));
}

TEST_F(MainWindowTest, EveryCommandHasAKeyNamedInItsTooltip) {
    addProject(QStringLiteral("项目A.qzc"), QStringLiteral("甲项目"));
    test::TempFolder scans;
    int serial = 0;
    for (const char* name : {"1.bmp", "2.bmp"})
        ASSERT_TRUE(test::withSerial(test::drawBallot({{true}}), ++serial).save(scans.file(name), "BMP"));
    // The file must exist for F1 to open it, so it is written before the key is tried.
    state_.guideFile = data_.file(QStringLiteral("使用说明.html"));
    test::writeBytes(state_.guideFile, "<html></html>");
    MainWindow window(state_);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Ties each button index to its key and its full tooltip. Buttons 0 and 9, which quit and show
    // the about box in other tests here, have no entry.
    const struct {
        int button;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* tooltip;
    } keys[] = {{1, Qt::Key_O, Qt::ControlModifier, "打开项目（Ctrl+O）"}, {2, Qt::Key_F5, {}, "开始统计（F5）"},
                {3, Qt::Key_R, Qt::ControlModifier, "统计结果（Ctrl+R）"}, {4, Qt::Key_L, Qt::ControlModifier, "统计明细（Ctrl+L）"},
                {5, Qt::Key_E, Qt::ControlModifier, "导出Excel（Ctrl+E）"}, {6, Qt::Key_N, Qt::ControlModifier, "新建项目（Ctrl+N）"},
                {7, Qt::Key_S, Qt::ControlModifier, "保存项目（Ctrl+S）"}, {10, Qt::Key_F1, {}, "使用说明（F1）"}};
    for (const auto& k : keys) EXPECT_EQ(window.toolbarButton(k.button)->toolTip(), QString::fromUtf8(k.tooltip));
    // Sends the key listed for a button to the main window. Shortcuts work only in the active
    // window, so it is activated again each time. A failed ASSERT in a lambda leaves just the
    // lambda: the key is not sent, but the test goes on.
    const auto press = [&](int button) {
        window.activateWindow();  // after a dialog, as the window system does
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        for (const auto& k : keys)
            if (k.button == button) QTest::keyClick(&window, k.key, k.modifiers);
    };

    // Opens the project without the mouse: Return on the current row must do what the open button
    // does.
    test::whenModalShows([](QWidget* dialog) {
        auto* open = static_cast<OpenProjectDialog*>(dialog);
        open->list()->setCurrentRow(0);
        QTest::keyClick(open->list(), Qt::Key_Return);
    });
    press(1);
    ASSERT_NE(window.projectWindow(), nullptr);
    EXPECT_EQ(window.projectWindow()->windowTitle(), QStringLiteral("甲项目"));
    EXPECT_EQ(window.focusWidget(), window.projectWindow()->resultList());  // the keyboard goes on there
    window.projectWindow()->chooseFolder(scans.path());
    // The count comes before the keys for details, results and export, as those commands are
    // unavailable until it has finished.
    press(2);
    waitForCount(window);
    EXPECT_EQ(window.statusLabel(1)->text(), kRunFinishedText);
    press(4);
    EXPECT_EQ(window.statusLabel(1)->text(), QStringLiteral("双击有问题的选票文件可以查看详细情况"));
    press(3);
    // Both ballots mark candidate 1 in the first column, hence 0002 there and dashes in the other
    // three. Ctrl+R is pressed after Ctrl+L, so this line also shows that the list went back from
    // the log to the results.
    EXPECT_EQ(window.projectWindow()->resultList()->item(1)->text(), QStringLiteral("张三:||0002|----|----|----"));
    test::writeBytes(data_.file(QStringLiteral("选票.xls")), "template");
    press(5);
    EXPECT_TRUE(window.statusLabel(1)->text().startsWith(QStringLiteral("保存完成！--")));
    press(10);
    EXPECT_EQ(platform_.launcher.opened.back(), state_.guideFile);
    // Set by hand to make saving available, although this project came from a file. It is reset
    // afterwards so that Ctrl+N does not meet the question about an unsaved project.
    state_.newUnsaved = true;
    press(7);  // saving: there is no temporary project to save here, and the status says so
    EXPECT_TRUE(window.statusLabel(1)->text().startsWith(QStringLiteral("项目保存失败！原因:")));
    state_.newUnsaved = false;
    bool wizardShown = false;
    test::whenModalShows([&](QWidget* dialog) {
        // Checked with qobject_cast, which gives null for another kind of dialog, so the wrong
        // dialog fails the test and is still closed by Escape.
        wizardShown = qobject_cast<NewProjectWizard*>(dialog) != nullptr;
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    press(6);
    EXPECT_TRUE(wizardShown);
}

TEST_F(MainWindowTest, StatusStripLaysOutItsThreeLabels) {
    MainWindow window(state_);
    window.show();
    window.resize(800, 500);
    QApplication::processEvents();
    const int strip = window.statusLabel(0)->parentWidget()->width();
    // The first and last labels keep their widths and the middle one takes what is left of the
    // strip.
    EXPECT_EQ(window.statusLabel(1)->width(), strip - window.statusLabel(0)->width() - window.statusLabel(2)->width());
    // The last label starts three pixels before the sum of the two widths to its left.
    EXPECT_EQ(window.statusLabel(2)->x(), window.statusLabel(0)->width() + window.statusLabel(1)->width() - 3);
    // A message too long to stand beside the address takes its place while it is shown;
    // one longer than the strip is cut, and whole in its tooltip.
    const QString longer = QStringLiteral("完成所有图片分析统计，可以点击'统计明细'查看统计情况。已统计37张选票，其中1张需要复核，请查看复核清单");
    state_.status(longer);
    EXPECT_FALSE(window.statusLabel(2)->isVisible());
    EXPECT_EQ(window.statusLabel(1)->text(), longer);
    state_.status(longer + longer);
    EXPECT_TRUE(window.statusLabel(1)->text().endsWith(QStringLiteral("…")));
    EXPECT_EQ(window.statusLabel(1)->toolTip(), longer + longer);
    EXPECT_LE(window.statusLabel(1)->x() + window.statusLabel(1)->width(), strip);
    // A short message must bring the address back; without this step a label hidden once and for
    // all would go unnoticed.
    state_.status(QStringLiteral("项目保存成功!"));
    EXPECT_TRUE(window.statusLabel(2)->isVisible());
    QTest::mouseClick(window.statusLabel(1), Qt::LeftButton);
    EXPECT_TRUE(platform_.launcher.opened.isEmpty());
    QTest::mouseClick(window.statusLabel(2), Qt::LeftButton);
    // Comparing the whole list shows that the address was opened once and that the click on the
    // message opened nothing.
    EXPECT_EQ(platform_.launcher.opened, QStringList{kWebAddress});
}

TEST_F(MainWindowTest, OpeningMakesOneProjectWindowAndReusesIt) {
    addProject(QStringLiteral("项目A.qzc"), QStringLiteral("甲项目"));
    addProject(QStringLiteral("项目B.qzc"), QStringLiteral("乙项目"));
    MainWindow window(state_);
    window.show();
    QTest::mouseClick(window.toolbarButton(2), Qt::LeftButton);  // no project window: nothing
    EXPECT_EQ(window.projectWindow(), nullptr);

    openThroughDialog(window, 0);
    ASSERT_NE(window.projectWindow(), nullptr);
    EXPECT_EQ(window.projectWindowCounter(), 1);
    EXPECT_EQ(window.projectWindow()->windowTitle(), QStringLiteral("甲项目"));
    EXPECT_EQ(window.statusLabel(1)->text(), QStringLiteral("请选择图片文件的位置"));

    ProjectWindow* first = window.projectWindow();
    openThroughDialog(window, 1);
    // The same pointer, not merely some window: the second project is loaded into the window
    // already there, and the counter does not rise.
    EXPECT_EQ(window.projectWindow(), first);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("乙项目"));
    EXPECT_EQ(window.workspace()->subWindowList().size(), 1);

    // Closed twice, the next window is the third one made.
    first->close();
    // Lets the close take full effect before the next project is opened. From here on the pointer
    // first is not used again.
    QApplication::processEvents();
    openThroughDialog(window, 0);
    window.projectWindow()->close();
    QApplication::processEvents();
    test::whenModalShows([](QWidget* dialog) { static_cast<OpenProjectDialog*>(dialog)->cancelButton()->click(); });
    QTest::mouseClick(window.toolbarButton(1), Qt::LeftButton);
    EXPECT_EQ(window.projectWindow(), nullptr);  // cancelled: nothing made
    // The first opening made one window, the second project reused it, and the opening after the
    // close made another. The cancelled dialog added none.
    EXPECT_EQ(window.projectWindowCounter(), 2);
}

TEST_F(MainWindowTest, NoOtherProjectWhileACountRuns) {
    addProject(QStringLiteral("项目A.qzc"), QStringLiteral("甲项目"));
    addProject(QStringLiteral("项目B.qzc"), QStringLiteral("乙项目"));
    TempFolder scans;
    // The serial is the character code of the digit, so the three ballots get 49, 50 and 51:
    // different from one another, which is enough here.
    for (const char* name : {"1.bmp", "2.bmp", "3.bmp"})
        ASSERT_TRUE(test::withSerial(test::drawBallot({{true}}), name[0]).save(scans.file(QString::fromLatin1(name)), "BMP"));
    MainWindow window(state_);
    window.show();
    openThroughDialog(window, 0);
    ProjectWindow* project = window.projectWindow();
    project->chooseFolder(scans.path());
    // While the count runs, the user presses 打开项目 and 新建项目.
    bool dialogShown = false;
    QTimer watcher;  // a dialog that shows anyway is noted and closed, so the test goes on
    watcher.setInterval(10);
    // Runs every 10 milliseconds on the event loop, including the loop a modal dialog starts, so
    // it can close a dialog that would otherwise block the click that opened it.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialogShown = true;
            dialog->reject();
        }
    });
    watcher.start();
    QTest::mouseClick(window.toolbarButton(2), Qt::LeftButton);
    // The click only starts the count. If it had already ended here, the two presses below would
    // say nothing about a running count.
    ASSERT_TRUE(project->isCounting());
    QTest::mouseClick(window.toolbarButton(1), Qt::LeftButton);
    QTest::mouseClick(window.toolbarButton(6), Qt::LeftButton);
    // Read at once, because the end of the count puts its own message in the same label.
    const QString status = window.statusLabel(1)->text();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !project->isCounting(); }, 60000));
    watcher.stop();
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(status, QStringLiteral("正在统计，请等统计完成后再打开或新建项目"));
    EXPECT_EQ(project->windowTitle(), QStringLiteral("甲项目"));
    // All three ballots are in the tally, so the refused presses did not disturb the run.
    EXPECT_EQ(project->resultList()->item(1)->text(), QStringLiteral("张三:||0003|----|----|----"));
    // Afterwards the other project opens as usual.
    QApplication::processEvents();
    openThroughDialog(window, 1);
    EXPECT_EQ(project->windowTitle(), QStringLiteral("乙项目"));
}

TEST_F(MainWindowTest, UnsavedNewProjectQuestions) {
    addProject(QStringLiteral("项目A.qzc"), QStringLiteral("甲项目"));
    MainWindow window(state_);
    window.show();
    openThroughDialog(window, 0);
    ASSERT_NE(window.projectWindow(), nullptr);

    // Answer No: the new project is given up and the dialog shows.
    state_.newUnsaved = true;
    platform_.messages.answers = {BoxAnswer::No};
    test::whenModalShows([](QWidget* dialog) { static_cast<OpenProjectDialog*>(dialog)->cancelButton()->click(); });
    window.openProject();
    // The flag is cleared by the answer No, even though the dialog that follows is cancelled and
    // no other project is opened.
    EXPECT_FALSE(state_.newUnsaved);
    EXPECT_EQ(platform_.messages.shown.back().text, QStringLiteral("当前项目没有保存，是否要先保存？"));
    EXPECT_EQ(platform_.messages.shown.back().title, QStringLiteral("新建"));

    // Answer Yes with a save that fails (no temporary file): no dialog, and the project
    // stays unsaved and open.
    state_.newUnsaved = true;
    platform_.messages.answers = {BoxAnswer::Yes};
    // No dialog handler is registered, since none may show after the failed save.
    window.openProject();
    EXPECT_TRUE(state_.newUnsaved);
    EXPECT_TRUE(window.statusLabel(1)->text().startsWith(QStringLiteral("项目保存失败！原因:")));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Closing the window of the unsaved project: Cancel keeps it, OK lets it go and
    // deletes the temporary file.
    test::writeBytes(data_.file(kTempProjectFileName), "new");
    platform_.messages.answers = {BoxAnswer::Cancel};
    // QWidget::close() returns false when the window refuses, so the result tells the two answers
    // apart without looking at the window.
    EXPECT_FALSE(window.projectWindow()->close());
    EXPECT_TRUE(QFile::exists(data_.file(kTempProjectFileName)));
    platform_.messages.answers = {BoxAnswer::Ok};
    EXPECT_TRUE(window.projectWindow()->close());
    EXPECT_FALSE(QFile::exists(data_.file(kTempProjectFileName)));
    EXPECT_FALSE(state_.newUnsaved);
    EXPECT_EQ(platform_.messages.shown.back().text, QStringLiteral("当前新建的项目没有保存，你确定退出吗？"));
}

TEST_F(MainWindowTest, QuittingClosesTheProjectWindowFirst) {
    addProject(QStringLiteral("项目A.qzc"), QStringLiteral("甲项目"));
    MainWindow window(state_);
    window.show();
    openThroughDialog(window, 0);
    state_.newUnsaved = true;
    // Cancel is given to the project window's question. The main window asks it to close before
    // storing anything, so the settings are still empty after the refused quit and filled only
    // after the second one.
    platform_.messages.answers = {BoxAnswer::Cancel};
    QTest::mouseClick(window.toolbarButton(0), Qt::LeftButton);
    EXPECT_TRUE(window.isVisible());  // the project window refused, so the quit is cancelled
    EXPECT_TRUE(platform_.settings.values.empty());
    platform_.messages.answers = {BoxAnswer::Ok};
    QTest::mouseClick(window.toolbarButton(0), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(platform_.settings.values.empty());
}

TEST_F(MainWindowTest, NewProjectFromTheWizardOpensUnsaved) {
    // The wizard lists templates from the data folder, so this one must be written before the
    // wizard opens.
    test::writeScrambled(data_.file(QStringLiteral("a.qzt")), test::sampleTemplateLines());
    MainWindow window(state_);
    window.show();
    test::whenModalShows([](QWidget* dialog) {
        auto* wizard = static_cast<NewProjectWizard*>(dialog);
        wizard->templateList()->setCurrentRow(0);
        // click() on a disabled button does nothing, so the test enables the button itself before
        // the two steps forward. The automatic set-up is pressed after those steps and before
        // finishing.
        wizard->nextButton()->setEnabled(true);
        wizard->nextButton()->click();
        wizard->nextButton()->click();
        wizard->autoButton()->click();
        wizard->finishButton()->click();
    });
    QTest::mouseClick(window.toolbarButton(6), Qt::LeftButton);
    ASSERT_NE(window.projectWindow(), nullptr);
    // Finishing the wizard opens the project but leaves it unsaved; button 7 then clears the flag
    // and puts the file into the data folder.
    EXPECT_TRUE(state_.newUnsaved);
    EXPECT_EQ(window.projectWindow()->windowTitle(), QStringLiteral("测试选票"));
    EXPECT_EQ(window.projectWindow()->project().candidateCount, 4);

    QTest::mouseClick(window.toolbarButton(7), Qt::LeftButton);  // save
    EXPECT_FALSE(state_.newUnsaved);
    EXPECT_TRUE(QFile::exists(data_.file(QStringLiteral("项目A.qzc"))));
}

TEST_F(MainWindowTest, ProjectWindowsAreCountedInTheirCaptions) {
    test::writeBytes(data_.file(QStringLiteral("项目A.qzc")), "");  // fails to load: the caption stays
    MainWindow window(state_);
    window.show();
    for (const char* expected : {"表格 1", "表格 2", "表格 3"}) {
        // Goes round the dialog and passes the path directly. The empty file gives an error about
        // reading past its end, yet a window is made each time, and the number in its caption
        // comes from the counter.
        window.openChosenProject(data_.file(QStringLiteral("项目A.qzc")));
        ASSERT_NE(window.projectWindow(), nullptr);
        EXPECT_EQ(window.projectWindow()->windowTitle(), QString::fromUtf8(expected));
        EXPECT_EQ(window.statusLabel(1)->text(), QStringLiteral("发生错误:输入超出文件尾"));
        // Without the close the next round would reuse this window and the number would not rise.
        window.projectWindow()->close();
        QApplication::processEvents();
    }
}

TEST_F(MainWindowTest, AboutBoxMailLinkAndHelp) {
    MainWindow window(state_);
    window.show();
    // The checks run inside the handler, while the dialog is open. Its closing Escape is needed
    // for the toolbar click below to return.
    test::whenModalShows([this](QWidget* dialog) {
        auto* about = static_cast<AboutBox*>(dialog);
        EXPECT_EQ(about->windowTitle(), QStringLiteral("关于 Votarel"));
        QLabel* mail = about->mailLabel();
        EXPECT_EQ(mail->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        // The event is built by hand and sent straight to the label, so the colour change from
        // blue to red does not depend on where the real pointer is.
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), mail->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(mail, &move);
        EXPECT_EQ(mail->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        QTest::mouseClick(mail, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(platform_.launcher.opened, QStringList{QStringLiteral("mailto:") + kMailAddress});
        QTest::keyClick(about, Qt::Key_Escape);
    });
    QTest::mouseClick(window.toolbarButton(9), Qt::LeftButton);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    QTest::mouseClick(window.toolbarButton(10), Qt::LeftButton);  // no guide found
    EXPECT_EQ(window.statusLabel(1)->text(), QStringLiteral("发生错误:文件未找到"));
    test::TempFolder docs;
    // The folder is new and empty, so the path is set but leads to no file. That must give the
    // same message as having no guide at all.
    state_.guideFile = docs.file(QStringLiteral("使用说明.html"));
    QTest::mouseClick(window.toolbarButton(10), Qt::LeftButton);  // named, but gone
    EXPECT_EQ(window.statusLabel(1)->text(), QStringLiteral("发生错误:文件未找到"));
    test::writeBytes(state_.guideFile, "<html></html>");
    QTest::mouseClick(window.toolbarButton(10), Qt::LeftButton);
    EXPECT_EQ(platform_.launcher.opened.back(), state_.guideFile);
    platform_.launcher.succeed = false;  // no browser to show it
    // Cleared so that the text read next can only come from this last press.
    window.statusLabel(1)->clear();
    QTest::mouseClick(window.toolbarButton(10), Qt::LeftButton);
    EXPECT_EQ(window.statusLabel(1)->text(),
              QStringLiteral("无法打开使用说明：本机没有可以显示网页的程序。使用说明文件在 ") + state_.guideFile);
}

TEST(ToolbarButton, LooksFollowTheMouseAndPropertiesPersist) {
    QWidget strip;
    ToolbarButton button(4, QStringLiteral("统计明细"), QPixmap(32, 32), &strip);
    button.resize(65, 49);
    strip.show();
    int clicked = -1;
    // The signal carries the button's own index. Starting from -1 lets the test see that no click
    // was reported yet.
    QObject::connect(&button, &ToolbarButton::clicked, [&](int index) { clicked = index; });
    EXPECT_EQ(button.look(), ToolbarButton::Look::Idle);
    QTest::mouseMove(&button, QPoint(30, 40));
    EXPECT_EQ(button.look(), ToolbarButton::Look::Raised);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(30, 40));
    EXPECT_EQ(button.look(), ToolbarButton::Look::Sunken);
    // x = 300 lies far outside the 65 pixel wide button: the press is dropped, the look returns to
    // idle and no click is reported.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(300, 40));  // released outside
    EXPECT_EQ(button.look(), ToolbarButton::Look::Idle);
    EXPECT_EQ(clicked, -1);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(30, 45));
    EXPECT_EQ(clicked, 4);

    // Defaults are not written; names match regardless of letter case.
    ToolbarButton blank(1, QStringLiteral("Label1"), QPixmap(), &strip);
    EXPECT_TRUE(blank.writeProperties().isEmpty());
    // The keys are spelled in lower and in upper case on purpose; both must still reach the
    // caption and the enabled state.
    blank.readProperties({{QStringLiteral("caption"), QStringLiteral("打开项目")}, {QStringLiteral("ENABLED"), false}});
    EXPECT_EQ(blank.caption(), QStringLiteral("打开项目"));
    EXPECT_FALSE(blank.iconEnabled());
    const QVariantMap bag = blank.writeProperties();
    EXPECT_EQ(bag.value(QStringLiteral("Caption")).toString(), QStringLiteral("打开项目"));
    EXPECT_EQ(bag.value(QStringLiteral("Enabled")).toBool(), false);
    // Only the two changed properties are written, under the spellings Caption and Enabled
    // whatever the case they were read in.
    EXPECT_EQ(bag.size(), 2);
}

}  // namespace
}  // namespace votarel::ui
