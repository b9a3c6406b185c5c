// votarel-cli count: the counting run of the project window, on a terminal.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>

#include "cli/cli_commands.h"
#include "cli/cli_io.h"
#include "core/base/number_text.h"
#include "core/counting/ballot_boxes.h"
#include "core/counting/ballot_decisions.h"
#include "core/counting/ballot_prefetcher.h"
#include "core/counting/ballot_review.h"
#include "core/counting/ballot_summary.h"
#include "core/counting/counting_run.h"
#include "core/export/office_helper.h"
#include "core/export/spreadsheet_export.h"
#include "core/storage/file_listing.h"
#include "core/storage/output_file.h"
#include "core/storage/program_files.h"
#include "core/storage/text_file.h"
#include "core/counting/election_figures.h"
#include "core/counting/write_in_names.h"
#include "core/recognition/write_in_strip.h"
#include "report/result_report.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace votarel::cli {

namespace {

// Used both by the plain progress lines and by the message of a stopped run, so that the two name
// a file in the same words.
const QString kAnalysingFile = QStringLiteral("正在分析文件：");


// Must be kept in step with two places: the options shared with report are registered in
// addCountingOptions, the others in countCommand.
const QString kCountHelp = QStringLiteral(
    "用法: votarel-cli count PROJECT.qzc IMAGE_DIR [--sensitivity N] [--records FILE] [--jobs N]\n"
    "\n"
    "像项目窗口的“开始统计”一样统计IMAGE_DIR中的选票图片(.bmp/.jpg，不分大小写)，\n"
    "在IMAGE_DIR中写出统计记录(项目名称-log.txt)，并在标准输出上打印统计结果表。\n"
    "  --sensitivity N  灵敏度(像素点数)，默认为项目文件中的值\n"
    "  --records FILE   每张选票写一行: 选票号<TAB>图片文件名<TAB>识别记录(识别失败时为空)\n"
    "  --jobs N         解码线程数，默认为全部处理器核心\n"
    "  --export NAME    统计完成后把结果导出到IMAGE_DIR中的电子表格NAME(.xls)，需要LibreOffice Calc\n"
    "  --data DIR       数据文件夹(导出用的表格模板“选票.xls”所在处)\n"
    "每张选票还由第二种方法独立识读一次；两种识读不一致、方框难以判断、疑似擦除、\n"
    "空白页或方向不对的选票列入复核清单(项目名称-复核.csv)。IMAGE_DIR中的裁定文件\n"
    "(项目名称-裁定.tsv)里与选票文件的SHA-256相符的裁定，按裁定计票。\n"
    "统计完成时退出码为0；统计中途停止时打印原因，退出码为1。\n");

// Describes two forms of one command, which reportCommand tells apart by the number of folders
// given.
const QString kReportHelp = QStringLiteral(
    "用法: votarel-cli report PROJECT.qzc IMAGE_DIR [-o FILE] [--sensitivity N] [--jobs N]\n"
    "                         [--entitled N] [--present N] [--handed-out N] [--base BASE]\n"
    "\n"
    "像 count 一样统计IMAGE_DIR中的选票图片(同样写出统计记录和复核清单)，然后写出可以打印、\n"
    "签名存档的计票结果报告(PDF，A4)：项目、计票时间、图片文件夹、选票情况、得票表和\n"
    "赞成票图、复核裁定情况、复核清单的SHA-256，以及计票人、监票人、总监票人签名栏。\n"
    "  -o FILE          报告文件，默认为IMAGE_DIR中的“项目名称-计票结果.pdf”\n"
    "  --sensitivity N  灵敏度(像素点数)，默认为项目文件中的值\n"
    "  --jobs N         解码线程数，默认为全部处理器核心\n"
    "选举数据(给出任何一项时，报告按选举办法判定当选，并写入IMAGE_DIR中的“项目名称-选举数据.txt”；\n"
    "都不给出时，采用该文件中为这些选票输入的数据；没有数据时报告与以往相同):\n"
    "  --entitled N     应到人数\n"
    "  --present N      实到人数\n"
    "  --handed-out N   发出选票数；收回的选票多于发出的选票时，报告写明选举无效\n"
    "  --base BASE      过半数的基数：收回选票数(returned，默认)、实到人数(present)或应到人数(entitled)；\n"
    "                   赞成票超过基数的半数者，按得票多少在应选人数内当选\n"
    "用 writeins 命令录入的另选姓名与候选人一同列出(标为“另选”)，一同按选举办法判定；\n"
    "裁定为“不是选票”的图片不计票，也不计入收回选票数。\n"
    "写出报告时退出码为0；统计中途停止或报告写不出时打印原因，退出码为1；\n"
    "选举数据不合理(如实到人数多于应到人数)时退出码为2。\n"
    "\n"
    "用法: votarel-cli report PROJECT.qzc DIR1 DIR2 [DIR...] [-o FILE] [--box-names 名称1,名称2,...]\n"
    "                         [--entitled N] [--present N] [--handed-out N] [--base BASE]\n"
    "\n"
    "把几个票箱合并计票：每个文件夹是一个票箱，须已统计过(在本机或其他计票电脑上，连同统计记录、\n"
    "复核清单、裁定文件和另选姓名一起复制过来)。合并时读取各票箱的统计记录和复核清单，不再统计图片；\n"
    "报告列出每个票箱的选票情况和复核清单的SHA-256，然后是合计的得票和选举结果。\n"
    "  -o FILE          报告文件，默认为第一个票箱的上一级文件夹中的“项目名称-计票结果.pdf”\n"
    "  --box-names      各票箱的名称，按文件夹的顺序用逗号隔开，默认为文件夹名\n"
    "选举数据给出时写入报告所在文件夹的“项目名称-选举数据.txt”，不给出时采用该文件中为这些票箱\n"
    "输入的数据。下列情况不予合并，退出码为1：票箱是为另一个项目(表格、候选人不同)统计的，\n"
    "统计后图片有增减或改动，同一个文件夹给出两次，同一个图片文件出现在两个票箱中。\n"
    "两个票箱中相同的图片文件只计一次，两张都列入复核清单；有待复核选票的票箱在标准错误上提醒。\n");

const QString kReviewHelp = QStringLiteral(
    "用法: votarel-cli review PROJECT.qzc IMAGE_DIR [--take-certain] [--withdraw FILE]\n"
    "                         [--not-a-ballot FILE] [--turn FILE] [--same-sheet FILE]\n"
    "\n"
    "读出上次统计写在IMAGE_DIR中的复核清单(项目名称-复核.csv)，每张需要复核的选票\n"
    "打印一行: 选票号<TAB>图片文件名<TAB>原因。\n"
    "  --take-certain   只因两种识读不一致而需复核、且第二种识读每个方框都确定的选票，\n"
    "                   把第二种识读记入裁定文件(项目名称-裁定.tsv)，下次统计时按裁定计票；\n"
    "                   已有裁定的选票不变\n"
    "  --withdraw FILE  撤销图片文件FILE的裁定，下次统计时按识读结果计票\n"
    "  --not-a-ballot FILE\n"
    "                   裁定图片文件FILE不是选票(如扫描仪测试页、空白页)：下次统计时不计票，\n"
    "                   也不计入收回选票数\n"
    "  --turn FILE      裁定图片文件FILE上下颠倒：下次统计时转180°后识读\n"
    "  --same-sheet FILE\n"
    "                   FILE列入复核的原因是“可能是同一张选票的重复扫描（与…）”、且确是同一张选票时，\n"
    "                   裁定“重复，只计一次”：两张中排在后面的一张下次统计时不计入，只计排在前面的\n"
    "                   那一张。与之重复的那张在另一个票箱中时，请在合并票箱后的复核清单中裁定\n"
    "复核清单与同一文件夹中的统计记录不是同一次统计写下的(统计中途停止过)时不予采用，\n"
    "请重新统计。读出复核清单时退出码为0，读不出、或要撤销的裁定不存在时为1。\n"
    "裁定按文件的SHA-256记录，文件改动后不再采用。\n");

const QString kWriteInsHelp = QStringLiteral(
    "用法: votarel-cli writeins PROJECT.qzc IMAGE_DIR [--pictures DIR]\n"
    "                           [--file FILE --slot N --name 姓名 | --file FILE --slot N --clear]\n"
    "\n"
    "列出上次统计中计票的选票上每个另选他人栏，每栏一行:\n"
    "  选票号<TAB>图片文件名<TAB>栏号<TAB>姓名(未录入时为空)\n"
    "录入的姓名按文件的SHA-256和栏号记在IMAGE_DIR中(项目名称-另选姓名.tsv)，统计结果、\n"
    "报告和导出的表格据此列出另选的每个姓名及其得票；文件改动后须重新录入。\n"
    "  --pictures DIR   把每个另选栏的手写姓名从原图裁下，存为DIR中的PNG图片\n"
    "                   (图片文件名-第N栏.png)\n"
    "  --file FILE --slot N --name 姓名\n"
    "                   录入图片文件FILE第N栏所写的姓名；与候选人同名时提示\n"
    "  --clear          删去该栏已录入的姓名\n");

// Decides between a bar and plain lines. Systems other than Unix answer false and so get plain
// lines.
bool stderrIsTerminal() {
#ifdef Q_OS_UNIX
    return isatty(fileno(stderr)) != 0;
#else
    return false;
#endif
}

// Progress on standard error: a bar redrawn in place on a terminal, plain lines otherwise.
class TerminalObserver final : public RunObserver {
public:
    // The timer has no valid elapsed time until it is started, so a run must call this before it
    // announces its first picture.
    void runStarted() override { timer_.start(); }
    void imageStarted(int ballot, int imageCount, const QString& fileName) override {
        // Remembered with or without a terminal, because the message of a stopped run names the
        // picture it was at.
        current_ = fileName;
        const double seconds = static_cast<double>(timer_.elapsed()) / 1000.0;
        // The picture announced is only beginning, so one less than its number is done: picture 41
        // after 8 seconds gives 40 / 8 = 5.0 a second. While less than a millisecond has passed
        // there is no rate, which avoids dividing by zero.
        const QString rate = seconds > 0 ? QStringLiteral("%1 张/秒").arg((ballot - 1) / seconds, 0, 'f', 1) : QString();
        if (terminal_) {
            constexpr int kBarWidth = 30;
            // Whole-number division rounds down: picture 50 of 200 fills 50 * 30 / 200 = 7 of the
            // 30 cells. The number must not exceed the total, or the blank part below would get a
            // negative length.
            const int filled = imageCount > 0 ? ballot * kBarWidth / imageCount : kBarWidth;
            // The carriage return goes back to the start of the line, and the closing escape
            // sequence erases what a longer earlier line left behind.
            err() << '\r' << '[' << QString(filled, u'#') << QString(kBarWidth - filled, u' ') << "] "
                  << ballot << '/' << imageCount << ' ' << rate << ' ' << withControlsShown(fileName) << "\x1b[K";
            // The bar ends without a newline, so it has to be pushed out for the user to see it
            // move.
            err().flush();
        } else {
            err() << kAnalysingFile << withControlsShown(fileName) << " (" << ballot << '/' << imageCount << ")\n";
        }
    }
    void recognitionFailed(int ballot, const QString& fileName, const RuntimeError& error) override {
        // Clears the bar so that the message gets a line of its own; the next picture draws the
        // bar again below it.
        endBar();
        err() << withControlsShown(QStringLiteral("第%1张 %2 识别失败: ").arg(ballot).arg(fileName) + error.messageText()) << '\n';
        err().flush();
    }
    // Leaves the cursor at the start of an empty line, ready for the next message. Plain lines
    // need no clearing, so without a terminal this does nothing.
    void endBar() {
        if (terminal_) err() << '\r' << "\x1b[K";
    }
    const QString& currentFile() const { return current_; }

private:
    // Asked once, so that a run keeps one form of progress from beginning to end.
    bool terminal_ = stderrIsTerminal();
    QElapsedTimer timer_;
    // Empty until the first picture begins, which reportStoppedRun takes as a sign that there is
    // no file to name.
    QString current_;
};

// Builds the whole text in memory and hands it over in one piece, so the file is not written line
// by line while records are still being made.
Status writeRecords(const QString& path, const RunResults& results, const QStringList& files) {
    QByteArray text;
    // Ballots count from 1 and the file list from 0, so the list must be the one the run was
    // given, in the same order. The file name and the record are filled in by one call, so a
    // percent sign and digit within the name is not mistaken for the next placeholder.
    for (long long b = 1; b <= results.verdicts.upperBound(); ++b)
        text += QStringLiteral("%1\t%2\t%3\n").arg(b).arg(files[b - 1], ballotRecord(results, b)).toUtf8();
    return writeFileAtomically(path, text);
}

// What counting the folder of a command line gave: the request, how the run ended and the
// file it was at when it stopped.
struct FolderCount {
    // Kept with the outcome because later steps still need the project, the folder and the file
    // list that the run worked with.
    RunRequest request;
    // May belong to a run that stopped, so callers ask completed() before they use the totals.
    RunOutcome outcome;
    // Filled after a whole run as well, where it is simply the last picture begun; it has a
    // meaning only when the run stopped.
    QString stoppedAt;
};

// The options every counting command takes.
void addCountingOptions(QCommandLineParser& parser) {
    // countFolder looks these options up by name, so a command that calls it must have registered
    // them here before parsing.
    parser.addOption({QStringLiteral("sensitivity"), QString(), QStringLiteral("N")});
    parser.addOption({QStringLiteral("jobs"), QString(), QStringLiteral("N")});
}

// Loads the project of PROJECT IMAGE_DIR and counts the folder as the project window does,
// with progress on standard error. Nothing when the count could not begin: exitCode says why.
// outputs are the files the command will write besides the run's own.
std::optional<FolderCount> countFolder(const QCommandLineParser& parser, const QString& command, int& exitCode,
                                       const QStringList& outputs = {}) {
    // Works from the cheapest check to the dearest: arguments, project, folder, list of pictures,
    // then the run. A run that stopped halfway still comes back as a value, so a result here does
    // not mean that the count is whole.
    const QStringList positional = parser.positionalArguments();
    // The comma operator stores the exit code first and then returns the empty result. The
    // refusals below use the same form.
    if (positional.size() != 2) return exitCode = reportUsage(command, QStringLiteral("需要项目文件和图片文件夹")), std::nullopt;
    // Tested before anything is loaded, so that an output path naming one of the ballot pictures
    // is refused while the picture is still untouched.
    for (const QString& output : outputs)
        if (wouldWriteBallotFile(output, positional[1]))
            return exitCode = reportUsage(command, QStringLiteral("输出文件不能是图片文件夹中的选票图片：") + output), std::nullopt;
    int jobs = BallotPrefetcher::defaultJobs();
    if (parser.isSet(QStringLiteral("jobs"))) {
        const auto value = parseWholeNumber(parser.value(QStringLiteral("jobs")), 1, 64);
        if (!value) return exitCode = reportUsage(command, QStringLiteral("--jobs 必须是1到64之间的整数")), std::nullopt;
        jobs = *value;
    }
    // The window's box takes the number a text starts with; a script's typing error must
    // not quietly count every vote as void, so the option takes a whole number only.
    if (parser.isSet(QStringLiteral("sensitivity")) &&
        !parseWholeNumber(parser.value(QStringLiteral("sensitivity")), 0, std::numeric_limits<std::int16_t>::max()))
        return exitCode = reportUsage(command, QStringLiteral("--sensitivity 必须是0到32767之间的整数")), std::nullopt;
    FolderCount count;
    RunRequest& request = count.request;
    const ProjectLoad load = loadProject(positional[0], request.project);
    // From here on a refusal is a failure and no longer a usage error. The returns below that set
    // no code of their own rely on this value.
    exitCode = kExitFailure;
    // Asked before the general result because this case gets a fixed message instead of the status
    // text of the load.
    if (load.windowMustClose()) {
        err() << kUnrecognisedFormatMessage << Qt::endl;
        return std::nullopt;
    }
    if (load.result != ProjectLoad::Result::Loaded) {
        err() << withControlsShown(load.statusText) << Qt::endl;
        return std::nullopt;
    }
    // Nothing can be counted for a project without a name: the run log is named after it.
    if (request.project.projectName.isEmpty())
        return reportFailure(RuntimeError::of(ErrorNumber::InvalidCall, QStringLiteral("项目文件中没有项目名称，无法统计"))),
               std::nullopt;
    const QString folder = positional[1];
    if (!QFileInfo(folder).isDir()) return reportFailure(RuntimeError::of(ErrorNumber::PathNotFound).about(folder)), std::nullopt;
    // The project and the folder are usable, so the code goes back to success and the listing
    // below has to set it again if it fails. A run that stops leaves it at success, which is why
    // the callers take their code from reportStoppedRun.
    exitCode = kExitOk;

    request.imageFolder = folder;
    auto listed = listBallotFiles(folder);
    if (!listed) return exitCode = kExitFailure, reportFailure(listed.error()), std::nullopt;
    request.imageFiles = std::move(listed).value();
    request.resultListLines = projectInfoLines(request.project, QFileInfo(folder).absoluteFilePath(), request.imageFiles.size());
    // Handed on as text: either the option as typed, already found to be a whole number from 0 to
    // 32767, or the project's own value written out.
    request.sensitivityText = parser.isSet(QStringLiteral("sensitivity")) ? parser.value(QStringLiteral("sensitivity"))
                                                                          : QString::number(request.project.recogParams.sensitivity);
    request.jobs = jobs;

    TerminalObserver observer;
    const SystemClock clock;
    count.outcome = runCounting(request, observer, clock);
    // The last bar is still on the line when the run ends and would run into the next message.
    observer.endBar();
    // Taken out of the observer here because it ceases to exist when this function returns.
    count.stoppedAt = observer.currentFile();
    return count;
}

// A run that stopped: where and why, on standard error.
int reportStoppedRun(const FolderCount& count) {
    // A run can be incomplete without an error to show; then nothing is printed and the exit code
    // alone tells. The file is named only when a picture had been begun.
    if (const RuntimeError* failure = count.outcome.failure()) {
        if (!count.stoppedAt.isEmpty()) err() << kAnalysingFile << withControlsShown(count.stoppedAt) << '\n';
        err() << withControlsShown(failure->messageText()) << Qt::endl;
    }
    return kExitFailure;
}

// A whole run: where its log and review list are, and how many ballots need review.
void reportCompletedRun(const RunOutcome& outcome) {
    // Goes to the error stream, so that the standard output of a count holds the result table and
    // nothing else.
    err() << withControlsShown(QStringLiteral("已统计%1张选票，统计记录: %2").arg(outcome.results.imageCount).arg(QDir::toNativeSeparators(outcome.logPath)))
          << Qt::endl;
    const int flagged = flaggedCount(outcome.results.reviews);
    err() << withControlsShown((flagged == 0 ? QStringLiteral("没有需要复核的选票") : QStringLiteral("其中%1张需要复核").arg(flagged)) +
                               QStringLiteral("，复核清单: ") + QDir::toNativeSeparators(outcome.reviewPath))
          << Qt::endl;
}

}  // namespace

