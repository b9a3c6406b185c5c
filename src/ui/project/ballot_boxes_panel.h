#pragma once

// The boxes of a combined count, shown in the results view above the combined figures: per
// box its name, ballots, those that went before a person, those decided and those still
// waiting, and its folder; what needs the committee's attention under it. A box's review
// list opens from here, so its decisions land in that box's own decision file.

#include <QWidget>

#include "core/counting/ballot_boxes.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace votarel::ui {

class BallotBoxesPanel : public QWidget {
    Q_OBJECT

public:
    explicit BallotBoxesPanel(QWidget* parent = nullptr);

    void showBoxes(const CombinedCount& combined);
    // The box of the row the keyboard is at (or the only one selected); -1 for none.
    int currentBox() const;

    QTableWidget* table() const { return table_; }
    QLabel* note() const { return note_; }
    QPushButton* reviewButton() const { return review_; }
    QPushButton* removeButton() const { return remove_; }

    enum Column { Name, Ballots, Listed, Decided, Waiting, Folder, ColumnCount };

signals:
    void reviewRequested(int box);
    void removeRequested(int box);
    void currentBoxChanged();

private:
    void updateButtons();

    QTableWidget* table_;
    QLabel* note_;
    QPushButton* review_;
    QPushButton* remove_;
};

}  // namespace votarel::ui
