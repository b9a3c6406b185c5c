/*
 * Drives the new-project wizard through its widgets, from choosing a template (page 0) through the
 * project's name and counts (page 1) to the candidates' names (page 2). The fixture writes one
 * template into the data folder and opens a wizard on the shared state. Helpers then click and
 * type, and the tests read the outcome from the widgets, the recorded status and message boxes,
 * and the project file on disk. The steps must run in page order: toPage1 starts from the template
 * list, and addName needs page 2.
 */
#include "ui/dialogs/new_project_wizard.h"

#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "core/storage/project_file.h"
#include "core/storage/text_file.h"
#include "support/test_files.h"
#include "support/window_fixture.h"
#include "ui/scripted_platform.h"

namespace votarel::ui {
namespace {

// Types text as an input method commits it: QTest's key clicks carry Latin-1 only.
void type(QLineEdit* box, const QString& text) {
    // Selecting the whole text first makes the commit replace it; a name still in the box would
    // otherwise run into the next one. sendEvent delivers at once, so the event can live on the
    // stack.
    box->setFocus();
    box->selectAll();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(box, &commit);
}

class WizardTest : public test::WindowFixture {
protected:
    // Also called again by a test that needs a fresh wizard for each case: the template file is
    // rewritten and the assignment destroys the old wizard.
    void SetUp() override {
        QStringList lines = test::sampleTemplateLines();  // capacity 4
        // The first three fields are what page 1 shows later: at most 30 people, in a table of 2 X
        // 4.
        lines[2] = QStringLiteral("30^2^4^100000^70000^3^1^2");
        test::writeScrambled(data_.file(QStringLiteral("a.qzt")), lines);
        wizard_ = std::make_unique<NewProjectWizard>(state_);
        wizard_->show();
    }
    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    void toPage1() {
        // An item view takes mouse events on its viewport, and visualItemRect is in viewport
        // coordinates, so the click goes there and not to the list.
        QTest::mouseClick(wizard_->templateList()->viewport(), Qt::LeftButton, {},
                          wizard_->templateList()->visualItemRect(wizard_->templateList()->item(0)).center());
        click(wizard_->nextButton());
    }
    void addName(const QString& name) {
        type(wizard_->nameEntry(), name);
        QTest::keyClick(wizard_->nameEntry(), Qt::Key_Return);
    }
    QStringList names() const {
        QStringList out;
        for (int i = 0; i < wizard_->nameList()->count(); ++i) out.append(wizard_->nameList()->item(i)->text());
        return out;
    }
    std::unique_ptr<NewProjectWizard> wizard_;
};

TEST_F(WizardTest, PageOneTakesTheTemplatesDefaults) {
    EXPECT_FALSE(wizard_->nextButton()->isEnabled());
    toPage1();
    EXPECT_EQ(wizard_->page(), 1);
    EXPECT_TRUE(wizard_->previousButton()->isEnabled());
    // The template's title is a hint, which typing replaces rather than extends.
    EXPECT_EQ(wizard_->nameBox()->text(), QString());
    EXPECT_EQ(wizard_->nameBox()->placeholderText(), QStringLiteral("测试选票"));
    EXPECT_EQ(wizard_->candidateCountBox()->text(), QStringLiteral("30"));
    EXPECT_EQ(wizard_->electCountBox()->text(), QStringLiteral("30"));
    EXPECT_EQ(wizard_->infoLabel()->text(), QStringLiteral("表格大小:2 X 4\r\n\r\n最多人数:30"));

    // Setting the candidate count copies it into the elect count, so 30 becomes 5. An elect count
    // above the candidate count falls back to it: 7 becomes 5.
    wizard_->candidateCountBox()->setText(QStringLiteral("5"));
    EXPECT_EQ(wizard_->electCountBox()->text(), QStringLiteral("5"));
    wizard_->electCountBox()->setText(QStringLiteral("7"));
    EXPECT_EQ(wizard_->electCountBox()->text(), QStringLiteral("5"));

    wizard_->candidateCountBox()->setText(QStringLiteral("31"));
    click(wizard_->nextButton());
    EXPECT_EQ(wizard_->page(), 1);
    EXPECT_EQ(platform_.messages.shown.back().text, QStringLiteral("你输入的人数超过最大值！"));
    EXPECT_EQ(platform_.messages.shown.back().title, QStringLiteral("新建"));

    // The name box is still empty, but that does not hold the page back (other tests pass it
    // without typing a name), so these refusals come from the count.
    for (const char* refused : {"0", "-2", "abc"}) {
        wizard_->candidateCountBox()->setText(QString::fromLatin1(refused));
        click(wizard_->nextButton());
        EXPECT_EQ(wizard_->page(), 1) << refused;
    }
    wizard_->candidateCountBox()->setText(QStringLiteral("3"));
    for (const char* bad : {"a/b", "..", "选举😀"}) {
        type(wizard_->nameBox(), QString::fromUtf8(bad));
        click(wizard_->nextButton());
        EXPECT_EQ(wizard_->page(), 1) << bad;
        EXPECT_EQ(status_, platform_.messages.shown.back().text) << bad;  // the reason on the status line too
    }
}

TEST_F(WizardTest, ATemplateChosenWithTheKeyboardLeadsOn) {
    wizard_->templateList()->setFocus();
    QTest::keyClick(wizard_->templateList(), Qt::Key_Down);
    ASSERT_TRUE(wizard_->nextButton()->isEnabled());
    click(wizard_->nextButton());
    EXPECT_EQ(wizard_->page(), 1);
}

TEST_F(WizardTest, EnterLeadsThroughEveryStep) {
    wizard_->activateWindow();
    // hasFocus() is true only in the active window, so the focus checks below would fail without
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(wizard_.get()));
    QTest::keyClick(wizard_->templateList(), Qt::Key_Down);
    QTest::keyClick(wizard_->templateList(), Qt::Key_Return);
    ASSERT_EQ(wizard_->page(), 1);
    EXPECT_TRUE(wizard_->nameBox()->hasFocus());  // typing starts in this step's first box
    type(wizard_->nameBox(), QStringLiteral("职工代表选举"));
    wizard_->candidateCountBox()->setText(QStringLiteral("2"));
    QTest::keyClick(wizard_->candidateCountBox(), Qt::Key_Return);
    ASSERT_EQ(wizard_->page(), 2);
    EXPECT_TRUE(wizard_->nameEntry()->hasFocus());
    addName(QStringLiteral("张三"));
    EXPECT_EQ(wizard_->nameEntry()->selectedText(), QStringLiteral("张三"));  // kept, and typed over next
    addName(QStringLiteral("张三"));  // the same name again: refused, naming it
    EXPECT_EQ(status_, QStringLiteral("候选人“张三”已在名单中，同名的候选人无法区分得票"));
    addName(QStringLiteral("李四"));
    ASSERT_TRUE(wizard_->finishButton()->isEnabled());
    // The key goes to whichever widget has the focus, as a real key press would, so the test does
    // not depend on which one that is.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // the list is full: Enter finishes
    ASSERT_FALSE(wizard_->createdProject().isEmpty());
    ProjectRecord record;
    ASSERT_EQ(loadProject(wizard_->createdProject(), record).result, ProjectLoad::Result::Loaded);
    EXPECT_EQ(record.projectName, QStringLiteral("职工代表选举"));
    EXPECT_EQ(record.candidateNames.tail(), (std::vector<QString>{"张三", "李四"}));
}

TEST_F(WizardTest, NamesReachTheCountAndFinishWritesTheProject) {
    toPage1();
    type(wizard_->nameBox(), QStringLiteral("第一届选举"));
    wizard_->candidateCountBox()->setText(QStringLiteral("3"));
    // Set after the candidate count, which copies itself into this box; in the other order the 2
    // would be overwritten with 3 and the saved elect count would be wrong.
    wizard_->electCountBox()->setText(QStringLiteral("2"));
    click(wizard_->nextButton());
    ASSERT_EQ(wizard_->page(), 2);
    EXPECT_FALSE(wizard_->nextButton()->isEnabled());
    EXPECT_EQ(wizard_->countLine()->text(), QStringLiteral("输入表格内人员姓名(最多 3 人，现有 0 人)"));

    // Of these five names only 张三 and 王五 get in, so with 3 candidates wanted the finish button
    // stays off until 赵六 makes the third.
    addName(QStringLiteral("张三"));
    addName(QStringLiteral("张"));       // one character: not added
    addName(QStringLiteral("欧阳小明明明"));  // six: not added
    addName(QStringLiteral("李^四"));    // the field separator: refused
    addName(QStringLiteral("王五"));
    EXPECT_FALSE(wizard_->finishButton()->isEnabled());
    addName(QStringLiteral("赵六"));
    EXPECT_TRUE(wizard_->finishButton()->isEnabled());
    addName(QStringLiteral("钱七"));  // the list already holds the count
    EXPECT_EQ(names(), (QStringList{"张三", "王五", "赵六"}));

    // The edit buttons act on the current row: 1 deletes, 2 moves up, 3 moves down.
    wizard_->nameList()->setCurrentRow(0);
    click(wizard_->editButton(2));  // up on the first: nothing
    click(wizard_->editButton(3));  // down
    EXPECT_EQ(names(), (QStringList{"王五", "张三", "赵六"}));
    // The selection moved down with 张三 to row 1, so this removes 张三 and leaves 王五 and 赵六.
    click(wizard_->editButton(1));  // delete the selected one
    EXPECT_FALSE(wizard_->finishButton()->isEnabled());
    EXPECT_EQ(wizard_->countLine()->text(), QStringLiteral("输入表格内人员姓名(最多 3 人，现有 2 人)"));
    addName(QStringLiteral("孙八"));
    EXPECT_TRUE(wizard_->finishButton()->isEnabled());

    click(wizard_->finishButton());
    EXPECT_TRUE(state_.newUnsaved);
    EXPECT_EQ(wizard_->createdProject(), data_.file(QStringLiteral("~TMP.dat")));
    ProjectRecord record;
    ASSERT_EQ(loadProject(wizard_->createdProject(), record).result, ProjectLoad::Result::Loaded);
    EXPECT_EQ(record.projectName, QStringLiteral("第一届选举"));
    EXPECT_EQ(record.electCount, 2);
    EXPECT_EQ(record.candidateNames.tail(), (std::vector<QString>{"王五", "赵六", "孙八"}));
}

TEST_F(WizardTest, AFullOrVanishedDataFolderKeepsTheWizardOpen) {
    // The earlier new project stays as it was; the wizard can be finished once there is room.
    const struct {
        const char* what;
        qint64 writeBudget;  // bytes the disk takes before it is full; -1 for no limit
        bool removeFolder;
        QString message;
    } cases[] = {
        {"full disk", 10, false, QStringLiteral("无法写入新项目：磁盘已满")},
        {"folder removed", -1, true, QStringLiteral("无法写入新项目：路径未找到")},
    };
    for (const auto& c : cases) {
        // Each case needs a wizard that is back on page 0 with no names entered.
        SetUp();
        // The case before ended by finishing, which wrote a project to this file, so the known
        // bytes are put back each time.
        test::writeBytes(data_.file(QStringLiteral("~TMP.dat")), "earlier\r\n");
        toPage1();
        wizard_->candidateCountBox()->setText(QStringLiteral("1"));
        click(wizard_->nextButton());
        addName(QStringLiteral("张三"));
        const QString dataFolder = state_.dataFolder;
        // Only the path in the shared state changes; the real folder stays, so the checks below
        // can still see that its files were left alone.
        if (c.removeFolder) state_.dataFolder = data_.file(QStringLiteral("removed"));
        platform_.messages.shown.clear();
        setWriteBudgetForTesting(c.writeBudget < 0 ? std::nullopt : std::optional<qint64>(c.writeBudget));
        click(wizard_->finishButton());
        // Lifted before the first ASSERT, which on failure would return from the test with the
        // limit still set; the second finish also needs the room.
        setWriteBudgetForTesting(std::nullopt);
        ASSERT_EQ(platform_.messages.shown.size(), 1u) << c.what;
        // A missing folder is named, so the user knows which one to look for.
        EXPECT_EQ(platform_.messages.shown[0].text,
                  c.message + (c.removeFolder ? QStringLiteral("：") + state_.dataFolder : QString())) << c.what;
        EXPECT_TRUE(wizard_->isVisible()) << c.what;
        EXPECT_TRUE(wizard_->createdProject().isEmpty()) << c.what;
        EXPECT_EQ(test::readBytes(data_.file(QStringLiteral("~TMP.dat"))), QByteArray("earlier\r\n")) << c.what;
        // Hidden files are counted too, so a partly written file left beside these two would show.
        EXPECT_EQ(QDir(data_.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << c.what;  // a.qzt, ~TMP.dat

        state_.dataFolder = dataFolder;
        click(wizard_->finishButton());
        EXPECT_FALSE(wizard_->createdProject().isEmpty()) << c.what;
    }
}

TEST_F(WizardTest, AutoNamesAndGoingBack) {
    toPage1();
    wizard_->candidateCountBox()->setText(QStringLiteral("12"));
    click(wizard_->nextButton());
    click(wizard_->autoButton());
    EXPECT_EQ(names().first(), QStringLiteral("姓名01"));
    EXPECT_EQ(names().last(), QStringLiteral("姓名12"));
    EXPECT_TRUE(wizard_->finishButton()->isEnabled());

    click(wizard_->previousButton());
    EXPECT_EQ(wizard_->page(), 1);
    EXPECT_FALSE(wizard_->finishButton()->isEnabled());
    click(wizard_->previousButton());
    EXPECT_EQ(wizard_->page(), 0);
    EXPECT_FALSE(wizard_->previousButton()->isEnabled());
    // The template is still chosen, so the way on is open. Leaving page 0 sets the counts anew,
    // which replaces the 12 typed earlier.
    click(wizard_->nextButton());
    EXPECT_EQ(wizard_->candidateCountBox()->text(), QStringLiteral("30"));  // back to the capacity
    click(wizard_->nextButton());
    EXPECT_EQ(names().size(), 12);  // the names survive
    EXPECT_FALSE(wizard_->finishButton()->isEnabled());

    // Fewer places than the names entered: the names page is not shown with too many names.
    click(wizard_->previousButton());
    wizard_->candidateCountBox()->setText(QStringLiteral("5"));
    click(wizard_->nextButton());
    EXPECT_EQ(wizard_->page(), 1);
    EXPECT_EQ(status_, QStringLiteral("已经输入了12个姓名，候选人数不能少于12；如要减少人数，请先在下一页删除多余的姓名"));
    // As many places as names is enough: 12 of 12 passes the page, and the list counts as full
    // without another name.
    wizard_->candidateCountBox()->setText(QStringLiteral("12"));
    click(wizard_->nextButton());
    EXPECT_EQ(wizard_->page(), 2);
    EXPECT_TRUE(wizard_->finishButton()->isEnabled());

    click(wizard_->cancelButton());
    EXPECT_FALSE(state_.newUnsaved);
    EXPECT_FALSE(QFile::exists(data_.file(QStringLiteral("~TMP.dat"))));
}

TEST_F(WizardTest, HalfCountsNeverFinish) {
    toPage1();
    // 2.5 passes page 1. The count line first shows it as 2, then as 2.5 once a name is added. The
    // number of names is whole and can never equal 2.5, so the finish button stays off even after
    // a third name is tried.
    wizard_->candidateCountBox()->setText(QStringLiteral("2.5"));
    click(wizard_->nextButton());
    EXPECT_EQ(wizard_->countLine()->text(), QStringLiteral("输入表格内人员姓名(最多 2 人，现有 0 人)"));
    addName(QStringLiteral("张三"));
    EXPECT_EQ(wizard_->countLine()->text(), QStringLiteral("输入表格内人员姓名(最多 2.5 人，现有 1 人)"));
    addName(QStringLiteral("李四"));
    addName(QStringLiteral("王五"));
    EXPECT_FALSE(wizard_->finishButton()->isEnabled());
}

}  // namespace
}  // namespace votarel::ui
