#pragma once

// Where the committee enters the election's own figures after a count: 应到人数, 实到人数,
// 发出选票数 (each may be left empty) and the base of the majority, beside the ballots
// returned. As the figures are typed it says whether the election stands and what cannot
// be true; figures that cannot all be true cannot be accepted.

#include <QDialog>

#include "core/counting/election_rule.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace votarel::ui {

class ElectionFiguresDialog : public QDialog {
    Q_OBJECT

public:
    ElectionFiguresDialog(const ElectionFigures& figures, int ballotsReturned, QWidget* parent = nullptr);

    // The figures as entered; meaningful once the dialog is accepted.
    ElectionFigures figures() const;

    QLineEdit* entitledBox() const { return entitled_; }
    QLineEdit* presentBox() const { return present_; }
    QLineEdit* handedOutBox() const { return handedOut_; }
    QComboBox* baseBox() const { return base_; }
    QLabel* verdict() const { return verdict_; }
    QPushButton* okButton() const { return ok_; }

private:
    void update();

    const int ballotsReturned_;
    QLineEdit* entitled_;
    QLineEdit* present_;
    QLineEdit* handedOut_;
    QComboBox* base_;
    QLabel* verdict_;
    QPushButton* ok_;
};

}  // namespace votarel::ui
