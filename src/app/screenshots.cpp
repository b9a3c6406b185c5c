// votarel-screenshots: pictures of the main window, the new-project wizard and a project
// window with the results of counting the sample ballots, for the README.
//
// Usage: votarel-screenshots OUTPUT_DIR (run from scripts/screenshots.sh)

#include <QApplication>
#include <algorithm>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <deque>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QProcess>
#include <QThread>

#include "core/counting/counting_run.h"
#include "core/storage/data_folder.h"
#include "core/storage/file_listing.h"
#include "ui/app/app_font.h"
#include "ui/app/app_icon.h"
#include "ui/app/main_window.h"
#include "ui/app/translations.h"
#include "ui/dialogs/new_project_wizard.h"
#include "ui/dialogs/open_project_dialog.h"
#include "ui/project/project_window.h"
#include "ui/project/election_figures_dialog.h"
#include "ui/project/results_view.h"
#include "ui/project/write_in_names_dialog.h"
#include "ui/project/scan_dialog.h"
#include "ui/review/problem_ballot_viewer.h"
#include "ui/review/review_list.h"

using namespace votarel::ui;

namespace {

// Answers every question with its default and keeps settings in memory, so the pictures
// do not depend on the machine.
class QuietMessages final : public MessageBoxes {
public:
    BoxAnswer show(QWidget*, const QString&, const QString&, BoxIcon, BoxButtons buttons) override {
        return buttons == BoxButtons::YesNo ? BoxAnswer::No : BoxAnswer::Ok;
    }
    std::optional<QString> ask(QWidget*, const QString&, const QString&, const QString& answer) override {
        return names.isEmpty() ? answer : names.takeFirst();
    }
    std::optional<QString> chooseFolder(QWidget*, const QString&, const QString&) override {
        if (folders.isEmpty()) return std::nullopt;
        return folders.takeFirst();
    }
    QStringList folders;  // the folders the pictures choose, in turn
    QStringList names;    // what the pictures type into input boxes, in turn
};
class MemorySettings final : public SettingsStore {
public:
    std::optional<QString> value(const QString&, const QString&) const override { return std::nullopt; }
    void setValue(const QString&, const QString&, const QString&) override {}
};
class NoLauncher final : public Launcher {
public:
    bool open(const QString&) override { return false; }
    bool start(const QString&, const QStringList&) override { return false; }
    bool moveToTrash(const QString&) override { return false; }
};

// A document feeder holding a few of the sample ballots.
class SampleFeeder final : public votarel::Scanners {
public:
    explicit SampleFeeder(QStringList pages) : pages_(std::move(pages)) {}
    QList<votarel::ScannerInfo> devices() override { return {{QStringLiteral("office:0"), QStringLiteral("办公室扫描仪（送纸器）")}}; }
    Opened open(const votarel::ScanSettings&) override { return {std::make_unique<Session>(pages_), {}, {}}; }

private:
    class Session final : public votarel::ScannerSession {
    public:
        explicit Session(const QStringList& pages) : pages_(pages.begin(), pages.end()) {}
        votarel::PageRead nextPage() override {
            if (pages_.empty()) return votarel::PageRead::end();
            QImage page(pages_.front());
            pages_.pop_front();
            return votarel::PageRead::of(page.convertToFormat(QImage::Format_Grayscale8));
        }
        void finish() override {}

    private:
        std::deque<QString> pages_;
    };
    QStringList pages_;
};

void settle() {
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) return 2;
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QApplication::setFont(votarel::ui::applicationFont());
    QApplication::setWindowIcon(appIcon());

    QuietMessages messages;
    MemorySettings settings;
    NoLauncher launcher;
    AppState state;
    state.platform = {&messages, &settings, &launcher};
    const QString programFolder = QCoreApplication::applicationDirPath();
    state.dataFolder = QDir(programFolder).filePath(QStringLiteral("data"));

    installQtChineseTranslations();

    // The main window at the size a new user first sees it.
    MainWindow window(state);
    window.show();
    settle();
    window.grab().save(out.filePath(QStringLiteral("main-window.png")));
    window.resize(900, 640);
    settle();

