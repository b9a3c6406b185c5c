#include "ui/project/project_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QProgressBar>
#include <QScopeGuard>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/counting/ballot_prefetcher.h"
#include "core/counting/ballot_summary.h"
#include "core/counting/write_in_names.h"
#include "core/storage/file_listing.h"
#include "core/storage/text_file.h"
#include "ui/project/export_command.h"
#include "ui/project/folder_panel.h"
#include "ui/project/results_view.h"
#include "ui/project/scan_dialog.h"
#include "ui/review/problem_ballot_viewer.h"
#include "ui/review/review_list.h"

namespace votarel::ui {

namespace {

const QString kRefreshFolder = QStringLiteral("请重新刷新图片文件的位置");

const QString kNoMoreImages = QStringLiteral("请选择正确的图片路径");
const QString kReadyToCount = QStringLiteral("如果显示的表格信息正确的话，就点击‘开始’");
// The last picture folder of each project, by its name (hex, so that no character of a
// name means anything to the settings file).
const QString kPictureFoldersSection = QStringLiteral("PictureFolders");
QString settingsKey(const QString& projectName) { return QString::fromLatin1(projectName.toUtf8().toHex()); }

const QString kNotThisWindowsRun =
    QStringLiteral("这份统计明细不是本窗口最后一次统计的结果，只显示图片，不标出识别的方框");

QPushButton* hiddenCommand(const QString& caption, const QString& name, QWidget* frame, QLayout* layout) {
    auto* button = new QPushButton(caption, frame);
    button->setObjectName(name);
    layout->addWidget(button);
    return button;
}

}  // namespace

// What the count tells the window, on the window's thread: progress and failures go to the
// status line, the progress bar and message boxes.
class WindowObserver final : public RunObserver {
public:
    WindowObserver(AppState& state, QWidget* window, QProgressBar* progress, std::function<void()> started)
        : state_(state), window_(window), progress_(progress), started_(std::move(started)) {}
    void runStarted() override { started_(); }
    void imageStarted(int ballot, int imageCount, const QString& fileName) override {
        // A note for the user (why the window did not close) stays a while before the
        // next file's name takes the status line again.
        if (!noteShown_.isValid() || noteShown_.hasExpired(kNoteMilliseconds))
            state_.status(QStringLiteral("正在分析文件：") + fileName);
        currentFile = fileName;
        progress_->setRange(0, imageCount);
        progress_->setValue(ballot - 1);
        progress_->show();
    }
    void resultsStarted() override { state_.status(QStringLiteral("正在分析结果")); }
    void runFinished(int ballots, int flagged) override { state_.status(reviewCountText(ballots, flagged)); }
    void recognitionFailed(int, const QString&, const RuntimeError& error) override {
        state_.platform.messages->show(window_, kApplicationTitle, error.messageText(), BoxIcon::Warning, BoxButtons::Ok);
    }

    void note(const QString& text) {
        state_.status(text);
        noteShown_.start();
    }

