#include "ui/project/folder_panel.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStorageInfo>
#include <QStringListModel>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/storage/file_listing.h"
#include "ui/review/picture_browser.h"

namespace votarel::ui {

FolderPanel::FolderPanel(AppState& state, QWidget* parent)
    : QGroupBox(QStringLiteral("选择图片文件的位置"), parent), state_(state) {
    setObjectName(QStringLiteral("fraPic"));
    auto* sensitivityLabel = new QLabel(QStringLiteral("灵敏度(像素点数)调整"), this);
    sensitivity_ = new QLineEdit(QStringLiteral("18"), this);
    sensitivity_->setObjectName(QStringLiteral("txtLmd"));
    sensitivity_->setContextMenuPolicy(Qt::NoContextMenu);
    sensitivity_->setAttribute(Qt::WA_InputMethodEnabled, false);
    sensitivity_->installEventFilter(this);

    places_ = new QComboBox(this);
    places_->setObjectName(QStringLiteral("Drive1"));
    places_->addItem(QStringLiteral("主文件夹"), QDir::homePath());
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady() || volume.isRoot()) continue;
        const QString path = volume.rootPath();
        if (path.startsWith(QStringLiteral("/media")) || path.startsWith(QStringLiteral("/mnt")) ||
            path.startsWith(QStringLiteral("/run/media")))
            places_->addItem(volume.displayName(), path);
    }
    places_->addItem(QStringLiteral("文件系统"), QDir::rootPath());

    folders_ = new QFileSystemModel(this);
    folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    folders_->setRootPath(QDir::rootPath());
    // A folder can also be typed or pasted.
    pathBox_ = new QLineEdit(this);
    pathBox_->setObjectName(QStringLiteral("txtPath"));
    pathBox_->setPlaceholderText(QStringLiteral("输入或粘贴文件夹路径，按回车"));
    folderTree_ = new QTreeView(this);
    folderTree_->setObjectName(QStringLiteral("Dir1"));
    folderTree_->setModel(folders_);
    for (int column = 1; column < folders_->columnCount(); ++column) folderTree_->hideColumn(column);
    folderTree_->header()->hide();

    // A view over the names alone: a folder may hold thousands of scans, and list items
    // would cost far more memory than the names.
    fileList_ = new QListView(this);
    fileList_->setObjectName(QStringLiteral("File1"));
    fileList_->setModel(new QStringListModel(fileList_));
    fileList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fileList_->setUniformItemSizes(true);
    browseButton_ = new QPushButton(QStringLiteral("浏览图片"), this);
    browseButton_->setObjectName(QStringLiteral("cmdPicView"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sensitivityLabel);
    layout->addWidget(sensitivity_);
    layout->addWidget(places_);
    layout->addWidget(pathBox_);
    layout->addWidget(folderTree_, 2);
    layout->addWidget(fileList_, 1);
    layout->addWidget(browseButton_);
    setFixedWidth(240);
    // The keyboard goes from top to bottom.
    setTabOrder(sensitivity_, places_);
    setTabOrder(places_, pathBox_);
    setTabOrder(pathBox_, folderTree_);
    setTabOrder(folderTree_, fileList_);
    setTabOrder(fileList_, browseButton_);

    connect(places_, &QComboBox::activated, this,
            [this](int index) { emit folderChosen(places_->itemData(index).toString()); });
    // A folder is chosen by the keyboard (arrows move the current folder) or by a click. A
    // click moves the current folder on the press and chooses it on the release, so the move
    // is left to the click, which also chooses the current folder again to refresh its list.
    connect(folderTree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                if (!showingFolder_ && index.isValid() && QGuiApplication::mouseButtons() == Qt::NoButton)
                    emit folderChosen(folders_->filePath(index));
            });
    connect(folderTree_, &QTreeView::clicked, this,
            [this](const QModelIndex& index) { emit folderChosen(folders_->filePath(index)); });
    connect(pathBox_, &QLineEdit::returnPressed, this, [this] {
        const QString typed = QDir::fromNativeSeparators(pathBox_->text().trimmed());
        if (QFileInfo(typed).isDir()) {
            emit folderChosen(QDir::cleanPath(QFileInfo(typed).absoluteFilePath()));
        } else {
            state_.status(QStringLiteral("找不到文件夹：") + pathBox_->text().trimmed());
        }
    });
    connect(browseButton_, &QPushButton::clicked, this, &FolderPanel::browsePictures);

    // The folder controls start at the current folder, shown in the tree and listed.
    folder_ = QDir::currentPath();
    // The model lists folders on a thread of its own and sorts them a moment later: the
    // folder's row moves as its parents are listed and sorted, so for a few seconds after a
    // folder is chosen the tree scrolls to it again whenever the rows change, until the user
    // takes the tree in hand.
    const auto followRows = [this] {
        if (revealPending_ && revealStarted_.hasExpired(kRevealMilliseconds)) revealPending_ = false;
        if (revealPending_)
            QTimer::singleShot(0, this, [this] {
                if (revealPending_) folderTree_->scrollTo(folders_->index(folder_));
            });
    };
    connect(folders_, &QAbstractItemModel::rowsInserted, this, followRows);
    connect(folders_, &QAbstractItemModel::layoutChanged, this, followRows);
    connect(folders_, &QFileSystemModel::directoryLoaded, this, followRows);
    folderTree_->viewport()->installEventFilter(this);
    folderTree_->installEventFilter(this);
    folderTree_->verticalScrollBar()->installEventFilter(this);
    reveal(folder_);
    const auto listed = listBallotFiles(folder_);
    files_ = listed ? listed.value() : QStringList();
    static_cast<QStringListModel*>(fileList_->model())->setStringList(files_);
}

