#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QInputMethodEvent>
#include <QCompleter>
#include <QHeaderView>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include "support/ballot_drawing.h"
#include "support/pdf_text.h"
#include "support/test_files.h"
#include "ui/project/project_window.h"
#include "ui/project/election_figures_dialog.h"
#include "ui/project/results_view.h"
#include "ui/project/write_in_names_dialog.h"
#include "ui/project/ballot_boxes_panel.h"
#include "ui/review/review_list.h"
#include <QTableWidget>
#include "support/window_fixture.h"
#include "ui/scripted_platform.h"

namespace votarel::ui {
namespace {

using test::TempFolder;

// Four candidates, two places, eight ballots: 钱 and 孙 tie for second.
ReportContent tiedContent() {
    const BallotFigures figures{8, {6, 1, 0, 1, 0}, 1, 0};
    const std::vector<CandidateTally> tallies = {{QStringLiteral("赵"), {2, 4, 2, 0}},
                                                 {QStringLiteral("钱"), {4, 2, 1, 1}},
                                                 {QStringLiteral("孙"), {4, 0, 4, 0}},
                                                 {QStringLiteral("李"), {8, 0, 0, 0}}};
    ReportContent content;
    content.projectName = QStringLiteral("测试");
    content.candidateCount = 4;
    content.table = makeResultTable(tallies, 2, figures);
    return content;
}

QStringList column(const ResultsView& view, int c) {
    QStringList cells;
    for (int r = 0; r < view.table()->model()->rowCount(); ++r) cells.append(view.cellText(r, c));
    return cells;
}

void clickHeader(const ResultsView& view, int section) {
    QHeaderView* header = view.table()->horizontalHeader();
    const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

class ResultsViewTest : public test::WindowFixture {
protected:
    // A project window of the drawn form's project that counted these ballots (file name,
    // picture) in scans_.
    void countBallots(const std::vector<std::pair<const char*, QImage>>& ballots) {
        test::writeScrambled(data_.file(QStringLiteral("项目A.qzc")), test::drawnFormProjectLines());
        for (const auto& [name, picture] : ballots)
            ASSERT_TRUE(picture.save(scans_.file(QString::fromUtf8(name)), "BMP"));
        state_.dataFolder = data_.path();
        window_ = std::make_unique<ProjectWindow>(state_, QStringLiteral("表格 1"));
        window_->show();
        window_->openProject(data_.file(QStringLiteral("项目A.qzc")));
        EXPECT_FALSE(window_->resultsButton()->isEnabled());
        window_->chooseFolder(scans_.path());
        ASSERT_TRUE(recount());
        ASSERT_TRUE(window_->resultsButton()->isEnabled());
    }
    bool recount() {
        window_->countCommand()->click();
        return QTest::qWaitFor([&] { return !window_->isCounting(); }, 60000);
    }
    // Opens the results view from the window and hands it to inView.
    void inResultsView(const std::function<void(ResultsView&)>& inView) {
        test::whenModalShows(
            [&](QWidget* dialog) {
                auto* view = static_cast<ResultsView*>(dialog);
                inView(*view);
                if (view->isVisible()) view->reject();  // also when a failed assertion left it early
            },
            QStringLiteral("ResultsView"));
        QTest::mouseClick(window_->resultsButton(), Qt::LeftButton);
    }

    TempFolder folder_, data_, scans_;
    std::unique_ptr<ProjectWindow> window_;
};

TEST_F(ResultsViewTest, RowsMarksAndSortingByAnyColumn) {
    ResultsView view(state_, tiedContent(), folder_.path());
    view.show();
    // Nothing written in, no project to combine boxes for: neither command is offered.
    EXPECT_FALSE(view.writeInButton()->isVisible());
    EXPECT_FALSE(view.combineButton()->isVisible());
    // Most votes for first; the tie keeps the project's order.
    EXPECT_EQ(column(view, ResultsView::Name), (QStringList{"李", "钱", "孙", "赵"}));
    EXPECT_EQ(column(view, ResultsView::Place), (QStringList{"1", "2", "2", "4"}));
    EXPECT_EQ(column(view, ResultsView::Share), (QStringList{"100.00%", "50.00%", "50.00%", "25.00%"}));
    EXPECT_EQ(column(view, ResultsView::Marks), (QStringList{"前2名，过半数", "并列第2名", "并列第2名", ""}));
    EXPECT_EQ(view.cellText(1, ResultsView::Void), QStringLiteral("1"));
    // Read as shown: the word joiners that keep each figure on one line are never drawn.
    const QString figures = view.figures()->text().remove(QChar(0x2060));
    EXPECT_TRUE(figures.contains(QStringLiteral("统计选票：8张")));
    EXPECT_TRUE(figures.contains(QStringLiteral("注意：还有1张选票需要复核")));

    // A click on a header sorts by that column, numbers as numbers; a second click turns it.
    clickHeader(view, ResultsView::Against);
    const QStringList against = column(view, ResultsView::Against);
    EXPECT_TRUE(against == (QStringList{"0", "0", "2", "4"}) || against == (QStringList{"4", "2", "0", "0"}));
    const bool ascending = against.first() == u"0";
    clickHeader(view, ResultsView::Against);
    EXPECT_EQ(column(view, ResultsView::Against).first(), ascending ? QStringLiteral("4") : QStringLiteral("0"));
    view.table()->sortByColumn(ResultsView::Share, Qt::AscendingOrder);
    EXPECT_EQ(column(view, ResultsView::Share), (QStringList{"25.00%", "50.00%", "50.00%", "100.00%"}));
    view.table()->sortByColumn(ResultsView::Abstain, Qt::AscendingOrder);
    EXPECT_EQ(column(view, ResultsView::Name), (QStringList{"李", "钱", "赵", "孙"}));
    // Names by their pinyin (li, qian, sun, zhao), not by their code points (孙 李 赵 钱).
    view.table()->sortByColumn(ResultsView::Name, Qt::AscendingOrder);
    EXPECT_EQ(column(view, ResultsView::Name), (QStringList{"李", "钱", "孙", "赵"}));
}

TEST_F(ResultsViewTest, SavesAndPrintsTheReport) {
    ResultsView view(state_, tiedContent(), folder_.path());
    view.show();
    view.saveButton()->click();
    const QString path = folder_.file(QStringLiteral("测试-计票结果.pdf"));
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(status_, kReportSavedText + path);
    ASSERT_EQ(platform_.messages.shown.size(), 1u);
    EXPECT_EQ(platform_.messages.shown[0].icon, BoxIcon::Information);
    EXPECT_TRUE(test::pdfPages(path).join(u'\n').contains(QStringLiteral("并列第2名")));

    view.printButton()->click();
    ASSERT_EQ(platform_.printing.documents, QStringList{QStringLiteral("测试 计票结果")});
    EXPECT_TRUE(platform_.printing.printed.startsWith("%PDF"));
    EXPECT_EQ(status_, QStringLiteral("计票结果报告已送往打印机"));

    // Cancelling the print dialog prints nothing and says nothing.
    platform_.printing.accept = false;
    platform_.printing.printed.clear();
    status_.clear();
    view.printButton()->click();
    EXPECT_TRUE(platform_.printing.printed.isEmpty());
    EXPECT_TRUE(status_.isEmpty());
}

TEST_F(ResultsViewTest, AReportThatCannotBeSavedSaysWhy) {
    ResultsView view(state_, tiedContent(), folder_.file(QStringLiteral("已删除")));
    view.saveButton()->click();
    ASSERT_EQ(platform_.messages.shown.size(), 1u);
    EXPECT_EQ(platform_.messages.shown[0].icon, BoxIcon::Warning);
    EXPECT_TRUE(platform_.messages.shown[0].text.contains(QStringLiteral("路径未找到"))) << platform_.messages.shown[0].text.toStdString();
    EXPECT_TRUE(QDir(folder_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(ResultsViewTest, TheProjectWindowOpensTheResultsOfItsLastCount) {
    countBallots({{"a.bmp", test::drawBallot({{true}, {false, true}})}, {"b.bmp", test::drawBallot({{true}})}});
    QStringList names, votesFor;
    QString title;
    inResultsView([&](ResultsView& view) {
        title = view.windowTitle();
        names = column(view, ResultsView::Name);
        votesFor = column(view, ResultsView::For);
        EXPECT_FALSE(view.writeInButton()->isVisible());  // nothing written in
        view.saveButton()->click();
        view.reject();
    });
    EXPECT_EQ(title, QStringLiteral("计票结果 - 测试"));
    EXPECT_EQ(names, (QStringList{"张三", "李四", "王五"}));
    EXPECT_EQ(votesFor, (QStringList{"2", "0", "0"}));
    EXPECT_TRUE(QFile::exists(scans_.file(QStringLiteral("测试-计票结果.pdf"))));

    // Another project's load puts the last count's results out of reach.
    window_->openProject(data_.file(QStringLiteral("项目A.qzc")));
    EXPECT_FALSE(window_->resultsButton()->isEnabled());
}

TEST_F(ResultsViewTest, TheCommitteeEntersElectionFiguresAndTheResultsFollowTheRule) {
    countBallots({{"a.bmp", test::drawBallot({{true}, {false, true}})}, {"b.bmp", test::drawBallot({{true}})}});

    // 张三 has both ballots' votes for. Three voters present, three ballots handed out.
    QStringList marks;
    QString election, impossible;
    bool okWhileImpossible = true;
    test::whenModalShows(
        [&](QWidget* dialog) {
            auto* view = static_cast<ResultsView*>(dialog);
            test::whenModalShows(
                [&](QWidget* entry) {
                    auto* figures = static_cast<ElectionFiguresDialog*>(entry);
                    QTest::keyClicks(figures->entitledBox(), QStringLiteral("2"));
                    QTest::keyClicks(figures->presentBox(), QStringLiteral("3x"));  // only digits are taken
                    impossible = figures->verdict()->text();
                    okWhileImpossible = figures->okButton()->isEnabled();
                    figures->entitledBox()->clear();
                    QTest::keyClicks(figures->handedOutBox(), QStringLiteral("3"));
                    figures->baseBox()->setFocus();
                    QTest::keyClick(figures->baseBox(), Qt::Key_Down);  // 实到人数
                    QTest::keyClick(figures, Qt::Key_Return);
                },
                QStringLiteral("ElectionFiguresDialog"));
            view->electionButton()->click();
            marks = column(*view, ResultsView::Marks);
            election = view->election()->text();
            view->reject();
        },
        QStringLiteral("ResultsView"));
    QTest::mouseClick(window_->resultsButton(), Qt::LeftButton);
    EXPECT_EQ(impossible, QStringLiteral("不能采用：实到人数（3人）多于应到人数（2人）"));
    EXPECT_FALSE(okWhileImpossible);
    EXPECT_EQ(marks, (QStringList{"当选", "", ""}));
    EXPECT_TRUE(election.contains(QStringLiteral("选举有效"))) << election.toStdString();
    EXPECT_TRUE(election.contains(QStringLiteral("赞成票超过实到人数（3人）的半数，即至少2票，始得当选")));
    const QString kept = QString::fromUtf8(test::readBytes(scans_.file(QStringLiteral("测试-选举数据.txt"))));
    EXPECT_TRUE(kept.contains(QStringLiteral("实到人数=3\n发出选票数=3\n过半数基数=实到人数"))) << kept.toStdString();

    const auto shownMarks = [&] {
        inResultsView([&](ResultsView& view) {
            marks = column(view, ResultsView::Marks);
            election = view.election()->text();
            view.reject();
        });
    };
    // Counted again, the same scans keep their figures.
    ASSERT_TRUE(recount());
    shownMarks();
    EXPECT_EQ(marks, (QStringList{"当选", "", ""}));
    // Another scan makes it another count: the figures are named, not applied.
    ASSERT_TRUE(test::drawBallot({{true}}).save(scans_.file(QStringLiteral("c.bmp")), "BMP"));
    window_->chooseFolder(scans_.path());
    ASSERT_TRUE(recount());
    shownMarks();
    EXPECT_EQ(marks, (QStringList{"前2名，过半数", "", ""}));
    EXPECT_TRUE(election.startsWith(QStringLiteral("选举数据未采用"))) << election.toStdString();
}

// The write-in list from the results view, by keyboard: the strip's picture beside each
// box, a name typed once and offered again, a candidate's name pointed out; the names stand
// in the table marked 另选 at once, and after the next count.
TEST_F(ResultsViewTest, NamesWrittenInAreTypedOnceAndStandInTheResults) {
    const test::SlotMarks writtenIn{true, false, true};
    countBallots({{"a.bmp", test::drawBallot({{true}, {}, {}, writtenIn})},
                  {"b.bmp", test::withSerial(test::drawBallot({{}, {}, {}, writtenIn}), 2)},
                  {"c.bmp", test::withSerial(test::drawBallot({{}, {}, {}, writtenIn}), 3)}});
    QStringList names, marks, notes;
    bool pictures = true;
    inResultsView([&](ResultsView& view) {
        ASSERT_TRUE(view.writeInButton()->isVisible());
        EXPECT_EQ(view.writeInButton()->text(), QStringLiteral("另选姓名（3栏）(&W)..."));
        test::whenModalShows(
            [&](QWidget* shown) {
                auto* dialog = static_cast<WriteInNamesDialog*>(shown);
                ASSERT_EQ(dialog->rowCount(), 3);
                for (int row = 0; row < 3; ++row) pictures = pictures && !dialog->pictureLabel(row)->pixmap().isNull();
                // Chinese comes from the input method, committed a word at a time.
                const auto type = [](QLineEdit* box, const QString& text) {
                    QInputMethodEvent committed;
                    committed.setCommitString(text);
                    QApplication::sendEvent(box, &committed);
                    QTest::keyClick(box, Qt::Key_Tab);
                };
                type(dialog->nameBox(0), QStringLiteral("赵六"));
                type(dialog->nameBox(1), QStringLiteral("赵六"));
                type(dialog->nameBox(2), QStringLiteral("李四"));
                for (int row = 0; row < 3; ++row) notes.append(dialog->noteLabel(row)->text());
                dialog->okButton()->click();
            },
            QStringLiteral("WriteInNamesDialog"));
        view.writeInButton()->click();
        names = column(view, ResultsView::Name);
        marks = column(view, ResultsView::Marks);
        view.reject();
    });
    EXPECT_TRUE(pictures);
    EXPECT_EQ(notes, (QStringList{QString(), QString(), QStringLiteral("与第2位候选人同名，按另选他人计票")}));
    EXPECT_EQ(names, (QStringList{"赵六", "张三", "李四", "李四", "王五"}));
    EXPECT_EQ(marks, (QStringList{"另选，前2名，过半数", "并列第2名", "另选，并列第2名", "", ""}));
    const QString kept = QString::fromUtf8(test::readBytes(scans_.file(QStringLiteral("测试-另选姓名.tsv"))));
    EXPECT_EQ(kept.count(QStringLiteral("\t4\t赵六\n")), 2) << kept.toStdString();

    // The next count keeps them; the list offers what was typed.
    ASSERT_TRUE(recount());
    inResultsView([&](ResultsView& view) {
        names = column(view, ResultsView::Name);
        test::whenModalShows(
            [&](QWidget* shown) {
                auto* dialog = static_cast<WriteInNamesDialog*>(shown);
                EXPECT_EQ(dialog->nameBox(1)->text(), QStringLiteral("赵六"));
                EXPECT_EQ(dialog->nameBox(1)->completer()->model()->rowCount(), 2);
                dialog->reject();
            },
            QStringLiteral("WriteInNamesDialog"));
        view.writeInButton()->click();
        view.reject();
    });
    EXPECT_EQ(names, (QStringList{"赵六", "张三", "李四", "李四", "王五"}));
}

// Combined, the names written in are typed per box, into the box's own folder.
TEST_F(ResultsViewTest, NamesWrittenInOnAnotherBoxAreTypedIntoThatBox) {
    const QString mobile = folder_.file(QStringLiteral("流动票箱"));
    ASSERT_TRUE(QDir().mkpath(mobile));
    ASSERT_TRUE(test::drawBallot({{}, {}, {}, {true, false, true}}).save(mobile + QStringLiteral("/w.bmp"), "BMP"));
    ASSERT_TRUE(test::drawBallot({{true}}).save(mobile + QStringLiteral("/x.bmp"), "BMP"));
    countBallots({{"a.bmp", test::drawBallot({{true}, {false, true}})}, {"b.bmp", test::drawBallot({{true}})}});
    window_->chooseFolder(mobile);
    ASSERT_TRUE(recount());
    window_->chooseFolder(scans_.path());
    ASSERT_TRUE(recount());

    QString ownBox, mobileBox;
    bool enabledForOwn = true;
    int rows = 0;
    QStringList names;
    inResultsView([&](ResultsView& view) {
        EXPECT_FALSE(view.writeInButton()->isVisible());  // none in this count's own box
        platform_.messages.folders.push_back(mobile);
        platform_.messages.typed = {QStringLiteral("第一票箱"), QStringLiteral("流动票箱")};
        view.combineButton()->click();
        ASSERT_TRUE(view.writeInButton()->isVisible());
        enabledForOwn = view.writeInButton()->isEnabled();
        ownBox = view.writeInButton()->text();
        view.boxesPanel()->table()->setCurrentCell(1, 0);
        mobileBox = view.writeInButton()->text();
        test::whenModalShows(
            [&](QWidget* shown) {
                auto* dialog = static_cast<WriteInNamesDialog*>(shown);
                rows = dialog->rowCount();
                dialog->nameBox(0)->setText(QStringLiteral("赵六"));
                dialog->okButton()->click();
            },
            QStringLiteral("WriteInNamesDialog"));
        view.writeInButton()->click();
        names = column(view, ResultsView::Name);
    });
    EXPECT_FALSE(enabledForOwn);
    EXPECT_EQ(ownBox, QStringLiteral("另选姓名（第一票箱，0栏）(&W)..."));
    EXPECT_EQ(mobileBox, QStringLiteral("另选姓名（流动票箱，1栏）(&W)..."));
    EXPECT_EQ(rows, 1);
    EXPECT_TRUE(names.contains(QStringLiteral("赵六"))) << names.join(u',').toStdString();
    EXPECT_TRUE(QFile::exists(mobile + QStringLiteral("/测试-另选姓名.tsv")));
    EXPECT_FALSE(QFile::exists(scans_.file(QStringLiteral("测试-另选姓名.tsv"))));
}

// Another box counted apart is combined in the view: the tallies add up, a scan copied into
// both boxes counts once and goes before a person in both, a decision made from the view
// lands in that box's own decision file, and what does not belong is refused.
TEST_F(ResultsViewTest, OtherBoxesAreCombinedAndTheirDecisionsLandInTheirOwnFolders) {
    const QString mobile = folder_.file(QStringLiteral("流动票箱"));
    ASSERT_TRUE(QDir().mkpath(mobile));
    ASSERT_TRUE(test::drawBallot({{false, true}, {true}}).save(mobile + QStringLiteral("/c.bmp"), "BMP"));
    countBallots({{"a.bmp", test::drawBallot({{true}, {false, true}})}, {"b.bmp", test::drawBallot({{true}})}});
    ASSERT_TRUE(QFile::copy(scans_.file(QStringLiteral("a.bmp")), mobile + QStringLiteral("/copy.bmp")));
    window_->chooseFolder(mobile);
    ASSERT_TRUE(recount());
    window_->chooseFolder(scans_.path());
    ASSERT_TRUE(recount());

    QStringList votesFor, boxNames;
    QString figures, note, refusal, single;
    inResultsView([&](ResultsView& view) {
        ASSERT_TRUE(view.combineButton()->isVisible());
        EXPECT_FALSE(view.boxesPanel()->isVisible());
        platform_.messages.folders.push_back(mobile);
        platform_.messages.typed = {QStringLiteral("第一票箱"), QStringLiteral(" 流动票箱 ")};
        test::makeActive(&view);
        QTest::keyClick(&view, Qt::Key_B, Qt::AltModifier);  // a mnemonic clicks after a moment
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.boxesPanel()->isVisible(); }, 5000));
        QTableWidget* boxes = view.boxesPanel()->table();
        EXPECT_EQ(QApplication::focusWidget(), boxes);
        for (int row = 0; row < boxes->rowCount(); ++row)
            boxNames.append(boxes->item(row, BallotBoxesPanel::Name)->text());
        EXPECT_EQ(boxes->item(1, BallotBoxesPanel::Ballots)->text(),
                  QStringLiteral("1"));  // the copy counts in the first box
        EXPECT_EQ(boxes->item(1, BallotBoxesPanel::Waiting)->text(), QStringLiteral("1"));
        votesFor = column(view, ResultsView::For);
        figures = view.figures()->text().remove(QChar(0x2060));
        note = view.boxesPanel()->note()->text();

        // The copy is decided not to be a ballot from the mobile box's own list.
        platform_.messages.answers.push_back(BoxAnswer::Ok);
        test::whenModalShows(
            [&](QWidget* dialog) {
                auto* list = static_cast<ReviewList*>(dialog);
                ASSERT_EQ(list->table()->rowCount(), 1);
                list->table()->setCurrentCell(0, 1);
                list->notABallotButton()->click();
                list->accept();
            },
            QStringLiteral("frmReviewList"));
        // By keyboard alone: down to the mobile box, Enter.
        QTest::keyClick(boxes, Qt::Key_Down);
        QTest::keyClick(boxes, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), view.boxesPanel()->reviewButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        ASSERT_EQ(QApplication::focusWidget(), boxes);
        QTest::keyClick(boxes, Qt::Key_Return);
        note = view.boxesPanel()->note()->text();

        // The same folder again is refused and changes nothing.
        platform_.messages.folders.push_back(scans_.path() + QStringLiteral("/."));
        const std::size_t shown = platform_.messages.shown.size();
        view.combineButton()->click();
        if (platform_.messages.shown.size() > shown) refusal = platform_.messages.shown.back().text;
        EXPECT_EQ(boxes->rowCount(), 2);

        // Taken away again, the results are the count's own.
        test::makeActive(&view);  // as the desktop does when the list has closed
        QTest::keyClick(boxes, Qt::Key_Down);
        QTest::keyClick(&view, Qt::Key_M, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view.boxesPanel()->isVisible(); }, 5000));
        EXPECT_EQ(QApplication::focusWidget(), view.table());
        QTest::keyClick(view.table(), Qt::Key_Tab);  // leaves the table, not walks its cells
        EXPECT_NE(QApplication::focusWidget(), view.table());
        single = view.figures()->text().remove(QChar(0x2060));
        view.reject();
    });
    EXPECT_EQ(boxNames, (QStringList{"第一票箱", "流动票箱"}));
    EXPECT_EQ(votesFor, (QStringList{"2", "1", "0"}));  // 张三 from a and b, 李四 from c; the copy not again
    EXPECT_TRUE(figures.contains(QStringLiteral("合并计票：2个票箱（第一票箱、流动票箱）"))) << figures.toStdString();
    EXPECT_TRUE(figures.contains(QStringLiteral("统计选票：3张"))) << figures.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("票箱“流动票箱”统计后又有新的裁定，重新统计该票箱后才计入")))
        << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("票箱“第一票箱”还有1张选票需要复核"))) << note.toStdString();
    EXPECT_TRUE(QString::fromUtf8(test::readBytes(mobile + QStringLiteral("/测试-裁定.tsv")))
                    .contains(QStringLiteral("\tcopy.bmp\t不是选票\n")));
    EXPECT_FALSE(QFile::exists(scans_.file(QStringLiteral("测试-裁定.tsv"))));
    EXPECT_TRUE(refusal.contains(QStringLiteral("是同一个文件夹"))) << refusal.toStdString();
    EXPECT_TRUE(single.contains(QStringLiteral("图片文件夹："))) << single.toStdString();
    EXPECT_TRUE(single.contains(QStringLiteral("统计选票：2张"))) << single.toStdString();
}