// Counts one folder, then in this order writes the records, prints the result table, says where
// the log and review list are, and exports. Later steps are left out once an earlier one has
// failed, apart from the table, which is printed even when the records could not be written.
int countCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    addCountingOptions(parser);
    parser.addOption({QStringLiteral("records"), QString(), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("export"), QString(), QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("data"), QString(), QStringLiteral("DIR")});
    const QString command = QStringLiteral("count");
    int exitCode = kExitOk;
    if (!parseCommandLine(parser, command, arguments, exitCode)) return exitCode;
    if (parser.isSet(QStringLiteral("help"))) return out() << kCountHelp, kExitOk;
    const QString exportName = parser.value(QStringLiteral("export"));
    // Looked at before the count, so that an unusable name does not come to light only after a
    // long run.
    if (parser.isSet(QStringLiteral("export")) && !isExportFileName(exportName))
        return reportUsage(command, kExportBadName);

    // Passed along so that countFolder can refuse a records file that would replace a ballot
    // picture.
    const QStringList outputs = parser.isSet(QStringLiteral("records")) ? QStringList{parser.value(QStringLiteral("records"))} : QStringList();
    const std::optional<FolderCount> count = countFolder(parser, command, exitCode, outputs);
    if (!count) return exitCode;
    const RunOutcome& outcome = count->outcome;

    // Begins as success, so that a command without the records option passes the tests below. The
    // records are written for a run that started, even if it stopped later, which leaves the
    // readings made until then to look at.
    Status records = Done{};
    if (parser.isSet(QStringLiteral("records")) && outcome.started())
        records = writeRecords(parser.value(QStringLiteral("records")), outcome.results, count->request.imageFiles);
    if (!records) reportFailure(records.error());
    // Comes after the records and before the table: a stopped run leaves its records but prints no
    // totals that could be taken for a result.
    if (!outcome.completed()) return reportStoppedRun(*count);
    for (const QString& line : outcome.resultLines) out() << withControlsShown(line) << '\n';
    out().flush();
    // The failure was reported above but held back until the table was out. It now decides the
    // exit code and keeps the export from running.
    if (!records) return kExitFailure;
    reportCompletedRun(outcome);
    if (!parser.isSet(QStringLiteral("export"))) return kExitOk;

    const auto dataFolder = dataFolderFor(parser.value(QStringLiteral("data")));
    if (!dataFolder) return reportFailure(dataFolder.error());
    // The helper is found as the desktop program finds it: beside the program in a build,
    // in lib/votarel in an installation.
    OfficeSpreadsheet spreadsheet(locateProgramFiles(QCoreApplication::applicationDirPath()).officeHelper);
    // Write-in votes are worked out from the reviews of this very run. If that fails, the export
    // is given up, but the table has already been printed.
    const auto writeIns = writeInTallyOf(count->request.imageFolder, count->request.project.projectName,
                                         outcome.results.reviews, count->request.project.electCount);
    if (!writeIns) return reportFailure(writeIns.error());
    const ExportRequest exportRequest{count->request.project,     outcome.results.voteCounts, dataFolder.value(),
                                      count->request.imageFolder, exportFileName(exportName), {},
                                      writeIns.value().votes};
    QString last;
    // The texts exportTallies sends while working are not shown one by one; each replaces the one
    // before, and the last is printed after success. The second callback has nothing to do on a
    // command line.
    const Status exported = exportTallies(exportRequest, spreadsheet, [&](const QString& text) { last = text; }, [] {});
    if (!exported) return reportFailure(exported.error());
    err() << withControlsShown(last) << Qt::endl;
    return kExitOk;
}

