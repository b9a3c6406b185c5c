#include "ui/project/project_window.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QFileSystemModel>
#include <QTreeView>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>

#include "core/storage/project_file.h"
#include "support/ballot_drawing.h"
#include "support/test_files.h"
#include "support/window_fixture.h"
#include "ui/scripted_platform.h"

namespace votarel::ui {
namespace {

using test::TempFolder;

class ProjectWindowTest : public test::ProjectWindowFixture {
protected:
    int serial_ = 0;
    void addBallot(const QString& name, const std::vector<test::SlotMarks>& marks) {
        ASSERT_TRUE(test::withSerial(test::drawBallot(marks), ++serial_).save(scans_.file(name), "BMP"));
    }
    QStringList listLines() const {
        QStringList lines;
        for (int i = 0; i < window_->resultList()->count(); ++i) lines.append(window_->resultList()->item(i)->text());
        return lines;
    }
    struct Enabled {
        bool autoRun, review, putData, relog, folder;
        friend bool operator==(const Enabled&, const Enabled&) = default;
    };
    Enabled enabled() const {
        return {window_->countCommand()->isEnabled(), window_->talliesCommand()->isEnabled(), window_->exportCommand()->isEnabled(),
                window_->runLogCommand()->isEnabled(), window_->folderPanel()->isEnabled()};
    }
};

TEST_F(ProjectWindowTest, AvailabilityFollowsTheTable) {
    EXPECT_EQ(listLines(), QStringList{QStringLiteral("在这里显示统计结果")});
    EXPECT_EQ(enabled(), (Enabled{false, false, false, true, true}));  // window created
    EXPECT_TRUE(state_.pictureFolder.isEmpty());

    window_->openProject(data_.file(QStringLiteral("项目A.qzc")));
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("测试"));
    EXPECT_EQ(window_->sensitivityBox()->text(), QStringLiteral("10"));
    EXPECT_EQ(enabled(), (Enabled{false, false, false, false, true}));  // project loaded
    EXPECT_EQ(listLines().first(), QStringLiteral("表格类别:测试选票"));

    addBallot(QStringLiteral("1.bmp"), {{true}});
    window_->chooseFolder(scans_.path());
    EXPECT_EQ(status_, QStringLiteral("请选择正确的图片路径"));  // one image is not enough
    EXPECT_FALSE(window_->countCommand()->isEnabled());
    EXPECT_EQ(state_.pictureFolder, scans_.path());

