#pragma once

// The project window: the open project's information, the image folder and sensitivity,
// the result list, and the project's five commands. The commands are hidden buttons whose
// enabled state is their availability; the main window's toolbar presses them.

#include <QWidget>
#include <optional>
#include <thread>

#include "core/counting/counting_run.h"
#include "core/scanning/scanner.h"
#include "core/storage/project_file.h"
#include "ui/app/app_state.h"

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

inline const QString kWaitForTheCountText = QStringLiteral("正在统计，请等统计完成后再打开或新建项目");

class ProjectWindow : public QWidget {
    Q_OBJECT

public:
    ProjectWindow(AppState& state, const QString& caption, QWidget* parent = nullptr);
    ~ProjectWindow() override;

    // Loads a project file, every time it is called, even with the path already shown;
    // while a count runs it only says to wait.
    void openProject(const QString& path);
    bool isCounting() const { return running_; }
    // Shows a folder's ballot images, as choosing it in the folder list does.
    void chooseFolder(const QString& folder);

    // The five commands: press() runs one exactly as a click would.
    QPushButton* cmdSave() const { return cmdSave_; }
    QPushButton* cmdReView() const { return cmdReView_; }
    QPushButton* cmdPutData() const { return cmdPutData_; }
    QPushButton* cmdReLog() const { return cmdReLog_; }
    QPushButton* cmdAuto() const { return cmdAuto_; }

    QListWidget* resultList() const { return list1_; }
    QListView* fileList() const { return file1_; }
    QLineEdit* pathBox() const { return txtPath_; }
    QLineEdit* sensitivityBox() const { return txtLmd_; }
    QGroupBox* folderPanel() const { return fraPic_; }
    QPushButton* pictureBrowserButton() const { return cmdPicView_; }
    // Shows the ballots of the last count that need review; enabled when there are any.
    QPushButton* reviewListButton() const { return cmdReviewList_; }
    // Shows the results table, chart and report of the last whole count.
    QPushButton* resultsButton() const { return cmdResults_; }
    // Scans ballots into a folder (see ScanDialog); looks for scanners first.
    QPushButton* scanButton() const { return cmdScan_; }
    const ProjectRecord& project() const { return record_; }
    const RunResults& results() const { return results_; }
    QString folder() const { return folder_; }

signals:
    // After a wrong version tag the window closes itself.
    void closedByLoad();
    // The window has agreed to close; the main window forgets it.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showProjectInfo();
    void checkAvailability();
    void runCounting();
    void showResults();
    void save();
    void showRunLog();
    void reviewBallot(QListWidgetItem* item);
    void browsePictures();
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
    QString folder_;
    QStringList files_;
    QString lastRunFolder_;     // the folder and files of the last count, which the
    QStringList lastRunFiles_;  // records in results_ describe

    QPushButton* cmdSave_;
    QPushButton* cmdReView_;
    QPushButton* cmdPutData_;
    QPushButton* cmdReLog_;
    QPushButton* cmdAuto_;
    QGroupBox* fraPic_;
    QLineEdit* txtLmd_;
    QComboBox* places_;
    QLineEdit* txtPath_;
    QTreeView* dir1_;
    QFileSystemModel* folders_;
    QListView* file1_;
    QPushButton* cmdPicView_;
    QPushButton* cmdReviewList_;
    QPushButton* cmdResults_;
    QPushButton* cmdScan_;
    std::thread scannerSearch_;  // asks for the scanners without holding up the window
    QListWidget* list1_;
    QProgressBar* progress_;
    bool running_ = false;
    bool showingFolder_ = false;  // the tree follows a folder chosen elsewhere
};

}  // namespace votarel::ui
