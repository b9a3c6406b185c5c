// 扫描选票 in the project window, driven as a person would, over a scripted scanner.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "support/ballot_drawing.h"
#include "support/test_files.h"
#include "ui/project/project_window.h"
#include "ui/project/scan_dialog.h"
#include "support/window_fixture.h"
#include "ui/scripted_platform.h"

namespace votarel::ui {
namespace {

// Runs the scan dialog through its real widgets and compares four views of the outcome: the
// dialog's progress text, the files on disk, the window's file list, and what the scripted
// platform recorded. Each test first queues pages or troubles in platform_.scanners, then calls
// scan with a lambda that works inside the modal dialog, often through startAndWait. Queue,
// recorded sessions and shown messages belong to the fixture and build up over the scans of one
// test, so later checks depend on earlier steps.
class ScanDialogTest : public test::ProjectWindowFixture {
protected:
    void SetUp() override {
        ProjectWindowFixture::SetUp();
        openWithScans();
    }
    QStringList filesShown() const {
        QStringList names;
        const QAbstractItemModel* model = window_->fileList()->model();
        for (int row = 0; row < model->rowCount(); ++row) names.append(model->index(row, 0).data().toString());
        return names;
    }
    // Hidden files count too, so a leftover with a dotted name would break the exact comparisons.
    // QDir sorts by name by default, which puts numbered pages in scan order.
    QStringList folderFiles() const { return QDir(scans_.path()).entryList(QDir::Files | QDir::Hidden); }
    static QLabel* progress(QWidget* dialog) { return dialog->findChild<QLabel*>(QStringLiteral("lblScanProgress")); }
    // The name must be the widget's objectName; findChild gives null for any other.
    static QPushButton* button(QWidget* dialog, const char* name) {
        return dialog->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // Clicks 扫描选票, then act(dialog) once the scanning dialog shows.
    void scan(const std::function<void(QWidget*)>& act) {
        bool shown = false;
        // Must be set up before the click below, since the click may not return until the modal
        // dialog has closed. The polling timer then runs in the dialog's own event loop.
        test::whenModalShows([&](QWidget* dialog) {
            shown = true;
            act(dialog);
        }, QStringLiteral("ScanDialog"));
        // A check that fails inside act leaves the dialog open; closing it after a while
        // turns that into a failure instead of a test that never ends.
        QTimer rescue;
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, [] {
            if (QWidget* open = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "the dialog was left open";
                open->close();
            }
        });
        // Shorter than the 40 seconds allowed below, so a stuck dialog is closed and reported
        // before that wait gives up. The timer is local and dies with this call, so it cannot
        // reach a later dialog.
        rescue.start(30000);
        window_->scanButton()->click();
        ASSERT_TRUE(test::eventually([&] { return shown; }, 5000));
        // Waits until no modal widget is left, so callers look at the folder and the window only
        // after the dialog has gone.
        ASSERT_TRUE(test::eventually([&] { return !QApplication::activeModalWidget(); }, 40000));
    }
    static void startAndWait(QWidget* dialog, const QString& endsWith) {
        button(dialog, "cmdStartScan")->click();
        // The start button being enabled again is the sign that the run has ended. A failed ASSERT
        // leaves only this helper; the calling lambda carries on.
        ASSERT_TRUE(test::eventually([&] { return button(dialog, "cmdStartScan")->isEnabled(); }, 10000));
        EXPECT_TRUE(progress(dialog)->text().contains(endsWith)) << progress(dialog)->text().toStdString();
    }