    addBallot(QStringLiteral("2.bmp"), {{false, true}});
    window_->chooseFolder(scans_.path());
    EXPECT_EQ(status_, QStringLiteral("如果显示的表格信息正确的话，就点击‘开始’"));
    EXPECT_EQ(enabled(), (Enabled{true, false, false, false, true}));
    EXPECT_EQ(listLines().last(), QStringLiteral("图片数量:2"));
}

TEST_F(ProjectWindowTest, CountingFillsTheResultsAndEnablesTheirCommands) {
    window_->openProject(data_.file(QStringLiteral("项目A.qzc")));
    addBallot(QStringLiteral("1.bmp"), {{true}, {false, true}});
    addBallot(QStringLiteral("2.bmp"), {{true}, {true}});
    window_->chooseFolder(scans_.path());
    // The folder box, turned off while the count runs, has the keyboard again afterwards.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    window_->pathBox()->setFocus();
    count();
    EXPECT_TRUE(window_->pathBox()->hasFocus());
    // Tab goes as the eye does: from the results to their buttons, then to the folder panel.
    window_->resultList()->setFocus();
    std::vector<QWidget*> visited;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(visited, (std::vector<QWidget*>{window_->resultsButton(), window_->sensitivityBox(),
                                              window_->findChild<QComboBox*>(QStringLiteral("Drive1")), window_->pathBox()}));
    EXPECT_EQ(status_, kRunFinishedText);
    EXPECT_EQ(listLines(), (QStringList{"姓名||赞成|反对|弃权|废票", "张三:||0002|----|----|----",
                                        "李四:||0001|0001|----|----", "王五:||----|----|0002|----"}));
    EXPECT_EQ(enabled(), (Enabled{false, true, true, true, true}));
    EXPECT_TRUE(QFile::exists(scans_.file(QStringLiteral("测试-log.txt"))));
    EXPECT_EQ(window_->results().imageCount, 2);
    window_->resultList()->clear();
    window_->talliesCommand()->click();  // the results again
    EXPECT_EQ(listLines().at(1), QStringLiteral("张三:||0002|----|----|----"));

    // Tab passes through the sensitivity box, both ways; it types nothing, so forwards it
    // leaves the results' commands as they are (Shift, pressed first, is a key like any other).
    QLineEdit* box = window_->sensitivityBox();
    window_->activateWindow();
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_FALSE(box->hasFocus());
    EXPECT_TRUE(window_->talliesCommand()->isEnabled());
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_FALSE(box->hasFocus());
    box->setFocus();
    EXPECT_EQ(box->text(), QStringLiteral("10"));

    // Any other key in the sensitivity box makes counting available again and shows the
    // project information; digits and the keys that edit without typing reach the box.
    QTest::keyClick(box, Qt::Key_A);
    EXPECT_EQ(box->text(), QStringLiteral("10"));
    EXPECT_TRUE(window_->countCommand()->isEnabled());
    EXPECT_EQ(listLines().first(), QStringLiteral("表格类别:测试选票"));
    EXPECT_FALSE(window_->talliesCommand()->isEnabled());
    const struct {
        const char* keys;
        std::function<void()> press;
        const char* text;
    } cases[] = {
        {"Backspace, 5", [&] { QTest::keyClick(box, Qt::Key_Backspace), QTest::keyClick(box, Qt::Key_5); }, "15"},
        {"Home, Delete", [&] { QTest::keyClick(box, Qt::Key_Home), QTest::keyClick(box, Qt::Key_Delete); }, "5"},
        {"End, 8, Left, 2", [&] {
             QTest::keyClick(box, Qt::Key_End), QTest::keyClick(box, Qt::Key_8);
             QTest::keyClick(box, Qt::Key_Left), QTest::keyClick(box, Qt::Key_2);
         }, "528"},
        {"Ctrl+A, 7", [&] { QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier), QTest::keyClick(box, Qt::Key_7); }, "7"},
        {"minus, space, Ctrl+V", [&] {
             QTest::keyClick(box, Qt::Key_Minus), QTest::keyClick(box, Qt::Key_Space);
             QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
         }, "7"},
    };
    for (const auto& c : cases) {
        c.press();
        EXPECT_EQ(box->text(), QString::fromLatin1(c.text)) << c.keys;
    }
}

TEST_F(ProjectWindowTest, AWindowThatGoesAwayDuringACountStopsItAndLeavesWholeFiles) {
    openWithScans();
    for (int i = 1; i <= 12; ++i) addBallot(QStringLiteral("%1.bmp").arg(i, 2, 10, QLatin1Char('0')), {{true}});
    window_->chooseFolder(scans_.path());
    window_->countCommand()->click();
    ASSERT_TRUE(window_->isCounting());
    // The count runs apart: the window goes on answering, and turns its commands off.
    ASSERT_TRUE(test::eventually([&] { return !window_->countCommand()->isEnabled(); }));
    window_.reset();  // as when the program ends
    QStringList others = QDir(scans_.path()).entryList(QDir::Files | QDir::Hidden);
    others.removeIf([](const QString& name) { return name.endsWith(QStringLiteral(".bmp")); });
    others.removeOne(QStringLiteral("测试-log.txt"));
    others.removeOne(QStringLiteral("测试-复核.csv"));
    others.removeOne(QStringLiteral("测试-墨迹.dat"));
    EXPECT_TRUE(others.isEmpty()) << others.join(u' ').toStdString();  // nothing half-written
}

TEST_F(ProjectWindowTest, ClosingDuringACountIsRefusedAndTheStatusSaysWhyWhileTheCountGoesOn) {
    openWithScans();
    for (int i = 1; i <= 40; ++i) addBallot(QStringLiteral("%1.bmp").arg(i, 2, 10, QLatin1Char('0')), {{true}});
    window_->chooseFolder(scans_.path());
    window_->countCommand()->click();
    auto* progress = window_->findChild<QProgressBar*>();
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(test::eventually([&] { return progress->value() >= 1; }));
    // The results reach the window only through its event loop, so a count running now is
    // still running when the window is asked to close.
    if (!window_->isCounting()) GTEST_SKIP() << "the count ended before the window could be closed";
    EXPECT_FALSE(window_->close());
    const QString note = QStringLiteral("正在统计，请等统计完成后再关闭");
    EXPECT_EQ(status_, note);
    // The next file's name does not wipe the note out at once.
    const int at = progress->value();
    ASSERT_TRUE(test::eventually([&] { return progress->value() > at || !window_->isCounting(); }));
    // (On a busy machine the wait may see the last file pass, and the count's last step says
    // what it does in its own words.)
    if (window_->isCounting() && status_ != QStringLiteral("正在分析结果")) {
        EXPECT_EQ(status_, note);
    }
    ASSERT_TRUE(test::eventually([&] { return !window_->isCounting(); }, 60000));
}

