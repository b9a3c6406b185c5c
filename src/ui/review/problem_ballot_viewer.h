#pragma once

// The problem-ballot viewer: one ballot at the working scale of recognition, with a colour
// legend and a box on every mark that recognition read, so the operator sees why it was
// counted as it was; from here the image can be edited or deleted.
//
// Opened from the review list it also draws the second reading (a dashed blue outline on
// every box it counts as marked) and the reasons for the review, and lets the reviewer
// record what the voter meant without touching the scan: a click on a box marks or unmarks
// it in the decision (drawn in orange), or one of the readings is taken as a whole, and
// the decision is saved into the project's decision file beside the run log.

#include <QDialog>
#include <QImage>

#include <optional>
#include <vector>

#include "core/base/runtime_error.h"
#include "core/counting/ballot_decisions.h"
#include "core/counting/ballot_review.h"
#include "core/storage/project_file.h"
#include "ui/app/app_state.h"

class QLabel;
class QPushButton;

namespace votarel::ui {

// After a decision is saved or withdrawn, how to make it count: a finished count leaves
// 开始统计 off until the folder is chosen again.
inline const QString kApplyDecisionsHint = QStringLiteral("重新选择图片文件夹后点击开始统计，裁定即可生效");

// The outcome colours of the legend and the marks, by vote code 1 to 4.
QColor outcomeColour(int code);

// The legend and the marks of a record drawn over a working image. Raises 9 for an entry of
// four or more characters with fewer than five fields, 13 for a coordinate that is not a
// number; an unknown code draws nothing.
void drawMarks(QImage& picture, const QString& record);

// The ballot under review and where its decision goes.
struct ReviewContext {
    ProjectRecord project;
    QString folder;  // the picture folder, where the run log and the decision file are
    BallotReview review;
};

class ProblemBallotViewer : public QDialog {
    Q_OBJECT

public:
    // The viewer for the shared state's viewErrFile and viewErrRecord, or the failure that
    // stopped its opening (an image that cannot be loaded, a malformed record).
    // With a review context it opens for a decision on that ballot.
    static Outcome<std::unique_ptr<ProblemBallotViewer>> open(AppState& state, QWidget* parent = nullptr,
                                                              std::optional<ReviewContext> review = std::nullopt);

    QLabel* picture() const { return picture_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* deleteButton() const { return delete_; }
    // Review mode only (null otherwise).
    QLabel* reasonsLabel() const { return reasons_; }
    QPushButton* takeSecondButton() const { return takeSecond_; }
    QPushButton* takeFirstButton() const { return takeFirst_; }
    QPushButton* saveDecisionButton() const { return saveDecision_; }
    QPushButton* withdrawButton() const { return withdraw_; }
    // The decision as it stands: a vote code per slot.
    const std::vector<int>& decision() const { return decision_; }
    bool decisionSaved() const { return saved_; }
    bool decisionWithdrawn() const { return withdrawn_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ProblemBallotViewer(AppState& state, const QImage& image, QWidget* parent, std::optional<ReviewContext> review);
    void editImage();
    void deleteImage();
    void redraw();
    void toggleBoxAt(QPoint point);
    void setDecision(const QString& record);
    void saveDecision();
    void withdrawDecision();
    // Changes the decision file under its lock; on success says doneText and closes, else
    // shows the failure. Whether it worked.
    bool changeDecisions(const std::function<bool(DecisionBook&)>& change, const QString& doneText);
    QString decisionPath() const;

    AppState& state_;
    QImage scan_;  // the working image without anything drawn on it
    std::optional<ReviewContext> review_;
    std::vector<int> decision_;
    bool saved_ = false;
    bool withdrawn_ = false;
    QLabel* picture_;
    QPushButton* edit_;
    QPushButton* delete_;
    QLabel* reasons_ = nullptr;
    QPushButton* takeSecond_ = nullptr;
    QPushButton* takeFirst_ = nullptr;
    QPushButton* saveDecision_ = nullptr;
    QPushButton* withdraw_ = nullptr;
};

}  // namespace votarel::ui