    QString currentFile;  // the image the run is at

private:
    static constexpr qint64 kNoteMilliseconds = 4000;
    QElapsedTimer noteShown_;
    AppState& state_;
    QWidget* window_;
    QProgressBar* progress_;
    std::function<void()> started_;
};

QString reviewCountText(int ballots, int flagged) {
    if (flagged == 0) return kRunFinishedText;
    return kRunFinishedText + QStringLiteral("。已统计%1张选票，其中%2张需要复核").arg(ballots).arg(flagged);
}

ProjectWindow::ProjectWindow(AppState& state, const QString& caption, QWidget* parent)
    : QWidget(parent), state_(state), scannerSearch_(this), count_(this) {
    setWindowTitle(caption);
    setAttribute(Qt::WA_DeleteOnClose);

    auto* commands = new QFrame(this);
    commands->hide();
    auto* commandLayout = new QHBoxLayout(commands);
    saveCommand_ = hiddenCommand(QStringLiteral("保存"), QStringLiteral("cmdSave"), commands, commandLayout);
    talliesCommand_ = hiddenCommand(QStringLiteral("查看"), QStringLiteral("cmdReView"), commands, commandLayout);
    exportCommand_ = hiddenCommand(QStringLiteral("导出"), QStringLiteral("cmdPutData"), commands, commandLayout);
    runLogCommand_ = hiddenCommand(QStringLiteral("日志"), QStringLiteral("cmdReLog"), commands, commandLayout);
    countCommand_ = hiddenCommand(QStringLiteral("开始统计"), QStringLiteral("cmdAuto"), commands, commandLayout);
    talliesCommand_->setEnabled(false);
    exportCommand_->setEnabled(false);
    countCommand_->setEnabled(false);

    resultList_ = new QListWidget(this);
    resultList_->setObjectName(QStringLiteral("List1"));
    resultList_->addItem(QStringLiteral("在这里显示统计结果"));

    folderPanel_ = new FolderPanel(state_, this);

    progress_ = new QProgressBar(this);
    progress_->hide();
    reviewListButton_ = new QPushButton(this);
    reviewListButton_->setObjectName(QStringLiteral("cmdReviewList"));
    showReviewCount();
    resultsButton_ = new QPushButton(QStringLiteral("计票结果表和报告"), this);
    resultsButton_->setObjectName(QStringLiteral("cmdResults"));
    resultsButton_->setEnabled(false);

    auto* left = new QVBoxLayout;
    left->addWidget(resultList_);
    left->addWidget(progress_);
    auto* resultButtons = new QHBoxLayout;
    resultButtons->addWidget(resultsButton_);
    resultButtons->addWidget(reviewListButton_);
    left->addLayout(resultButtons);
    scanButton_ = new QPushButton(QStringLiteral("扫描选票"), this);
    scanButton_->setObjectName(QStringLiteral("cmdScan"));
    scanButton_->setFixedWidth(240);
    auto* right = new QVBoxLayout;
    right->addWidget(folderPanel_, 1);
    right->addWidget(scanButton_);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right);

    // The keyboard goes as the eye does: the results and their buttons, then the folder
    // panel from top to bottom, then scanning.
    setTabOrder(resultList_, resultsButton_);
    setTabOrder(resultsButton_, reviewListButton_);
    setTabOrder(reviewListButton_, folderPanel_->firstControl());
    setTabOrder(folderPanel_->lastControl(), scanButton_);
    setFocusProxy(resultList_);

    connect(folderPanel_, &FolderPanel::folderChosen, this, &ProjectWindow::chooseFolder);
    connect(folderPanel_, &FolderPanel::sensitivityKeyPressed, this, &ProjectWindow::checkAvailability);
    connect(resultList_, &QListWidget::itemClicked, this, [this] { resultList_->setFocus(); });
    connect(resultList_, &QListWidget::itemDoubleClicked, this, &ProjectWindow::reviewBallot);
    connect(countCommand_, &QPushButton::clicked, this, &ProjectWindow::runCounting);
    connect(talliesCommand_, &QPushButton::clicked, this, &ProjectWindow::showResults);
    connect(runLogCommand_, &QPushButton::clicked, this, &ProjectWindow::showRunLog);
    connect(exportCommand_, &QPushButton::clicked, this, &ProjectWindow::exportResults);
    connect(saveCommand_, &QPushButton::clicked, this, &ProjectWindow::save);
    connect(reviewListButton_, &QPushButton::clicked, this, &ProjectWindow::showReviewList);
    connect(resultsButton_, &QPushButton::clicked, this, &ProjectWindow::showResultsView);
    connect(scanButton_, &QPushButton::clicked, this, &ProjectWindow::findScanners);
}

QString ProjectWindow::folder() const { return folderPanel_->folder(); }
QListView* ProjectWindow::fileList() const { return folderPanel_->fileList(); }
QLineEdit* ProjectWindow::pathBox() const { return folderPanel_->pathBox(); }
QLineEdit* ProjectWindow::sensitivityBox() const { return folderPanel_->sensitivityBox(); }
QGroupBox* ProjectWindow::folderPanel() const { return folderPanel_; }
QPushButton* ProjectWindow::pictureBrowserButton() const { return folderPanel_->browseButton(); }

ProjectWindow::~ProjectWindow() {
    // The program may end while a count runs: it stops before its next ballot.
    count_.stop();
    scannerSearch_.finish();
}