    {
        NewProjectWizard wizard(state, &window);
        wizard.show();
        wizard.templateList()->setCurrentRow(0);
        wizard.nextButton()->setEnabled(true);
        wizard.nextButton()->click();
        settle();
        wizard.grab().save(out.filePath(QStringLiteral("new-project-wizard.png")));
        wizard.nameBox()->setText(QStringLiteral("2026年度职工代表选举"));
        wizard.candidateCountBox()->setText(QStringLiteral("6"));
        wizard.nextButton()->click();
        wizard.autoButton()->click();
        settle();
        wizard.grab().save(out.filePath(QStringLiteral("new-project-names.png")));
        wizard.reject();
    }
    {
        OpenProjectDialog dialog(state, &window);
        dialog.show();
        settle();
        dialog.grab().save(out.filePath(QStringLiteral("open-project-dialog.png")));
        dialog.reject();
    }

    window.openChosenProject(QDir(state.dataFolder).filePath(QStringLiteral("项目A.qzc")));
    ProjectWindow* project = window.projectWindow();
    if (!project) return 1;
    project->chooseFolder(QDir(programFolder).filePath(QStringLiteral("sample-ballots")));
    settle();
    window.grab().save(out.filePath(QStringLiteral("project-window.png")));
    project->countCommand()->click();
    // The count runs on a thread of its own: the results are there once it has ended.
    while (project->isCounting()) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    settle();
    window.grab().save(out.filePath(QStringLiteral("results.png")));
    project->runLogCommand()->click();
    settle();
    window.grab().save(out.filePath(QStringLiteral("run-log.png")));

    // The problem-ballot viewer on the first sample ballot, with the marks recognition read.
    const QString sampleFolder = QDir(programFolder).filePath(QStringLiteral("sample-ballots"));
    const QStringList ballots = QDir(sampleFolder).entryList({QStringLiteral("*.jpg"), QStringLiteral("*.bmp")}, QDir::Files, QDir::Name);
    if (ballots.isEmpty()) return 1;
    auto viewer = ProblemBallotViewer::open(
        state, {QDir(sampleFolder).filePath(ballots.first()), ballotRecord(project->results(), 1), false}, &window);
    if (!viewer) return 1;
    viewer.value()->show();
    settle();
    viewer.value()->grab().save(out.filePath(QStringLiteral("problem-ballot-viewer.png")));
    viewer.value()->close();

    // The results view of the count; its report is saved beside the run log, where
    // scripts/screenshots.sh makes a picture of its first page.
    {
        ResultsView view(state, votarel::reportContent(project->project(), project->results(), sampleFolder), sampleFolder,
                         &window);
        view.resize(760, 720);
        view.show();
        settle();
        view.grab().save(out.filePath(QStringLiteral("results-view.png")));
        view.saveButton()->click();
    }

    // The election figures of the sample count, as a committee enters them, and the results
    // judged by them: two more voters present than ballots returned, the base the voters
    // present.
    {
        const int returned = static_cast<int>(project->results().reviews.size());
        const votarel::ElectionFigures figures{returned + 5, returned + 2, returned + 2,
                                               votarel::MajorityBase::VotersPresent};
        ElectionFiguresDialog entry(figures, returned, &window);
        entry.show();
        settle();
        entry.grab().save(out.filePath(QStringLiteral("election-figures.png")));
        entry.close();
        ResultsView view(state, votarel::reportContent(project->project(), project->results(), sampleFolder, figures),
                         sampleFolder, &window);
        view.resize(760, 720);
        view.show();
        settle();
        view.grab().save(out.filePath(QStringLiteral("results-view-election.png")));
    }

