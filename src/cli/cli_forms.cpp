// votarel-cli print and synth: the ballot of a project on paper, and synthetic scans of it.

#include <QDir>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QBuffer>
#include <limits>
#include <optional>

#include "cli/cli_commands.h"
#include "cli/cli_io.h"
#include "core/base/number_text.h"
#include "core/storage/output_file.h"
#include "core/storage/project_file.h"
#include "core/storage/text_file.h"
#include "forms/ballot_painter.h"
#include "forms/scan_simulation.h"
#include "report/pdf_output.h"

namespace votarel::cli {

namespace {

const QString kPrintHelp = QStringLiteral(
    "用法: votarel-cli print PROJECT.qzc -o FILE.pdf|FILE.png [--dpi N]\n"
    "\n"
    "按项目的表格版式画出选票: 标题、项目名称、填写说明、候选人姓名和空白的另选人栏。\n"
    "PDF按原尺寸打印(打印时选择“实际大小”/100%)；PNG的分辨率由--dpi指定，默认300。\n");

// The defaults and choices quoted here are plain text, separate from the values that synthCommand
// parses, so a change to one needs the same change to the other. The defaults of 50 ballots and
// seed 1 are the fallback values in that function.
const QString kSynthHelp = QStringLiteral(
    "用法: votarel-cli synth PROJECT.qzc -o DIR [--count N] [--seed S] [--dpi N] [--format jpg|bmp] [--grey|--colour]\n"
    "                         [--family 类别]\n"
    "\n"
    "生成N张(默认50)已填写、模拟扫描的选票图片和真值文件DIR/truth.tsv。\n"
    "同一个种子S(默认1)总是生成相同的文件。扫描条件(150到300dpi、JPEG或BMP、灰度或彩色、\n"
    "位移、旋转、噪点、模糊、纸色)随机变化，可用--dpi、--format、--grey、--colour固定。\n"
    "--family 选定一类填写方式或页面(默认mixed):\n"
    "  mixed instructed circles slashes zigzag filled dots small-ticks erasures\n"
    "  blue-ballpoint pencil blank-page upside-down other-form\n"
    "  hand-drawn（仿真手写圆珠笔记号，部分选票有需要人工判断的记号）\n");

// Both halves come from the same project file but from two separate reads: the record through
// loadProject, the layout through a search of the raw text lines.
struct LoadedProject {
    ProjectRecord record;
    PrintLayout layout;
};

// The project and the print layout its template carried.
std::optional<LoadedProject> loadForPrinting(const QString& path, int& exitCode) {
    // On failure the message has already been printed and exitCode set before nullopt is returned,
    // so callers just return exitCode. On success exitCode is left untouched.
    LoadedProject loaded;
    const ProjectLoad load = loadProject(path, loaded.record);
    if (load.result != ProjectLoad::Result::Loaded) {
        err() << withControlsShown(load.windowMustClose() ? kUnrecognisedFormatMessage : load.statusText) << Qt::endl;
        exitCode = kExitFailure;
        return std::nullopt;
    }
    // The file is read a second time as plain lines, because the layout is looked up in the text
    // and not in the loaded record. A failed open is not reported here: the list stays empty and
    // the layout search below decides the outcome.
    QStringList lines;
    auto reader = TextLineReader::open(path);
    if (reader) {
        TextLineReader r = std::move(reader).value();
        while (!r.atEnd()) lines.append(r.readLine());
    }
    const auto layout = findPrintLayout(lines);
    if (!layout) {
        exitCode = reportFailure(RuntimeError::of(ErrorNumber::InvalidCall,
                                                  QStringLiteral("这个项目的表格模板没有版式信息，无法画出选票")));
        return std::nullopt;
    }
    loaded.layout = *layout;
    return loaded;
}

}  // namespace

// Arguments are checked in full before the project is opened, and both formats are built in memory
// before the output path is touched. A usage, loading or drawing error therefore leaves an
// existing output file as it was.
int printCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")}, QString(), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("dpi"), QString(), QStringLiteral("N")});
    const QString command = QStringLiteral("print");
    int exitCode = kExitOk;
    if (!parseCommandLine(parser, command, arguments, exitCode)) return exitCode;
    // The comma operator prints the help first and then yields kExitOk as the return value. This
    // test precedes the count of positional arguments so that --help works without a project file.
    if (parser.isSet(QStringLiteral("help"))) return out() << kPrintHelp, kExitOk;
    if (parser.positionalArguments().size() != 1) return reportUsage(command, QStringLiteral("需要正好一个项目文件"));
    const QString output = parser.value(QStringLiteral("output"));
    // The suffix alone picks the format, in either case of letters. A missing -o gives an empty
    // string, which matches neither suffix and so ends in the same usage message.
    const bool pdf = output.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive);
    if (!pdf && !output.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        return reportUsage(command, QStringLiteral("需要用 -o 指定 .pdf 或 .png 文件"));
    // The range is enforced for PDF output as well, although only the PNG branch uses the number:
    // --dpi 20 is refused for both.
    const auto dpiGiven = parser.isSet(QStringLiteral("dpi")) ? parseWholeNumber(parser.value(QStringLiteral("dpi")), 50, 1200)
                                                         : std::optional<int>(300);
    if (!dpiGiven) return reportUsage(command, QStringLiteral("--dpi 必须在50到1200之间"));
    const int dpi = *dpiGiven;

    const auto loaded = loadForPrinting(parser.positionalArguments().first(), exitCode);
    if (!loaded) return exitCode;
    const PrintLayout& layout = loaded->layout;

    // Drawn into memory, then written whole through the system's one safe writer.
    QByteArray bytes;
    if (pdf) {
        const QPageLayout page(QPageSize(QSizeF(layout.pageWidth, layout.pageHeight), QPageSize::Millimeter),
                               QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
        // The 600 given here and the 600 in the scale passed to paintBallot must stay equal. The
        // scale is device units per millimetre, about 23.62, so a 210 mm wide page spans about
        // 4961 units; changing one number alone would print the ballot at the wrong size.
        auto painted = pdfBytes({loaded->record.projectName, page, 600}, [&](QPagedPaintDevice& device) {
            QPainter painter;
            beginPainting(painter, device);
            paintBallot(painter, 600 / 25.4, loaded->record, layout);
        });
        if (!painted) return reportFailure(painted.error());
        bytes = painted.value();
    } else {
        // Pixels per millimetre. At 300 dpi this is about 11.81, so a page of 210 by 297 mm
        // becomes an image of 2480 by 3508 pixels.
        const double k = dpi / 25.4;
        QImage image(static_cast<int>(std::lround(layout.pageWidth * k)), static_cast<int>(std::lround(layout.pageHeight * k)),
                     QImage::Format_RGB32);
        if (image.isNull()) return reportFailure(RuntimeError::of(ErrorNumber::OutOfMemory));
        // A new QImage holds uninitialised pixels, so the paper has to be painted white before the
        // ballot is drawn.
        image.fill(Qt::white);
        // Stores the resolution in the PNG so that programs can recover the paper size; 300 dpi
        // becomes 11811 dots per metre.
        image.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
        image.setDotsPerMeterY(image.dotsPerMeterX());
        {
            // The inner block ends the painter before the image is encoded.
            QPainter painter(&image);
            paintBallot(painter, k, loaded->record, layout);
        }
        QBuffer file(&bytes);
        file.open(QIODevice::WriteOnly);
        // The format is named because a memory buffer has no file name to infer it from.
        QImageWriter writer(&file, "png");
        if (!writer.write(image)) return reportFailure(RuntimeError::of(ErrorNumber::DeviceIo));
    }
    const Status written = writeFileAtomically(output, bytes);
    if (!written) return reportFailure(written.error());
    return kExitOk;
}

int synthCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")}, QString(), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("count"), QString(), QStringLiteral("N")});
    parser.addOption({QStringLiteral("seed"), QString(), QStringLiteral("S")});
    parser.addOption({QStringLiteral("dpi"), QString(), QStringLiteral("N")});
    parser.addOption({QStringLiteral("format"), QString(), QStringLiteral("jpg|bmp")});
    parser.addOption({QStringLiteral("grey"), QString()});
    parser.addOption({QStringLiteral("colour"), QString()});
    parser.addOption({QStringLiteral("family"), QString(), QStringLiteral("NAME")});
    const QString command = QStringLiteral("synth");
    int exitCode = kExitOk;
    if (!parseCommandLine(parser, command, arguments, exitCode)) return exitCode;
    if (parser.isSet(QStringLiteral("help"))) return out() << kSynthHelp, kExitOk;
    if (parser.positionalArguments().size() != 1) return reportUsage(command, QStringLiteral("需要正好一个项目文件"));
    if (!parser.isSet(QStringLiteral("output"))) return reportUsage(command, QStringLiteral("需要用 -o 指定输出文件夹"));
    const auto counted = parser.isSet(QStringLiteral("count")) ? parseWholeNumber(parser.value(QStringLiteral("count")), 1, 32767)
                                                               : std::optional<int>(50);
    // The value is parsed as an int, so the upper limit is the largest int. With negatives refused
    // too, the later cast to unsigned never changes the number.
    const auto seeded = parser.isSet(QStringLiteral("seed"))
                            ? parseWholeNumber(parser.value(QStringLiteral("seed")), 0, std::numeric_limits<int>::max())
                            : std::optional<int>(1);
    if (!counted) return reportUsage(command, QStringLiteral("--count 必须在1到32767之间"));
    if (!seeded) return reportUsage(command, QStringLiteral("--seed 必须是不小于0的整数"));
    const int count = *counted;
    const auto seed = static_cast<unsigned>(*seeded);
    // Only options present on the command line are stored here; fields left alone keep the
    // defaults of SynthOverrides.
    SynthOverrides overrides;
    if (parser.isSet(QStringLiteral("dpi"))) {
        const auto dpi = parseWholeNumber(parser.value(QStringLiteral("dpi")), 50, 600);
        if (!dpi) return reportUsage(command, QStringLiteral("--dpi 必须在50到600之间"));
        overrides.dpi = *dpi;
    }
    if (parser.isSet(QStringLiteral("format"))) {
        const QString format = parser.value(QStringLiteral("format"));
        if (format != u"jpg" && format != u"bmp") return reportUsage(command, QStringLiteral("--format 必须是jpg或bmp"));
        // The quality field also carries the choice of format: 0 selects BMP and 85 selects JPEG
        // at that quality.
        overrides.jpegQuality = format == u"bmp" ? 0 : 85;
    }
    // Checked first because, with both given, the second assignment below would silently win.
    if (parser.isSet(QStringLiteral("grey")) && parser.isSet(QStringLiteral("colour")))
        return reportUsage(command, QStringLiteral("--grey 和 --colour 只能选一个"));
    if (parser.isSet(QStringLiteral("grey"))) overrides.colour = 0;
    if (parser.isSet(QStringLiteral("colour"))) overrides.colour = 1;
    if (parser.isSet(QStringLiteral("family"))) {
        const auto family = markFamilyNamed(parser.value(QStringLiteral("family")));
        if (!family) return reportUsage(command, QStringLiteral("没有“%1”这一类，请看 --help").arg(parser.value(QStringLiteral("family"))));
        overrides.family = *family;
    }

    const auto loaded = loadForPrinting(parser.positionalArguments().first(), exitCode);
    if (!loaded) return exitCode;
    const QString folder = parser.value(QStringLiteral("output"));
    // The callback redraws one progress line on the error stream: the carriage return goes back to
    // its start, and the flush is needed as no newline is sent.
    const auto ballots = synthesizeBallots(loaded->record, loaded->layout, folder, count, seed, [&](int i) {
        err() << QStringLiteral("\r正在生成第%1/%2张").arg(i).arg(count);
        err().flush();
    }, overrides);
    // Ends the progress line, so that a following error message starts on its own line.
    err() << '\n';
    if (!ballots) return reportFailure(ballots.error());
    // The truth file is written last, from the ballots that synthesis returned, so a failed
    // synthesis writes no new truth.tsv.
    const Status truth = writeTruthFile(QDir(folder).filePath(QStringLiteral("truth.tsv")), ballots.value());
    if (!truth) return reportFailure(truth.error());
    return kExitOk;
}

}  // namespace votarel::cli
