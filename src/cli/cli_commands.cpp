/*
 * Runs one votarel-cli command line and carries out three of its commands itself: listing a
 * project or template file, making a template from a JSON layout, and making a project file from a
 * template. The run function takes the command word off the arguments and hands the rest to that
 * command's function, which parses its own options, does the work and returns the exit code.
 * Mistakes in the arguments go through reportUsage, failures of files and data through
 * reportFailure, so scripts can tell the two apart. Failures come back as result values that are
 * tested after each step, and a later step relies on the earlier ones having succeeded.
 */
#include "cli/cli_commands.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "cli/cli_io.h"
#include "core/base/number_text.h"
#include "core/storage/data_folder.h"
#include "core/storage/form_template.h"
#include "core/storage/line_scrambler.h"
#include "core/storage/program_files.h"
#include "core/storage/project_file.h"
#include "core/storage/text_file.h"
#include "forms/form_layout.h"

namespace votarel::cli {

namespace {

// Printed on the output stream with success when help is asked for, and on the error stream with
// the usage code when no command is given at all.
const QString kMainHelp = QStringLiteral(
    "用法: votarel-cli 命令 [参数]\n"
    "\n"
    "命令:\n"
    "  show FILE                  显示项目文件(.qzc/.dat)或表格模板(.qzt)的内容，前五行解密\n"
    "  template LAYOUT -o FILE    由布局文件(JSON)生成表格模板(.qzt)\n"
    "  project TEMPLATE --name 名称 --elect K 候选人...\n"
    "                             由表格模板建立新项目文件\n"
    "  count PROJECT IMAGE_DIR    统计文件夹中的选票图片(.bmp/.jpg)，输出统计结果\n"
    "  review PROJECT IMAGE_DIR   列出上次统计中需要复核的选票及原因\n"
    "  report PROJECT IMAGE_DIR   统计并写出可打印的计票结果报告(PDF)；给出几个文件夹时\n"
    "                             把几个票箱已有的统计合并成一份报告\n"
    "  writeins PROJECT IMAGE_DIR 列出另选他人栏、裁下手写姓名图片、录入所写的姓名\n"
    "  print PROJECT -o FILE      画出可打印的选票(PDF或PNG)\n"
    "  synth PROJECT -o DIR       生成模拟扫描的已填写选票和真值文件\n"
    "  scan DIR                   用扫描仪把选票扫描到文件夹(ballot0001.jpg起)\n"
    "\n"
    "每个命令都可加 --help 查看详细说明。\n"
    "退出码: 0 成功, 1 失败, 2 用法错误。\n");

const QString kShowHelp = QStringLiteral(
    "用法: votarel-cli show FILE\n"
    "\n"
    "逐行显示项目文件或表格模板(.qzt)，前五行解密，并注明每行所含的字段。\n"
    "每行输出: 行号<TAB>字段<TAB>内容。版本标记不符时仍然显示，但退出码为 1。\n");

const QString kTemplateHelp = QStringLiteral(
    "用法: votarel-cli template LAYOUT.json -o FILE.qzt\n"
    "\n"
    "由布局文件生成表格模板。布局文件是一个JSON对象，含有:\n"
    "  title         表格标题(第6行)\n"
    "  recogParams   9个识别参数\n"
    "  maxPersons, colCount, rowCount, refHeight, refWidth, xlsRowOffset, xlsNameCol\n"
    "  colOffsets    colCount个列位置\n"
    "  rowOffsets    rowCount个行位置\n"
    "  headerLines   结果表头各行(最多9行)\n"
    "  comment       说明文字(不写入模板)\n"
    "会导致项目无法读取的布局(数目不符、超过15行、加密行含非ASCII字符)一律拒绝。\n");

const QString kProjectHelp = QStringLiteral(
    "用法: votarel-cli project TEMPLATE.qzt [--name 名称] [--elect K] [-o FILE] [--data DIR] 候选人...\n"
    "\n"
    "像新建项目向导的“完成”一样，由表格模板、项目名称、应选人数和候选人姓名写出项目文件。\n"
    "  --name 名称   项目名称(默认为模板标题)\n"
    "  --elect K     应选人数(默认等于候选人数)\n"
    "  -o FILE       写到FILE；默认写到数据文件夹的“~TMP.dat”\n"
    "  --data DIR    数据文件夹(默认: 程序旁的data文件夹，否则用户数据文件夹)\n"
    "候选人姓名须为2到5个字，不能含有“^”；候选人数不能超过模板的最多人数。\n");

}  // namespace

// A folder given by option must exist and is used without any fallback, so a mistyped path fails
// with PathNotFound instead of quietly working in another folder. An empty option, which is also
// what the parser returns for one that was not given, leaves the choice to resolveDataFolder.
Outcome<QString> dataFolderFor(const QString& option) {
    if (!option.isEmpty()) {
        if (!QFileInfo(option).isDir()) return RuntimeError::of(ErrorNumber::PathNotFound);
        return QDir::cleanPath(option);
    }
    const QString programFolder = QCoreApplication::applicationDirPath();
    return resolveDataFolder({programFolder, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                              locateProgramFiles(programFolder).shippedData});
}

namespace {

// What each line of a project or template file holds.
QString lineLabel(int lineNumber, bool isTemplate, int headerLineCount) {
    switch (lineNumber) {
        case 1: return QStringLiteral("版本标记");
        case 2: return QStringLiteral("识别参数 RecogParams(0..8)");
        case 3:
            return QStringLiteral(
                "表格布局 MaxPersons^ColCount^RowCount^RefHeight^RefWidth^XlsRowOffset^XlsNameCol^HeaderLineCount");
        case 4: return QStringLiteral("列位置 ColOffsets(1..ColCount)");
        case 5: return QStringLiteral("行位置 RowOffsets(1..RowCount)");
        case 6: return isTemplate ? QStringLiteral("表格标题") : QStringLiteral("表格类别 FormCategory");
        default: break;
    }
    const int firstHeader = isTemplate ? 7 : 9;
    if (!isTemplate && lineNumber == 7) return QStringLiteral("项目名称 ProjectName");
    if (!isTemplate && lineNumber == 8) return QStringLiteral("候选人 CandidateCount^ElectCount^姓名...");
    // At least 1 here, because the fixed lines of both kinds of file have returned above.
    const int header = lineNumber - firstHeader + 1;
    if (header <= headerLineCount) return QStringLiteral("表头 HeaderLines(%1)").arg(header);
    return QStringLiteral("(不读取)");
}

// Lists the file even when its version mark is wrong and lets only the exit code and a message
// tell, so that a file the program refuses can still be looked at.
int showCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    int exitCode = kExitOk;
    if (!parseCommandLine(parser, QStringLiteral("show"), arguments, exitCode)) return exitCode;
    // The comma operator prints first and then yields the exit code as the returned value. Help
    // comes before the check of the arguments, so that it needs no file name.
    if (parser.isSet(QStringLiteral("help"))) return out() << kShowHelp, kExitOk;
    if (parser.positionalArguments().size() != 1)
        return reportUsage(QStringLiteral("show"), QStringLiteral("需要正好一个文件"));
    const QString path = parser.positionalArguments().first();
    // The suffix alone decides which labels are used; the content is not consulted.
    const bool isTemplate = path.endsWith(kTemplateFileSuffix, Qt::CaseInsensitive);

