#pragma once

// The review list: after a count, the ballots that need a person's look and why. A
// double-click opens one in the problem-ballot viewer to record a decision; one button
// takes the second reading as the decision for every listed ballot whose boxes it saw
// plainly, so that only the uncertain ones need a look.

#include <QDialog>
#include <QHash>
#include <functional>
#include <vector>

#include "core/counting/ballot_decisions.h"
#include "core/counting/ballot_review.h"
#include "core/storage/project_file.h"
#include "ui/app/app_state.h"

class QComboBox;
class QPushButton;
class QTableWidget;

namespace votarel::ui {

class ReviewList : public QDialog {
    Q_OBJECT

public:
    // folder is the picture folder of the count the reviews come from.
    ReviewList(AppState& state, ProjectRecord project, QString folder, std::vector<BallotReview> reviews,
               QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }
    QPushButton* takeCertainButton() const { return takeCertain_; }
    // The page decisions for the rows selected: not ballots, or read turned 180°.
    QPushButton* notABallotButton() const { return notABallot_; }
    QPushButton* turnButton() const { return turn_; }
    QPushButton* sameSheetButton() const { return sameSheet_; }
    // Shows the ballots giving one kind of reason, or all.
    QComboBox* kindFilter() const { return kindFilter_; }
    // Opens the ballot of a row, as a double-click does.
    void openRow(int row);
    // Combined with other ballot boxes: the scans of the boxes before this one, each as
    // "<票箱>/<文件>" with its SHA-256, so that a scan here said to repeat one of them can be
    // decided here. A pair whose later scan is in a box after this one is decided there.
    void setEarlierBoxes(QHash<QString, QString> sha256OfScan) { earlierBoxes_ = std::move(sha256OfScan); }

private:
    void takeCertain();
    void decideSelectedPages(bool notABallot);
    // The selected scans said to be one sheet scanned twice: the later of each pair is
    // decided a rescan of the earlier, which alone counts.
    void decideSelectedRescans();
    // The visible rows selected; from the keyboard the row one is at when none is selected.
    std::vector<int> chosenRows() const;
    // Changes the folder's decisions under its lock; false, after saying why, when they could
    // not be saved.
    bool updateDecisions(const std::function<bool(DecisionBook&)>& change);
    void showKind(int kind);  // a ReasonKind, or -1 for all
    void markDecided(int row, const QString& note);

    AppState& state_;
    const ProjectRecord project_;
    const QString folder_;
    const std::vector<BallotReview> reviews_;
    QHash<QString, QString> earlierBoxes_;
    std::vector<std::size_t> rows_;  // the review of each row
    QTableWidget* table_;
    QComboBox* kindFilter_;
    QPushButton* takeCertain_;
    QPushButton* notABallot_;
    QPushButton* turn_;
    QPushButton* sameSheet_;
};

}  // namespace votarel::ui
