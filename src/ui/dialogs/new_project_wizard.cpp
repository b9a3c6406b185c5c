/*
 * Collects a form template, a project name, two counts and a list of candidate names over three
 * stacked pages, then writes them out as one project file. Going forward runs through next(),
 * which checks the current page before it advances page_; showPage() then brings the widgets in
 * line with page_. The template's lines are read when page 0 is left and kept for finish(), which
 * passes them on with the typed values. The text of the candidate count box is the shared target:
 * candidateTarget() parses it anew on each call, and the names page compares the list's length
 * with it to decide when the project can be finished.
 */
#include "ui/dialogs/new_project_wizard.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/base/checked_int.h"
#include "core/base/number_text.h"
#include "core/base/rounding.h"
#include "core/storage/file_listing.h"
#include "core/storage/project_file.h"
#include "core/storage/text_file.h"

namespace votarel::ui {

// Keeps a reference to the state, which must outlive the dialog. The widgets are built first and
// the signals connected last, so filling the boxes and lists here runs none of the handlers.
NewProjectWizard::NewProjectWizard(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
    setWindowTitle(QStringLiteral("新建项目"));
    setObjectName(QStringLiteral("frmNew"));
    // A title bar without a close button: the ways out are 完成, 取消 and Esc, and the last two both
    // end in reject().
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    pages_ = new QStackedWidget(this);
    // Page 0: the template.
    auto* page0 = new QWidget(pages_);
    list1_ = new QListWidget(page0);
    auto* layout0 = new QVBoxLayout(page0);
    layout0->addWidget(new QLabel(QStringLiteral("选择你所要建立的项目的类别"), page0));
    layout0->addWidget(list1_);
    // Page 1: the name and the counts.
    auto* page1 = new QWidget(pages_);
    text1_ = new QLineEdit(page1);
    label4_ = new QLabel(page1);
    text2_ = new QLineEdit(page1);
    text3_ = new QLineEdit(page1);
    auto* layout1 = new QGridLayout(page1);
    layout1->addWidget(new QLabel(QStringLiteral("请输入项目的名称"), page1), 0, 0, 1, 2);
    layout1->addWidget(text1_, 1, 0, 1, 2);
    layout1->addWidget(label4_, 2, 0, 1, 2);
    layout1->addWidget(new QLabel(QStringLiteral("候选人数"), page1), 3, 0);
    layout1->addWidget(text2_, 3, 1);
    layout1->addWidget(new QLabel(QStringLiteral("应选人数"), page1), 4, 0);
    layout1->addWidget(text3_, 4, 1);
    // Page 2: the names.
    auto* page2 = new QWidget(pages_);
    label5_ = new QLabel(QStringLiteral("输入表格内人员姓名"), page2);
    list2_ = new QListWidget(page2);
    cmdAuto_ = new QPushButton(QStringLiteral("自动"), page2);
    const QString edits[] = {QStringLiteral("加入"), QStringLiteral("删除"), QStringLiteral("上移"), QStringLiteral("下移")};
    auto* buttons2 = new QVBoxLayout;
    buttons2->addWidget(cmdAuto_);
    for (int i = 0; i < 4; ++i) {
        cmdEdit_[i] = new QPushButton(edits[i], page2);
        buttons2->addWidget(cmdEdit_[i]);
    }
    buttons2->addStretch(1);
    txtRuName_ = new QLineEdit(QStringLiteral("在此输入姓名"), page2);
    // The filter sees the key before the box and the dialog do, which is what lets Enter add a
    // name instead of pressing the default button.
    txtRuName_->installEventFilter(this);
    auto* right2 = new QVBoxLayout;
    right2->addWidget(new QLabel(QStringLiteral("在下面输入姓名按回车键加入列表"), page2));
    right2->addWidget(txtRuName_);
    right2->addStretch(1);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(list2_, 1);
    row2->addLayout(buttons2);
    row2->addLayout(right2, 1);
    auto* layout2 = new QVBoxLayout(page2);
    layout2->addWidget(label5_);
    layout2->addLayout(row2);
    // The order of these three calls gives the pages the indexes 0, 1 and 2 that page_ and the
    // tests in next() and showPage() count on.
    pages_->addWidget(page0);
    pages_->addWidget(page1);
    pages_->addWidget(page2);

    cmdCancel_ = new QPushButton(QStringLiteral("取消"), this);
    cmdPrevious_ = new QPushButton(QStringLiteral("上一步"), this);
    cmdNext_ = new QPushButton(QStringLiteral("下一步"), this);
    cmdOK_ = new QPushButton(QStringLiteral("完成"), this);
    // Enter presses the button that has the focus, or else the step's own button (下一步, or
    // 完成 on the names page); in the name box it adds the name instead.
    for (QPushButton* button : {cmdCancel_, cmdPrevious_, cmdNext_, cmdOK_, cmdAuto_}) button->setAutoDefault(true);
    for (QPushButton* button : cmdEdit_) button->setAutoDefault(true);
    cmdNext_->setDefault(true);
    cmdPrevious_->setEnabled(false);
    cmdNext_->setEnabled(false);
    cmdOK_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {cmdCancel_, cmdPrevious_, cmdNext_, cmdOK_}) buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addLayout(buttons);
    setFixedSize(520, 360);