    auto opened = TextLineReader::open(path);
    if (!opened) return reportFailure(opened.error());
    TextLineReader reader = std::move(opened).value();
    QStringList lines;
    while (!reader.atEnd()) {
        QString line = reader.readLine();
        if (lines.size() < 5) line = scrambleLine(kKeyPhrase, line, false);
        lines.append(line);
    }
    int headerLineCount = 0;
    if (lines.size() >= 3) {
        const QStringList layout = lines[2].split(u'^');
        // The header count is the eighth field, so at least eight are needed. A shorter file or
        // line leaves the count at 0, and the lines where headers would stand are then labelled as
        // not read.
        if (layout.size() > 7) headerLineCount = static_cast<int>(leadingNumber(layout[7]));
    }
    for (int i = 0; i < lines.size(); ++i)
        out() << (i + 1) << '\t' << lineLabel(i + 1, isTemplate, headerLineCount) << '\t' << withControlsShown(lines[i]) << '\n';
    // Sent out before the message below, so that on a shared terminal the listing comes first.
    out().flush();
    // The mark is compared in its unscrambled form. An empty file has no first line to compare, so
    // it is tested for first and fails the same way.
    if (lines.isEmpty() || lines.first() != kVersionTag) {
        err() << kUnrecognisedFormatMessage << Qt::endl;
        return kExitFailure;
    }
    return kExitOk;
}

// Reads the layout, turns it into template lines and writes them. Each stage returns on failure,
// so the output file is not touched unless the whole layout was accepted.
int templateCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")}, QString(), QStringLiteral("FILE")});
    int exitCode = kExitOk;
    if (!parseCommandLine(parser, QStringLiteral("template"), arguments, exitCode)) return exitCode;
    if (parser.isSet(QStringLiteral("help"))) return out() << kTemplateHelp, kExitOk;
    if (parser.positionalArguments().size() != 1)
        return reportUsage(QStringLiteral("template"), QStringLiteral("需要正好一个布局文件"));
    if (!parser.isSet(QStringLiteral("output")))
        return reportUsage(QStringLiteral("template"), QStringLiteral("需要用 -o 指定模板文件"));

    QFile source(parser.positionalArguments().first());
    if (!source.open(QIODevice::ReadOnly)) return reportFailure(describeOpenFailure(source.fileName(), false));
    const auto layout = parseFormLayout(source.readAll());
    if (!layout) return reportFailure(layout.error());
    // An error raised while the lines are made comes back from guard as a result, so it is
    // reported like a parsing error.
    const auto lines = guard([&] { return templateLinesFor(layout.value()); });
    if (!lines) return reportFailure(lines.error());
    const Status written = writeTemplateFile(parser.value(QStringLiteral("output")), lines.value());
    if (!written) return reportFailure(written.error());
    return kExitOk;
}

