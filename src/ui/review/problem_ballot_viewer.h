#pragma once

// The problem-ballot viewer: one ballot at the working scale of recognition, with a colour
// legend and a box on every mark that recognition read, so the operator sees why it was
// counted as it was; from here the image can be edited or deleted. The window can be
// resized and the ballot zoomed (the working scale is 100%; past it the scan's own pixels
// are shown, so that faint pencil can be judged), the marks scaling with the picture.
//
// Opened from the review list it also draws the second reading (a dashed blue outline on
// every box it counts as marked) and the reasons for the review, and lets the reviewer
// record what the voter meant without touching the scan: a click on a box (or the arrow
// keys and Space) marks or unmarks it in the decision (drawn in orange), or one of the
// readings is taken as a whole, and the decision is saved into the project's decision file
// beside the run log. A page that is no ballot at all (a scanner's test page) is decided
// so, and one scanned upside down is decided to be read turned; such a page is then shown
// turned, as the count reads it.

#include <QDialog>
#include <QImage>

#include <optional>
#include <vector>

#include "core/base/runtime_error.h"
#include "core/counting/ballot_decisions.h"
#include "core/counting/ballot_review.h"
#include "core/storage/project_file.h"
#include "ui/app/app_state.h"

class QComboBox;
class QLabel;
class QPainter;
class QPushButton;
class QScrollArea;

namespace votarel::ui {

// After a decision is saved or withdrawn, how to make it count: a finished count leaves
// 开始统计 off until the folder is chosen again.
inline const QString kApplyDecisionsHint = QStringLiteral("重新选择图片文件夹后点击开始统计，裁定即可生效");

// The outcome colours of the legend and the marks, by vote code 1 to 4.
QColor outcomeColour(int code);

// The marks of a record drawn over a working image (or over a painter scaled to one): a
// small box on each box read as marked, and an outline around both boxes of a slot read as
// abstaining or void, clear of the boxes so that it never hides the ink. Raises 9 for an
// entry of four or more characters with fewer than five fields, 13 for a coordinate that
// is not a number; an unknown code draws nothing.
void drawMarks(QImage& picture, const QString& record);
void drawMarks(QPainter& painter, const QString& record);

// The legend of the marks, beside the picture rather than over the ballot's own title: the
// four outcomes, and in review the second reading's dashed outline and the decision.
QPixmap marksLegend(bool review, const QFont& font);

// The name of each slot, as reasons name it for a person: its candidate, or 另选他人 for the
// write-in slots after them.
QStringList slotNamesOf(const ProjectRecord& project);

// A ballot to show: its image file, and the record whose marks are drawn over it (empty
// for the picture alone).
struct ViewedBallot {
    QString file;
    QString record;
    bool turned = false;  // read turned 180° by decision: shown turned, where the record's boxes are
};

// Where a slot's two boxes were read (their centres, counted from 1 as records count).
struct SlotBoxes {
    QPoint a, b;
};

// The ballot under review and where its decision goes.
struct ReviewContext {
    ProjectRecord project;
    QString folder;  // the picture folder, where the run log and the decision file are
    BallotReview review;
    // The scan in the folder, with the ink-map reading's marks.
    ViewedBallot ballot() const;
};

class ProblemBallotViewer : public QDialog {
    Q_OBJECT

public:
    // The viewer of a ballot, or the failure that stopped its opening (an image that cannot
    // be loaded, a malformed record).
    static Outcome<std::unique_ptr<ProblemBallotViewer>> open(AppState& state, ViewedBallot ballot, QWidget* parent = nullptr);
    // The viewer for a decision on the ballot under review.
    static Outcome<std::unique_ptr<ProblemBallotViewer>> openForReview(AppState& state, ReviewContext review,
                                                                       QWidget* parent = nullptr);

    const ViewedBallot& ballot() const { return ballot_; }

