#pragma once

// The problem-ballot viewer: one ballot at the working scale of recognition, with a colour
// legend and a box on every mark that recognition read, so the operator sees why it was
// counted as it was; from here the image can be edited or deleted.

#include <QDialog>
#include <QImage>

#include "core/base/runtime_error.h"
#include "ui/app/app_state.h"

class QLabel;
class QPushButton;

namespace votarel::ui {

// The outcome colours of the legend and the marks, by vote code 1 to 4.
QColor outcomeColour(int code);

// The legend and the marks of a record drawn over a working image. Raises 9 for an entry of
// four or more characters with fewer than five fields, 13 for a coordinate that is not a
// number; an unknown code draws nothing.
void drawMarks(QImage& picture, const QString& record);

class ProblemBallotViewer : public QDialog {
    Q_OBJECT

public:
    // The viewer for the shared state's viewErrFile and viewErrRecord, or the failure that
    // stopped its opening (an image that cannot be loaded, a malformed record).
    static Outcome<std::unique_ptr<ProblemBallotViewer>> open(AppState& state, QWidget* parent = nullptr);

    QLabel* picture() const { return picture_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* deleteButton() const { return delete_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ProblemBallotViewer(AppState& state, const QImage& image, QWidget* parent);
    void editImage();
    void deleteImage();

    AppState& state_;
    QLabel* picture_;
    QPushButton* edit_;
    QPushButton* delete_;
};

}  // namespace votarel::ui