    // A failure here is reported in the status and does not stop the wizard: the state keeps the
    // code it had.
    const auto code = guard([&] { return nextProjectCode(state_.dataFolder); });
    if (code) state_.nextProjectCode = code.value();
    else state_.status(errorStatusText(code.error()));
    templates_ = listTemplates(state_.dataFolder);
    // Rows are added in the order of templates_, so a row number in the list is also the index
    // that next() uses.
    for (const TemplateEntry& entry : templates_) list1_->addItem(entry.title);

    // A template is chosen by the mouse or the keyboard.
    connect(list1_, &QListWidget::currentRowChanged, this, [this](int row) { cmdNext_->setEnabled(row >= 0); });
    connect(cmdNext_, &QPushButton::clicked, this, &NewProjectWizard::next);
    connect(cmdPrevious_, &QPushButton::clicked, this, &NewProjectWizard::previous);
    connect(cmdCancel_, &QPushButton::clicked, this, &NewProjectWizard::reject);
    connect(cmdOK_, &QPushButton::clicked, this, &NewProjectWizard::finish);
    connect(cmdAuto_, &QPushButton::clicked, this, &NewProjectWizard::autoNames);
    connect(cmdEdit_[0], &QPushButton::clicked, this, &NewProjectWizard::addName);
    connect(cmdEdit_[1], &QPushButton::clicked, this, &NewProjectWizard::deleteName);
    connect(cmdEdit_[2], &QPushButton::clicked, this, [this] { moveName(-1); });
    connect(cmdEdit_[3], &QPushButton::clicked, this, [this] { moveName(1); });
    // Changing the candidate count resets the number to elect; that never exceeds it.
    connect(text2_, &QLineEdit::textChanged, this, [this](const QString& text) { text3_->setText(text); });
    connect(text3_, &QLineEdit::textChanged, this, [this] {
        if (leadingNumber(text2_->text()) < leadingNumber(text3_->text())) text3_->setText(text2_->text());
    });
}

double NewProjectWizard::candidateTarget() const { return leadingNumber(text2_->text()); }

void NewProjectWizard::setCountLine(const QString& target) {
    // The target comes as text, already formatted by the caller, and the second number is read
    // from the list, so call this after the list has changed. A target of 12 with 3 names listed
    // shows 最多 12 人，现有 3 人.
    label5_->setText(QStringLiteral("输入表格内人员姓名(最多 %1 人，现有 %2 人)").arg(target).arg(list2_->count()));
}

// The match must be exact: with a target of 3, the third name enables 完成 and deleting one disables
// it again. Call this after each change to the list.
void NewProjectWizard::updateFinish() {
    // A project needs at least one candidate.
    cmdOK_->setEnabled(list2_->count() > 0 && candidateTarget() == list2_->count());
}

// Call it after page_ has changed. It leaves the enabled state of 下一步 and 完成 to next() and
// previous(), which know the direction of the move.
void NewProjectWizard::showPage() {
    pages_->setCurrentIndex(page_);
    cmdPrevious_->setEnabled(page_ > 0);
    (page_ < 2 ? cmdNext_ : cmdOK_)->setDefault(true);
    // Each step starts where its typing goes.
    if (page_ == 0) list1_->setFocus();
    if (page_ == 1) text1_->setFocus();
    if (page_ == 2) {
        txtRuName_->setFocus();
        txtRuName_->selectAll();
    }
}