void ProjectWindow::openProject(const QString& path) {
    // A count in progress owns the record and the results; nothing may load over them.
    if (isCounting()) {
        state_.status(kWaitForTheCountText);
        return;
    }
    const ProjectLoad load = votarel::loadProject(path, record_);
    if (load.windowMustClose()) {
        state_.platform.messages->show(this, kApplicationTitle, kUnrecognisedFormatMessage, BoxIcon::Warning, BoxButtons::Ok);
        emit closedByLoad();
        close();
        return;
    }
    if (load.sensitivityRead) folderPanel_->sensitivityBox()->setText(QString::number(record_.recogParams.sensitivity));
    if (load.nameRead) setWindowTitle(record_.projectName);
    if (load.result == ProjectLoad::Result::Loaded) showProjectInfo();
    state_.status(load.statusText);
    // The project's scans are where they were the last time a folder was chosen for it.
    const auto remembered = load.result == ProjectLoad::Result::Loaded
                                ? state_.platform.settings->value(kPictureFoldersSection, settingsKey(record_.projectName))
                                : std::nullopt;
    countCommand_->setEnabled(false);
    runLogCommand_->setEnabled(false);
    exportCommand_->setEnabled(false);
    talliesCommand_->setEnabled(false);
    resultsButton_->setEnabled(false);
    setFolderPanelEnabled(true);
    // The reviews of a count belong to the project that was counted.
    results_.reviews.clear();
    showReviewCount();
    if (remembered && QFileInfo(*remembered).isDir()) chooseFolder(*remembered);
}

void ProjectWindow::chooseFolder(const QString& folder) {
    const std::optional<RuntimeError> unlisted = folderPanel_->showFolder(folder);
    // The shared picture folder stays empty until the user changes the folder.
    state_.pictureFolder = folder;
    if (!record_.projectName.isEmpty())
        state_.platform.settings->setValue(kPictureFoldersSection, settingsKey(record_.projectName), folder);
    checkAvailability();
    if (unlisted) state_.status(QStringLiteral("发生错误:") + unlisted->description);
}

void ProjectWindow::showProjectInfo() {
    resultList_->clear();
    resultList_->addItems(projectInfoLines(record_, folder(), folderPanel_->files().size()));
}

void ProjectWindow::checkAvailability() {
    if (folderPanel_->files().size() < 2) {
        countCommand_->setEnabled(false);
        exportCommand_->setEnabled(false);
        talliesCommand_->setEnabled(false);
        state_.status(kNoMoreImages);
        return;
    }
    countCommand_->setEnabled(true);
    exportCommand_->setEnabled(false);
    talliesCommand_->setEnabled(false);
    showProjectInfo();
    state_.status(kReadyToCount);
}

void ProjectWindow::runCounting() {
    if (record_.projectName.isEmpty() || isCounting()) return;
    RunRequest request;
    request.project = record_;
    request.sensitivityText = folderPanel_->sensitivityBox()->text();
    request.imageFolder = folder();
    request.imageFiles = folderPanel_->files();
    for (int i = 0; i < resultList_->count(); ++i) request.resultListLines.append(resultList_->item(i)->text());
    request.jobs = BallotPrefetcher::defaultJobs();

    countObserver_ = std::make_unique<WindowObserver>(state_, this, progress_, [this] {
        countCommand_->setEnabled(false);
        setFolderPanelEnabled(false);
        runLogCommand_->setEnabled(false);
        exportCommand_->setEnabled(false);
        talliesCommand_->setEnabled(false);
        reviewListButton_->setEnabled(false);
        resultsButton_->setEnabled(false);
    });
    // The controls the run turns off lose the keyboard focus; it comes back afterwards, so
    // that the keyboard goes on from where it was (or from the results) rather than nowhere.
    focusBeforeCount_ = QApplication::focusWidget();
    count_.start(request, *countObserver_,
                 [this, request](RunOutcome outcome) { countEnded(request, std::move(outcome)); });
}

void ProjectWindow::countEnded(const RunRequest& request, RunOutcome outcome) {
    const std::unique_ptr<WindowObserver> observer = std::move(countObserver_);
    progress_->hide();
    const auto restoreFocus = qScopeGuard([this, focused = focusBeforeCount_] {
        if (focused && focused->isEnabled() && focused->isVisible() && focused->window() == window())
            focused->setFocus();
        else if (isVisible() && isActiveWindow())
            resultList_->setFocus();
    });
    if (!outcome.started()) return;
    if (outcome.sensitivity) record_.recogParams.sensitivity = *outcome.sensitivity;
    results_ = std::move(outcome.results);
    // The records belong to this folder and this list of files, in this order.
    lastRunFolder_ = request.imageFolder;
    lastRunFiles_ = request.imageFiles;
    if (const RuntimeError* failure = outcome.failure()) {
        state_.platform.messages->show(this, kApplicationTitle, failure->messageText(), BoxIcon::Warning, BoxButtons::Ok);
        // The commands stay off after a failed count; opening the project again brings
        // them back, and the status line says so.
        state_.status(observer->currentFile.isEmpty()
                          ? QStringLiteral("统计中断，请重新打开项目后再统计")
                          : QStringLiteral("统计在 %1 处中断，请重新打开项目后再统计").arg(observer->currentFile));
        return;
    }
    resultList_->clear();
    resultList_->addItems(outcome.resultLines);
    showReviewCount();
    runLogCommand_->setEnabled(true);
    exportCommand_->setEnabled(true);
    talliesCommand_->setEnabled(true);
    resultsButton_->setEnabled(true);
    setFolderPanelEnabled(true);
}