    const QImage ballot_ = test::drawBallot({{true}, {false, true}});
};

TEST_F(ScanDialogTest, PagesArriveInTheFolderAndCountingBecomesAvailable) {
    EXPECT_FALSE(window_->countCommand()->isEnabled());
    platform_.scanners.feed(ballot_, 3);
    scan([&](QWidget* dialog) {
        // What counting wants, to start with.
        EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("cboDpi"))->currentText(), QStringLiteral("200 dpi"));
        EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("cboColour"))->currentText(), QStringLiteral("灰度"));
        EXPECT_EQ(dialog->findChild<QSpinBox*>(QStringLiteral("spnQuality"))->value(), 85);
        EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("txtScanFolder"))->text(), QDir::toNativeSeparators(scans_.path()));
        EXPECT_FALSE(dialog->findChild<QCheckBox*>(QStringLiteral("chkCountWhenEmpty"))->isChecked());
        startAndWait(dialog, QStringLiteral("扫描完成，已保存3张（ballot0001.jpg至ballot0003.jpg）"));
        // The window behind has the pages already.
        EXPECT_EQ(filesShown(), (QStringList{"ballot0001.jpg", "ballot0002.jpg", "ballot0003.jpg"}));
        button(dialog, "cmdCloseScan")->click();
    });
    // One press of start opens one session, however many pages it delivers. Stopping here on
    // failure also guards the indexing below.
    ASSERT_EQ(platform_.scanners.opened.size(), 1u);
    EXPECT_EQ(platform_.scanners.opened[0].device, QStringLiteral("office:0"));
    EXPECT_EQ(platform_.scanners.opened[0].dotsPerInch, 200);
    EXPECT_EQ(platform_.scanners.opened[0].source, ScanSource::Feeder);
    EXPECT_EQ(folderFiles(), (QStringList{"ballot0001.jpg", "ballot0002.jpg", "ballot0003.jpg"}));
    EXPECT_TRUE(window_->countCommand()->isEnabled());
    EXPECT_EQ(status_, QStringLiteral("如果显示的表格信息正确的话，就点击‘开始’"));

    // With the box ticked the count starts when the feeder runs empty, over every ballot.
    platform_.scanners.feed(ballot_, 2);
    scan([&](QWidget* dialog) {
        dialog->findChild<QComboBox*>(QStringLiteral("cboFormat"))->setCurrentIndex(1);  // bitmaps
        // Quality matters to the JPEG files of the first scan, not to bitmaps, so choosing bitmaps
        // disables the box.
        EXPECT_FALSE(dialog->findChild<QSpinBox*>(QStringLiteral("spnQuality"))->isEnabled());
        dialog->findChild<QCheckBox*>(QStringLiteral("chkCountWhenEmpty"))->click();
        // Nothing here presses close: scan returns without failure only if the dialog goes away by
        // itself once the feeder is empty.
        button(dialog, "cmdStartScan")->click();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->isCounting(); }, 60000));
    // The settings of the last scan are offered again.
    scan([&](QWidget* dialog) {
        EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("cboFormat"))->currentIndex(), 1);
        EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("cboDpi"))->currentText(), QStringLiteral("200 dpi"));
        button(dialog, "cmdCloseScan")->click();
    });
    // Three JPEG pages from the first scan plus two bitmaps from the second.
    EXPECT_EQ(window_->results().imageCount, 5);
    EXPECT_EQ(status_, kRunFinishedText);
    EXPECT_EQ(window_->resultList()->item(1)->text(), QStringLiteral("张三:||0005|----|----|----"));
    // Numbering runs on across formats: 0001 to 0003 are JPEG, so the bitmaps become 0004 and
    // 0005.
    EXPECT_TRUE(folderFiles().contains(QStringLiteral("ballot0005.bmp")));
}

TEST_F(ScanDialogTest, AJamIsExplainedAndScanningGoesOnFromThere) {
    platform_.scanners.feed(ballot_, 2);
    // The jam is an entry in the same queue, behind the two pages. It is removed when handed over,
    // so the next run meets only what is fed after it.
    platform_.scanners.fail(ScannerTrouble::Jammed);
    scan([&](QWidget* dialog) {
        startAndWait(dialog, QStringLiteral("下一张将保存为ballot0003.jpg"));
        ASSERT_EQ(platform_.messages.shown.size(), 1u);
        EXPECT_TRUE(platform_.messages.shown[0].text.startsWith(
            QStringLiteral("57扫描仪卡纸。已保存2张（ballot0001.jpg至ballot0002.jpg）；下一张将保存为ballot0003.jpg。请取出卡住的纸张")))
            << platform_.messages.shown[0].text.toStdString();
        EXPECT_EQ(filesShown().size(), 2);
        // The sheets put back go on from the jam.
        platform_.scanners.feed(ballot_, 2);
        // The count covers this run alone, 2 pages, while the file numbers continue from the 2
        // already saved.
        startAndWait(dialog, QStringLiteral("扫描完成，已保存2张（ballot0003.jpg至ballot0004.jpg）"));
        button(dialog, "cmdCloseScan")->click();
    });
    EXPECT_EQ(folderFiles().size(), 4);
    EXPECT_EQ(filesShown().size(), 4);
}