// Checks what it can from the arguments alone before reading the template, then holds the number
// of candidates against the template's limit, and last chooses where to write.
int projectCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("name"), QString(), QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("elect"), QString(), QStringLiteral("K")});
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")}, QString(), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("data"), QString(), QStringLiteral("DIR")});
    int exitCode = kExitOk;
    const QString command = QStringLiteral("project");
    if (!parseCommandLine(parser, command, arguments, exitCode)) return exitCode;
    if (parser.isSet(QStringLiteral("help"))) return out() << kProjectHelp, kExitOk;
    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) return reportUsage(command, QStringLiteral("需要表格模板文件"));
    const QString templatePath = positional.takeFirst();
    if (positional.isEmpty()) return reportUsage(command, QStringLiteral("至少需要一名候选人"));
    for (qsizetype i = 0; i < positional.size(); ++i) {
        // Each name is checked together with the names before it: the first sees an empty list,
        // the third sees two.
        if (const auto problem = candidateNameProblem(positional[i], positional.first(i)))
            return reportUsage(command, *problem);
    }
    // Kept as text because the text itself, trimmed, goes into the project; the number parsed from
    // it serves the checks only.
    const QString electText = parser.isSet(QStringLiteral("elect"))
                                  ? parser.value(QStringLiteral("elect"))
                                  : QString::number(positional.size());
    const auto elect = parseStrictNumber(electText);
    // The parsed value may have a fraction: 2.5 is refused because its floor is 2, while 0 and 3
    // pass.
    if (!elect || *elect < 0 || *elect != std::floor(*elect))
        return reportUsage(command, QStringLiteral("应选人数必须是不小于0的整数"));
    const auto candidateCount = static_cast<double>(positional.size());
    if (*elect > candidateCount) return reportUsage(command, QStringLiteral("应选人数不能超过候选人数"));

    const auto templateLines = readTemplate(templatePath);
    if (!templateLines) return reportFailure(templateLines.error());
    // The limit is the first field of the template's third line. This index needs readTemplate to
    // deliver at least three lines, and the default name below needs six.
    const double capacity = leadingNumber(templateLines.value()[2].split(u'^').first());
    // A full template is allowed: with a limit of 15, 15 candidates pass and 16 are refused. This
    // is a failure and not a usage error, since the limit comes from the file.
    if (candidateCount > capacity) return reportFailure(RuntimeError::of(ErrorNumber::InvalidCall, kTooManyPersonsMessage));

    NewProject project;
    project.templateLines = templateLines.value();
    project.projectName = parser.isSet(QStringLiteral("name")) ? parser.value(QStringLiteral("name"))
                                                               : project.templateLines[5];
    // Checked this late because the name may be the template's title, which is not known until the
    // template has been read.
    if (const auto problem = projectNameProblem(project.projectName)) return reportUsage(command, *problem);
    project.candidateCountText = QString::number(positional.size());
    project.electCountText = electText.trimmed();
    project.candidateNames = positional;

    if (parser.isSet(QStringLiteral("output"))) {
        const Status written = writeProjectFileTo(parser.value(QStringLiteral("output")), project);
        if (!written) return reportFailure(written.error());
        return kExitOk;
    }
    // Without an output file the program picks the place itself, so the path written is printed
    // for the caller to find.
    const auto folder = dataFolderFor(parser.value(QStringLiteral("data")));
    if (!folder) return reportFailure(folder.error());
    const auto path = writeProjectFile(folder.value(), project);
    if (!path) return reportFailure(path.error());
    out() << QDir::toNativeSeparators(path.value()) << Qt::endl;
    return kExitOk;
}

}  // namespace

// Includes report, which produces a PDF. Only the command word is looked at, so asking one of
// these for help answers true as well.
bool needsGuiApplication(const QStringList& arguments) {
    return !arguments.isEmpty() && (arguments.first() == u"print" || arguments.first() == u"synth" ||
                                    arguments.first() == u"report");
}

// The command must come first: an option before it, as in "--jobs 4 count", is itself taken for
// the command and refused as unknown.
int run(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        err() << kMainHelp;
        return kExitUsage;
    }
    const QString command = arguments.first();
    const QStringList rest = arguments.mid(1);
    if (command == u"--help" || command == u"-h" || command == u"help") return out() << kMainHelp, kExitOk;
    if (command == u"--version") return out() << "votarel-cli " << QCoreApplication::applicationVersion() << '\n', kExitOk;
    if (command == u"show") return showCommand(rest);
    if (command == u"template") return templateCommand(rest);
    if (command == u"project") return projectCommand(rest);
    if (command == u"count") return countCommand(rest);
    if (command == u"review") return reviewCommand(rest);
    if (command == u"report") return reportCommand(rest);
    if (command == u"writeins") return writeInsCommand(rest);
    if (command == u"print") return printCommand(rest);
    if (command == u"synth") return synthCommand(rest);
    if (command == u"scan") return scanCommand(rest);
    return reportUsage(QString(), QStringLiteral("未知的命令“%1”").arg(command));
}

}  // namespace votarel::cli