TEST_F(ProjectWindowTest, FailuresShowTheirNumberAndDescription) {
    window_->openProject(data_.file(QStringLiteral("项目A.qzc")));
    addBallot(QStringLiteral("1.bmp"), {{true}});
    QImage blank(494, 700, QImage::Format_RGB32);
    blank.fill(Qt::white);
    ASSERT_TRUE(blank.save(scans_.file(QStringLiteral("2.bmp")), "BMP"));
    test::writeBytes(scans_.file(QStringLiteral("3.jpg")), "not a picture");
    window_->chooseFolder(scans_.path());
    count();
    ASSERT_EQ(platform_.messages.shown.size(), 2u);
    EXPECT_EQ(platform_.messages.shown[0].text, QStringLiteral("9下标越界"));  // the blank ballot
    EXPECT_EQ(platform_.messages.shown[0].title, QStringLiteral("Votarel"));
    EXPECT_TRUE(platform_.messages.shown[1].text.startsWith(QStringLiteral("481无效图片")));
    EXPECT_EQ(enabled(), (Enabled{false, false, false, false, false}));  // a failed run leaves all off

    window_->openProject(data_.path() + QStringLiteral("/none.qzc"));
    EXPECT_EQ(status_, QStringLiteral("发生错误:文件未找到：") + data_.path() + QStringLiteral("/none.qzc"));
    EXPECT_TRUE(window_->folderPanel()->isEnabled());  // a load re-enables the folder panel
}

TEST_F(ProjectWindowTest, AWrongVersionTagClosesTheWindow) {
    test::writeBytes(data_.file(QStringLiteral("bad.qzc")), "qzc1.2.0.0\r\n");
    bool closed = false;
    QObject::connect(window_.get(), &ProjectWindow::closedByLoad, [&] { closed = true; });
    window_.release()->openProject(data_.file(QStringLiteral("bad.qzc")));  // deletes itself on close
    EXPECT_TRUE(closed);
    EXPECT_EQ(platform_.messages.shown.back().text, QStringLiteral("无法识别的文件格式！"));
}

TEST_F(ProjectWindowTest, SavingRenamesTheTemporaryProject) {
    test::writeScrambled(data_.file(kTempProjectFileName), test::drawnFormProjectLines());
    state_.newUnsaved = true;
    state_.nextProjectCode = 2;
    window_->openProject(data_.file(kTempProjectFileName));
    window_->saveCommand()->click();
    EXPECT_EQ(status_, QStringLiteral("项目保存成功！"));
    EXPECT_FALSE(state_.newUnsaved);
    EXPECT_TRUE(QFile::exists(data_.file(QStringLiteral("项目B.qzc"))));
    status_.clear();
    window_->saveCommand()->click();  // nothing new to save: nothing shown
    EXPECT_TRUE(status_.isEmpty());
}

TEST_F(ProjectWindowTest, OpeningAPathAgainLoadsItAgain) {
    const QString path = data_.file(QStringLiteral("项目A.qzc"));
    window_->openProject(path);
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("测试"));
    // The wizard writes its next project to the same temporary file; opening it again must
    // show the new one.
    QStringList second = test::drawnFormProjectLines();
    second[6] = QStringLiteral("第二届");
    test::writeScrambled(path, second);
    window_->openProject(path);
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("第二届"));
    EXPECT_EQ(window_->project().projectName, QStringLiteral("第二届"));
}

TEST_F(ProjectWindowTest, AFailedCountSaysWhereItStoppedAndOpeningTheProjectAgainRecovers) {
    const QString path = data_.file(QStringLiteral("项目A.qzc"));
    window_->openProject(path);
    addBallot(QStringLiteral("1.bmp"), {{true}});
    test::writeBytes(scans_.file(QStringLiteral("2.jpg")), "not a picture");
    addBallot(QStringLiteral("3.bmp"), {{true}});
    window_->chooseFolder(scans_.path());
    count();
    ASSERT_EQ(platform_.messages.shown.size(), 1u);
    EXPECT_TRUE(platform_.messages.shown[0].text.startsWith(QStringLiteral("481无效图片")));
    EXPECT_EQ(status_, QStringLiteral("统计在 2.jpg 处中断，请重新打开项目后再统计"));
    EXPECT_EQ(enabled(), (Enabled{false, false, false, false, false}));  // the count's rule: all off

    window_->openProject(path);  // the same path, as the toolbar's open does; back in its folder
    EXPECT_EQ(enabled(), (Enabled{true, false, false, false, true}));
    QFile::remove(scans_.file(QStringLiteral("2.jpg")));
    window_->chooseFolder(scans_.path());
    count();
    EXPECT_EQ(status_, kRunFinishedText);
}