// A check that fails returns before page_ is advanced, so the user stays on the page with the
// entries untouched and, on page 1, with the focus in the box to correct.
void NewProjectWizard::next() {
    if (page_ == 0) {
        const int row = list1_->currentRow();
        if (row < 0 || row >= templates_.size()) return;
        const auto lines = readTemplate(templates_[row].path);
        if (!lines) {
            state_.status(errorStatusText(lines.error()));
            return;
        }
        templateLines_ = lines.value();
        // The template's title is offered as a hint that typing replaces; left empty, the
        // project takes it as its name.
        text1_->setPlaceholderText(templateLines_[5]);
        // The fields are the capacity and then the two table sizes. "40^5^8" shows a table of 5 X
        // 8 for at most 40 people; value() gives an empty text for a missing field instead of
        // reading past the end.
        const QStringList fields = templateLines_[2].split(u'^');
        const QString f0 = fields.value(0), f1 = fields.value(1), f2 = fields.value(2);
        label4_->setText(QStringLiteral("表格大小:%1 X %2\r\n\r\n最多人数:%3").arg(f1, f2, f0));
        // A capacity that can't be read becomes 0, and the next page then refuses a count of 1 or
        // more as too many.
        const auto capacity = guard([&] { return lenientInt16(f0); });
        maxPersons_ = capacity ? capacity.value() : 0;
        // Leaving page 0 again after going back sets both counts to the template's capacity once
        // more, whereas a typed project name and the listed names stay.
        text2_->setText(f0);
        text3_->setText(f0);
    } else if (page_ == 1) {
        const double n = roundHalfEven(candidateTarget());
        if (n > maxPersons_) {
            state_.platform.messages->show(this, QStringLiteral("新建"), kTooManyPersons, BoxIcon::Warning, BoxButtons::Ok);
            text2_->setFocus();
            return;
        }
        if (n < 1) {
            state_.platform.messages->show(this, QStringLiteral("新建"), QStringLiteral("候选人数至少为1人"), BoxIcon::Warning,
                                           BoxButtons::Ok);
            text2_->setFocus();
            return;
        }
        // The names page never shows more names than places: names entered before are kept,
        // so the count may not fall below them.
        if (n < list2_->count()) {
            // One arg() fills both places marked %1: with 8 names listed and a count of 5, the
            // message says 8 twice.
            const QString problem = QStringLiteral("已经输入了%1个姓名，候选人数不能少于%1；如要减少人数，请先在下一页删除多余的姓名")
                                        .arg(list2_->count());
            state_.status(problem);
            state_.platform.messages->show(this, QStringLiteral("新建"), problem, BoxIcon::Warning, BoxButtons::Ok);
            text2_->setFocus();
            return;
        }
        // The check runs on the name that finish() will write, so a title taken over from the
        // template is tested like a typed one.
        if (const auto problem = projectNameProblem(projectName())) {
            state_.status(*problem);
            state_.platform.messages->show(this, QStringLiteral("新建"), *problem, BoxIcon::Warning, BoxButtons::Ok);
            text1_->setFocus();
            return;
        }
        // The names page is the last one, so page_ must not go beyond 2; previous() enables the
        // button again.
        cmdNext_->setEnabled(false);
        setCountLine(formatShortest(n));
        updateFinish();  // the names entered before may already fill the places
    }
    ++page_;
    showPage();
}

// Used for both the check in next() and the writing in finish(), so the two agree. The placeholder
// is set when page 0 is left.
QString NewProjectWizard::projectName() const {
    return text1_->text().isEmpty() ? text1_->placeholderText() : text1_->text();
}

// 下一步 can be enabled without a check, because the page now shown was passed once already. 完成
// belongs to the names page; next() works out its state again on the way back, from the names that
// stayed in the list.
void NewProjectWizard::previous() {
    --page_;
    showPage();
    cmdOK_->setEnabled(false);
    cmdNext_->setEnabled(true);
}