QWidget* FolderPanel::firstControl() const { return sensitivity_; }
QWidget* FolderPanel::lastControl() const { return browseButton_; }

std::optional<RuntimeError> FolderPanel::showFolder(const QString& folder) {
    folder_ = folder;
    if (folderTree_->currentIndex() != folders_->index(folder)) reveal(folder);
    pathBox_->setText(QDir::toNativeSeparators(folder_));
    // The place selector shows the place the folder lies in.
    int place = -1;
    qsizetype longest = -1;
    for (int i = 0; i < places_->count(); ++i) {
        const QString root = places_->itemData(i).toString();
        const bool inside = folder_ == root || folder_.startsWith(root.endsWith(u'/') ? root : root + u'/');
        if (inside && root.size() > longest) place = i, longest = root.size();
    }
    if (place >= 0) places_->setCurrentIndex(place);
    const auto listed = listBallotFiles(folder_);
    files_ = listed ? listed.value() : QStringList();
    static_cast<QStringListModel*>(fileList_->model())->setStringList(files_);
    if (!listed) return listed.error();
    return std::nullopt;
}

void FolderPanel::reveal(const QString& folder) {
    const QModelIndex shown = folders_->index(folder);
    showingFolder_ = true;
    folderTree_->setCurrentIndex(shown);
    folderTree_->scrollTo(shown);
    showingFolder_ = false;
    revealPending_ = true;
    revealStarted_.start();
}

bool FolderPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched != sensitivity_) {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::Wheel || type == QEvent::KeyPress)
            revealPending_ = false;
        return QGroupBox::eventFilter(watched, event);
    }
    if (watched == sensitivity_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Tab and Shift+Tab move the focus on without typing anything: they neither reach
        // the box nor change what is available.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return QGroupBox::eventFilter(watched, event);
        // Every other key runs the window's availability check first.
        emit sensitivityKeyPressed();
        // Digits reach the box, and so do the keys that edit or select without typing
        // (Backspace, Delete, arrows, Home/End, Ctrl+A, copy, cut, undo); pasting does not.
        const QString text = key->text();
        const bool digit = text.size() == 1 && text[0] >= u'0' && text[0] <= u'9';
        const bool editing = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
                             key->matches(QKeySequence::SelectAll) || key->matches(QKeySequence::Copy) ||
                             key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Undo) ||
                             key->matches(QKeySequence::Redo);
        if (!text.isEmpty() && !digit && !editing) return true;
    }
    return QGroupBox::eventFilter(watched, event);
}

void FolderPanel::browsePictures() {
    if (files_.isEmpty()) return;
    // The shared folder is set only once the user changes the folder; until then the
    // panel's own folder is the one to browse.
    const QString folder = state_.pictureFolder.isEmpty() ? folder_ : state_.pictureFolder;
    PictureBrowser browser(state_, folder, parentWidget());
    browser.exec();
}

}  // namespace votarel::ui
