#pragma once

// The picture browser: the ballot images of the picture folder on the right, the selected
// one on the left at the working width; the window's height follows the picture.

#include <QDialog>

#include "ui/app/app_state.h"

class QLabel;
class QListWidget;

namespace votarel::ui {

class PictureBrowser : public QDialog {
    Q_OBJECT

public:
    PictureBrowser(AppState& state, const QString& folder, QWidget* parent = nullptr);

    QListWidget* fileList() const { return list_; }
    QLabel* picture() const { return picture_; }
    void showPicture(const QString& path);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    AppState& state_;
    QString folder_;
    QLabel* picture_;
    QListWidget* list_;
};

}  // namespace votarel::ui
