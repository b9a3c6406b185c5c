/*
 * Shows the projects of the data folder in a list and lets the user pick one to open or delete one
 * from disk. Rows of list_ and entries_ run in parallel, and selectedFile() turns the current row
 * into a path for both actions. A row without an entry gives an empty path, on which both actions
 * stop. The choice is kept in chosen_, which the caller reads once the dialog has closed.
 */
#include "ui/dialogs/open_project_dialog.h"

#include <QFile>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/storage/project_file.h"

namespace votarel::ui {

OpenProjectDialog::OpenProjectDialog(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
    setWindowTitle(QStringLiteral("打开"));
    setObjectName(QStringLiteral("frmOpen"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("List1"));
    QPalette colours = list_->palette();
    colours.setColor(QPalette::Base, QColor(255, 224, 192));
    list_->setPalette(colours);
    delete_ = new QPushButton(QStringLiteral("删除"), this);
    open_ = new QPushButton(QStringLiteral("打开(&O)"), this);
    cancel_ = new QPushButton(QStringLiteral("取消(&C)"), this);
    // Enter in the list opens the project through itemActivated. With automatic defaults the same
    // key could also press one of these buttons, 删除 among them.
    for (QPushButton* button : {delete_, open_, cancel_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    delete_->setEnabled(false);
    open_->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(delete_);
    buttons->addWidget(open_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(buttons);
    setFixedSize(360, 300);

    const ProjectListing listing = listProjects(state_.dataFolder);
    entries_ = listing.entries;
    for (const TemplateEntry& entry : entries_) list_->addItem(entry.title);
    // The message goes in after the real rows and has no entry, so the other rows keep matching
    // entries_.
    if (listing.failed) list_->addItem(kNoProjectsFound);

    // A project is selected by the mouse or the keyboard; a double-click or Enter opens it.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        open_->setEnabled(row >= 0);
        delete_->setEnabled(row >= 0);
    });
    connect(list_, &QListWidget::itemActivated, this, &OpenProjectDialog::openSelected);
    connect(open_, &QPushButton::clicked, this, &OpenProjectDialog::openSelected);
    connect(delete_, &QPushButton::clicked, this, &OpenProjectDialog::deleteSelected);
    connect(cancel_, &QPushButton::clicked, this, &OpenProjectDialog::reject);
}

QString OpenProjectDialog::selectedFile() const {
    const int row = list_->currentRow();
    // With no entries the message is row 0, and 0 >= 0 gives the empty path.
    if (row < 0 || row >= entries_.size()) return {};
    return entries_[row].path;
}

void OpenProjectDialog::openSelected() {
    const QString file = selectedFile();
    if (file.isEmpty()) return;
    // Set before accept(), so the path is in place when the dialog closes.
    chosen_ = file;
    accept();
}

void OpenProjectDialog::reject() {
    // Esc or the window system's close come here too: they choose nothing.
    chosen_.clear();
    QDialog::reject();
}

void OpenProjectDialog::deleteSelected() {
    const QString file = selectedFile();
    if (file.isEmpty()) return;
    const BoxAnswer answer = state_.platform.messages->show(this, QStringLiteral("删除项目"),
                                                            QStringLiteral("你确实要删除这个项目吗？"),
                                                            BoxIcon::Question, BoxButtons::OkCancel);
    if (answer != BoxAnswer::Ok) return;
    // A file that is already gone counts as deleted and its row goes too. If the file is still
    // there, the failure is reported and the list stays as it was.
    if (!QFile::remove(file) && QFile::exists(file)) {
        state_.status(errorStatusText(RuntimeError::of(ErrorNumber::PermissionDenied).about(file)));
        return;
    }
    const int row = list_->currentRow();
    // Both lists must lose the same row: after row 1 of three is removed, the old row 2 is row 1
    // in each. The row is read beforehand because takeItem() can change the current one.
    entries_.removeAt(row);
    delete list_->takeItem(row);
    // Taking the row out can make its neighbour current, which enables the buttons through
    // currentRowChanged. Clearing the selection afterwards keeps a second press of 删除 from aiming
    // at a project the user didn't pick.
    list_->setCurrentRow(-1);
    list_->clearSelection();
    open_->setEnabled(false);
    delete_->setEnabled(false);
}

}  // namespace votarel::ui
