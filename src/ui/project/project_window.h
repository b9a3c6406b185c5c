#pragma once

// The project window: the open project's information, the image folder and sensitivity,
// the result list, and the project's five commands. The commands are hidden buttons whose
// enabled state is their availability; the main window's toolbar presses them.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/counting/counting_run.h"
#include "core/scanning/scanner.h"
#include "core/storage/project_file.h"
#include "ui/app/app_state.h"
#include "ui/app/background_job.h"
#include "ui/project/background_count.h"

class QComboBox;
class QFileSystemModel;
class QGroupBox;
class QLineEdit;
class QListView;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QTreeView;

namespace votarel::ui {

class FolderPanel;
class WindowObserver;

inline const QString kWaitForTheCountText = QStringLiteral("正在统计，请等统计完成后再打开或新建项目");
inline const QString kRunFinishedText = QStringLiteral("完成所有图片分析统计，可以点击'统计明细'查看统计情况");

// The status line after a count: the finished text, and how many ballots need review if any.
QString reviewCountText(int ballots, int flagged);

class ProjectWindow : public QWidget {
    Q_OBJECT

public:
    ProjectWindow(AppState& state, const QString& caption, QWidget* parent = nullptr);
    ~ProjectWindow() override;

    // Loads a project file, every time it is called, even with the path already shown;
    // while a count runs it only says to wait.
    void openProject(const QString& path);
    // From 开始统计 until the count has ended and its results are shown.
    bool isCounting() const { return count_.running(); }
    // Shows a folder's ballot images, as choosing it in the folder list does.
    void chooseFolder(const QString& folder);

    // The five commands: a click runs one as the toolbar does.
    QPushButton* saveCommand() const { return saveCommand_; }        // 保存项目
    QPushButton* talliesCommand() const { return talliesCommand_; }  // 统计结果: the tallies in the result list
    QPushButton* exportCommand() const { return exportCommand_; }    // 导出Excel
    QPushButton* runLogCommand() const { return runLogCommand_; }    // 统计明细: the run log in the result list
    QPushButton* countCommand() const { return countCommand_; }      // 开始统计

    QListWidget* resultList() const { return resultList_; }
    QListView* fileList() const;
    QLineEdit* pathBox() const;
    QLineEdit* sensitivityBox() const;
    QGroupBox* folderPanel() const;
    QPushButton* pictureBrowserButton() const;
    // Shows the ballots of the last count that need review; enabled when there are any.
    QPushButton* reviewListButton() const { return reviewListButton_; }
    // Shows the results table, chart and report of the last whole count.
    QPushButton* resultsButton() const { return resultsButton_; }
    // Scans ballots into a folder (see ScanDialog); looks for scanners first.
    QPushButton* scanButton() const { return scanButton_; }
    const ProjectRecord& project() const { return record_; }
    const RunResults& results() const { return results_; }
    QString folder() const;  // the folder the panel shows

signals:
    // After a wrong version tag the window closes itself.
    void closedByLoad();
    // The window has agreed to close; the main window forgets it.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showProjectInfo();
    void checkAvailability();
    void runCounting();
    void countEnded(const RunRequest& request, RunOutcome outcome);
    void showResults();
    void save();
    void showRunLog();
    void reviewBallot(QListWidgetItem* item);
    void exportResults();
    void showReviewList();
    void showReviewCount();
    void showResultsView();
    void findScanners();
    void scanBallots(const QList<ScannerInfo>& devices);
    void setFolderPanelEnabled(bool enabled);

    AppState& state_;
    ProjectRecord record_;
    RunResults results_;
    QString lastRunFolder_;     // the folder and files of the last count, which the
    QStringList lastRunFiles_;  // records in results_ describe

    QPushButton* saveCommand_;
    QPushButton* talliesCommand_;
    QPushButton* exportCommand_;
    QPushButton* runLogCommand_;
    QPushButton* countCommand_;
    FolderPanel* folderPanel_;
    QPushButton* reviewListButton_;
    QPushButton* resultsButton_;
    QPushButton* scanButton_;
    BackgroundJob scannerSearch_;  // asks for the scanners without holding up the window
    QListWidget* resultList_;
    QProgressBar* progress_;
    BackgroundCount count_;
    std::unique_ptr<WindowObserver> countObserver_;  // of the count running
    QPointer<QWidget> focusBeforeCount_;
};

}  // namespace votarel::ui