void ProjectWindow::showResults() {
    resultList_->clear();
    resultList_->addItems(resultLines(record_, results_.voteCounts));
}

void ProjectWindow::showRunLog() {
    auto opened = TextLineReader::open(QDir(folder()).filePath(record_.logFileName));
    if (!opened) {
        state_.status(errorStatusText(opened.error()));
        return;
    }
    TextLineReader log = std::move(opened).value();
    resultList_->clear();
    if (log.atEnd()) {
        state_.status(errorStatusText(RuntimeError::of(ErrorNumber::InputPastEndOfFile)));
        return;
    }
    while (!log.atEnd()) resultList_->addItem(log.readLine());
    state_.status(QStringLiteral("双击有问题的选票文件可以查看详细情况"));
}

void ProjectWindow::reviewBallot(QListWidgetItem* item) {
    const auto line = guard([&] { return parseBallotLine(item->text()); });
    if (!line) {
        state_.status(line.error().description + kRefreshFolder);
        return;
    }
    // Only one of the folder's own ballot files may be shown, and perhaps deleted.
    const auto listed = listBallotFiles(folder());
    if (!line.value() || !listed || !listed.value().contains(line.value()->fileName)) return;
    const auto record = guard([&] {
        const std::optional<BallotVerdict>& counted = results_.verdicts(line.value()->ballot);  // 9 past the last
        return counted ? formatRecord(*counted) : QString();
    });
    if (!record) {
        state_.status(record.error().description + kRefreshFolder);
        return;
    }
    // The records of the last run describe its own folder's files in its own order; over a
    // log of another folder, or written by another program, they would mark another ballot.
    const bool ownRun = folder() == lastRunFolder_ && listed.value() == lastRunFiles_;
    const auto b = static_cast<std::size_t>(line.value()->ballot);
    const bool turned = ownRun && b >= 1 && b <= results_.reviews.size() && results_.reviews[b - 1].turned;
    const ViewedBallot ballot{QDir(folder()).filePath(line.value()->fileName), ownRun ? record.value() : QString(),
                              turned};
    if (!QFile::exists(ballot.file)) return;
    auto viewer = ProblemBallotViewer::open(state_, ballot, this);
    if (!viewer) {
        state_.status(viewer.error().description + kRefreshFolder);
        return;
    }
    if (!ownRun) state_.status(kNotThisWindowsRun);
    viewer.value()->exec();
    if (!QFile::exists(ballot.file)) {
        delete item;
        state_.status(kRefreshFolder);
    }
}

void ProjectWindow::showReviewCount() {
    const int flagged = flaggedCount(results_.reviews);
    reviewListButton_->setText(flagged == 0 ? QStringLiteral("复核清单") : QStringLiteral("复核清单（%1张需要复核）").arg(flagged));
    // Decided ballots keep the list open too: that is where a decision is looked at again
    // or withdrawn.
    const bool decided = std::any_of(results_.reviews.begin(), results_.reviews.end(),
                                     [](const BallotReview& review) { return review.decided() || review.turned; });
    reviewListButton_->setEnabled((flagged > 0 || decided) && !isCounting());
}

void ProjectWindow::showReviewList() {
    ReviewList list(state_, record_, lastRunFolder_, results_.reviews, this);
    list.exec();
}

