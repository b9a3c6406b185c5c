#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QTableWidget>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include "core/counting/result_table.h"

#include "core/storage/text_file.h"
#include "support/ballot_drawing.h"
#include "support/test_files.h"
#include "ui/project/project_window.h"
#include "ui/review/picture_browser.h"
#include "ui/review/problem_ballot_viewer.h"
#include "ui/review/review_list.h"
#include "support/window_fixture.h"
#include "ui/scripted_platform.h"

namespace votarel::ui {
namespace {

using test::TempFolder;

QImage white(int width = 494, int height = 60) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

QColor at(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

TEST(DrawMarks, OneBoxPerEntryAndNothingOverTheBallotsOwnPrint) {
    QImage picture = white();
    drawMarks(picture, QStringLiteral("0,0,240,40,1,^212,42,0,0,2,"));
    // The legend is beside the picture, not over the ballot's title in its top left corner.
    for (const QPoint p : {QPoint(1, 1), QPoint(10, 30), QPoint(51, 1), QPoint(160, 1)})
        EXPECT_EQ(at(picture, p.x(), p.y()), QColor(Qt::white)) << p.x() << "," << p.y();
    // A purple 7 x 7 box on box A of the first entry, a teal one on box B of the second.
    EXPECT_EQ(at(picture, 237, 37), QColor(192, 0, 192));
    EXPECT_EQ(at(picture, 243, 43), QColor(192, 0, 192));
    EXPECT_EQ(at(picture, 240, 40), QColor(Qt::white));  // an outline
    EXPECT_EQ(at(picture, 209, 39), QColor(0, 192, 192));
    EXPECT_EQ(at(picture, 215, 45), QColor(0, 192, 192));
}

TEST(DrawMarks, SpansGoAroundBothBoxesAndMalformedEntriesAreRefused) {
    QImage spans = white(494, 80);
    drawMarks(spans, QStringLiteral("300,50,260,35,3,^0,0,0,0,9,"));  // abstain spans A to B; 9 draws nothing
    EXPECT_EQ(at(spans, 248, 23), QColor(0, 255, 0));
    EXPECT_EQ(at(spans, 312, 62), QColor(0, 255, 0));
    // Nothing is drawn over the boxes, where the voter's ink is.
    for (const QPoint centre : {QPoint(260, 35), QPoint(300, 50)})
        for (int dy = -9; dy <= 9; ++dy)
            for (int dx = -9; dx <= 9; ++dx)
                ASSERT_EQ(at(spans, centre.x() + dx, centre.y() + dy), QColor(Qt::white)) << dx << "," << dy;

    for (const char* record : {"", "^0,0,240,40,1,"}) {
        QImage picture = white();
        drawMarks(picture, QString::fromLatin1(record));
        EXPECT_EQ(picture, white()) << record;
    }
    QImage picture = white();
    EXPECT_EQ(guard([&] { drawMarks(picture, QStringLiteral("1,2,3,")); }).error().number, 9);
    EXPECT_EQ(guard([&] { drawMarks(picture, QStringLiteral("a,b,c,d,1,")); }).error().number, 13);
}

TEST(DrawMarks, TheReviewLegendAlsoShowsTheSecondReadingAndTheDecision) {
    const QFont font(QStringLiteral("Noto Sans CJK SC"));
    const QImage plain = marksLegend(false, font).toImage(), review = marksLegend(true, font).toImage();
    const auto has = [](const QImage& image, const QColor& colour) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == colour) return true;
        return false;
    };
    for (int code = 1; code <= 4; ++code) EXPECT_TRUE(has(plain, outcomeColour(code))) << code;
    EXPECT_FALSE(has(plain, QColor(255, 140, 0)));
    EXPECT_TRUE(has(review, QColor(0, 70, 200)));   // the second reading's dashed outline
    EXPECT_TRUE(has(review, QColor(255, 140, 0)));  // the decision
    EXPECT_GT(review.width(), plain.width());
}

class ReviewTest : public test::ProjectWindowFixture {
protected:
    void SetUp() override {
        ProjectWindowFixture::SetUp();
        ASSERT_TRUE(test::drawBallot({{true}, {false, true}}).save(scans_.file(QStringLiteral("a.bmp")), "BMP"));
        ASSERT_TRUE(test::drawBallot({{true}, {true}, {true}}).save(scans_.file(QStringLiteral("b.JPG")), "JPG", 100));
        openWithScans();
        count();
        window_->runLogCommand()->click();
    }
    QListWidgetItem* line(const QString& text) const {
        const auto found = window_->resultList()->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
    void doubleClick(QListWidgetItem* item) {
        QListWidget* list = window_->resultList();
        list->scrollToItem(item);
        const QPoint centre = list->visualItemRect(item).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    }
};

TEST_F(ReviewTest, TheRunLogFillsTheListAndOnlyBallotLinesOpenTheViewer) {
    EXPECT_EQ(status_, QStringLiteral("双击有问题的选票文件可以查看详细情况"));
    EXPECT_EQ(window_->resultList()->item(0)->text().left(3), QStringLiteral("日期:"));
    for (const QString& text : {QStringLiteral("表格信息"), QString(47, u'-'), QStringLiteral("[出现弃权的选票共有(1)张]")}) {
        QListWidgetItem* item = line(text);
        ASSERT_NE(item, nullptr) << text.toStdString();
        doubleClick(item);  // a modal viewer would stop the test here
        EXPECT_TRUE(window_->findChildren<ProblemBallotViewer*>().isEmpty());
    }

    // The JPEG ballot's line opens the viewer on that file with that ballot's record.
    QString caption, record;
    test::whenModalShows([&](QWidget* dialog) {
        caption = dialog->windowTitle();
        record = static_cast<ProblemBallotViewer*>(dialog)->ballot().record;
        static_cast<QDialog*>(dialog)->reject();
    });
    doubleClick(line(QStringLiteral("2,选(3)人,b.JPG")));
    EXPECT_EQ(caption, QStringLiteral("文件-") + scans_.file(QStringLiteral("b.JPG")));
    EXPECT_EQ(record, ballotRecord(window_->results(), 2));
}

TEST_F(ReviewTest, MarksAreDrawnOnlyOverTheBallotsOfTheLastCount) {
    // Another folder, counted elsewhere (here by copying the log with the files): its
    // ballot 2 is another paper than the last count's ballot 2.
    TempFolder other;
    ASSERT_TRUE(test::drawBallot({}).save(other.file(QStringLiteral("a.bmp")), "BMP"));
    ASSERT_TRUE(test::drawBallot({{false, true}}).save(other.file(QStringLiteral("b.JPG")), "JPG", 100));
    ASSERT_TRUE(QFile::copy(scans_.file(QStringLiteral("测试-log.txt")), other.file(QStringLiteral("测试-log.txt"))));
    window_->chooseFolder(other.path());
    window_->runLogCommand()->click();
    QString record = QStringLiteral("unset");
    test::whenModalShows([&](QWidget* dialog) {
        record = static_cast<ProblemBallotViewer*>(dialog)->ballot().record;
        static_cast<QDialog*>(dialog)->reject();
    });
    doubleClick(line(QStringLiteral("2,选(3)人,b.JPG")));
    EXPECT_EQ(record, QString());  // the picture without marks
    EXPECT_EQ(status_, QStringLiteral("这份统计明细不是本窗口最后一次统计的结果，只显示图片，不标出识别的方框"));

    // Back in the counted folder the marks are drawn again.
    window_->chooseFolder(scans_.path());
    window_->runLogCommand()->click();
    test::whenModalShows([&](QWidget* dialog) {
        record = static_cast<ProblemBallotViewer*>(dialog)->ballot().record;
        static_cast<QDialog*>(dialog)->reject();
    });
    doubleClick(line(QStringLiteral("2,选(3)人,b.JPG")));
    EXPECT_EQ(record, ballotRecord(window_->results(), 2));
}

TEST_F(ReviewTest, DeletingFromTheViewerRemovesTheLine) {
    QListWidgetItem* item = line(QStringLiteral("1,选(1)人,a.bmp"));
    ASSERT_NE(item, nullptr);
    test::whenModalShows([this](QWidget* dialog) {
        auto* viewer = static_cast<ProblemBallotViewer*>(dialog);
        platform_.messages.answers = {BoxAnswer::Cancel};
        viewer->deleteButton()->click();
        EXPECT_TRUE(viewer->isVisible());
        EXPECT_EQ(platform_.messages.shown.back().text, QStringLiteral("你确实要删除此表格文件吗？"));
        viewer->editButton()->click();
        EXPECT_EQ(platform_.launcher.opened.back(), scans_.file(QStringLiteral("a.bmp")));
        platform_.messages.answers = {BoxAnswer::Ok};
        viewer->deleteButton()->click();
    });
    doubleClick(item);
    EXPECT_EQ(platform_.launcher.trashed, QStringList{scans_.file(QStringLiteral("a.bmp"))});
    EXPECT_FALSE(QFile::exists(scans_.file(QStringLiteral("a.bmp"))));
    EXPECT_EQ(line(QStringLiteral("1,选(1)人,a.bmp")), nullptr);
    EXPECT_EQ(status_, QStringLiteral("请重新刷新图片文件的位置"));
}

TEST_F(ReviewTest, ACraftedLogOpensAndDeletesNothing) {
    TempFolder outside;
    ASSERT_TRUE(test::drawBallot({}).save(outside.file(QStringLiteral("x.bmp")), "BMP"));
    ASSERT_TRUE(QDir(scans_.path()).mkdir(QStringLiteral("sub")));
    ASSERT_TRUE(test::drawBallot({}).save(scans_.file(QStringLiteral("sub/y.bmp")), "BMP"));
    const QString relative = QDir(scans_.path()).relativeFilePath(outside.file(QStringLiteral("x.bmp")));
    ASSERT_TRUE(writeTextLines(scans_.file(QStringLiteral("测试-log.txt")),
                               {QStringLiteral("1,选(1)人,") + relative, QStringLiteral("1,选(1)人,") + outside.file("x.bmp"),
                                QStringLiteral("1,选(1)人,sub/y.bmp"), QStringLiteral("9,选(1)人,gone.bmp")})
                    .ok());
    window_->runLogCommand()->click();
    ASSERT_EQ(window_->resultList()->count(), 4);
    for (int i = 0; i < 4; ++i) doubleClick(window_->resultList()->item(i));  // a modal viewer would stop the test
    EXPECT_TRUE(window_->findChildren<ProblemBallotViewer*>().isEmpty());
    EXPECT_TRUE(QFile::exists(outside.file(QStringLiteral("x.bmp"))));

    test::writeBytes(scans_.file(QStringLiteral("测试-log.txt")), "");
    window_->runLogCommand()->click();
    EXPECT_EQ(window_->resultList()->count(), 0);
    EXPECT_EQ(status_, QStringLiteral("发生错误:输入超出文件尾"));
}

TEST(PictureBrowser, ShowsTheFirstImageAndFollowsItsHeight) {
    AppState state;
    test::ScriptedPlatform platform;
    state.platform = platform.platform();
    QString status;
    state.setStatus = [&](const QString& text) { status = text; };
    TempFolder folder;
    ASSERT_TRUE(white(988, 2000).save(folder.file(QStringLiteral("1-tall.bmp")), "BMP"));
    ASSERT_TRUE(white(988, 400).save(folder.file(QStringLiteral("2-wide.bmp")), "BMP"));
    ASSERT_TRUE(white(200, 100).save(folder.file(QStringLiteral("3-narrow.bmp")), "BMP"));
    test::writeBytes(folder.file(QStringLiteral("4-broken.jpg")), "broken");
    test::writeBytes(folder.file(QStringLiteral("notes.txt")), "not listed");

    PictureBrowser browser(state, folder.path());
    browser.show();
    EXPECT_EQ(browser.windowTitle(), QDir::toNativeSeparators(folder.path()));
    EXPECT_EQ(browser.fileList()->count(), 4);
    EXPECT_EQ(browser.fileList()->currentRow(), 0);
    EXPECT_EQ(browser.height(), 1000 + 1);  // 494 x 1000 at the working width
    EXPECT_EQ(browser.fileList()->height(), browser.height() - 1);
    browser.fileList()->setCurrentRow(1);
    EXPECT_EQ(browser.height(), 200 + 1);
    EXPECT_EQ(browser.fileList()->height(), 200);
    browser.fileList()->setCurrentRow(2);
    EXPECT_EQ(browser.height(), 201);  // narrower than the display: shown as it is
    EXPECT_EQ(browser.picture()->pixmap().width(), 200);
    browser.fileList()->setCurrentRow(3);
    EXPECT_TRUE(browser.picture()->text().startsWith(QStringLiteral("无法显示这张图片")));

    TempFolder empty;
    PictureBrowser nothing(state, empty.path());
    EXPECT_EQ(nothing.fileList()->count(), 0);
    EXPECT_EQ(status, QStringLiteral("这个文件夹中没有选票图片"));
}

}  // namespace
}  // namespace votarel::ui