    // The zooms offered, in per cent of the working image (494 pixels wide).
    static constexpr int kZooms[] = {100, 150, 200, 300, 400};

    QLabel* picture() const { return picture_; }
    QLabel* legend() const { return legend_; }
    QScrollArea* pictureArea() const { return scroller_; }
    QComboBox* zoomBox() const { return zoom_; }
    int zoomPercent() const { return zoomPercent_; }
    void setZoomPercent(int percent);
    QPushButton* editButton() const { return edit_; }
    QPushButton* deleteButton() const { return delete_; }
    // Review mode only (null otherwise).
    QLabel* reasonsLabel() const { return reasons_; }
    QPushButton* takeSecondButton() const { return takeSecond_; }
    QPushButton* takeFirstButton() const { return takeFirst_; }
    QPushButton* saveDecisionButton() const { return saveDecision_; }
    QPushButton* withdrawButton() const { return withdraw_; }
    QPushButton* notABallotButton() const { return notABallot_; }
    QPushButton* turnButton() const { return turn_; }
    // The decision as it stands: a vote code per slot.
    const std::vector<int>& decision() const { return decision_; }
    bool decisionSaved() const { return saved_; }
    bool decisionWithdrawn() const { return withdrawn_; }
    bool imageDeleted() const { return deleted_; }
    // The box the keyboard is at (slot from 0, box A or not), if any.
    std::optional<std::pair<std::size_t, bool>> keyboardBox() const { return cursor_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static Outcome<std::unique_ptr<ProblemBallotViewer>> open(AppState& state, ViewedBallot ballot, QWidget* parent,
                                                              std::optional<ReviewContext> review);
    ProblemBallotViewer(AppState& state, ViewedBallot ballot, const QImage& image, const QImage& detail, QWidget* parent,
                        std::optional<ReviewContext> review);
    void editImage();
    void deleteImage();
    void redraw();
    void fitToScreen();
    // One zoom step up (1) or down (-1), as far as the zooms go.
    void stepZoom(int direction);
    // The picture's point in working-image pixels, from a point on the shown picture.
    QPoint workingPoint(QPointF shown) const;
    void toggleBoxAt(QPoint point);
    void toggleBox(std::size_t slot, bool boxA);
    void moveKeyboardBox(int key);
    void setDecision(const BallotVerdict& verdict);
    void saveDecision();
    void withdrawDecision();
    // The page decisions: not a ballot at all, or read turned 180° by the next count.
    void decidePage(bool notABallot);
    // Changes the decision file under its lock; on success says doneText and closes, else
    // shows the failure. Whether it worked.
    bool changeDecisions(const std::function<bool(DecisionBook&)>& change, const QString& doneText);
    QString decisionPath() const;

    AppState& state_;
    const ViewedBallot ballot_;
    QImage scan_;    // the working image without anything drawn on it
    QImage detail_;  // the scan at up to the largest zoom's width, for zooming in
    QImage zoomedScan_;  // detail_ at the current zoom, made once per zoom
    int zoomPercent_ = 100;
    std::optional<ReviewContext> review_;
    std::vector<int> decision_;
    std::vector<std::optional<SlotBoxes>> boxes_;  // of each slot, in review
    std::optional<std::pair<std::size_t, bool>> cursor_;
    bool saved_ = false;
    bool withdrawn_ = false;
    bool deleted_ = false;
    QScrollArea* scroller_ = nullptr;
    QLabel* picture_ = nullptr;
    QLabel* legend_ = nullptr;
    QComboBox* zoom_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* delete_ = nullptr;
    QLabel* reasons_ = nullptr;
    QPushButton* takeSecond_ = nullptr;
    QPushButton* takeFirst_ = nullptr;
    QPushButton* saveDecision_ = nullptr;
    QPushButton* withdraw_ = nullptr;
    QPushButton* notABallot_ = nullptr;
    QPushButton* turn_ = nullptr;
};

}  // namespace votarel::ui
