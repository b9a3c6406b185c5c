/*
 * Lets the user edit the election's figures and judges them again at each change. The constructor
 * fills the boxes first and connects them afterwards; from then on each edit runs update, which
 * reads everything back through figures, the same reading the caller gets after acceptance. The
 * rules themselves come from the core's functions, and this code decides only how their answers
 * are shown and whether OK is available.
 */
#include "ui/project/election_figures_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "core/base/number_text.h"

namespace votarel::ui {

namespace {

// Has nine digits, the same number the validator in figureBox lets through; change the two
// together. It also fits an int.
constexpr int kMostPeople = 100'000'000;

// A missing value leaves the box empty with its placeholder showing, so an unknown figure looks
// different from an entered 0.
QLineEdit* figureBox(const std::optional<int>& value, const QString& name, QWidget* parent) {
    auto* box = new QLineEdit(value ? QString::number(*value) : QString(), parent);
    box->setObjectName(name);
    box->setPlaceholderText(QStringLiteral("未输入"));
    // Digits only, as many as the largest figure has.
    box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,9}")), box));
    // Keeps an input method from composing text in a box that takes digits alone.
    box->setAttribute(Qt::WA_InputMethodEnabled, false);
    return box;
}

std::optional<int> figureIn(const QLineEdit* box) { return parseWholeNumber(box->text().trimmed(), 0, kMostPeople); }

}  // namespace

ElectionFiguresDialog::ElectionFiguresDialog(const ElectionFigures& figures, int ballotsReturned, QWidget* parent)
    : QDialog(parent), ballotsReturned_(ballotsReturned) {
    setObjectName(QStringLiteral("ElectionFiguresDialog"));
    setWindowTitle(QStringLiteral("选举数据"));
    entitled_ = figureBox(figures.entitled, QStringLiteral("txtEntitled"), this);
    present_ = figureBox(figures.present, QStringLiteral("txtPresent"), this);
    handedOut_ = figureBox(figures.handedOut, QStringLiteral("txtHandedOut"), this);
    base_ = new QComboBox(this);
    base_->setObjectName(QStringLiteral("cboBase"));
    for (const MajorityBase base :
         {MajorityBase::BallotsReturned, MajorityBase::VotersPresent, MajorityBase::VotersEntitled})
        base_->addItem(majorityBaseName(base), static_cast<int>(base));
    // Found by the enum value stored with each item, not by position, so the entries above can be
    // reordered without changing which base is selected.
    base_->setCurrentIndex(base_->findData(static_cast<int>(figures.base)));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("应到人数(&E)："), entitled_);
    form->addRow(QStringLiteral("实到人数(&P)："), present_);
    form->addRow(QStringLiteral("发出选票数(&H)："), handedOut_);
    form->addRow(QStringLiteral("收回选票数："),
                 new QLabel(QStringLiteral("%1张（本次统计的选票）").arg(ballotsReturned), this));
    form->addRow(QStringLiteral("过半数的基数(&B)："), base_);

    verdict_ = new QLabel(this);
    verdict_->setObjectName(QStringLiteral("lblVerdict"));
    verdict_->setWordWrap(true);
    // Keeps the line breaks that update puts between messages and stops their text from being read
    // as markup.
    verdict_->setTextFormat(Qt::PlainText);
    auto* hint =
        new QLabel(QStringLiteral("不知道的数据可以不填。赞成票超过基数的半数者，按得票多少在应选人数内当选。"), this);
    hint->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addWidget(verdict_);
    layout->addWidget(buttons);
    setMinimumWidth(420);

    for (QLineEdit* box : {entitled_, present_, handedOut_})
        connect(box, &QLineEdit::textChanged, this, [this] { update(); });
    connect(base_, &QComboBox::currentIndexChanged, this, [this] { update(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Gives the verdict on the figures passed in, before anything is typed. It has to come after
    // verdict_ and ok_ are created, as update uses both.
    update();
}

// Filled by position, so the order must match the members of ElectionFigures.
ElectionFigures ElectionFiguresDialog::figures() const {
    return {figureIn(entitled_), figureIn(present_), figureIn(handedOut_),
            static_cast<MajorityBase>(base_->currentData().toInt())};
}

// Hides QWidget::update within this class: a plain update() here judges the figures again and does
// not ask for a repaint.
void ElectionFiguresDialog::update() {
    const ElectionFigures entered = figures();
    const QStringList impossible = impossibleFigures(entered);
    // Only impossible figures block OK. Doubtful ones, and even a void election, are shown but can
    // still be accepted.
    ok_->setEnabled(impossible.isEmpty());
    QStringList lines;
    if (!impossible.isEmpty()) {
        // One line per reason, and validity is not worked out at all, since a verdict on figures
        // that contradict each other would mean nothing.
        for (const QString& reason : impossible) lines.append(QStringLiteral("不能采用：") + reason);
        verdict_->setStyleSheet(QStringLiteral("color: #c0392b;"));
    } else {
        if (const QString validity = validityText(electionValidity(entered, ballotsReturned_)); !validity.isEmpty())
            lines.append(validity);
        for (const QString& doubt : doubtfulFigures(entered, ballotsReturned_))
            lines.append(QStringLiteral("请核对：") + doubt);
        const bool isVoid = electionValidity(entered, ballotsReturned_) == Validity::Void;
        // The empty style matters: it clears the red left by an earlier pass once the figures have
        // been corrected.
        verdict_->setStyleSheet(isVoid ? QStringLiteral("color: #c0392b; font-weight: bold;") : QString());
    }
    verdict_->setText(lines.join(u'\n'));
}

}  // namespace votarel::ui