// The election figures given on the command line: nullopt when none is given, and a usage
// problem when one is not a whole number or they cannot all be true.
struct FigureOptions {
    // Filled as soon as one of the options is present, even when its value was bad, so problem has
    // to be looked at first.
    std::optional<ElectionFigures> figures;
    // Empty when the options can be used.
    QString problem;
};
// Reads the options one after another and keeps the first value that cannot be read; the figures
// are compared with each other only when there was none.
FigureOptions figureOptions(const QCommandLineParser& parser) {
    FigureOptions options;
    ElectionFigures figures;
    bool given = false;
    // An option that is absent leaves its figure empty, which differs from a given 0. The option
    // counts as given even when its value is bad, and an earlier problem is not overwritten.
    const auto number = [&](const QString& name, std::optional<int>& figure) {
        if (!parser.isSet(name)) return;
        given = true;
        figure = parseWholeNumber(parser.value(name), 0, 100'000'000);
        if (!figure && options.problem.isEmpty())
            options.problem = QStringLiteral("--%1 必须是不小于0的整数").arg(name);
    };
    number(QStringLiteral("entitled"), figures.entitled);
    number(QStringLiteral("present"), figures.present);
    number(QStringLiteral("handed-out"), figures.handedOut);
    if (parser.isSet(QStringLiteral("base"))) {
        given = true;
        const QString value = parser.value(QStringLiteral("base"));
        // Second choice after the names that majorityBaseNamed knows, so that either form can be
        // typed.
        const QHash<QString, MajorityBase> english = {{QStringLiteral("returned"), MajorityBase::BallotsReturned},
                                                      {QStringLiteral("present"), MajorityBase::VotersPresent},
                                                      {QStringLiteral("entitled"), MajorityBase::VotersEntitled}};
        if (const std::optional<MajorityBase> base = majorityBaseNamed(value)) {
            figures.base = *base;
        } else if (english.contains(value)) {
            figures.base = english.value(value);
        } else if (options.problem.isEmpty()) {
            options.problem =
                QStringLiteral("--base 必须是收回选票数、实到人数或应到人数(returned、present、entitled)");
        }
    }
    // Skipped after a bad value, because that figure is missing and a comparison without it would
    // say little. When nothing contradicts, an empty list is joined to an empty text, which means
    // no problem.
    if (options.problem.isEmpty()) options.problem = impossibleFigures(figures).join(QStringLiteral("；"));
    if (given) options.figures = figures;
    return options;
}

