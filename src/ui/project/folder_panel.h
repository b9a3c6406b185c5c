#pragma once

// 选择图片文件的位置: the project window's panel of where the scans are. It holds the
// sensitivity box, the places (home, mounted media, the file system), a box to type or paste
// a folder into, the folder tree, the chosen folder's ballot files and 浏览图片. It lists
// the folder it is told to show; what a folder makes available is the window's to decide.

#include <QElapsedTimer>
#include <QGroupBox>
#include <optional>

#include "core/base/runtime_error.h"
#include "ui/app/app_state.h"

class QComboBox;
class QFileSystemModel;
class QLineEdit;
class QListView;
class QPushButton;
class QTreeView;

namespace votarel::ui {

class FolderPanel : public QGroupBox {
    Q_OBJECT

public:
    FolderPanel(AppState& state, QWidget* parent);

    // Shows a folder: the tree moves there, the path box and the place selector say it, and
    // its ballot files are listed. A folder that cannot be listed to its end lists nothing,
    // and the failure is returned: a part of it must not be counted as if it were all of it.
    std::optional<RuntimeError> showFolder(const QString& folder);
    QString folder() const { return folder_; }
    const QStringList& files() const { return files_; }

    QLineEdit* sensitivityBox() const { return sensitivity_; }
    QLineEdit* pathBox() const { return pathBox_; }
    QListView* fileList() const { return fileList_; }
    QPushButton* browseButton() const { return browseButton_; }
    QWidget* firstControl() const;  // where the keyboard enters the panel
    QWidget* lastControl() const;   // and where it leaves

signals:
    // The user chose a folder: a place, a typed path or a folder of the tree.
    void folderChosen(const QString& folder);
    // A key is about to reach the sensitivity box (Tab and Shift+Tab do not count).
    void sensitivityKeyPressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void browsePictures();
    // Makes the folder the tree's current one and scrolls it into view, now and again as its
    // parents are listed.
    void reveal(const QString& folder);

    AppState& state_;
    QString folder_;
    QStringList files_;
    QLineEdit* sensitivity_;
    QComboBox* places_;
    QLineEdit* pathBox_;
    QTreeView* folderTree_;
    QFileSystemModel* folders_;
    QListView* fileList_;
    QPushButton* browseButton_;
    bool showingFolder_ = false;  // the tree follows a folder chosen elsewhere
    bool revealPending_ = false;  // the tree follows the folder's row as the model lists and sorts
    QElapsedTimer revealStarted_;
    static constexpr qint64 kRevealMilliseconds = 3000;
};

}  // namespace votarel::ui