namespace votarel::ui {
namespace {

// A box filled solid, which the ink-map reading takes for unmarked and the second reading
// for marked.
QImage withFilledBoxA(QImage image, int slot) {
    test::fillRect(image, test::boxA(slot).x - 6, test::boxA(slot).y - 6, 13, 13);
    return image;
}

class ReviewDecisionTest : public test::ProjectWindowFixture {
protected:
    void SetUp() override {
        ProjectWindowFixture::SetUp();
        ASSERT_TRUE(test::drawBallot({{true}, {false, true}}).save(scans_.file(QStringLiteral("a.bmp")), "BMP"));
        ASSERT_TRUE(withFilledBoxA(test::drawBallot({}), 1).save(scans_.file(QStringLiteral("f.bmp")), "BMP"));
        openWithScans();
        count();
    }
    QString decisions() const { return scans_.file(QStringLiteral("测试-裁定.tsv")); }
};

TEST_F(ReviewDecisionTest, AFilledBoxIsDecidedInTheViewerAndTheNextCountCountsTheDecision) {
    EXPECT_EQ(status_, reviewCountText(2, 1));
    ASSERT_TRUE(window_->reviewListButton()->isEnabled());
    EXPECT_EQ(window_->reviewListButton()->text(), QStringLiteral("复核清单（1张需要复核）"));
    EXPECT_EQ(window_->results().voteCounts.at(1, kVoteFor), 1);

    bool listed = false, viewed = false;
    test::whenModalShows([&](QWidget* dialog) {
        auto* list = static_cast<ReviewList*>(dialog);
        listed = true;
        ASSERT_EQ(list->table()->rowCount(), 1);
        EXPECT_EQ(list->table()->item(0, 1)->text(), QStringLiteral("f.bmp"));
        EXPECT_EQ(list->table()->item(0, 3)->text(), QStringLiteral("第1栏（张三）两种识读不一致（弃权/赞成）"));
        test::whenModalShows(
            [&](QWidget* shown) {
                auto* viewer = static_cast<ProblemBallotViewer*>(shown);
                viewed = true;
                EXPECT_EQ(viewer->reasonsLabel()->text(), QStringLiteral("原因：第1栏（张三）两种识读不一致（弃权/赞成）"));
                EXPECT_EQ(viewer->decision(), (std::vector<int>{3, 3, 3, 0}));  // the ink-map reading to start with
                // The reviewer marks box A of slot 1 with a click, and box B of slot 2 by
                // mistake, then clicks it again to take it back.
                const QPoint a1(test::boxA(1).x - 1, test::boxA(1).y - 1), b2(test::boxB(2).x - 1, test::boxB(2).y - 1);
                QTest::mouseClick(viewer->picture(), Qt::LeftButton, {}, a1);
                QTest::mouseClick(viewer->picture(), Qt::LeftButton, {}, b2);
                EXPECT_EQ(viewer->decision(), (std::vector<int>{1, 2, 3, 0}));
                QTest::mouseClick(viewer->picture(), Qt::LeftButton, {}, b2);
                EXPECT_EQ(viewer->decision(), (std::vector<int>{1, 3, 3, 0}));
                viewer->takeFirstButton()->click();
                EXPECT_EQ(viewer->decision(), (std::vector<int>{3, 3, 3, 0}));
                viewer->takeSecondButton()->click();
                EXPECT_EQ(viewer->decision(), (std::vector<int>{1, 3, 3, 0}));
                viewer->saveDecisionButton()->click();
            },
            QStringLiteral("frmViewErr"));
        list->openRow(0);
        EXPECT_EQ(list->table()->item(0, 2)->text(), QStringLiteral("已裁定，重新统计后生效"));
        list->accept();
    });
    window_->reviewListButton()->click();
    ASSERT_TRUE(listed);
    ASSERT_TRUE(viewed);
    EXPECT_EQ(status_, QStringLiteral("裁定已保存。重新选择图片文件夹后点击开始统计，裁定即可生效"));
    ASSERT_TRUE(QFile::exists(decisions()));
    EXPECT_TRUE(QString::fromUtf8(test::readBytes(decisions())).contains(QStringLiteral("\tf.bmp\t1,3,3,0\n")));
    EXPECT_TRUE(QFile::exists(scans_.file(QStringLiteral("f.bmp"))));  // the scan itself untouched

    // The next count counts the decision, and nothing is left to review.
    window_->chooseFolder(scans_.path());
    count();
    EXPECT_EQ(window_->results().voteCounts.at(1, kVoteFor), 2);
    EXPECT_EQ(window_->reviewListButton()->text(), QStringLiteral("复核清单"));  // open for the decision only
    EXPECT_EQ(status_, kRunFinishedText);

    // A changed scan's decision is not applied, and the ballot is back on the list.
    ASSERT_TRUE(withFilledBoxA(test::drawBallot({{}, {false, true}}), 1).save(scans_.file(QStringLiteral("f.bmp")), "BMP"));
    window_->chooseFolder(scans_.path());
    count();
    EXPECT_EQ(window_->results().voteCounts.at(1, kVoteFor), 1);
    ASSERT_TRUE(window_->reviewListButton()->isEnabled());
    const std::vector<BallotReason>& reasons = window_->results().reviews[1].reasons;
    EXPECT_NE(std::find(reasons.begin(), reasons.end(), ballotReason(ReasonKind::FileChanged)), reasons.end());
}

// On a small screen the viewer fits and scrolls its picture, keeping its buttons in view; it
// zooms with the marks, and a ballot is decided by keyboard alone.
TEST_F(ReviewDecisionTest, TheViewerFitsTheScreenZoomsAndDecidesByKeyboard) {
    bool viewed = false;
    test::whenModalShows([&](QWidget* dialog) {
        auto* list = static_cast<ReviewList*>(dialog);
        test::whenModalShows([&](QWidget* shown) {
            auto* viewer = static_cast<ProblemBallotViewer*>(shown);
            viewed = true;
            const auto closeAfterAFailure = qScopeGuard([viewer] { viewer->close(); });
            viewer->activateWindow();  // as the window system does with a dialog that opens
            test::eventually([&] { return QApplication::activeWindow() == viewer; }, 5000);
            ASSERT_EQ(QApplication::activeWindow(), viewer);
            const QRect screen = viewer->screen()->availableGeometry();
            EXPECT_LE(viewer->height(), screen.height());
            EXPECT_LE(viewer->width(), screen.width());
            EXPECT_LT(viewer->minimumHeight(), viewer->maximumHeight());  // it can be resized
            for (QWidget* control : std::initializer_list<QWidget*>{viewer->takeSecondButton(), viewer->saveDecisionButton(),
                                                                    viewer->withdrawButton(), viewer->reasonsLabel(),
                                                                    viewer->editButton(), viewer->zoomBox()})
                EXPECT_TRUE(viewer->rect().contains(QRect(control->mapTo(viewer, QPoint(0, 0)), control->size())))
                    << control->metaObject()->className();
            // The legend stands above the picture, not over the ballot.
            EXPECT_LE(viewer->legend()->mapTo(viewer, QPoint(0, viewer->legend()->height())).y(),
                      viewer->pictureArea()->mapTo(viewer, QPoint(0, 0)).y());

            // Zoomed, the picture and its marks grow together; Ctrl+0 is the working scale.
            const QImage atWorkingScale = viewer->picture()->pixmap().toImage();
            EXPECT_EQ(atWorkingScale.width(), 494);
            QTest::keyClick(viewer, Qt::Key_Equal, Qt::ControlModifier);
            QTest::keyClick(viewer, Qt::Key_Equal, Qt::ControlModifier);
            EXPECT_EQ(viewer->zoomPercent(), 200);
            const QImage zoomed = viewer->picture()->pixmap().toImage();
            EXPECT_EQ(zoomed.width(), 988);
            const QPoint a1(test::boxA(1).x - 1, test::boxA(1).y - 1);  // the record's abstain outline runs 12 left of it
            EXPECT_EQ(atWorkingScale.pixelColor(a1 + QPoint(-11, 0)), QColor(0, 255, 0));
            EXPECT_EQ(zoomed.pixelColor((a1 + QPoint(-11, 0)) * 2), QColor(0, 255, 0));
            QTest::keyClick(viewer, Qt::Key_0, Qt::ControlModifier);
            EXPECT_EQ(viewer->picture()->pixmap().width(), 494);

            // The arrows walk the boxes and Space marks one: box A of slot 1 is marked, and
            // box B is marked and unmarked again.
            ASSERT_TRUE(viewer->picture()->hasFocus());
            ASSERT_EQ(viewer->keyboardBox(), (std::pair<std::size_t, bool>{0, true}));
            QTest::keyClick(viewer->picture(), Qt::Key_Space);
            EXPECT_EQ(viewer->decision(), (std::vector<int>{1, 3, 3, 0}));
            QTest::keyClick(viewer->picture(), Qt::Key_Down);
            EXPECT_EQ(viewer->keyboardBox(), (std::pair<std::size_t, bool>{0, false}));
            QTest::keyClick(viewer->picture(), Qt::Key_Space);
            EXPECT_EQ(viewer->decision(), (std::vector<int>{4, 3, 3, 0}));
            QTest::keyClick(viewer->picture(), Qt::Key_Space);
            QTest::keyClick(viewer->picture(), Qt::Key_Right);
            EXPECT_EQ(viewer->keyboardBox(), (std::pair<std::size_t, bool>{1, false}));
            QTest::keyClick(viewer->picture(), Qt::Key_Return);  // Enter decides nothing by itself
            EXPECT_FALSE(viewer->decisionSaved());
            QTest::keyClick(viewer, Qt::Key_S, Qt::AltModifier);  // a mnemonic clicks after a moment
            ASSERT_TRUE(test::eventually([&] { return viewer->decisionSaved(); }, 5000));
        }, QStringLiteral("frmViewErr"));
        list->openRow(0);
        list->accept();
    });
    window_->reviewListButton()->click();
    ASSERT_TRUE(viewed);
    EXPECT_TRUE(QString::fromUtf8(test::readBytes(decisions())).contains(QStringLiteral("\tf.bmp\t1,3,3,0\n")));
}

// By keyboard: Enter on a row opens that ballot and never decides ballots in a batch; a
// decision counted once can be withdrawn from the viewer, and the next count reads again.
TEST_F(ReviewDecisionTest, EnterOpensTheRowAndADecisionIsWithdrawnInTheViewer) {
    const auto openByEnter = [&](const std::function<void(ProblemBallotViewer*)>& inViewer, const QString& note) {
        bool viewed = false;
        test::whenModalShows([&](QWidget* dialog) {
            auto* list = static_cast<ReviewList*>(dialog);
            ASSERT_EQ(list->table()->rowCount(), 1);
            test::whenModalShows([&](QWidget* shown) {
                viewed = true;
                inViewer(static_cast<ProblemBallotViewer*>(shown));
            }, QStringLiteral("frmViewErr"));
            list->table()->setFocus();
            list->table()->setCurrentCell(0, 1);
            QTest::keyClick(list->table(), Qt::Key_Return);
            EXPECT_EQ(list->table()->item(0, 2)->text(), note);
            EXPECT_TRUE(list->isVisible());  // Enter did not close the list either
            list->accept();
        });
        window_->reviewListButton()->click();
        EXPECT_TRUE(viewed);
        EXPECT_TRUE(platform_.messages.shown.empty() || platform_.messages.shown.back().title == QStringLiteral("撤销裁定"));
    };

    openByEnter([](ProblemBallotViewer* viewer) {
        EXPECT_FALSE(viewer->withdrawButton()->isEnabled());  // nothing decided yet
        viewer->takeSecondButton()->click();
        viewer->saveDecisionButton()->click();
    }, QStringLiteral("已裁定，重新统计后生效"));
    EXPECT_TRUE(platform_.messages.shown.empty());  // the batch's question never came
    window_->chooseFolder(scans_.path());
    count();
    EXPECT_EQ(window_->results().voteCounts.at(1, kVoteFor), 2);
    ASSERT_TRUE(window_->reviewListButton()->isEnabled());  // nothing flagged, but a decision to look at

    // The decided ballot is still listed, greyed, and its decision can be taken back.
    platform_.messages.answers.push_back(BoxAnswer::Ok);
    openByEnter([](ProblemBallotViewer* viewer) {
        ASSERT_TRUE(viewer->withdrawButton()->isEnabled());
        viewer->withdrawButton()->click();
    }, QStringLiteral("已撤销裁定，重新统计后生效"));
    ASSERT_EQ(platform_.messages.shown.size(), 1u);
    EXPECT_EQ(platform_.messages.shown.back().title, QStringLiteral("撤销裁定"));
    EXPECT_EQ(status_, QStringLiteral("裁定已撤销。重新选择图片文件夹后点击开始统计，裁定即可生效"));
    EXPECT_FALSE(QString::fromUtf8(test::readBytes(decisions())).contains(QStringLiteral("f.bmp")));
    window_->chooseFolder(scans_.path());
    count();
    EXPECT_EQ(window_->results().voteCounts.at(1, kVoteFor), 1);
    EXPECT_TRUE(window_->results().reviews[1].flagged());
}

// A page that is no ballot is decided so from the list (several rows at once), and one read
// upside down from the viewer; the next count leaves out the first and reads the second
// turned, and both stay on the list to be looked at again.
TEST_F(ReviewDecisionTest, PagesAreDecidedNotBallotsFromTheListAndTurnedFromTheViewer) {
    const auto inList = [&](const std::function<void(ReviewList*)>& act) {
        test::whenModalShows([&](QWidget* dialog) {
            act(static_cast<ReviewList*>(dialog));
            static_cast<ReviewList*>(dialog)->accept();
        });
        window_->reviewListButton()->click();
    };
    platform_.messages.answers.push_back(BoxAnswer::Ok);
    inList([&](ReviewList* list) {
        ASSERT_EQ(list->table()->rowCount(), 1);
        // At the row by keyboard, nothing selected: the row one is at is decided.
        list->table()->setCurrentCell(0, 1);
        list->table()->clearSelection();
        list->notABallotButton()->click();
        EXPECT_EQ(list->table()->item(0, 2)->text(), QStringLiteral("已裁定不是选票，重新统计后生效"));
    });
    ASSERT_EQ(platform_.messages.shown.size(), 1u);
    EXPECT_TRUE(platform_.messages.shown[0].text.contains(QStringLiteral("将把所选的1页裁定为“不是选票”")));
    EXPECT_TRUE(QString::fromUtf8(test::readBytes(decisions())).contains(QStringLiteral("\tf.bmp\t不是选票\n")));
    window_->chooseFolder(scans_.path());
    count();
    EXPECT_TRUE(window_->results().reviews[1].notABallot);
    EXPECT_EQ(window_->results().voteCounts.at(1, kVoteAbstain), 0);  // the page's abstention is gone
    EXPECT_EQ(makeResultTable(window_->project(), window_->results()).figures.counted, 1);

    bool viewed = false;
    inList([&](ReviewList* list) {
        ASSERT_EQ(list->table()->rowCount(), 1);
        EXPECT_EQ(list->table()->item(0, 2)->text(), QStringLiteral("不是选票，未计入"));
        test::whenModalShows(
            [&](QWidget* shown) {
                auto* viewer = static_cast<ProblemBallotViewer*>(shown);
                viewed = true;
                EXPECT_FALSE(viewer->notABallotButton()->isEnabled());  // decided so already
                viewer->turnButton()->click();
            },
            QStringLiteral("frmViewErr"));
        list->openRow(0);
    });
    ASSERT_TRUE(viewed);
    EXPECT_EQ(status_, QStringLiteral("已裁定这张选票转180°后识读。重新选择图片文件夹后点击开始统计，裁定即可生效"));
    EXPECT_TRUE(QString::fromUtf8(test::readBytes(decisions())).contains(QStringLiteral("\tf.bmp\t转180°后识读\n")));
    window_->chooseFolder(scans_.path());
    count();
    EXPECT_TRUE(window_->results().reviews[1].turned);
    EXPECT_FALSE(window_->results().reviews[1].notABallot);
    EXPECT_TRUE(window_->reviewListButton()->isEnabled());
}

TEST_F(ReviewDecisionTest, ASheetScannedTwiceIsDecidedFromTheListAndCountedOnce) {
    const QImage sheet = test::drawBallot({{true}, {true}, {false, true}});
    ASSERT_TRUE(sheet.save(scans_.file(QStringLiteral("s.bmp")), "BMP"));
    QImage again(sheet.size(), QImage::Format_RGB32);
    again.fill(Qt::white);
    QPainter(&again).drawImage(QPoint(2, 3), sheet);
    ASSERT_TRUE(again.save(scans_.file(QStringLiteral("t.jpg")), "JPG", 85));
    window_->chooseFolder(scans_.path());
    count();
    const int before = makeResultTable(window_->project(), window_->results()).figures.counted;

    platform_.messages.answers.push_back(BoxAnswer::Ok);
    test::whenModalShows([&](QWidget* dialog) {
        auto* list = static_cast<ReviewList*>(dialog);
        // The first scan's row: the pair is decided whichever of the two is chosen.
        for (int row = 0; row < list->table()->rowCount(); ++row)
            if (list->table()->item(row, 1)->text() == QStringLiteral("s.bmp")) list->table()->selectRow(row);
        list->sameSheetButton()->click();
        list->accept();
    });
    window_->reviewListButton()->click();
    ASSERT_FALSE(platform_.messages.shown.empty());
    EXPECT_TRUE(platform_.messages.shown.back().text.contains(QStringLiteral("t.jpg（与s.bmp）")))
        << platform_.messages.shown.back().text.toStdString();
    const QString sSha = window_->results().reviews[2].sha256;
    EXPECT_TRUE(QString::fromUtf8(test::readBytes(decisions()))
                    .contains(QStringLiteral("\tt.jpg\t重复，只计一次:") + sSha + u'\n'));
    window_->chooseFolder(scans_.path());
    count();
    EXPECT_EQ(window_->results().reviews[3].sameSheetAs, sSha);
    EXPECT_EQ(makeResultTable(window_->project(), window_->results()).figures.counted, before - 1);
}

TEST_F(ReviewDecisionTest, OneClickTakesTheSecondReadingWhereItIsCertain) {
    test::whenModalShows([&](QWidget* dialog) {
        auto* list = static_cast<ReviewList*>(dialog);
        platform_.messages.answers.push_back(BoxAnswer::Ok);  // asked first, how many it will decide
        list->takeCertainButton()->click();
        ASSERT_FALSE(platform_.messages.shown.empty());
        EXPECT_TRUE(platform_.messages.shown.back().text.startsWith(QStringLiteral("将按第二种识读裁定1张选票")));
        EXPECT_EQ(list->table()->item(0, 2)->text(), QStringLiteral("已裁定，重新统计后生效"));
        list->accept();
    });
    window_->reviewListButton()->click();
    EXPECT_EQ(status_, QStringLiteral("已按第二种识读裁定1张选票。重新选择图片文件夹后点击开始统计，裁定即可生效"));
    window_->chooseFolder(scans_.path());
    count();
    EXPECT_EQ(window_->results().voteCounts.at(1, kVoteFor), 2);
    EXPECT_EQ(window_->reviewListButton()->text(), QStringLiteral("复核清单"));
}

// Whatever the reasons' length, what was decided stays in view; a scan deleted from the
// viewer leaves the list.
TEST_F(ReviewDecisionTest, TheDecisionStaysInViewAndADeletedScanLeavesTheList) {
    std::vector<BallotReason> many;
    for (int slot = 1; slot <= 4; ++slot)
        many.push_back({ReasonKind::BoxUncertain, slot, ReasonBox::A, ReasonMeasure::InkBetween, {24, 12, 35}, {}});
    const BallotVerdict read{{SlotVerdict{kVoteFor, 10, 10, 10, 20}}};
    BallotReview decided{QStringLiteral("1.jpg"), QString(64, u'a'), read, {}, read, many, false};
    ReviewList list(state_, window_->project(), scans_.path(), {decided});
    list.show();
    QTableWidget* table = list.table();
    EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("已按裁定计票"));
    EXPECT_LE(table->columnViewportPosition(2) + table->columnWidth(2), table->viewport()->width());
    EXPECT_GE(table->columnWidth(2), table->fontMetrics().horizontalAdvance(QStringLiteral("已撤销裁定，重新统计后生效")));
    EXPECT_TRUE(table->item(0, 3)->text().startsWith(QStringLiteral("第1栏（张三）赞成框难以判断")));
    EXPECT_EQ(table->item(0, 3)->toolTip().count(u'\n'), 3);  // the whole of it, a reason a line
    EXPECT_GT(table->rowHeight(0), 2 * table->fontMetrics().height());  // and wrapped in its row, not cut