// Declared ahead because combinedReportCommand below calls it, while the definition stands with
// the commands that work on a counted folder.
std::optional<ProjectRecord> projectOfFolderCommand(const QString& path);

// The figures for a report: those given (kept in figuresPath for later), or those kept there
// for these very ballots. Nothing when they could not be kept.
std::optional<ElectionFigures> reportFigures(const FigureOptions& given, const QString& figuresPath,
                                             const std::vector<BallotReview>& reviews) {
    // Given figures take the place of the kept ones as a whole and are not merged with them: with
    // only the number present on the command line, this report does not use a number entitled that
    // was kept earlier.
    if (given.figures) {
        // The checksum of the counted scans is stored beside the figures, so that a later report
        // can tell whether they were entered for the same ballots.
        const Status kept = saveElectionFigures(figuresPath, {*given.figures, countedScansChecksum(reviews)});
        if (!kept) return reportFailure(kept.error()), std::nullopt;
        return *given.figures;
    }
    const FiguresForCount stored = figuresForCount(figuresPath, reviews);
    // Kept figures that do not fit these ballots are mentioned instead of being dropped without a
    // word, and the report goes on.
    if (!stored.notApplied.isEmpty()) err() << withControlsShown(stored.notApplied) << Qt::endl;
    return stored.figures;
}

