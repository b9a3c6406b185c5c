#pragma once

// "打开": the saved projects of the data folder by name, to open one or delete one. The
// choice goes back through the shared state; any close but "打开(&O)" chooses nothing.

#include <QDialog>
#include <QList>

#include "core/storage/form_template.h"
#include "ui/app/app_state.h"

class QListWidget;
class QPushButton;

namespace votarel::ui {

inline const QString kNoProjectsFound = QStringLiteral("没有找到任何表格文件！");

class OpenProjectDialog : public QDialog {
    Q_OBJECT

public:
    OpenProjectDialog(AppState& state, QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The project file chosen; empty when the dialog was cancelled.
    const QString& chosenProject() const { return chosen_; }

    void reject() override;

private:
    void openSelected();
    void deleteSelected();
    // The file of the selected entry; empty for the special entry or no selection.
    QString selectedFile() const;

    AppState& state_;
    QList<TemplateEntry> entries_;
    QListWidget* list_;
    QPushButton* delete_;
    QPushButton* open_;
    QPushButton* cancel_;
    QString chosen_;
};

}  // namespace votarel::ui
