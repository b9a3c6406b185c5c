/*
 * Builds the about dialog and makes a plain label behave as a mail link. The constructor installs
 * the dialog as the label's event filter, and eventFilter() then recolours the label under the
 * mouse and opens the mail program on a left click. overMail_ remembers which colour is showing.
 */
#include "ui/app/about_box.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/app/main_window.h"


namespace votarel::ui {

AboutBox::AboutBox(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
    setWindowTitle(QStringLiteral("关于 Votarel"));
    setObjectName(QStringLiteral("frmAbout"));
    auto* title = new QLabel(kApplicationTitle, this);
    title->setObjectName(QStringLiteral("lblTitle"));
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    title->setFont(big);
    auto* version = new QLabel(kVersionLine, this);
    version->setObjectName(QStringLiteral("lblVersion"));
    auto* description = new QLabel(QStringLiteral("用于各种绩效考核表格、问卷调查、标准化考试等的自动统计"), this);
    mail_ = new QLabel(QStringLiteral("联系我们: ") + kMailAddress, this);
    mail_->setObjectName(QStringLiteral("lblMailto"));
    mail_->setCursor(Qt::PointingHandCursor);
    // Without tracking, move events arrive only while a button is held, and the label would not
    // turn red on hovering.
    mail_->setMouseTracking(true);
    mail_->installEventFilter(this);
    setMouseTracking(true);
    auto* legal = new QLabel(QStringLiteral("本软件按原样提供，使用者自行承担使用风险。"), this);
    ok_ = new QPushButton(QStringLiteral("确定"), this);
    ok_->setObjectName(QStringLiteral("cmdOK"));
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    for (QWidget* w : std::initializer_list<QWidget*>{title, version, description, mail_, legal}) layout->addWidget(w);
    layout->addWidget(ok_, 0, Qt::AlignRight);
    // Needs mail_ to exist, and sets the same blue that leaving the label restores.
    setMailColour(QColor(0, 0, 255));
}

void AboutBox::setMailColour(const QColor& colour) {
    QPalette colours = mail_->palette();
    colours.setColor(QPalette::WindowText, colour);
    mail_->setPalette(colours);
}

bool AboutBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mail_) {
        // The flag lets only the first move after entering change the palette, not each one that
        // follows.
        if (event->type() == QEvent::MouseMove && !overMail_) {
            setMailColour(QColor(255, 0, 0));
            overMail_ = true;
        } else if (event->type() == QEvent::Leave && overMail_) {
            setMailColour(QColor(0, 0, 255));
            overMail_ = false;
        } else if (event->type() == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // If the launcher reports failure, the status text says so and the dialog stays open.
            if (!state_.platform.launcher->open(QStringLiteral("mailto:") + kMailAddress))
                state_.status(QStringLiteral("发生错误:无法打开邮件程序"));
        }
    }
    // Handled events are passed on too, so the label still gets its own mouse events.
    return QDialog::eventFilter(watched, event);
}

}  // namespace votarel::ui