// What the report says beside itself on standard error, then the report written.
int writeReportSaying(const QString& path, const ReportContent& content) {
    // These remarks come from the content alone and are printed before writing, so the user sees
    // them even when the report file cannot be written.
    if (const QString unnamed = writeInLine(content.table); !unnamed.isEmpty()) err() << unnamed << Qt::endl;
    // Doubts are for the user to check and do not stop the report. Without an election result in
    // the table there are none to show.
    if (content.table.election)
        for (const QString& doubt : content.table.election->doubts)
            err() << QStringLiteral("请核对：") << doubt << Qt::endl;
    const Status written = writeReport(path, content);
    if (!written) return reportFailure(written.error());
    err() << withControlsShown(QStringLiteral("计票结果报告: ") + QDir::toNativeSeparators(path)) << Qt::endl;
    return kExitOk;
}

// report PROJECT DIR1 DIR2 ...: the boxes' counts combined, nothing counted again.
int combinedReportCommand(const QCommandLineParser& parser, const FigureOptions& given) {
    // Settles the options first, then loads the project, combines the boxes, and derives the
    // default places of the report and of the figures from the first box.
    const QString command = QStringLiteral("report");
    // Refused instead of ignored, as the user might otherwise believe that the given sensitivity
    // had shaped the result.
    if (parser.isSet(QStringLiteral("sensitivity")) || parser.isSet(QStringLiteral("jobs")))
        return reportUsage(command, QStringLiteral("合并几个票箱时不重新统计，不能给出 --sensitivity 或 --jobs"));
    const QStringList positional = parser.positionalArguments();
    const QStringList folders = positional.mid(1);
    QStringList names;
    if (parser.isSet(QStringLiteral("box-names"))) {
        // Empty parts are kept by the split: "A,,C" gives three names, the middle one empty, and
        // so fits three folders. A name cannot itself contain a comma.
        names = parser.value(QStringLiteral("box-names")).split(u',');
        if (names.size() != folders.size())
            return reportUsage(command, QStringLiteral("--box-names 给出的名称数与文件夹数不同"));
    }
    const QString path = parser.isSet(QStringLiteral("output")) ? parser.value(QStringLiteral("output"))
                                                                : QString();  // named once the project is loaded
    // The output may lie in any of the boxes, so it is tested against every folder. A path left to
    // the default is not known yet and skips this.
    if (!path.isEmpty())
        for (const QString& folder : folders)
            if (wouldWriteBallotFile(path, folder))
                return reportUsage(command, QStringLiteral("输出文件不能是图片文件夹中的选票图片：") + path);
    const std::optional<ProjectRecord> project = projectOfFolderCommand(positional[0]);
    if (!project) return kExitFailure;
    std::vector<BallotBox> boxes;
    // value() gives an empty name when no names were passed, where indexing would run past the end
    // of the list. Names and folders are paired by their order on the command line.
    for (qsizetype i = 0; i < folders.size(); ++i) boxes.push_back({names.value(i), folders[i]});
    const auto combined = combineBallotBoxes(*project, boxes);
    if (!combined) return reportFailure(combined.error());
    // Shows the names and folders as they stand in the combined result, not as typed, together
    // with the number of ballots in each box.
    for (const BoxCount& box : combined.value().boxes)
        err() << withControlsShown(QStringLiteral("票箱“%1”：%2张选票，%3")
                                       .arg(box.box.name)
                                       .arg(box.results.imageCount)
                                       .arg(QDir::toNativeSeparators(box.box.folder)))
              << Qt::endl;
    for (const QString& warning : combined.value().warnings) err() << withControlsShown(warning) << Qt::endl;
    // By default the report goes into the folder above the first box: for boxes count/A and
    // count/B that is count. dir() gives the parent because the box itself is taken as the last
    // part of the path.
    const QString reportPath =
        !path.isEmpty()
            ? path
            : QFileInfo(combined.value().boxes.front().box.folder).dir().filePath(reportFileName(project->projectName));
    // Kept beside the report and not in one of the boxes, because the figures hold for the boxes
    // together. Choosing another output folder therefore also changes where kept figures are
    // looked for.
    const QString figuresPath = QFileInfo(reportPath).dir().filePath(electionFiguresFileName(project->projectName));
    // Uses the reviews of the combined boxes, so that the figures are tied to this set of ballots
    // and not to a single box.
    const std::optional<ElectionFigures> figures = reportFigures(given, figuresPath, combinedReviews(combined.value()));
    if (!figures) return kExitFailure;
    return writeReportSaying(reportPath, combinedReportContent(*project, combined.value(), *figures));
}

