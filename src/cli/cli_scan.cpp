// votarel-cli scan: ballots from a scanner into a picture folder, as the project window's
// scanning dialog does.

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <csignal>

#include "cli/cli_commands.h"
#include "cli/cli_io.h"
#include "core/base/number_text.h"
#include "core/scanning/scan_job.h"
#include "core/storage/text_file.h"
#include "scanner/sane_scanners.h"

namespace votarel::cli {

namespace {

// The ranges quoted here are enforced by separate literals in scanCommand, so a change to either
// must be made in both.
const QString kScanHelp = QStringLiteral(
    "用法: votarel-cli scan DIR [--device NAME] [--source adf|flatbed] [--dpi N] [--colour]\n"
    "                      [--quality Q] [--bmp] [--option NAME=VALUE]... [--list]\n"
    "\n"
    "用扫描仪(通过SANE)把选票逐张扫描到文件夹DIR(没有时新建)，文件名为ballot0001.jpg起，\n"
    "接在DIR中已有的最大编号之后。每张先写到临时文件，写完整后才改成选票的文件名。\n"
    "  --list              列出本机能找到的扫描仪(设备名<TAB>说明)\n"
    "  --device NAME       要用的扫描仪，默认为找到的第一台\n"
    "  --source adf|flatbed  送纸器(默认，扫到送纸器空为止)或平板(扫一张)\n"
    "  --dpi N             分辨率，默认200，可用75到600\n"
    "  --colour            彩色扫描，默认为灰度\n"
    "  --quality Q         JPEG质量1到100，默认85\n"
    "  --bmp               保存为BMP位图，不压缩\n"
    "  --option NAME=VALUE 扫描仪自己的选项(可重复)，如 --option page-height=297\n"
    "按Ctrl+C在当前这张扫完后停止，已扫描的都保留。\n"
    "送纸器扫空(平板扫完一张)时退出码为0；没有扫描仪、扫描出错或取消时打印原因和下一张的\n"
    "文件名，退出码为1；用法错误为2。\n");

std::atomic<bool> stopRequested{false};

// A signal handler may do very little, so it only sets the flag; scanPages is given the same flag.
extern "C" void onInterrupt(int) { stopRequested.store(true); }

}  // namespace

// Usage checks all come before the folder is made and the scanner opened, so a mistyped option
// leaves nothing behind on disk. The folder is made before a scanner is looked for, so it stays
// even when none is found.
int scanCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("list"), QString()});
    parser.addOption({QStringLiteral("device"), QString(), QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("source"), QString(), QStringLiteral("adf|flatbed")});
    parser.addOption({QStringLiteral("dpi"), QString(), QStringLiteral("N")});
    parser.addOption({QStringLiteral("colour"), QString()});
    parser.addOption({QStringLiteral("quality"), QString(), QStringLiteral("Q")});
    parser.addOption({QStringLiteral("bmp"), QString()});
    parser.addOption({QStringLiteral("option"), QString(), QStringLiteral("NAME=VALUE")});
    const QString command = QStringLiteral("scan");
    int exitCode = kExitOk;
    if (!parseCommandLine(parser, command, arguments, exitCode)) return exitCode;
    // The comma operator prints and then yields the exit code. Nothing flushes here; the text
    // leaves at the latest when the static stream is destroyed at exit.
    if (parser.isSet(QStringLiteral("help"))) return out() << kScanHelp, kExitOk;

    // Declared ahead of the session opened from it, so it outlives that session on every return
    // path.
    SaneScanners scanners;
    if (parser.isSet(QStringLiteral("list"))) {
        if (!parser.positionalArguments().isEmpty()) return reportUsage(command, QStringLiteral("--list 不需要文件夹"));
        const QList<ScannerInfo> found = scanners.devices();
        if (found.isEmpty()) return err() << QStringLiteral("没有找到扫描仪") << Qt::endl, kExitFailure;
        for (const ScannerInfo& scanner : found)
            out() << withControlsShown(scanner.name) << '\t' << withControlsShown(scanner.description) << Qt::endl;
        return kExitOk;
    }
    if (parser.positionalArguments().size() != 1) return reportUsage(command, QStringLiteral("需要正好一个文件夹"));

    ScanSettings settings;
    ScanRequest request;
    if (parser.isSet(QStringLiteral("source"))) {
        const QString source = parser.value(QStringLiteral("source"));
        if (source != u"adf" && source != u"flatbed") return reportUsage(command, QStringLiteral("--source 必须是adf或flatbed"));
        settings.source = source == u"adf" ? ScanSource::Feeder : ScanSource::Flatbed;
    }
    if (parser.isSet(QStringLiteral("dpi"))) {
        // Both ends are allowed: 75 and 600 pass, while 74, 601, "+300" and "300.0" are usage
        // errors.
        const auto dpi = parseWholeNumber(parser.value(QStringLiteral("dpi")), 75, 600);
        if (!dpi) return reportUsage(command, QStringLiteral("--dpi 必须在75到600之间"));
        settings.dotsPerInch = *dpi;
    }
    if (parser.isSet(QStringLiteral("quality"))) {
        const auto quality = parseWholeNumber(parser.value(QStringLiteral("quality")), 1, 100);
        if (!quality) return reportUsage(command, QStringLiteral("--quality 必须在1到100之间"));
        request.jpegQuality = *quality;
        // Tested inside the quality branch, so --bmp alone is accepted and an out-of-range quality
        // is reported before the conflict.
        if (parser.isSet(QStringLiteral("bmp"))) return reportUsage(command, QStringLiteral("--quality 和 --bmp 只能选一个"));
    }
    if (parser.isSet(QStringLiteral("colour"))) settings.colour = ScanColour::Colour;
    if (parser.isSet(QStringLiteral("bmp"))) request.format = PageFormat::Bitmap;
    for (const QString& option : parser.values(QStringLiteral("option"))) {
        const qsizetype equals = option.indexOf(u'=');
        // Catches both a missing sign (-1) and an empty name (0). Only the first sign splits, so
        // "a=b=c" gives name "a" and value "b=c", and "a=" gives an empty value.
        if (equals <= 0) return reportUsage(command, QStringLiteral("--option 的格式是 NAME=VALUE"));
        settings.deviceOptions.append({option.left(equals), option.mid(equals + 1)});
    }

    // Made absolute against the current directory and tidied: "./a/../b" run from /home becomes
    // "/home/b".
    request.folder = QDir::cleanPath(QDir::current().absoluteFilePath(parser.positionalArguments().first()));
    // mkpath also makes missing parents. It fails when the path names an ordinary file, which is
    // then reported as a path not found.
    if (!QFileInfo(request.folder).isDir() && !QDir().mkpath(request.folder))
        return reportFailure(RuntimeError::of(ErrorNumber::PathNotFound).about(request.folder));

    // A named device goes straight to open without a search; the device list is fetched only to
    // choose a default.
    if (parser.isSet(QStringLiteral("device"))) {
        settings.device = parser.value(QStringLiteral("device"));
    } else {
        const QList<ScannerInfo> found = scanners.devices();
        if (found.isEmpty()) return err() << QStringLiteral("没有找到扫描仪") << Qt::endl, kExitFailure;
        settings.device = found.first().name;
    }
    Scanners::Opened opened = scanners.open(settings);
    if (!opened.session) return reportFailure(scannerFailure(opened.trouble, opened.detail));

    // Cleared before the handler goes in, so an interrupt arriving just after installation is not
    // wiped out. Until then Ctrl+C keeps its earlier effect, also while the scanner is being
    // opened.
    stopRequested.store(false);
    const auto previous = std::signal(SIGINT, onInterrupt);
    err() << QStringLiteral("正在用 %1 扫描到 %2\n").arg(withControlsShown(settings.device), withControlsShown(request.folder));
    const ScanResult result = scanPages(*opened.session, request, stopRequested, [](const ScanProgress& progress) {
        err() << QStringLiteral("已扫描%1张，每分钟%2张，最后一张 %3\n")
                     .arg(progress.pages)
                     .arg(progress.pagesPerMinute, 0, 'f', 1)
                     .arg(progress.lastFile);
        // A plain "\n" does not flush a QTextStream as Qt::endl does, so without this the progress
        // lines would wait in the buffer.
        err().flush();
    });
    // Put back before the session is released, so a further Ctrl+C during closing acts as it did
    // before the scan.
    std::signal(SIGINT, previous);
    opened.session.reset();
    err() << withControlsShown(scanEndText(result)) << Qt::endl;
    // Only running out of paper counts as success; every other end, cancelling included, gives the
    // failure code although pages may have been saved.
    return result.end == ScanResult::End::PaperDone ? kExitOk : kExitFailure;
}

}  // namespace votarel::cli