TEST_F(ScanDialogTest, CancellingOrClosingStopsAfterThePageBeingScanned) {
    // At 60 ms a page, 50 pages take at least 3 seconds, which leaves time to cancel in the middle
    // of a run.
    platform_.scanners.pageMilliseconds = 60;
    platform_.scanners.feed(ballot_, 50);
    scan([&](QWidget* dialog) {
        button(dialog, "cmdStartScan")->click();
        ASSERT_TRUE(test::eventually([&] { return folderFiles().size() >= 2; }, 10000));
        ASSERT_TRUE(test::eventually([&] { return status_.startsWith(QStringLiteral("已扫描")); }, 10000));
        EXPECT_FALSE(button(dialog, "cmdCloseScan")->isEnabled());
        button(dialog, "cmdCancelScan")->click();
        ASSERT_TRUE(test::eventually([&] { return button(dialog, "cmdStartScan")->isEnabled(); }, 10000));
        EXPECT_TRUE(progress(dialog)->text().startsWith(QStringLiteral("扫描已取消"))) << progress(dialog)->text().toStdString();
        // Closing while a run goes on cancels it too, and the dialog closes when the page is in.
        button(dialog, "cmdStartScan")->click();
        // Waiting for one file more than this proves that the second run delivered a page before
        // it is cancelled. With the two files of the first run, that gives the minimum of 3
        // checked below.
        const qsizetype before = folderFiles().size();
        ASSERT_TRUE(test::eventually([&] { return folderFiles().size() > before; }, 10000));
        button(dialog, "cmdCancelScan")->click();
        dialog->close();  // cancelled and then closed: the note is said once
        EXPECT_EQ(progress(dialog)->text().count(QStringLiteral("（正在取消，扫完这一张就停）")), 1)
            << progress(dialog)->text().toStdString();
    });
    // Cancelling is not a trouble, so no message box appears.
    EXPECT_TRUE(platform_.messages.shown.empty());
    const QStringList files = folderFiles();
    EXPECT_GE(files.size(), 3);
    EXPECT_LT(files.size(), 20);
    // Every page taken from the queue must have become a file: with 7 files, 43 pages are left.
    EXPECT_EQ(platform_.scanners.pagesLeft(), 50 - files.size());  // no page lost between the two
    EXPECT_EQ(filesShown(), files);
}

TEST_F(ScanDialogTest, TroublesBeforeTheFirstPage) {
    // No scanner: the button says so and nothing else changes.
    platform_.scanners.listed.clear();
    // Clicked directly, because scan would fail waiting for a dialog that does not open here.
    window_->scanButton()->click();
    test::eventually([&] { return platform_.messages.shown.size() == 1u; }, 5000);
    ASSERT_EQ(platform_.messages.shown.size(), 1u);
    EXPECT_EQ(platform_.messages.shown[0].text, QStringLiteral("没有找到扫描仪"));
    EXPECT_EQ(window_->folder(), scans_.path());
    EXPECT_TRUE(window_->scanButton()->isEnabled());

    // A scanner that is busy, and a folder that cannot take the pages: nothing is scanned.
    platform_.scanners.listed = {{QStringLiteral("office:0"), QStringLiteral("办公室扫描仪")}};
    platform_.scanners.openTrouble = ScannerTrouble::Busy;
    platform_.scanners.feed(ballot_, 1);
    scan([&](QWidget* dialog) {
        startAndWait(dialog, QStringLiteral("68扫描仪正忙"));
        EXPECT_EQ(platform_.messages.shown.back().text, QStringLiteral("68扫描仪正忙，可能正被其他程序使用"));
        auto* folder = dialog->findChild<QLineEdit*>(QStringLiteral("txtScanFolder"));
        folder->setText(scans_.file(QStringLiteral("不存在")));
        // No wait follows: the message must be there when the click returns, so the folder is
        // checked before any scanning starts.
        button(dialog, "cmdStartScan")->click();
        EXPECT_TRUE(platform_.messages.shown.back().text.startsWith(QStringLiteral("找不到文件夹：")));
        // A folder that takes no files, by its permissions or as a write-protected stick
        // (for root, whom permissions do not stop): said, naming the folder.
        test::SmallVolume stick(64 * 1024);
        QString locked = scans_.file(QStringLiteral("只读"));
        if (stick.available()) {
            stick.makeReadOnly();
            locked = stick.path();
        } else {
            ASSERT_TRUE(QDir().mkdir(locked));
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        }
        folder->setText(locked);
        button(dialog, "cmdStartScan")->click();
        EXPECT_EQ(platform_.messages.shown.back().text,
                  QStringLiteral("70这个文件夹不能写入，扫描的页面无法保存在这里，请换一个文件夹：") + locked);
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        button(dialog, "cmdCloseScan")->click();
    });
    // The scripted scanner records a session before refusing it, so the busy attempt counts as the
    // one. The two bad folders were turned down without opening the scanner.
    EXPECT_EQ(platform_.scanners.opened.size(), 1u);
    EXPECT_EQ(platform_.scanners.pagesLeft(), 1);
    // Only files are listed, so the locked subfolder that may have been made here does not count.
    EXPECT_TRUE(folderFiles().isEmpty());
}

}  // namespace
}  // namespace votarel::ui