// One folder is counted afresh and then reported; several folders are combined from counts already
// made. Both forms share the election figures and the final writing.
int reportCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    addCountingOptions(parser);
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")}, QString(), QStringLiteral("FILE")});
    for (const char* name : {"entitled", "present", "handed-out"})
        parser.addOption({QString::fromLatin1(name), QString(), QStringLiteral("N")});
    parser.addOption({QStringLiteral("base"), QString(), QStringLiteral("BASE")});
    parser.addOption({QStringLiteral("box-names"), QString(), QStringLiteral("NAMES")});
    const QString command = QStringLiteral("report");
    int exitCode = kExitOk;
    if (!parseCommandLine(parser, command, arguments, exitCode)) return exitCode;
    if (parser.isSet(QStringLiteral("help"))) return out() << kReportHelp, kExitOk;
    // Read before the two forms part, since both take these options, and before any counting, so
    // that impossible figures do not cost a run.
    const FigureOptions given = figureOptions(parser);
    if (!given.problem.isEmpty()) return reportUsage(command, given.problem);
    // More than two arguments means the project and at least two folders. With fewer than two,
    // countFolder below gives the usage message.
    if (parser.positionalArguments().size() > 2) return combinedReportCommand(parser, given);
    if (parser.isSet(QStringLiteral("box-names")))
        return reportUsage(command, QStringLiteral("--box-names 只用于合并几个票箱"));
    const QStringList outputs = parser.isSet(QStringLiteral("output")) ? QStringList{parser.value(QStringLiteral("output"))} : QStringList();
    const std::optional<FolderCount> count = countFolder(parser, command, exitCode, outputs);
    if (!count) return exitCode;
    const RunOutcome& outcome = count->outcome;
    // No report is written from a run that stopped, since its totals would not cover the whole
    // folder.
    if (!outcome.completed()) return reportStoppedRun(*count);
    reportCompletedRun(outcome);
    const QString path = parser.isSet(QStringLiteral("output"))
                             ? parser.value(QStringLiteral("output"))
                             : QDir(count->request.imageFolder).filePath(reportFileName(count->request.project.projectName));
    // Figures given are kept beside the run log for the window and later reports; without
    // any, those kept for these very scans apply.
    const QString figuresPath =
        QDir(count->request.imageFolder).filePath(electionFiguresFileName(count->request.project.projectName));
    // Given figures are saved here, before the report is written, so they remain for a later
    // attempt even if the writing fails.
    const std::optional<ElectionFigures> figures = reportFigures(given, figuresPath, outcome.results.reviews);
    if (!figures) return kExitFailure;
    // A failure to load the recorded names ends the command, so that no report goes out with names
    // silently left off.
    const auto writeInNames = WriteInBook::load(
        QDir(count->request.imageFolder).filePath(writeInNameFileName(count->request.project.projectName)));
    if (!writeInNames) return reportFailure(writeInNames.error());
    return writeReportSaying(path, reportContent(count->request.project, outcome.results, count->request.imageFolder,
                                                 *figures, writeInNames.value()));
}

// The project a command on a picture folder works for, or nullopt after saying why it
// cannot be used.
std::optional<ProjectRecord> projectOfFolderCommand(const QString& path) {
    // Shared by the commands that work from an earlier count and by the combined report. It prints
    // the reason itself, so a caller only has to return the failure code.
    ProjectRecord project;
    const ProjectLoad load = loadProject(path, project);
    if (load.result != ProjectLoad::Result::Loaded) {
        err() << withControlsShown(load.windowMustClose() ? kUnrecognisedFormatMessage : load.statusText) << Qt::endl;
        return std::nullopt;
    }
    // The project name becomes part of the names of the files kept in the folder, such as the
    // review list and the decisions, so a name unfit for that is refused before any such path is
    // built.
    if (const auto problem = projectNameFileProblem(project.projectName)) {
        reportFailure(RuntimeError::of(ErrorNumber::InvalidCall, *problem));
        return std::nullopt;
    }
    return project;
}

// The reviews of the last count of the folder, from its review file: refused when there is
// none yet, or when it is not of the count whose log is there.
Outcome<std::vector<BallotReview>> reviewsOfLastCount(const QDir& folder, const ProjectRecord& project) {
    const QString reviewPath = folder.filePath(reviewFileName(project.projectName));
    // Tested apart from the reading, so that a folder not counted yet gets the advice to count it
    // first.
    if (!QFileInfo::exists(reviewPath))
        return RuntimeError::of(ErrorNumber::FileNotFound,
                                QStringLiteral("还没有复核清单，请先统计：") + QDir::toNativeSeparators(reviewPath));
    return readReviewOfCount(reviewPath, folder.filePath(project.logFileName));
}

// Decides the scan name and the scans its count said it may repeat, all in this folder: the
// later of each pair a rescan of the earlier. What was decided, as "b.jpg（与a.jpg）".
Outcome<QString> decideSameSheet(const std::vector<BallotReview>& reviews, const QString& name,
                                 const QString& decisionPath) {
    // Collects every pair before it changes the decision file, so if one partner is not in this
    // folder, none of the pairs is decided. Errors raised inside, also by the update, leave
    // through guard as the returned failure.
    return guard([&] {
        // Gives the end of the list when no scan has that name, so each result is compared with
        // the end before it is used.
        const auto named = [&](const QString& file) {
            return std::find_if(reviews.begin(), reviews.end(),
                                [&](const BallotReview& r) { return r.fileName == file; });
        };
        const auto chosen = named(name);
        if (chosen == reviews.end())
            raise(ErrorNumber::FileNotFound, QStringLiteral("上次统计中没有选票文件“%1”").arg(name));
        // These point into the list of reviews, which must stay unchanged until the answer text
        // has been built.
        std::vector<std::pair<const BallotReview*, const BallotReview*>> pairs;  // (earlier, later)
        // One scan may be suspected of repeating several others, and each such reason adds a pair.
        // Its detail is the file name of the other scan; reasons of another kind are passed over.
        for (const BallotReason& reason : chosen->reasons) {
            if (reason.kind != ReasonKind::PossibleRescan) continue;
            const auto other = named(reason.detail);
            if (other == reviews.end())
                raise(ErrorNumber::FileNotFound,
                      QStringLiteral("与“%1”重复的“%2”不在本文件夹中，请在合并票箱后的复核清单中裁定")
                          .arg(name, reason.detail));
            // Order means position in the count, not the name typed. If a.jpg stands before b.jpg,
            // the pair is (a.jpg, b.jpg) whichever of the two was given to the command.
            pairs.push_back(other < chosen ? std::pair{&*other, &*chosen} : std::pair{&*chosen, &*other});
        }
        if (pairs.empty())
            raise(ErrorNumber::InvalidCall,
                  QStringLiteral("“%1”列入复核的原因不是“可能是同一张选票的重复扫描”").arg(name));
        // All pairs go into one update of the file. The callback's answer tells whether the book
        // has changed.
        DecisionBook::update(decisionPath, [&](DecisionBook& book) {
            for (const auto& [earlier, later] : pairs) {
                // The decision is filed under the later scan and refers to the earlier one by its
                // hash, so it follows the content of the files and not their names.
                BallotDecision decision{later->sha256, later->fileName, {}};
                decision.sameSheetAs = earlier->sha256;
                book.set(std::move(decision));
            }
            return true;
        }).valueOrRaise();
        QStringList said;
        for (const auto& [earlier, later] : pairs)
            said.append(QStringLiteral("%1（与%2）").arg(later->fileName, earlier->fileName));
        return said.join(QStringLiteral("、"));
    });
}