    test::whenModalShows([&](QWidget* dialog) {
        auto* reviews = static_cast<ReviewList*>(dialog);
        test::whenModalShows([&](QWidget* shown) {
            platform_.messages.answers = {BoxAnswer::Ok};
            static_cast<ProblemBallotViewer*>(shown)->deleteButton()->click();
        }, QStringLiteral("frmViewErr"));
        reviews->openRow(0);
        EXPECT_EQ(reviews->table()->rowCount(), 0);
        reviews->accept();
    });
    // The viewer shows every reason, however many lines they take.
    BallotReview many5 = decided;
    many5.fileName = QStringLiteral("f.bmp");
    many5.reading = {};
    many5.reasons.insert(many5.reasons.end(), many.begin(), many.end());
    auto viewer = ProblemBallotViewer::openForReview(state_, ReviewContext{window_->project(), scans_.path(), many5});
    ASSERT_TRUE(viewer.ok());
    viewer.value()->show();
    QApplication::processEvents();
    QLabel* reasons = viewer.value()->reasonsLabel();
    EXPECT_GE(reasons->height(), reasons->heightForWidth(reasons->width()));
    EXPECT_GT(reasons->height(), 3 * reasons->fontMetrics().height());
    viewer.value()->close();

    window_->reviewListButton()->click();
    EXPECT_FALSE(QFile::exists(scans_.file(QStringLiteral("f.bmp"))));
    EXPECT_EQ(status_, QStringLiteral("已删除选票文件f.bmp。重新选择图片文件夹后点击开始统计，统计结果才不再包含这张选票"));
}

// The list shows one kind of reason at a time, chosen by keyboard: each kind present is
// offered with how many ballots give it.
TEST_F(ReviewDecisionTest, TheListIsFilteredByTheKindOfReason) {
    const auto review = [](const char* name, const char* reasons) {
        return BallotReview{QString::fromUtf8(name), QString(64, u'a'), {}, {}, {}, reasonsFromText(QString::fromUtf8(reasons)), false};
    };
    ReviewList list(state_, window_->project(), scans_.path(),
                    {review("1.jpg", "第1栏两种识读不一致（弃权/赞成）"), review("2.jpg", ""),
                     review("3.jpg", "第2栏赞成框疑似涂改（墨迹占比61.0%，横竖穿过约4笔）；第1栏两种识读不一致（弃权/赞成）"),
                     review("4.jpg", "空白页"), review("5.jpg", "第3栏一笔划过赞成框和反对框")});
    list.show();
    list.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    QComboBox* kinds = list.kindFilter();
    QStringList offered;
    for (int i = 0; i < kinds->count(); ++i) offered.append(kinds->itemText(i));
    EXPECT_EQ(offered, (QStringList{QStringLiteral("全部（4张）"), QStringLiteral("两种识读不一致（2张）"), QStringLiteral("疑似涂改（1张）"),
                                    QStringLiteral("一笔划过两个方框（1张）"), QStringLiteral("空白页（1张）")}));
    const auto shown = [&] {
        QStringList files;
        for (int row = 0; row < list.table()->rowCount(); ++row)
            if (!list.table()->isRowHidden(row)) files.append(list.table()->item(row, 1)->text());
        return files;
    };
    QTest::keyClick(&list, Qt::Key_R, Qt::AltModifier);
    ASSERT_EQ(QApplication::focusWidget(), kinds);
    QTest::keyClick(kinds, Qt::Key_Down);
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("1.jpg"), QStringLiteral("3.jpg")}));
    QTest::keyClick(kinds, Qt::Key_Down);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("3.jpg")});
    // Tab goes on from the filter to the list it filters, not past it to the batch button.
    QTest::keyClick(kinds, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), list.table());
    kinds->setFocus();
    QTest::keyClick(kinds, Qt::Key_Home);
    EXPECT_EQ(shown().size(), 4);
}

}  // namespace
}  // namespace votarel::ui