TEST_F(ProjectWindowTest, AFolderCanBeTypedAndIsRememberedForTheProject) {
    const QString path = data_.file(QStringLiteral("项目A.qzc"));
    window_->openProject(path);
    addBallot(QStringLiteral("1.bmp"), {{true}});
    addBallot(QStringLiteral("2.bmp"), {{true}});
    QLineEdit* box = window_->pathBox();
    box->setText(scans_.path() + QStringLiteral("/"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(window_->folder(), scans_.path());
    EXPECT_TRUE(window_->countCommand()->isEnabled());
    box->setText(scans_.file(QStringLiteral("none")));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(status_, QStringLiteral("找不到文件夹：") + scans_.file(QStringLiteral("none")));
    EXPECT_EQ(window_->folder(), scans_.path());

    // Opened again in a new window, the project is back in its folder.
    window_ = std::make_unique<ProjectWindow>(state_, QStringLiteral("表格 2"));
    window_->openProject(path);
    EXPECT_EQ(window_->folder(), scans_.path());
    EXPECT_EQ(window_->pathBox()->text(), scans_.path());
    EXPECT_TRUE(window_->countCommand()->isEnabled());
}

TEST_F(ProjectWindowTest, TheFolderTreeFollowsTheKeyboard) {
    window_->openProject(data_.file(QStringLiteral("项目A.qzc")));
    auto* tree = window_->findChild<QTreeView*>(QStringLiteral("Dir1"));
    ASSERT_NE(tree, nullptr);
    // The model lists folders on a thread of its own, and only the file system's top level
    // is listed whole from the start: the arrow key moves between two of its folders.
    QAbstractItemModel* model = tree->model();
    const QModelIndex top = model->index(0, 0);
    for (int i = 0; i < 1000 && model->rowCount(top) < 2; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    ASSERT_GE(model->rowCount(top), 2);
    tree->expand(top);
    const QString first = model->index(0, 0, top).data(QFileSystemModel::FilePathRole).toString();
    const QString second = model->index(1, 0, top).data(QFileSystemModel::FilePathRole).toString();
    window_->chooseFolder(first);
    tree->collapse(model->index(0, 0, top));  // Down goes to the next folder, not into this one
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(window_->folder(), second);
    EXPECT_EQ(window_->pathBox()->text(), second);
}

TEST_F(ProjectWindowTest, TheFolderTreeShowsTheRememberedFolderWhenTheWindowOpens) {
    // Many sibling folders, so that the chosen one lies below the tree's first screen.
    for (int i = 0; i < 80; ++i)
        ASSERT_TRUE(QDir(scans_.path()).mkdir(QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0'))));
    const QString chosen = scans_.file(QStringLiteral("d77"));
    const QString project = data_.file(QStringLiteral("项目A.qzc"));
    window_->openProject(project);
    window_->chooseFolder(chosen);
    // A new window opens the project at its folder before it is shown, and before the
    // folder's parent has been listed.
    window_ = std::make_unique<ProjectWindow>(state_, QStringLiteral("表格 2"));
    window_->openProject(project);
    window_->resize(1000, 600);
    window_->show();
    auto* tree = window_->findChild<QTreeView*>(QStringLiteral("Dir1"));
    ASSERT_NE(tree, nullptr);
    const auto shown = [&] {
        const QModelIndex current = tree->currentIndex();
        return current.data(QFileSystemModel::FilePathRole).toString() == chosen &&
               tree->viewport()->rect().contains(tree->visualRect(current));
    };
    // Once the parent is listed, its other folders come before the chosen one.
    QAbstractItemModel* model = tree->model();
    test::eventually([&] { return model->rowCount(tree->currentIndex().parent()) == 80; }, 10000);
    ASSERT_EQ(model->rowCount(tree->currentIndex().parent()), 80);
    QTest::qWait(300);  // the model sorts a moment after it lists
    EXPECT_TRUE(shown());
}

}  // namespace
}  // namespace votarel::ui