// Carries out at most one of withdraw, not-a-ballot, turn and same-sheet, tried in that order, and
// returns without printing the list. When none of them is given it prints the ballots to review
// and then, if asked, takes over the certain second readings.
int reviewCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("take-certain"), QString()});
    parser.addOption({QStringLiteral("withdraw"), QString(), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("not-a-ballot"), QString(), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("turn"), QString(), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("same-sheet"), QString(), QStringLiteral("FILE")});
    const QString command = QStringLiteral("review");
    int exitCode = kExitOk;
    if (!parseCommandLine(parser, command, arguments, exitCode)) return exitCode;
    if (parser.isSet(QStringLiteral("help"))) return out() << kReviewHelp, kExitOk;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2) return reportUsage(command, QStringLiteral("需要项目文件和图片文件夹"));
    const std::optional<ProjectRecord> loaded = projectOfFolderCommand(positional[0]);
    if (!loaded) return kExitFailure;
    const ProjectRecord& project = *loaded;
    const QDir folder(positional[1]);
    const QString decisionPath = folder.filePath(decisionFileName(project.projectName));
    // Works from the decision file alone and comes before the review list is read, so a decision
    // can be withdrawn even when that list is absent or refused.
    if (parser.isSet(QStringLiteral("withdraw"))) {
        const QString name = parser.value(QStringLiteral("withdraw"));
        bool found = false;
        const auto withdrawn = DecisionBook::update(decisionPath, [&](DecisionBook& book) {
            // Returns straight from the loop after the removal, so the book is not walked any
            // further once it has changed. The outer flag tells the code below whether a decision
            // was there.
            for (const BallotDecision& decision : book.all())
                if (decision.fileName == name) return found = book.remove(decision.sha256);
            return false;
        });
        if (!withdrawn) return reportFailure(withdrawn.error());
        if (!found)
            return reportFailure(RuntimeError::of(ErrorNumber::FileNotFound, QStringLiteral("没有“%1”的裁定").arg(name)));
        err() << withControlsShown(QStringLiteral("已撤销“%1”的裁定，重新统计后按识读结果计票").arg(name)) << Qt::endl;
        return kExitOk;
    }
    const auto reviews = reviewsOfLastCount(folder, project);
    if (!reviews) return reportFailure(reviews.error());
    // Both decisions run through the same steps, first with true for not-a-ballot, then with false
    // for turn. The one value picks the option, sets exactly one of the two flags in the decision
    // and chooses the words of the message.
    for (const bool notABallot : {true, false}) {
        const QString option = notABallot ? QStringLiteral("not-a-ballot") : QStringLiteral("turn");
        if (!parser.isSet(option)) continue;
        const QString name = parser.value(option);
        const auto found = std::find_if(reviews.value().begin(), reviews.value().end(),
                                        [&](const BallotReview& review) { return review.fileName == name; });
        if (found == reviews.value().end())
            return reportFailure(
                RuntimeError::of(ErrorNumber::FileNotFound, QStringLiteral("上次统计中没有选票文件“%1”").arg(name)));
        // The hash is the one the count read: a file changed since is not decided blind.
        const BallotDecision decision{found->sha256, found->fileName, {}, notABallot, !notABallot};
        // Saves the decision for later and changes nothing in the present results, which is why
        // the message asks for a new count.
        const auto saved = DecisionBook::update(decisionPath, [&](DecisionBook& book) {
            book.set(decision);
            return true;
        });
        if (!saved) return reportFailure(saved.error());
        err() << withControlsShown(QStringLiteral("已裁定“%1”%2，重新统计后生效")
                                       .arg(name, notABallot ? kNotABallotWords : kTurnedWords))
              << Qt::endl;
        return kExitOk;
    }
    // Kept apart from the two decisions above because it concerns pairs of scans and may store
    // several decisions at once.
    if (parser.isSet(QStringLiteral("same-sheet"))) {
        const auto decided = decideSameSheet(reviews.value(), parser.value(QStringLiteral("same-sheet")), decisionPath);
        if (!decided) return reportFailure(decided.error());
        err() << withControlsShown(QStringLiteral("已裁定%1重复，只计一次，重新统计后生效").arg(decided.value()))
              << Qt::endl;
        return kExitOk;
    }
    // The number printed is the position in the whole count, not among the flagged ballots: if the
    // second and fifth need review, the lines begin with 2 and 5.
    for (std::size_t i = 0; i < reviews.value().size(); ++i) {
        const BallotReview& review = reviews.value()[i];
        if (review.flagged())
            out() << i + 1 << '\t' << withControlsShown(review.fileName) << '\t'
                  << withControlsShown(reasonsText(review.reasons)) << '\n';
    }
    out().flush();
    const int flagged = flaggedCount(reviews.value());
    err() << QStringLiteral("共%1张选票，其中%2张需要复核").arg(reviews.value().size()).arg(flagged) << Qt::endl;
    // The readings are taken over after the list has been printed, so the list still shows the
    // ballots that are about to be decided.
    if (!parser.isSet(QStringLiteral("take-certain"))) return kExitOk;

    int taken = 0;
    // The callback carries the number taken out to the message below. With none taken it answers
    // false, as nothing in the book has changed.
    const auto book = DecisionBook::update(decisionPath, [&](DecisionBook& decisions) {
        return (taken = takeCertainSecondReadings(reviews.value(), project, decisions)) > 0;
    });
    if (!book) return reportFailure(book.error());
    err() << QStringLiteral("已把%1张选票的第二种识读记入裁定文件，重新统计后生效: ").arg(taken)
          << withControlsShown(QDir::toNativeSeparators(decisionPath)) << Qt::endl;
    return kExitOk;
}