void ProjectWindow::showResultsView() {
    // The election figures kept for these very scans apply; others are named, not applied.
    // The names typed for the count's write-ins are applied the same way, each time the
    // results are made.
    const auto makeContent = [this] {
        const FiguresForCount kept = figuresForCount(
            QDir(lastRunFolder_).filePath(electionFiguresFileName(record_.projectName)), results_.reviews);
        const auto names = WriteInBook::load(QDir(lastRunFolder_).filePath(writeInNameFileName(record_.projectName)));
        ReportContent content =
            reportContent(record_, results_, lastRunFolder_, kept.figures, names ? names.value() : WriteInBook());
        content.electionNote = kept.notApplied;
        if (!names)
            content.electionNote.prepend(QStringLiteral("另选姓名未采用：") + names.error().messageText() + u'\n');
        return content;
    };
    ResultsView view(state_, makeContent(), lastRunFolder_, this);
    view.setWriteIns({record_, usedWriteIns(results_.reviews, record_.electCount), makeContent});
    view.allowCombining(record_, makeContent);
    view.exec();
}

void ProjectWindow::setFolderPanelEnabled(bool enabled) {
    folderPanel_->setEnabled(enabled);
    scanButton_->setEnabled(enabled && !scannerSearch_.running());
}

void ProjectWindow::findScanners() {
    if (!state_.platform.scanners) {
        scanBallots({});
        return;
    }
    if (scannerSearch_.running()) return;
    // Network scanners can take seconds to answer; the window keeps working meanwhile.
    scanButton_->setEnabled(false);
    scanButton_->setText(QStringLiteral("正在查找扫描仪……"));
    Scanners* scanners = state_.platform.scanners;
    scannerSearch_.start([this, scanners](const std::atomic<bool>&) {
        const QList<ScannerInfo> devices = scanners->devices();
        scannerSearch_.post([this, devices] {
            scannerSearch_.finish();
            scanButton_->setText(QStringLiteral("扫描选票"));
            scanButton_->setEnabled(folderPanel_->isEnabled());
            scanBallots(devices);
        });
    });
}

void ProjectWindow::scanBallots(const QList<ScannerInfo>& devices) {
    if (devices.isEmpty()) {
        state_.platform.messages->show(this, QStringLiteral("扫描选票"), QStringLiteral("没有找到扫描仪"), BoxIcon::Information,
                                       BoxButtons::Ok);
        return;
    }
    if (isCounting()) return;
    ScanDialog dialog(state_, *state_.platform.scanners, devices, folder(), this);
    // The folder list follows the pages as they are written, and counting becomes available
    // as after choosing the folder.
    connect(&dialog, &ScanDialog::pagesWritten, this, [this](const QString& folder) { chooseFolder(folder); });
    dialog.exec();
    if (dialog.countRequested() && countCommand_->isEnabled()) runCounting();
}

void ProjectWindow::exportResults() {
    // The names typed for the count's write-ins go with the tallies; a names file that
    // cannot be read stops the export rather than leave them out unsaid.
    const auto writeIns = writeInTallyOf(lastRunFolder_, record_.projectName, results_.reviews, record_.electCount);
    if (!writeIns) {
        state_.status(errorStatusText(writeIns.error()));
        return;
    }
    if (exportFromWindow(state_, this, record_, results_.voteCounts, folder(), writeIns.value().votes))
        exportCommand_->setEnabled(false);
}

void ProjectWindow::save() {
    const ProjectSave saved = saveNewProject(state_.dataFolder, state_.nextProjectCode, state_.newUnsaved);
    if (!saved.attempted) return;
    state_.newUnsaved = saved.stillUnsaved;
    state_.status(saved.statusText);
}

void ProjectWindow::closeEvent(QCloseEvent* event) {
    if (isCounting()) {
        const QString note = QStringLiteral("正在统计，请等统计完成后再关闭");
        if (countObserver_ != nullptr) {
            countObserver_->note(note);
        } else {
            state_.status(note);
        }
        event->ignore();
        return;
    }
    if (state_.newUnsaved) {
        const BoxAnswer answer = state_.platform.messages->show(this, QStringLiteral("退出"),
                                                                QStringLiteral("当前新建的项目没有保存，你确定退出吗？"),
                                                                BoxIcon::Warning, BoxButtons::OkCancel);
        if (answer != BoxAnswer::Ok) {
            event->ignore();
            return;
        }
        state_.newUnsaved = false;
    }
    const QString temporary = QDir(state_.dataFolder).filePath(kTempProjectFileName);
    if (QFile::exists(temporary)) QFile::remove(temporary);
    event->accept();
    emit closed();
}

}  // namespace votarel::ui
