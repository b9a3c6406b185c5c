#pragma once

// The results of the last count as a counting committee reads them: the ballot figures, the
// election's figures and outcome once the committee has entered them (选举数据...), the names
// written in once typed (另选姓名...), a table with one row per candidate and per name (sortable by any column; marked
// by the rule of election, or while no figures are entered the first 应选人数 by votes for and those over half), the
// bar chart of votes for, and the report saved as PDF beside the run log or printed.

#include <QDialog>
#include <functional>
#include <optional>
#include <vector>

#include "core/counting/ballot_boxes.h"
#include "core/counting/write_in_names.h"
#include "report/result_report.h"
#include "ui/app/app_state.h"

class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace votarel::ui {

class BallotBoxesPanel;

inline const QString kReportSavedText = QStringLiteral("计票结果报告已保存：");

// Where the write-ins of the count come from, and how the results are made again once
// names were typed for them.
struct WriteInSource {
    ProjectRecord project;
    std::vector<UsedWriteIn> used;
    std::function<ReportContent()> remake;
};

class ResultsView : public QDialog {
    Q_OBJECT

public:
    // folder is the picture folder of the count, where the report is saved.
    ResultsView(AppState& state, ReportContent content, QString folder, QWidget* parent = nullptr);

    QTableView* table() const { return table_; }
    QLabel* figures() const { return figures_; }
    QWidget* chart() const { return chart_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* printButton() const { return print_; }
    QPushButton* electionButton() const { return electionButton_; }
    QLabel* election() const { return election_; }
    // 另选姓名...: offered when the count has write-ins.
    void setWriteIns(WriteInSource source);
    QPushButton* writeInButton() const { return writeInButton_; }
    // 合并其他票箱...: offered once given the project and how this count's own results are
    // made again (after a box is no longer combined).
    void allowCombining(ProjectRecord project, std::function<ReportContent()> remakeOwn);
    QPushButton* combineButton() const { return combineButton_; }
    BallotBoxesPanel* boxesPanel() const { return boxesPanel_; }
    // The text of a cell as shown, row and column of the view (after sorting).
    QString cellText(int row, int column) const;

    // The table's columns.
    enum Column { Place, Name, For, Against, Abstain, Void, Share, Marks, ColumnCount };

private:
    void saveReport();
    void printReport();
    // Fills the labels, the table and the chart from the content.
    void showResults();
    // Asks for the election figures, keeps them beside the run log and shows the results by
    // them.
    void enterElectionFigures();
    // Shows the write-in list (of the box chosen, when boxes are combined); names typed there
    // are kept in its folder and the results made again.
    void enterWriteInNames();
    // 另选姓名 for the count, or for the box chosen: shown while any box has write-ins.
    void updateWriteInButton();
    // Shows the results made anew, sorted as they were.
    void showResultsAgain();
    // Asks for another box's folder and name and combines it with the boxes so far.
    void addBox();
    void removeBox(int box);
    // The box's review list: decisions land in that box's own decision file.
    void reviewBox(int box);
    // Combines these boxes and shows the result; false, after saying why, when they cannot be.
    bool combine(const std::vector<BallotBox>& boxes);
    // Where the report and the election figures are kept: beside the run log, or for boxes
    // combined in the folder that holds the first box.
    QString reportFolder() const;
    // The boxes combined, as given again to combine them anew.
    std::vector<BallotBox> combinedBoxes() const;

    AppState& state_;
    ReportContent content_;
    const QString folder_;
    QLabel* figures_;
    QLabel* election_;
    QLabel* key_;
    QPushButton* electionButton_;
    QPushButton* writeInButton_;
    std::optional<WriteInSource> writeIns_;
    QStandardItemModel* model_;
    QSortFilterProxyModel* sorted_;
    QTableView* table_;
    QWidget* chart_;
    QPushButton* save_;
    QPushButton* print_;
    QPushButton* combineButton_;
    BallotBoxesPanel* boxesPanel_;
    std::optional<ProjectRecord> combineProject_;
    std::function<ReportContent()> remakeOwn_;
    std::optional<CombinedCount> combined_;  // this count's box first; none while nothing is combined
};

}  // namespace votarel::ui