// Return and the keypad's Enter are swallowed even when the list is full and nothing is added;
// passed on, they would reach the dialog and press its default button.
bool NewProjectWizard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtRuName_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (candidateTarget() > list2_->count()) addName();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void NewProjectWizard::addName() {
    // An enabled 完成 means that the list is full. The Enter key has its own test in eventFilter(),
    // but the 加入 button comes straight here.
    if (cmdOK_->isEnabled()) return;
    const QString name = txtRuName_->text();
    // Counts whole characters. A rare character outside the basic Unicode plane takes two units in
    // a QString, so size() on the text would let it pass alone as a name of two.
    const auto length = name.toUcs4().size();
    // Names of 2 to 5 characters are taken and others are ignored without a message. The box's
    // starting text has 6, so pressing Enter on it adds nothing.
    if (length < 2 || length > 5) return;
    QStringList listed;
    for (int i = 0; i < list2_->count(); ++i) listed.append(list2_->item(i)->text());
    if (const auto problem = candidateNameProblem(name, listed)) {
        state_.status(*problem);
        return;
    }
    list2_->addItem(name);
    // The name stays in the box, selected, so that the next one is typed over it.
    txtRuName_->selectAll();
    setCountLine(formatShortest(candidateTarget()));
    updateFinish();
    // The last name in: the next Enter finishes.
    if (cmdOK_->isEnabled() && txtRuName_->hasFocus()) cmdOK_->setFocus();
}

void NewProjectWizard::deleteName() {
    const int row = list2_->currentRow();
    // A row can be current without being selected, for instance after the list merely received the
    // focus; such a row is not deleted.
    if (row < 0 || !list2_->currentItem()->isSelected()) return;
    // takeItem() removes the row and hands the item over to the caller, so it has to be deleted
    // here.
    delete list2_->takeItem(row);
    setCountLine(formatShortest(candidateTarget()));
    updateFinish();
}

// A step of -1 moves up and 1 moves down; a move past either end is ignored. The number of names
// stays the same, so neither the count line nor 完成 needs an update.
void NewProjectWizard::moveName(int step) {
    const int row = list2_->currentRow();
    const int target = row + step;
    if (row < 0 || target < 0 || target >= list2_->count()) return;
    QListWidgetItem* item = list2_->takeItem(row);
    // The target is right for the shortened list as well: moving A down in A, B, C leaves B, C,
    // and inserting at 1 gives B, A, C.
    list2_->insertItem(target, item);
    // The moved name stays current, so pressing the button again moves the same one further.
    list2_->setCurrentRow(target);
}

// Replaces the whole list, typed names included, with numbered ones.
void NewProjectWizard::autoNames() {
    list2_->clear();
    const double n = roundHalfEven(candidateTarget());
    // The numbers are padded to one width: 99 people run from 姓名01 to 姓名99, while 100 start at
    // 姓名001.
    const int digits = n < 100 ? 2 : 3;
    for (int i = 1; i <= n; ++i) list2_->addItem(QStringLiteral("姓名%1").arg(i, digits, 10, QLatin1Char('0')));
    setCountLine(formatShortest(candidateTarget()));
    cmdOK_->setEnabled(list2_->count() > 0);
}

void NewProjectWizard::finish() {
    if (candidateTarget() != list2_->count()) return;
    QStringList names;
    for (int i = 0; i < list2_->count(); ++i) names.append(list2_->item(i)->text());
    // The two counts go in as the texts of their boxes, not as parsed numbers. If writing fails,
    // the dialog stays open with its entries, so the user can try again.
    const auto path = writeProjectFile(state_.dataFolder, {templateLines_, projectName(), text2_->text(), text3_->text(), names});
    if (!path) {
        state_.platform.messages->show(this, QStringLiteral("新建"),
                                       QStringLiteral("无法写入新项目：") + path.error().description, BoxIcon::Warning,
                                       BoxButtons::Ok);
        return;
    }
    // The path and the flag are set before accept() closes the dialog, so the caller finds both
    // when it returns.
    created_ = path.value();
    state_.newUnsaved = true;
    accept();
}

void NewProjectWizard::reject() {
    // "取消", and Esc: nothing is written and the shared choice is left alone.
    state_.newUnsaved = false;
    QDialog::reject();
}

}  // namespace votarel::ui
