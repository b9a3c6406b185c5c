#pragma once

// 关于: the program's about box.

#include <QDialog>

#include "ui/app/app_state.h"

class QLabel;
class QPushButton;

namespace votarel::ui {

// "关于 Votarel": title, version, what the program is for, a contact mail link that turns
// red under the mouse, and "确定", which Enter and Esc both press.
class AboutBox : public QDialog {
    Q_OBJECT

public:
    AboutBox(AppState& state, QWidget* parent = nullptr);
    QLabel* mailLabel() const { return mail_; }
    QPushButton* okButton() const { return ok_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setMailColour(const QColor& colour);
    AppState& state_;
    QLabel* mail_;
    QPushButton* ok_;
    bool overMail_ = false;
};

}  // namespace votarel::ui