    // The write-in list of the sample count with the first names typed (not saved: the
    // sample folder keeps no names), and the results with names typed for every write-in.
    {
        const std::vector<votarel::UsedWriteIn> used =
            votarel::usedWriteIns(project->results().reviews, project->project().electCount);
        if (used.empty()) return 1;
        const QStringList typed = {QStringLiteral("周建国"), QStringLiteral("周建国"), QStringLiteral("林晓梅")};
        WriteInNamesDialog names(state, project->project(), sampleFolder, used, &window);
        for (int row = 0; row < names.rowCount() && row < typed.size(); ++row) names.nameBox(row)->setText(typed[row]);
        names.show();
        settle();
        names.grab().save(out.filePath(QStringLiteral("write-in-names.png")));
        names.close();
        votarel::WriteInBook book;
        for (std::size_t i = 0; i < used.size(); ++i)
            book.set({used[i].sha256, used[i].fileName, used[i].slot,
                      typed[static_cast<qsizetype>(std::min<std::size_t>(i, 2))]});
        ResultsView view(state, votarel::reportContent(project->project(), project->results(), sampleFolder, {}, book),
                         sampleFolder, &window);
        view.setWriteIns({project->project(), used, {}});
        view.resize(760, 720);
        view.show();
        // The names written in have few votes: they stand at the foot of the table.
        view.table()->scrollToBottom();
        settle();
        view.grab().save(out.filePath(QStringLiteral("results-view-write-ins.png")));
    }

    // Two ballot boxes combined: the sample ballots as the main box, and a mobile box of
    // twelve ballots of its own (made by votarel-cli synth with another seed), counted apart.
    {
        QTemporaryDir root;
        const QString mobile = QDir(root.path()).filePath(QStringLiteral("流动票箱"));
        QProcess synth;
        synth.start(QDir(programFolder).filePath(QStringLiteral("votarel-cli")),
                    {QStringLiteral("synth"), QDir(state.dataFolder).filePath(QStringLiteral("项目A.qzc")),
                     QStringLiteral("-o"), mobile, QStringLiteral("--count"), QStringLiteral("12"),
                     QStringLiteral("--seed"), QStringLiteral("7")});
        if (!synth.waitForFinished(120000) || synth.exitCode() != 0) return 1;
        votarel::RunRequest request;
        request.project = project->project();
        request.sensitivityText = QString::number(request.project.recogParams.sensitivity);
        request.imageFolder = mobile;
        request.imageFiles = votarel::listBallotFiles(mobile).value();
        request.resultListLines = votarel::projectInfoLines(request.project, mobile, request.imageFiles.size());
        votarel::RunObserver quiet;
        const votarel::SystemClock clock;
        if (!votarel::runCounting(request, quiet, clock).completed()) return 1;
        const auto own = [&] { return votarel::reportContent(project->project(), project->results(), sampleFolder); };
        ResultsView view(state, own(), sampleFolder, &window);
        view.allowCombining(project->project(), own);
        messages.folders = {mobile};
        messages.names = {QStringLiteral("第一票箱"), QStringLiteral("流动票箱")};
        view.combineButton()->click();
        view.resize(760, 720);
        view.show();
        settle();
        view.grab().save(out.filePath(QStringLiteral("results-view-boxes.png")));
    }

    // The scanning dialog after a run of the feeder, into a folder of its own.
    {
        QTemporaryDir scans(QDir::temp().filePath(QStringLiteral("第三选区选票-XXXXXX")));
        QStringList pages;
        for (int i = 0; i < 3 && i < ballots.size(); ++i) pages.append(QDir(sampleFolder).filePath(ballots[i]));
        SampleFeeder feeder(pages);
        ScanDialog dialog(state, feeder, feeder.devices(), scans.path(), &window);
        dialog.show();
        dialog.findChild<QPushButton*>(QStringLiteral("cmdStartScan"))->click();
        for (int i = 0; i < 500 && dialog.isScanning(); ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
        }
        settle();
        dialog.grab().save(out.filePath(QStringLiteral("scan-dialog.png")));
    }

    // The review list after the count, and the first ballot on it opened for a decision.
    ReviewList list(state, project->project(), sampleFolder, project->results().reviews, &window);
    list.show();
    settle();
    list.grab().save(out.filePath(QStringLiteral("review-list.png")));
    const auto& reviews = project->results().reviews;
    const auto flagged = std::find_if(reviews.begin(), reviews.end(), [](const votarel::BallotReview& r) { return r.flagged(); });
    if (flagged == reviews.end()) return 1;
    auto decision = ProblemBallotViewer::openForReview(state, ReviewContext{project->project(), sampleFolder, *flagged}, &list);
    if (!decision) return 1;
    decision.value()->show();
    decision.value()->takeSecondButton()->click();
    settle();
    decision.value()->grab().save(out.filePath(QStringLiteral("review-decision.png")));
    return 0;
}