// Has two modes that share the checks and the list of used slots: recording or clearing the name
// of one slot, which prints no list, and listing the slots, with pictures cut out on request.
int writeInsCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("pictures"), QString(), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("file"), QString(), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("slot"), QString(), QStringLiteral("N")});
    parser.addOption({QStringLiteral("name"), QString(), QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("clear"), QString()});
    const QString command = QStringLiteral("writeins");
    int exitCode = kExitOk;
    if (!parseCommandLine(parser, command, arguments, exitCode)) return exitCode;
    if (parser.isSet(QStringLiteral("help"))) return out() << kWriteInsHelp, kExitOk;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2) return reportUsage(command, QStringLiteral("需要项目文件和图片文件夹"));
    // Any one of these options selects the recording mode, so an incomplete set is refused below
    // instead of falling back to the list.
    const bool naming = parser.isSet(QStringLiteral("file")) || parser.isSet(QStringLiteral("slot")) ||
                        parser.isSet(QStringLiteral("name")) || parser.isSet(QStringLiteral("clear"));
    // Comparing the two for equality refuses both at once and neither, so exactly one of a name
    // and clear remains.
    if (naming && (!parser.isSet(QStringLiteral("file")) || !parser.isSet(QStringLiteral("slot")) ||
                   parser.isSet(QStringLiteral("name")) == parser.isSet(QStringLiteral("clear"))))
        return reportUsage(command, QStringLiteral("录入姓名需要 --file、--slot 和 --name(或 --clear)"));
    // Trimmed once, so that the check, the stored name and the comparison with the candidates see
    // the same text. It is empty when a name is being cleared.
    const QString typed = parser.value(QStringLiteral("name")).trimmed();
    // Tied to the name option and not to the mode, because clearing brings no name to check.
    if (parser.isSet(QStringLiteral("name")))
        if (const auto problem = writeInNameProblem(typed)) return reportUsage(command, *problem);
    const std::optional<ProjectRecord> loaded = projectOfFolderCommand(positional[0]);
    if (!loaded) return kExitFailure;
    const ProjectRecord& project = *loaded;
    const QDir folder(positional[1]);
    const auto reviews = reviewsOfLastCount(folder, project);
    if (!reviews) return reportFailure(reviews.error());
    // Both modes work from this list, so a slot that was not used on a counted ballot can neither
    // be listed nor named.
    const std::vector<UsedWriteIn> used = usedWriteIns(reviews.value(), project.electCount);
    const QString namesPath = folder.filePath(writeInNameFileName(project.projectName));

    if (naming) {
        const QString file = parser.value(QStringLiteral("file"));
        const int slot = parser.value(QStringLiteral("slot")).toInt();
        // A mistyped file or slot is refused here; stored as it is, the name would belong to no
        // vote.
        const auto found = std::find_if(used.begin(), used.end(),
                                        [&](const UsedWriteIn& w) { return w.fileName == file && w.slot == slot; });
        if (found == used.end())
            return reportFailure(
                RuntimeError::of(ErrorNumber::FileNotFound,
                                 QStringLiteral("上次统计中“%1”第%2栏没有计票的另选他人").arg(file).arg(slot)));
        // Names are filed under the hash of the picture and the slot. Clearing passes on whether a
        // name was there, so clearing an empty slot changes nothing and still succeeds.
        const auto saved = WriteInBook::update(namesPath, [&](WriteInBook& book) {
            if (parser.isSet(QStringLiteral("clear"))) return book.remove(found->sha256, slot);
            book.set({found->sha256, found->fileName, slot, typed});
            return true;
        });
        if (!saved) return reportFailure(saved.error());
        // The name is already saved by now. Being the same as a candidate's is pointed out but
        // does not undo the entry or change the exit code.
        if (const auto note = sameAsCandidateNote(project, typed))
            err() << withControlsShown(QStringLiteral("注意：“%1”").arg(typed) + *note) << Qt::endl;
        return kExitOk;
    }

    const auto book = WriteInBook::load(namesPath);
    if (!book) return reportFailure(book.error());
    QString picturesFolder;
    if (parser.isSet(QStringLiteral("pictures"))) {
        picturesFolder = parser.value(QStringLiteral("pictures"));
        // Also creates missing parent folders and succeeds when the folder is already there, so
        // the command can be repeated with the same folder.
        if (!QDir().mkpath(picturesFolder))
            return reportFailure(describeOpenFailure(QDir(picturesFolder).filePath(QStringLiteral(".")), true));
    }
    // Failures are counted and do not end the loop, so that one picture that cannot be cut does
    // not keep the other slots from being listed.
    int failures = 0;
    for (const UsedWriteIn& writeIn : used) {
        // Null when no name has been recorded for the slot; the last column then stays empty but
        // its tab is still printed.
        const WriteInName* named = book.value().forSlot(writeIn.sha256, writeIn.slot);
        out() << writeIn.ballot << '\t' << withControlsShown(writeIn.fileName) << '\t' << writeIn.slot << '\t'
              << (named ? withControlsShown(named->name) : QString()) << '\n';
        if (picturesFolder.isEmpty()) continue;
        // Slot 2 of ballot0007.jpg becomes ballot0007-第2栏.png. Only the last suffix is dropped, so
        // a name with further dots keeps them.
        const QString target = QDir(picturesFolder)
                                   .filePath(QStringLiteral("%1-第%2栏.png")
                                                 .arg(QFileInfo(writeIn.fileName).completeBaseName())
                                                 .arg(writeIn.slot));
        // Cuts from the picture in the counted folder, using the turn and position that the review
        // holds for this slot. One point is passed in, so the strip wanted is the first one.
        const Status cut = guard([&] {
            const std::vector<QImage> strips =
                cutWriteInStrips(folder.filePath(writeIn.fileName), writeIn.turned, {QPoint(writeIn.xa, writeIn.ya)});
            // An empty strip and a failed save are treated alike, and guard turns the raised error
            // into a result for this slot alone.
            if (strips.front().isNull() || !strips.front().save(target, "PNG"))
                raise(describeOpenFailure(target, true));
        });
        if (!cut) {
            // Sends out the line of this slot first, so that on a shared terminal the error
            // follows the line it belongs to.
            out().flush();
            reportFailure(cut.error());
            ++failures;
        }
    }
    out().flush();
    // Counts over all used slots, including those whose picture could not be cut, since names do
    // not depend on the pictures.
    const WriteInTally tally = tallyWriteIns(used, book.value());
    err() << QStringLiteral("另选他人共%1栏，其中%2栏尚未录入姓名").arg(used.size()).arg(tally.unnamed) << Qt::endl;
    // The list is complete either way; the code tells a script that at least one picture is
    // lacking.
    return failures == 0 ? kExitOk : kExitFailure;
}

}  // namespace votarel::cli