// One sheet scanned at two stations: combined, both scans go before a person, and the
// pair is decided in the box holding the later scan, whose decision file takes it.
TEST_F(ResultsViewTest, OneSheetScannedIntoTwoBoxesIsDecidedInTheLaterBox) {
    const QString mobile = folder_.file(QStringLiteral("流动票箱"));
    ASSERT_TRUE(QDir().mkpath(mobile));
    const QImage sheet = test::drawBallot({{true}, {true}, {false, true}});
    QImage again(sheet.size(), QImage::Format_RGB32);
    again.fill(Qt::white);
    QPainter(&again).drawImage(QPoint(2, 3), sheet);
    ASSERT_TRUE(again.convertToFormat(sheet.format()).save(mobile + QStringLiteral("/t.bmp"), "BMP"));
    ASSERT_TRUE(
        test::drawBallot({{false, true}}).save(mobile + QStringLiteral("/u.bmp"), "BMP"));  // a folder holds two
    countBallots({{"a.bmp", sheet}, {"b.bmp", test::drawBallot({{true}})}});
    const QString firstSha = window_->results().reviews[0].sha256;
    window_->chooseFolder(mobile);
    ASSERT_TRUE(recount());
    window_->chooseFolder(scans_.path());
    ASSERT_TRUE(recount());

    QString waiting, asked;
    inResultsView([&](ResultsView& view) {
        platform_.messages.folders.push_back(mobile);
        platform_.messages.typed = {QStringLiteral("第一票箱"), QStringLiteral("流动票箱")};
        view.combineButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.boxesPanel()->isVisible(); }, 5000));
        QTableWidget* boxes = view.boxesPanel()->table();
        waiting = boxes->item(0, BallotBoxesPanel::Waiting)->text() + boxes->item(1, BallotBoxesPanel::Waiting)->text();
        // Chosen in the first box, the pair is sent to the box after it.
        const auto chooseAndDecide = [&](const QString& file) {
            test::whenModalShows(
                [&, file](QWidget* dialog) {
                    auto* list = static_cast<ReviewList*>(dialog);
                    for (int row = 0; row < list->table()->rowCount(); ++row)
                        if (list->table()->item(row, 1)->text() == file) list->table()->selectRow(row);
                    list->sameSheetButton()->click();
                    list->accept();
                },
                QStringLiteral("frmReviewList"));
        };
        chooseAndDecide(QStringLiteral("a.bmp"));
        boxes->setCurrentCell(0, 0);
        view.boxesPanel()->reviewButton()->click();
        EXPECT_EQ(status_,
                  QStringLiteral("后扫描的一张在后面的票箱中（流动票箱/t.bmp），请在那个票箱的复核清单中裁定"));
        EXPECT_FALSE(QFile::exists(scans_.file(QStringLiteral("测试-裁定.tsv"))));

        platform_.messages.answers.push_back(BoxAnswer::Ok);
        chooseAndDecide(QStringLiteral("t.bmp"));
        boxes->setCurrentCell(1, 0);
        view.boxesPanel()->reviewButton()->click();
        if (!platform_.messages.shown.empty()) asked = platform_.messages.shown.back().text;
        view.reject();
    });
    EXPECT_EQ(waiting, QStringLiteral("11"));
    EXPECT_TRUE(asked.contains(QStringLiteral("t.bmp（与第一票箱/a.bmp）"))) << asked.toStdString();
    EXPECT_TRUE(QString::fromUtf8(test::readBytes(mobile + QStringLiteral("/测试-裁定.tsv")))
                    .contains(QStringLiteral("\tt.bmp\t重复，只计一次:") + firstSha + u'\n'));
}

}  // namespace
}  // namespace votarel::ui
