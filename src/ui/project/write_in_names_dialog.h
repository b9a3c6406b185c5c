#pragma once

// The write-in list: every used write-in strip of the count, its handwriting cut from the
// full-size scan beside the ballot and slot, and a box to type the name in once. Names
// already typed are offered as one types; a name that is a candidate's is pointed out, as
// the ballot then still counts it as written in. 确定 keeps the names beside the run log.

#include <QDialog>
#include <QImage>
#include <vector>

#include "core/counting/write_in_names.h"
#include "core/storage/project_file.h"
#include "ui/app/app_state.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStringListModel;

namespace votarel::ui {

class WriteInNamesDialog : public QDialog {
    Q_OBJECT

public:
    // The pictures are cut as the dialog opens (with progress for a long list); a scan that
    // cannot be read shows its reason in place of the picture.
    WriteInNamesDialog(AppState& state, ProjectRecord project, QString folder, std::vector<UsedWriteIn> used,
                       QWidget* parent = nullptr);

    int rowCount() const { return static_cast<int>(rows_.size()); }
    QLineEdit* nameBox(int row) const { return rows_[static_cast<std::size_t>(row)].name; }
    QLabel* pictureLabel(int row) const { return rows_[static_cast<std::size_t>(row)].picture; }
    QLabel* noteLabel(int row) const { return rows_[static_cast<std::size_t>(row)].note; }
    QPushButton* okButton() const { return ok_; }
    // Whether names were saved.
    bool saved() const { return saved_; }

private:
    struct Row {
        UsedWriteIn writeIn;
        QLabel* picture = nullptr;
        QLineEdit* name = nullptr;
        QLabel* note = nullptr;
    };
    void noteRow(Row& row);
    void save();

    AppState& state_;
    const ProjectRecord project_;
    const QString folder_;
    std::vector<Row> rows_;
    QStringListModel* known_;
    QPushButton* ok_;
    bool saved_ = false;
};

}  // namespace votarel::ui
