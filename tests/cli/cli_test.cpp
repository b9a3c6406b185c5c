// Runs the built votarel-cli as a user would and checks its output, files and exit codes.

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "core/base/checksum.h"
#include <unistd.h>
#include "core/storage/form_template.h"
#include "core/storage/project_file.h"
#include "support/ballot_drawing.h"
#include "support/pdf_text.h"
#include "support/test_files.h"

namespace votarel {
namespace {

using test::TempFolder;

// The result of one run. The -1 stands until cli() fills in the process's own code, so it cannot
// be taken for the 0, 1 or 2 that the tests expect.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the tool directly with a list of arguments, with no shell between, so carets, blanks and
// Chinese names reach it as written. The child inherits this process's environment, which is how
// the variables ScanCliTest sets with qputenv take effect in it.
CliRun cli(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(VOTAREL_CLI_PATH), arguments);
    // EXPECT, since ASSERT would need a function returning void. After a timeout of 30 seconds the
    // test is marked failed but still gets a CliRun, filled with whatever the process has given so
    // far.
    EXPECT_TRUE(process.waitForFinished(30000));
    // The two streams are kept apart because the tests check which of them a text goes to: results
    // on standard output, messages and reasons on the error stream. Both are decoded as UTF-8
    // whatever the locale of the test run.
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Gives each test its own folder with a template made there by the tool's own template command. A
// break in that command therefore fails all the tests of this fixture, whatever they are about.
class CliTest : public ::testing::Test {
protected:
    // The assertion is fatal on purpose: GoogleTest does not run a test's body after a fatal
    // failure in SetUp, so no test goes on with a template that was not made.
    void SetUp() override {
        test::writeBytes(folder_.file(QStringLiteral("layout.json")), test::kSampleLayoutJson);
        const CliRun made = cli({QStringLiteral("template"), folder_.file(QStringLiteral("layout.json")),
                              QStringLiteral("-o"), templatePath_});
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    }
    // Must be declared before templatePath_, whose initializer calls file() on it; members are
    // initialized in the order of their declaration.
    TempFolder folder_;
    QString templatePath_ = folder_.file(QStringLiteral("测试.qzt"));
};

// Reads the written project back with loadProject rather than with the tool, so an error made
// alike in the tool's writing and showing cannot hide. The name and the number to elect come from
// options, the candidates from the remaining arguments, and the rest from the template.
TEST_F(CliTest, ProjectLoadsBackWithEverythingGiven) {
    const QString project = folder_.file(QStringLiteral("项目A.qzc"));
    const CliRun run = cli({QStringLiteral("project"), templatePath_, QStringLiteral("--name"), QStringLiteral("换届选举"),
                         QStringLiteral("--elect"), QStringLiteral("2"), QStringLiteral("王五"), QStringLiteral("张三"),
                         QStringLiteral("李四"), QStringLiteral("-o"), project});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    ProjectRecord record;
    ASSERT_EQ(loadProject(project, record).result, ProjectLoad::Result::Loaded);
    // Nine different numbers in rising order: two parameters exchanged anywhere between layout,
    // template and project would show here.
    EXPECT_EQ(record.recogParams.inFileOrder(), (std::array<std::int16_t, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(record.maxPersons, 4);
    // Larger than 16 bits can hold: a width cut to 16 bits would come back as 70000 - 65536 =
    // 4464.
    EXPECT_EQ(record.refWidth, 70000);
    EXPECT_EQ(record.colOffsets.tail(), (std::vector<std::int16_t>{100, 200}));
    EXPECT_EQ(record.projectName, QStringLiteral("换届选举"));
    EXPECT_EQ(record.candidateCount, 3);
    EXPECT_EQ(record.electCount, 2);
    // The candidates keep the order in which they were typed; they are not sorted.
    EXPECT_EQ(record.candidateNames.tail(),
              (std::vector<QString>{QStringLiteral("王五"), QStringLiteral("张三"), QStringLiteral("李四")}));
    EXPECT_EQ(record.headerLines.tail(), (std::vector<QString>{QStringLiteral("表头一"), QStringLiteral("表头二")}));
}

// Without -o the project is saved as ~TMP.dat in the folder given by --data, and the path is
// printed on standard output so that the user can find it.
TEST_F(CliTest, ProjectGoesToTheDataFolderByDefault) {
    const CliRun run = cli({QStringLiteral("project"), templatePath_, QStringLiteral("--data"), folder_.path(),
                         QStringLiteral("张三"), QStringLiteral("李四")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed(), folder_.file(QStringLiteral("~TMP.dat")));
    ProjectRecord record;
    ASSERT_EQ(loadProject(folder_.file(QStringLiteral("~TMP.dat")), record).result, ProjectLoad::Result::Loaded);
    EXPECT_EQ(record.projectName, QStringLiteral("测试选票"));  // the template's title
    // No --elect was given, and the two candidates give 2.
    EXPECT_EQ(record.electCount, 2);
}

// Each line of the file is printed as its number, a label and its content with tabs between.
// Numbers count from 1, so lines[0] begins with 1 and lines[7] with 8.
TEST_F(CliTest, ShowUnscramblesAndLabelsEachLine) {
    const CliRun run = cli({QStringLiteral("show"), templatePath_});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    // Fatal, because the checks below index up to lines[7] and would read past the end of a
    // shorter list.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("1\t版本标记\tqzc1.2.0.0"));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("\t4^2^4^100000^70000^3^1^2")));
    EXPECT_EQ(lines[7], QStringLiteral("8\t表头 HeaderLines(2)\t表头二"));

    // The same version words as in the first line above, but in plain text and with nothing after
    // them: that is not enough to pass for a project.
    test::writeBytes(folder_.file(QStringLiteral("bad.qzc")), "qzc1.2.0.0\r\n");
    const CliRun bad = cli({QStringLiteral("show"), folder_.file(QStringLiteral("bad.qzc"))});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("无法识别的文件格式！")));
}

// Fixes the meaning of the exit codes for scripts: 2 when the command line itself is wrong, 1 when
// a well-formed request could not be carried out. In both cases the reason is on the error stream.
TEST_F(CliTest, UsageErrorsExitTwoAndFailuresExitOne) {
    const QString t = templatePath_;
    const QString o = folder_.file(QStringLiteral("out.qzc"));
    QStringList shortTemplate = test::sampleTemplateLines();
    shortTemplate.removeLast();  // the layout line still announces two header lines
    // Scrambled as a real template is, so the file gets past the format check and is refused for
    // the header line it lacks, with a message of its own.
    test::writeScrambled(folder_.file(QStringLiteral("short.qzt")), shortTemplate);
    // Message is a part of the text expected on the error stream. Five candidates give 1 and not 2
    // because the limit, 4 here, comes from the template and not from the command line. In the
    // last case the literal is split after \x1b: a hexadecimal escape takes in all hex digits that
    // follow, and the letter b is one.
    const struct {
        const char* name;
        QStringList arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {"no command", {}, 2, "用法"},
        {"unknown command", {"count-all"}, 2, "未知的命令"},
        {"unknown option", {"show", "--bogus", t}, 2, "bogus"},
        {"show without a file", {"show"}, 2, "需要正好一个文件"},
        {"template without -o", {"template", folder_.file("layout.json")}, 2, "-o"},
        {"no candidates", {"project", t, "-o", o}, 2, "至少需要一名候选人"},
        {"one-character name", {"project", t, "-o", o, "张"}, 2, "2到5个字"},
        {"caret in a name", {"project", t, "-o", o, "张^三"}, 2, "^"},
        {"one name twice", {"project", t, "-o", o, "张三", "李四", "张三"}, 2, "候选人“张三”已在名单中"},
        {"elect more than candidates", {"project", t, "--elect", "3", "-o", o, "张三", "李四"}, 2, "应选人数"},
        {"more candidates than the form holds",
         {"project", t, "-o", o, "甲甲", "乙乙", "丙丙", "丁丁", "戊戊"}, 1, "你输入的人数超过最大值！"},
        {"missing template", {"project", folder_.file("none.qzt"), "-o", o, "张三"}, 1, "发生错误:文件未找到"},
        {"missing file to show", {"show", folder_.file("none.qzc")}, 1, "发生错误:文件未找到"},
        // Projects that could not be loaded or counted are never written.
        {"template short of a header line", {"project", folder_.file("short.qzt"), "-o", o, "张三"}, 1, "表格模板不完整或已损坏"},
        {"name reaching out of the folder", {"project", t, "--name", "../../x", "-o", o, "张三"}, 2, "项目名称“../../x”不能含有“/”"},
        {"absolute name", {"project", t, "--name", "/tmp/x", "-o", o, "张三"}, 2, "不能含有“/”"},
        {"name of dots", {"project", t, "--name", "..", "-o", o, "张三"}, 2, "也不能是“.”或“..”"},
        {"control character in the name", {"project", t, "--name", "a\x1b" "b", "-o", o, "张三"}, 2, "控制字符"},
    };
    // The cases run on after a failure, so each message carries the case's name and what the tool
    // said.
    for (const auto& c : cases) {
        const CliRun run = cli(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << c.name << ": " << run.err.toStdString();
    }
    // The cases that give -o all name this one path, so a single check after the loop covers them.
    // It does not tell which case wrote the file; to find that out, move it into the loop.
    EXPECT_FALSE(QFile::exists(o));
}

// A newly installed system often has no locale set (or a non-UTF-8 one): the tool's messages
// are still its own, with nothing in front of them.
TEST_F(CliTest, AMessageStandsAloneWhateverTheLocale) {
    const QString missing = folder_.file(QStringLiteral("none.qzc"));
    for (const char* locale : {"C", "POSIX", "C.UTF-8"}) {
        QProcess process;
        // Needs its own process, as cli() passes the test's environment on unchanged. LC_ALL
        // overrides LANG and the other LC_ variables; removing LANG and LC_CTYPE as well leaves no
        // second setting that could matter.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("LANG"));
        environment.remove(QStringLiteral("LC_CTYPE"));
        environment.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VOTAREL_CLI_PATH), {QStringLiteral("show"), missing});
        ASSERT_TRUE(process.waitForFinished(30000)) << locale;
        // Compared as a whole and not with contains, so any additional text on the error stream
        // fails the test, a library's warning about the locale included.
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()).trimmed(),
                  QStringLiteral("发生错误:文件未找到：") + missing)
            << locale;
    }
}

// Uses a real volume of 64 KiB, since a full disk shows itself at different points of a save.
// Where such a volume cannot be had the test is skipped with the reason, not passed.
TEST_F(CliTest, SavingOnARealFullDiskFailsAndKeepsTheOldProject) {
    test::SmallVolume volume(64 * 1024);
    if (!volume.available()) GTEST_SKIP() << volume.skipReason();
    const QString project = volume.file(QStringLiteral("项目A.qzc"));
    // Both calls save to the same path, so the second has to replace the first one's project. The
    // names differ, so a replacement would change the file's bytes. The template lies in folder_,
    // outside the volume.
    const auto make = [&](const char* name) {
        return cli({QStringLiteral("project"), templatePath_, QStringLiteral("--name"), QString::fromUtf8(name),
                    QStringLiteral("-o"), project, QStringLiteral("张三"), QStringLiteral("李四")});
    };
    ASSERT_EQ(make("第一届").exitCode, 0);
    // Taken before the volume is filled, as the state that the failed save must leave behind.
    const QByteArray saved = test::readBytes(project);
    volume.fill();
    const CliRun full = make("第二届");
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err.trimmed(), QStringLiteral("发生错误:磁盘已满"));
    // Byte for byte the first project: a save that emptied the old file before writing the new one
    // would lose it here.
    EXPECT_EQ(test::readBytes(project), saved);
}

// Help that was asked for is a result: it goes to standard output with exit code 0. The usage text
// shown for a missing command goes to the error stream with 2.
TEST_F(CliTest, HelpIsAvailableForEveryCommand) {
    for (const char* command :
         {"show", "template", "project", "count", "review", "report", "writeins", "synth", "scan"}) {
        const CliRun run = cli({QString::fromLatin1(command), QStringLiteral("--help")});
        EXPECT_EQ(run.exitCode, 0) << command;
        EXPECT_TRUE(run.out.contains(QStringLiteral("用法: votarel-cli ") + QString::fromLatin1(command))) << command;
    }
    EXPECT_EQ(cli({QStringLiteral("--help")}).exitCode, 0);
}

// Gives each test a project for the drawn form and an empty scans folder, which the tests fill
// with addBallot. A count leaves its log, review list and decisions in that same folder beside the
// pictures, so a second run in one test sees what the first has left.
class CountCliTest : public ::testing::Test {
protected:
    // The project is written from its lines and not by the tool, so the counting tests do not
    // depend on the template and project commands. The scans folder has to be made here because
    // QImage::save does not create folders.
    void SetUp() override {
        test::writeScrambled(project_, test::drawnFormProjectLines());
        QDir(folder_.path()).mkdir(QStringLiteral("scans"));
    }
    // One entry of marks for each candidate in the form's order: {true} marks approval, {false,
    // true} marks against, and candidates left out at the end have no mark. A failed ASSERT here
    // returns from this helper alone; the test that called it goes on.
    void addBallot(const QString& name, const std::vector<test::SlotMarks>& marks) {
        ASSERT_TRUE(test::drawBallot(marks).save(scans_ + u'/' + name, "BMP"));
    }
    // Must stay the first member: the two paths below are built from it during initialization.
    TempFolder folder_;
    QString project_ = folder_.file(QStringLiteral("项目A.qzc"));
    QString scans_ = folder_.file(QStringLiteral("scans"));
};

// The first ballot approves 张三, opposes 李四 and leaves 王五 unmarked, an abstention. The second
// approves three where two may be elected, so its votes are in no column: the tally equals that of
// the first ballot alone.
TEST_F(CountCliTest, CountsAFolderAndWritesRecords) {
    addBallot(QStringLiteral("1.bmp"), {{true}, {false, true}});
    addBallot(QStringLiteral("2.bmp"), {{true}, {true}, {true}});
    const QString records = folder_.file(QStringLiteral("records.tsv"));
    // One and two jobs must give the same text and the same records in the same order, whichever
    // ballot is finished first. The second pass writes to the same records file, so equality also
    // shows that it is replaced and not added to.
    for (const char* jobs : {"1", "2"}) {
        const CliRun run = cli({QStringLiteral("count"), project_, scans_, QStringLiteral("--records"), records,
                                QStringLiteral("--jobs"), QString::fromLatin1(jobs)});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // Counts are padded to four digits and a zero is printed as four dashes, also in the void
        // column, where the second ballot does not appear.
        EXPECT_EQ(run.out, QStringLiteral("姓名||赞成|反对|弃权|废票\n张三:||0001|----|----|----\n"
                                          "李四:||----|0001|----|----\n王五:||----|----|0001|----\n"));
        // The number before each ^ is the reading for one candidate: 1 approval, 2 against, 3 no
        // mark. The second ballot keeps its three readings of 1 here although its votes are not
        // tallied.
        EXPECT_EQ(QString::fromUtf8(test::readBytes(records)),
                  QStringLiteral("1\t1.bmp\t174,270,174,230,1,^374,270,374,230,2,^174,570,174,530,3,^\n"
                                 "2\t2.bmp\t174,270,174,230,1,^374,270,374,230,1,^174,570,174,530,1,^\n"));
        // The log's name begins with 测试, not with the project file's own name 项目A.
        EXPECT_TRUE(QFile::exists(scans_ + QStringLiteral("/测试-log.txt")));
    }
    // A higher sensitivity makes the 16-pixel marks unmarked.
    const CliRun strict = cli({QStringLiteral("count"), project_, scans_, QStringLiteral("--sensitivity"), QStringLiteral("17")});
    // With 17 required, 16-pixel marks no longer count. Both ballots then read as unmarked, so the
    // second is no longer void and 张三 has two abstentions.
    EXPECT_TRUE(strict.out.contains(QStringLiteral("张三:||----|----|0002|----")));
}

// No count is run beforehand: report counts the folder itself, and leaves the log there as count
// does. The path of the PDF is announced on the error stream.
TEST_F(CountCliTest, ReportCountsTheFolderAndWritesThePdfBesideTheLog) {
    addBallot(QStringLiteral("1.bmp"), {{true}, {false, true}});
    addBallot(QStringLiteral("2.bmp"), {{true}, {true}, {true}});
    const CliRun run = cli({QStringLiteral("report"), project_, scans_});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString pdf = scans_ + QStringLiteral("/测试-计票结果.pdf");
    EXPECT_TRUE(run.err.contains(QStringLiteral("计票结果报告: ") + pdf)) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(scans_ + QStringLiteral("/测试-log.txt")));
    const QString text = test::pdfPages(pdf).join(u'\n');
    // Table rows are picked out by their percent sign, and simplified() reduces the column gaps to
    // single blanks. 张三 has 1 approval from 2 ballots, 50.00%. 李四 and 王五 have none, so they share
    // rank 2 and neither is marked 前2名.
    QStringList rows;
    for (const QString& line : text.split(u'\n'))
        if (line.contains(QStringLiteral("%"))) rows.append(line.simplified());
    // Ballot 2 selects three of two places: invalid, not tallied, but counted in the shares.
    EXPECT_EQ(rows.mid(0, 3), (QStringList{QStringLiteral("1 张三 1 0 0 0 50.00% 前2名"),
                                           QStringLiteral("2 李四 0 1 0 0 0.00%"), QStringLiteral("2 王五 0 0 1 0 0.00%")}))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("无效：1张")));
    // The report names the review file written by its own count by its checksum.
    EXPECT_TRUE(text.contains(sha256Hex(test::readBytes(scans_ + QStringLiteral("/测试-复核.csv")))));

    const QString elsewhere = folder_.file(QStringLiteral("结果.pdf"));
    ASSERT_EQ(cli({QStringLiteral("report"), project_, scans_, QStringLiteral("-o"), elsewhere}).exitCode, 0);
    EXPECT_TRUE(test::readBytes(elsewhere).startsWith("%PDF"));
    // The missing folder is not created for the user: the run fails with 1. A missing picture
    // folder, below, is also a 1, while leaving the folder argument out is a usage error, 2.
    const CliRun unwritable =
        cli({QStringLiteral("report"), project_, scans_, QStringLiteral("-o"), folder_.file(QStringLiteral("无/r.pdf"))});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_TRUE(unwritable.err.contains(QStringLiteral("路径未找到"))) << unwritable.err.toStdString();
    EXPECT_EQ(cli({QStringLiteral("report"), project_, folder_.file(QStringLiteral("无"))}).exitCode, 1);
    EXPECT_EQ(cli({QStringLiteral("report"), project_}).exitCode, 2);
}

// Two ballot boxes counted apart, as two stations would, then combined into one report
// without counting again.
TEST_F(CountCliTest, ReportCombinesTheCountsOfSeveralBoxes) {
    // Siblings of scans_ inside folder_. Each box holds a file called 1.bmp, so a name alone does
    // not identify a scan once the boxes are combined.
    const QString one = folder_.file(QStringLiteral("第一票箱")), mobile = folder_.file(QStringLiteral("流动票箱"));
    for (const QString& box : {one, mobile}) QDir().mkpath(box);
    ASSERT_TRUE(test::drawBallot({{true}, {false, true}}).save(one + QStringLiteral("/1.bmp"), "BMP"));
    ASSERT_TRUE(test::drawBallot({{true}, {true}, {true}}).save(one + QStringLiteral("/2.bmp"), "BMP"));
    ASSERT_TRUE(test::drawBallot({{true}, {true}}).save(mobile + QStringLiteral("/1.bmp"), "BMP"));
    // Each box needs a finished count of its own, because combining works from what the counts
    // have left in the folders. The report below refuses a box without one.
    for (const QString& box : {one, mobile}) ASSERT_EQ(cli({QStringLiteral("count"), project_, box}).exitCode, 0);

    const CliRun run = cli({QStringLiteral("report"), project_, one, mobile});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // With several folders the report goes to folder_, which holds the boxes and the project file,
    // and not into one of the boxes.
    const QString pdf = folder_.file(QStringLiteral("测试-计票结果.pdf"));
    EXPECT_TRUE(run.err.contains(QStringLiteral("计票结果报告: ") + pdf)) << run.err.toStdString();
    const QString text = test::pdfPages(pdf).join(u'\n');
    // The combined report ties itself to its sources: for each box it gives the folder and the
    // SHA-256 of the review file that the box's count wrote.
    for (const QString& box : {one, mobile}) {
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(box))) << text.toStdString();
        EXPECT_TRUE(text.contains(sha256Hex(test::readBytes(box + QStringLiteral("/测试-复核.csv")))));
    }
    // The first box has 2 ballots, its void one included, the mobile box has 1, and together they
    // make 3.
    EXPECT_TRUE(text.contains(QStringLiteral("统计选票：2张"))) << text.toStdString();  // the first box
    EXPECT_TRUE(text.contains(QStringLiteral("统计选票：1张")));                        // the mobile box
    EXPECT_TRUE(text.contains(QStringLiteral("统计选票：3张")));                        // both
    // Selected by rank, candidate's name and a blank, since other lines of a combined report may
    // hold percent signs too. The rows compared are the first three found.
    QStringList rows;
    for (const QString& line : text.split(u'\n'))
        if (line.contains(QRegularExpression(QStringLiteral("^\\s*\\d+\\s+(张三|李四|王五)\\s"))))
            rows.append(line.simplified());
    // The shares are taken from all 3 ballots, the void one included: 张三 has 2 of 3, 66.67%, and
    // 李四 1 of 3, 33.33%. Divided by the 2 valid ballots, 张三 would have 100%.
    EXPECT_EQ(rows.mid(0, 3),
              (QStringList{QStringLiteral("1 张三 2 0 0 0 66.67% 前2名 过半数"),
                           QStringLiteral("2 李四 1 1 0 0 33.33% 前2名"), QStringLiteral("3 王五 0 0 2 0 0.00%")}))
        << text.toStdString();

    // Named by the committee; the same folder twice, a box never counted, names that do not
    // fit the folders and counting options are refused.
    const QString named = folder_.file(QStringLiteral("合并.pdf"));
    // The names are separated by commas and go with the folders in the order given: 主票箱 for the
    // first, 流动 for the mobile box.
    ASSERT_EQ(cli({QStringLiteral("report"), project_, one, mobile, QStringLiteral("-o"), named,
                   QStringLiteral("--box-names"), QStringLiteral("主票箱,流动")})
                  .exitCode,
              0);
    EXPECT_TRUE(test::pdfPages(named).join(u'\n').contains(QStringLiteral("合并计票：主票箱、流动")));
    // The same folder in another spelling. Comparing the paths as text would let it through, and
    // its ballots would be counted twice.
    const CliRun twice = cli({QStringLiteral("report"), project_, one, one + QStringLiteral("/.")});
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_TRUE(twice.err.contains(QStringLiteral("是同一个文件夹"))) << twice.err.toStdString();
    // scans_ exists but was never counted, so there is nothing to combine: a failure, not a usage
    // error. Below, one name for two folders and --jobs, an option for counting, are wrong command
    // lines and give 2.
    EXPECT_EQ(cli({QStringLiteral("report"), project_, one, scans_}).exitCode, 1);
    EXPECT_EQ(
        cli({QStringLiteral("report"), project_, one, mobile, QStringLiteral("--box-names"), QStringLiteral("甲")})
            .exitCode,
        2);
    EXPECT_EQ(
        cli({QStringLiteral("report"), project_, one, mobile, QStringLiteral("--jobs"), QStringLiteral("2")}).exitCode,
        2);
}

// Follows one kept file of figures through several runs in one folder: given by options, taken up
// again, set aside when the scans change, given anew, and left alone by refused input. The steps
// build on each other, so their order matters.
TEST_F(CountCliTest, ReportTakesTheElectionFiguresKeepsThemAndRefusesImpossibleOnes) {
    addBallot(QStringLiteral("1.bmp"), {{true}, {false, true}});
    addBallot(QStringLiteral("2.bmp"), {{true}, {true}, {false, true}});
    const QString pdf = scans_ + QStringLiteral("/测试-计票结果.pdf");
    // Reads the PDF anew at each call, because each report replaces it. All white space is
    // removed, so a phrase is found even where the page breaks it over two lines.
    const auto compactText = [&] {
        return test::pdfPages(pdf).join(QString()).remove(QRegularExpression(QStringLiteral("\\s")));
    };
    const CliRun run =
        cli({QStringLiteral("report"), project_, scans_, QStringLiteral("--present"), QStringLiteral("3"),
             QStringLiteral("--handed-out"), QStringLiteral("3"), QStringLiteral("--base"), QStringLiteral("present")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // 张三 has 2 of 3 present: elected; the rule and the figures are in words.
    QString text = compactText();
    // More than half of 3 present means more than 1.5, so at least 2 approvals. The last text is a
    // table row without its blanks: rank 1, 张三, counts 2, 0, 0 and 0, then 100.00%, as both
    // returned ballots approve. The share is thus taken from the ballots, the majority from those
    // present.
    for (const char* expected : {"选举有效", "实到人数：3人", "发出选票数：3张", "收回选票数：2张",
                                 "赞成票超过实到人数（3人）的半数，即至少2票，始得当选", "1张三2000100.00%当选"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // The figures are kept in a text file beside the scans, where the next report for this folder
    // finds them.
    const QString kept = scans_ + QStringLiteral("/测试-选举数据.txt");
    EXPECT_TRUE(QString::fromUtf8(test::readBytes(kept)).contains(QStringLiteral("过半数基数=实到人数")));

    // Without options the figures kept for these scans apply; with another scan they do not.
    ASSERT_EQ(cli({QStringLiteral("report"), project_, scans_}).exitCode, 0);
    EXPECT_TRUE(compactText().contains(QStringLiteral("至少2票，始得当选")));
    addBallot(QStringLiteral("3.bmp"), {{true}});
    const CliRun other = cli({QStringLiteral("report"), project_, scans_});
    ASSERT_EQ(other.exitCode, 0);
    // A third scan makes the kept figures doubtful, so they are left out and the user is told, but
    // the run still succeeds. The report then has no result of the election and marks the leading
    // two places instead.
    EXPECT_TRUE(other.err.contains(QStringLiteral("选举数据未采用"))) << other.err.toStdString();
    EXPECT_FALSE(compactText().contains(QStringLiteral("选举结果")));
    EXPECT_TRUE(compactText().contains(QStringLiteral("前2名")));

    // More returned than handed out: void. Impossible figures: a usage error, nothing kept.
    ASSERT_EQ(
        cli({QStringLiteral("report"), project_, scans_, QStringLiteral("--handed-out"), QStringLiteral("2")}).exitCode,
        0);
    // Three ballots returned against two handed out. The run itself ends with 0: that the election
    // is void is a finding of the report, not a failure of the tool.
    EXPECT_TRUE(compactText().contains(QStringLiteral("选举无效：收回的选票多于发出的选票")));
    EXPECT_TRUE(compactText().contains(QStringLiteral("选举无效，无人当选")));
    // Taken after the last accepted run and compared after all the refused ones, so it shows that
    // none of them touched the kept figures.
    const QByteArray before = test::readBytes(kept);
    const CliRun impossible = cli({QStringLiteral("report"), project_, scans_, QStringLiteral("--entitled"),
                                   QStringLiteral("2"), QStringLiteral("--present"), QStringLiteral("3")});
    EXPECT_EQ(impossible.exitCode, 2);
    EXPECT_TRUE(impossible.err.contains(QStringLiteral("实到人数（3人）多于应到人数（2人）")))
        << impossible.err.toStdString();
    // A Chinese numeral is not taken as a number, and a base has to be one of the known words.
    for (const auto& [option, value] : {std::pair{"--present", "三"}, std::pair{"--base", "到场人数"}})
        EXPECT_EQ(
            cli({QStringLiteral("report"), project_, scans_, QString::fromLatin1(option), QString::fromUtf8(value)})
                .exitCode,
            2);
    EXPECT_EQ(test::readBytes(kept), before);
}

TEST_F(CountCliTest, DamagedImagesEndTheRunWithAClearMessage) {
    addBallot(QStringLiteral("1.bmp"), {{true}});
    // The first 54 bytes of a BMP are its file header of 14 bytes and its info header of 40. Width
    // and height are little-endian 32-bit numbers at offsets 18 and 22. The result announces 60000
    // by 60000 pixels, 3.6 billion, with no picture data behind it.
    QByteArray huge = test::readBytes(scans_ + QStringLiteral("/1.bmp")).left(54);
    qToLittleEndian<qint32>(60000, huge.data() + 18);
    qToLittleEndian<qint32>(60000, huge.data() + 22);
    // An empty file, text under a picture's name, a bitmap cut off after 5000 bytes, and the
    // header with the enormous size.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"2.jpg", QByteArray()},
        {"2.jpg", "这不是图片"},
        {"2.bmp", test::readBytes(scans_ + QStringLiteral("/1.bmp")).left(5000)},
        {"2.bmp", huge},
    };
    // The sound 1.bmp stays in the folder throughout: one unreadable picture must end the whole
    // run, and the message must name that picture.
    for (const auto& c : cases) {
        const QString path = scans_ + u'/' + QString::fromLatin1(c.name);
        test::writeBytes(path, c.bytes);
        const CliRun run = cli({QStringLiteral("count"), project_, scans_});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_TRUE(run.err.contains(QStringLiteral("481无效图片"))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.name))) << run.err.toStdString();
        // Removed so that the next case has just its own damaged picture; otherwise the message
        // could name the one left over.
        QFile::remove(path);
    }
}

// A typing error in a script must not count every vote as void, nor an output replace a scan.
TEST_F(CountCliTest, OptionsTakeWholeNumbersAndOutputsNeverLandAmongTheScans) {
    addBallot(QStringLiteral("1.bmp"), {{true}, {false, true}});
    addBallot(QStringLiteral("2.bmp"), {{true}, {true}, {true}});
    // Each of these could slip through a lenient conversion: trailing or leading letters, an
    // exponent, a sign, a fraction, and 32768, one past the largest value allowed.
    for (const char* value : {"abc", "l2", "1e3", "-1", "1.5", "32768", ""}) {
        const CliRun run = cli({QStringLiteral("count"), project_, scans_, QStringLiteral("--sensitivity"), QString::fromLatin1(value)});
        EXPECT_EQ(run.exitCode, 2) << value;
        EXPECT_TRUE(run.err.contains(QStringLiteral("--sensitivity 必须是0到32767之间的整数"))) << run.err.toStdString();
    }
    const QByteArray scan = test::readBytes(scans_ + QStringLiteral("/1.bmp"));
    // A link outside the picture folder that leads to a scan. Judged by its path alone it looks
    // harmless, but writing through it would overwrite 1.bmp.
    ASSERT_EQ(::symlink(QFile::encodeName(scans_ + QStringLiteral("/1.bmp")).constData(),
                        QFile::encodeName(folder_.file(QStringLiteral("link.pdf"))).constData()),
              0);
    // In the last case nothing exists yet under the name: a picture's suffix inside the scans
    // folder is enough to be refused, in capitals too.
    const QList<QStringList> refused = {
        {QStringLiteral("report"), project_, scans_, QStringLiteral("-o"), scans_ + QStringLiteral("/1.bmp")},
        {QStringLiteral("report"), project_, scans_, QStringLiteral("-o"), folder_.file(QStringLiteral("link.pdf"))},
        {QStringLiteral("count"), project_, scans_, QStringLiteral("--records"), scans_ + QStringLiteral("/1.bmp")},
        {QStringLiteral("count"), project_, scans_, QStringLiteral("--records"), scans_ + QStringLiteral("/new.JPG")},
    };
    for (const QStringList& arguments : refused) {
        const CliRun run = cli(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("输出文件不能是图片文件夹中的选票图片"))) << run.err.toStdString();
    }
    // The exit code alone would not show whether the output had been opened, and so emptied,
    // before the refusal.
    EXPECT_EQ(test::readBytes(scans_ + QStringLiteral("/1.bmp")), scan);
    EXPECT_FALSE(QFile::exists(scans_ + QStringLiteral("/new.JPG")));
}

// Over the file-size limit the write fails and says so; the process is not killed.
TEST_F(CountCliTest, AFileSizeLimitIsAFailureWithItsReason) {
    addBallot(QStringLiteral("1.bmp"), {{true}, {false, true}});
    addBallot(QStringLiteral("2.bmp"), {{true}, {true}, {true}});
    QProcess process;
    // The shell sets the limit and then exec replaces it with the tool, which keeps the limit and
    // whose exit status is the one seen here. The paths are passed as $0, $1 and $2 and not
    // written into the script, so they need no escaping.
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("ulimit -f 0; exec \"$0\" count \"$1\" \"$2\""),
                                              QStringLiteral(VOTAREL_CLI_PATH), project_, scans_});
    ASSERT_TRUE(process.waitForFinished(30000));
    // Exceeding the limit raises SIGXFSZ, which ends a process by default. This has to hold before
    // the exit code below means anything.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("61文件超过了系统允许的大小")));
}

TEST_F(CountCliTest, ADecisionCanBeWithdrawn) {
    addBallot(QStringLiteral("1.bmp"), {{true}, {false, true}});
    // Decisions are stored by the SHA-256 of the picture's content, with the file name beside it.
    // The line written below has to carry the hash of this very scan to belong to it.
    const QString hash = sha256Hex(test::readBytes(scans_ + QStringLiteral("/1.bmp")));
    const QString decisions = scans_ + QStringLiteral("/测试-裁定.tsv");
    test::writeBytes(decisions, (hash + QStringLiteral("\t1.bmp\t2,2,3,0\n")).toUtf8());
    const CliRun withdrawn = cli({QStringLiteral("review"), project_, scans_, QStringLiteral("--withdraw"), QStringLiteral("1.bmp")});
    EXPECT_EQ(withdrawn.exitCode, 0) << withdrawn.err.toStdString();
    EXPECT_TRUE(withdrawn.err.contains(QStringLiteral("已撤销“1.bmp”的裁定")));
    // Looks for the hash and not for the file name, because the hash is what ties a decision to a
    // scan.
    EXPECT_FALSE(test::readBytes(decisions).contains(hash.toUtf8()));
    // Withdrawing a second time finds nothing and fails, so a mistyped name cannot pass for a
    // withdrawal.
    const CliRun again = cli({QStringLiteral("review"), project_, scans_, QStringLiteral("--withdraw"), QStringLiteral("1.bmp")});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("没有“1.bmp”的裁定"))) << again.err.toStdString();
}

// One sheet scanned twice is decided from the command line as from the review list.
TEST_F(CountCliTest, ASheetScannedTwiceIsDecidedOnce) {
    const QImage sheet = test::drawBallot({{true}, {true}, {false, true}});
    ASSERT_TRUE(sheet.save(scans_ + QStringLiteral("/a.bmp"), "BMP"));
    // The same sheet moved 3 pixels right and 2 down on a white page of the same size. The two
    // files differ in content and hash, as two scans of one paper do, so the likeness has to be
    // found in the picture.
    QImage again(sheet.size(), sheet.format());
    again.fill(Qt::white);
    // The unnamed painter is destroyed at the end of this statement, so painting is finished
    // before the picture is saved.
    QPainter(&again).drawImage(QPoint(3, 2), sheet);
    ASSERT_TRUE(again.save(scans_ + QStringLiteral("/c.bmp"), "BMP"));
    // Approves three where two may be elected, so it adds nothing to the tallies below. It also
    // serves as the scan that is no part of a pair.
    addBallot(QStringLiteral("b.bmp"), {{true}, {true}, {true}});
    const CliRun counted = cli({QStringLiteral("count"), project_, scans_});
    ASSERT_EQ(counted.exitCode, 0);
    EXPECT_TRUE(counted.out.contains(QStringLiteral("张三:||0002|"))) << counted.out.toStdString();  // both, undecided
    const auto review = [&](const char* option, const char* file) {
        return cli({QStringLiteral("review"), project_, scans_, QString::fromLatin1(option), QString::fromUtf8(file)});
    };
    // The decision is taken for scans that the count reported as a likely repeat and for no
    // others, so a wrong name cannot drop a ballot from the count.
    const CliRun notAPair = review("--same-sheet", "b.bmp");
    EXPECT_EQ(notAPair.exitCode, 1);
    EXPECT_TRUE(notAPair.err.contains(QStringLiteral("不是“可能是同一张选票的重复扫描”")))
        << notAPair.err.toStdString();
    // Named by the earlier scan, the later is decided.
    const CliRun decided = review("--same-sheet", "a.bmp");
    ASSERT_EQ(decided.exitCode, 0) << decided.err.toStdString();
    EXPECT_TRUE(decided.err.contains(QStringLiteral("已裁定c.bmp（与a.bmp）重复，只计一次")))
        << decided.err.toStdString();
    // The entry belongs to the later scan and points to the earlier one by the hash of its
    // content, not by its name.
    EXPECT_TRUE(QString::fromUtf8(test::readBytes(scans_ + QStringLiteral("/测试-裁定.tsv")))
                    .contains(QStringLiteral("\tc.bmp\t重复，只计一次:") +
                              sha256Hex(test::readBytes(scans_ + QStringLiteral("/a.bmp")))));
    // A decision changes no tally by itself; it takes effect at the next count, where 张三 goes from
    // 2 to 1.
    const CliRun recount = cli({QStringLiteral("count"), project_, scans_});
    // b.bmp approves more than are to be elected: only the sheet's votes are tallied, once.
    EXPECT_TRUE(recount.out.contains(QStringLiteral("张三:||0001|"))) << recount.out.toStdString();
    EXPECT_TRUE(recount.err.contains(QStringLiteral("没有需要复核的选票"))) << recount.err.toStdString();
}

// The line between 2 and 1 for counting: a missing argument or zero jobs is a wrong command line,
// while a folder that is not there or a project that cannot be read is a failure.
TEST_F(CountCliTest, BadArgumentsAndProjects) {
    EXPECT_EQ(cli({QStringLiteral("count"), project_}).exitCode, 2);
    EXPECT_EQ(cli({QStringLiteral("count"), project_, scans_, QStringLiteral("--jobs"), QStringLiteral("0")}).exitCode, 2);
    const CliRun missingFolder = cli({QStringLiteral("count"), project_, folder_.file(QStringLiteral("none"))});
    EXPECT_EQ(missingFolder.exitCode, 1);
    EXPECT_TRUE(missingFolder.err.contains(QStringLiteral("发生错误:路径未找到")));
    test::writeBytes(folder_.file(QStringLiteral("bad.qzc")), "qzc1.2.0.0\r\n");
    const CliRun badProject = cli({QStringLiteral("count"), folder_.file(QStringLiteral("bad.qzc")), scans_});
    EXPECT_EQ(badProject.exitCode, 1);
    EXPECT_TRUE(badProject.err.contains(QStringLiteral("无法识别的文件格式！")));
}

TEST_F(CountCliTest, EveryFailureExitsNonZeroWithItsReason) {
    addBallot(QStringLiteral("1.bmp"), {{true}});
    QStringList unnamed = test::drawnFormProjectLines();
    unnamed[6].clear();  // the project's name line
    test::writeScrambled(folder_.file(QStringLiteral("unnamed.qzc")), unnamed);
    const struct {
        const char* what;
        QStringList arguments;
        const char* message;
    } cases[] = {
        {"a project without a name", {"count", folder_.file("unnamed.qzc"), scans_}, "项目文件中没有项目名称"},
        {"records into a missing folder", {"count", project_, scans_, "--records", folder_.file("none/r.tsv")},
         "发生错误:路径未找到"},
    };
    for (const auto& c : cases) {
        // At about one crash in two runs, a single run would miss it half the time; three runs
        // miss it about one time in eight.
        for (int i = 0; i < 3; ++i) {  // the crash this guards against came in about half the runs
            const CliRun run = cli(c.arguments);
            EXPECT_EQ(run.exitCode, 1) << c.what << ": " << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << c.what << ": " << run.err.toStdString();
        }
    }
}

TEST_F(CountCliTest, TextFromFilesCannotDriveTheTerminal) {
    // Puts terminal control sequences where a prepared project file could carry them, in
    // candidates' names and in the heading: clear the screen, change the style, set the window
    // title, ring the bell.
    QStringList lines = test::drawnFormProjectLines();
    lines[7] = QStringLiteral("3^2^\x1b[2J张三^李四\x1b[1m^王五\x07");
    lines[8] = QStringLiteral("姓名\x1b]0;标题\x07||赞成|反对|弃权|废票");
    test::writeScrambled(project_, lines);
    addBallot(QStringLiteral("1.bmp"), {{true}});
    for (const QStringList& arguments : {QStringList{QStringLiteral("show"), project_},
                                         QStringList{QStringLiteral("count"), project_, scans_}}) {
        const CliRun run = cli(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        // Both streams are checked, since messages may quote text from files as well.
        for (const QChar c : run.out + run.err) {
            // Covers the C0 controls, DEL and the C1 controls up to 0x9F; among the latter 0x9B
            // alone can start a sequence, without an escape character. Line feed and tab are
            // allowed, as the output uses them itself.
            const bool control = c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F);
            EXPECT_TRUE(!control || c == u'\n' || c == u'\t') << arguments.first().toStdString() << " printed U+"
                                                                << std::hex << static_cast<int>(c.unicode());
        }
        // The escape character becomes a question mark and the rest stays, so the odd name remains
        // visible instead of being silently shortened.
        EXPECT_TRUE(run.out.contains(QStringLiteral("?[2J张三"))) << run.out.toStdString();
    }
}

TEST_F(CountCliTest, AnInstalledToolFindsItsOfficeHelperAndGivesItWholePaths) {
    addBallot(QStringLiteral("1.bmp"), {{true}});
    addBallot(QStringLiteral("2.bmp"), {{true}});
    // An installation under usr/: the tool in bin/, the helper in lib/votarel/ (here a
    // stand-in that notes each request and answers ok).
    TempFolder root;
    QDir().mkpath(root.file(QStringLiteral("usr/bin")));
    QDir().mkpath(root.file(QStringLiteral("usr/lib/votarel")));
    const QString tool = root.file(QStringLiteral("usr/bin/votarel-cli"));
    // A copy, not a link, so that the tool runs from the made-up bin folder and has to look for
    // its helper from there.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VOTAREL_CLI_PATH), tool));
    const QString requests = root.file(QStringLiteral("requests"));
    const QString helper = root.file(QStringLiteral("usr/lib/votarel/votarel-office"));
    // Notes each line it reads and answers ok, until quit, which is noted too and ends it. The
    // path of the notes stands in single quotes within the script, so it must not contain one.
    test::writeBytes(helper, "#!/bin/sh\nwhile IFS= read -r line; do printf '%s\\n' \"$line\" >> '" +
                                 QFile::encodeName(requests) + "'; [ \"$line\" = quit ] && exit 0; echo ok; done\n");
    // The helper was written as a plain file and could not be started without the execute
    // permission.
    for (const QString& program : {tool, helper})
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(folder_.file(QStringLiteral("data")));
    test::writeBytes(folder_.file(QStringLiteral("data/选票.xls")), "template");

    QProcess process;  // from the folder above the scans, which it names relatively
    process.setWorkingDirectory(folder_.path());
    // The scans, the export and the data folder are all given as relative names, which mean
    // something just in the working directory set above.
    process.start(tool, {QStringLiteral("count"), project_, QStringLiteral("scans"), QStringLiteral("--export"),
                         QStringLiteral("结果"), QStringLiteral("--data"), QStringLiteral("data")});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(test::readBytes(requests)).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // The helper is a separate process, so it is given the whole path. The bare name 结果 has become
    // a workbook with the suffix .xls inside the scans folder.
    EXPECT_EQ(lines.first(), QStringLiteral("open\t") + scans_ + QStringLiteral("/结果.xls"));
    EXPECT_TRUE(lines.contains(QStringLiteral("save")));
}

// The project for the drawn form can be counted but has no print layout, so printing fails with a
// reason that names the layout.
TEST_F(CountCliTest, PrintNeedsAPrintLayout) {
    const CliRun run = cli({QStringLiteral("print"), project_, QStringLiteral("-o"), folder_.file(QStringLiteral("b.pdf"))});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("版式"))) << run.err.toStdString();
}

// Takes one shipped design through the whole chain: template, project, print, synthetic scans,
// count, review and recount. Each step uses the files of the one before, so the preparing steps
// are fatal when they fail.
TEST(FormsCli, PrintsAndSynthesizesAShippedDesign) {
    TempFolder folder;
    const QString templatePath = folder.file(QStringLiteral("a5.qzt"));
    const QString project = folder.file(QStringLiteral("项目A.qzc"));
    ASSERT_EQ(cli({QStringLiteral("template"), QStringLiteral(VOTAREL_FORMS_DIR "/ballot-12-a5.json"), QStringLiteral("-o"),
                   templatePath}).exitCode, 0);
    ASSERT_EQ(cli({QStringLiteral("project"), templatePath, QStringLiteral("--elect"), QStringLiteral("1"), QStringLiteral("--name"),
                   QStringLiteral("第一届职工代表选举"), QStringLiteral("-o"), project, QStringLiteral("张三"), QStringLiteral("李四")})
                  .exitCode, 0);

    const QString pdf = folder.file(QStringLiteral("ballot.pdf"));
    const CliRun printed = cli({QStringLiteral("print"), project, QStringLiteral("-o"), pdf});
    ASSERT_EQ(printed.exitCode, 0) << printed.err.toStdString();
    EXPECT_TRUE(test::readBytes(pdf).startsWith("%PDF"));
    EXPECT_TRUE(test::pdfInfo(pdf).contains(QStringLiteral("(A5)")));
    // Titled with the project's name, not the template's; every instruction whole, and its
    // characters copy as themselves (人, not the radical ⼈).
    const QString text = test::pdfPages(pdf).join(QString()).remove(u' ').remove(u'\n');
    EXPECT_TRUE(text.startsWith(QStringLiteral("第一届职工代表选举"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("选举票（12人）")));
    for (const char* words : {"两个方框都不标记为弃权，都标记为废票。", "赞成人数不得超过应选人数1人", "另选他人："})
        EXPECT_TRUE(text.contains(QString::fromUtf8(words))) << words << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QChar(0x2F08)));
    const QString png = folder.file(QStringLiteral("ballot.png"));
    ASSERT_EQ(cli({QStringLiteral("print"), project, QStringLiteral("-o"), png, QStringLiteral("--dpi"), QStringLiteral("100")}).exitCode, 0);
    const QImage page(png);
    // A5 is 148 by 210 mm: 148 / 25.4 * 100 = 582.7 and 210 / 25.4 * 100 = 826.8, rounded to 583
    // and 827.
    EXPECT_EQ(page.size(), QSize(583, 827));  // A5 at 100 dpi
    // Nothing above the frame comes nearer the page's edge than 5 mm (20 pixels at 100 dpi).
    for (int y = 0; y < 157; ++y)
        for (const int x : {0, 10, 19, page.width() - 20, page.width() - 10, page.width() - 1}) {
            // Samples three columns in each side margin over the top 157 rows; 5 mm are 19.7
            // pixels, so columns 19 and width - 20 are the innermost. It is fatal, so a stray line
            // gives one failure and not hundreds.
            ASSERT_EQ(page.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
        }
    // The kind of output follows from the file's suffix, and one that is not supported is a usage
    // error.
    EXPECT_EQ(cli({QStringLiteral("print"), project, QStringLiteral("-o"), folder.file(QStringLiteral("x.gif"))}).exitCode, 2);

    const QString scans = folder.file(QStringLiteral("scans"));
    const CliRun synth = cli({QStringLiteral("synth"), project, QStringLiteral("-o"), scans, QStringLiteral("--count"),
                              QStringLiteral("3"), QStringLiteral("--dpi"), QStringLiteral("150"), QStringLiteral("--format"),
                              QStringLiteral("bmp")});
    ASSERT_EQ(synth.exitCode, 0) << synth.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(test::readBytes(scans + QStringLiteral("/truth.tsv"))).count(u'\n'), 4);
    EXPECT_EQ(QDir(scans).entryList({QStringLiteral("*.bmp")}).size(), 3);
    // The folder still holds truth.tsv, so this also shows that a file that is no picture does not
    // disturb the count.
    EXPECT_EQ(cli({QStringLiteral("count"), project, scans}).exitCode, 0);

    // Filled boxes, which the ink-map reading does not see: the count says how many need a
    // look, review lists them, and taking the second reading where it is certain decides them.
    const QString filled = folder.file(QStringLiteral("filled"));
    // The fixed seed gives the same ballots in each run, which the checks on their reading below
    // rely on.
    ASSERT_EQ(cli({QStringLiteral("synth"), project, QStringLiteral("-o"), filled, QStringLiteral("--count"), QStringLiteral("3"),
                   QStringLiteral("--family"), QStringLiteral("filled"), QStringLiteral("--seed"), QStringLiteral("4")})
                  .exitCode, 0);
    EXPECT_EQ(cli({QStringLiteral("synth"), project, QStringLiteral("-o"), filled, QStringLiteral("--family"), QStringLiteral("x")}).exitCode, 2);
    const CliRun counted = cli({QStringLiteral("count"), project, filled});
    ASSERT_EQ(counted.exitCode, 0) << counted.err.toStdString();
    EXPECT_TRUE(counted.err.contains(QStringLiteral("张需要复核，复核清单: "))) << counted.err.toStdString();
    const CliRun listed = cli({QStringLiteral("review"), project, filled});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    EXPECT_TRUE(listed.out.contains(QStringLiteral("两种识读不一致"))) << listed.out.toStdString();
    EXPECT_TRUE(listed.out.contains(QStringLiteral(".jpg\t第"))) << listed.out.toStdString();  // number, file, reasons
    const CliRun taken = cli({QStringLiteral("review"), project, filled, QStringLiteral("--take-certain")});
    ASSERT_EQ(taken.exitCode, 0) << taken.err.toStdString();
    EXPECT_TRUE(taken.err.contains(QStringLiteral("-裁定.tsv"))) << taken.err.toStdString();
    // Without this the checks would pass even if the second reading had been certain of no ballot
    // and nothing had been decided.
    EXPECT_FALSE(taken.err.contains(QStringLiteral("已把0张"))) << taken.err.toStdString();
    const CliRun recounted = cli({QStringLiteral("count"), project, filled});
    ASSERT_EQ(recounted.exitCode, 0);
    EXPECT_NE(recounted.out, counted.out);  // the decided votes are counted
    EXPECT_EQ(cli({QStringLiteral("review"), project, folder.file(QStringLiteral("nowhere"))}).exitCode, 1);
}

// The write-ins of a count listed, cut out and named from the command line; the names go
// into the report with the candidates. A page decided not to be a ballot leaves the count.
TEST(FormsCli, WriteInsAreListedCutAndNamedAndAPageCanBeDecidedNotABallot) {
    TempFolder folder;
    const QString templatePath = folder.file(QStringLiteral("a5.qzt"));
    const QString project = folder.file(QStringLiteral("p.qzc"));
    ASSERT_EQ(cli({QStringLiteral("template"), QStringLiteral(VOTAREL_FORMS_DIR "/ballot-12-a5.json"),
                   QStringLiteral("-o"), templatePath})
                  .exitCode,
              0);
    ASSERT_EQ(cli({QStringLiteral("project"), templatePath, QStringLiteral("--elect"), QStringLiteral("2"),
                   QStringLiteral("--name"), QStringLiteral("测试"), QStringLiteral("-o"), project,
                   QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五")})
                  .exitCode,
              0);
    // Seed 4 writes a name in slot 4 of the first three ballots.
    const QString scans = folder.file(QStringLiteral("scans"));
    ASSERT_EQ(cli({QStringLiteral("synth"), project, QStringLiteral("-o"), scans, QStringLiteral("--count"),
                   QStringLiteral("4"), QStringLiteral("--dpi"), QStringLiteral("150"), QStringLiteral("--format"),
                   QStringLiteral("bmp"), QStringLiteral("--seed"), QStringLiteral("4")})
                  .exitCode,
              0);
    ASSERT_EQ(cli({QStringLiteral("count"), project, scans}).exitCode, 0);
    const QString pictures = folder.file(QStringLiteral("strips"));
    const CliRun listed = cli({QStringLiteral("writeins"), project, scans, QStringLiteral("--pictures"), pictures});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    // Each row is a number, the file, the slot and the name, which is still empty. The three
    // candidates fill slots 1 to 3, so slot 4 is the first for a write-in; ballot0004.bmp has none
    // and is not listed.
    EXPECT_EQ(listed.out, QStringLiteral("1\tballot0001.bmp\t4\t\n2\tballot0002.bmp\t4\t\n3\tballot0003.bmp\t4\t\n"));
    EXPECT_EQ(QDir(pictures).entryList(QDir::Files).size(), 3);
    EXPECT_FALSE(QImage(QDir(pictures).filePath(QStringLiteral("ballot0001-第4栏.png"))).isNull());

    // Enters a name for slot 4 of one ballot, as the person reading the handwriting would.
    const auto name = [&](const char* file, const QString& typed) {
        return cli({QStringLiteral("writeins"), project, scans, QStringLiteral("--file"), QString::fromLatin1(file),
                    QStringLiteral("--slot"), QStringLiteral("4"), QStringLiteral("--name"), typed});
    };
    EXPECT_EQ(name("ballot0001.bmp", QStringLiteral("赵六")).exitCode, 0);
    // The blanks around the name are dropped. Otherwise the two entries would be different people
    // with one vote each, and the report below could not show 赵六 with 2.
    EXPECT_EQ(name("ballot0002.bmp", QStringLiteral(" 赵六 ")).exitCode, 0);
    // A candidate's name in a write-in slot is accepted, with a warning that says which candidate
    // it matches, so the person entering it can decide.
    const CliRun sameAsCandidate = name("ballot0003.bmp", QStringLiteral("李四"));
    EXPECT_EQ(sameAsCandidate.exitCode, 0);
    EXPECT_TRUE(sameAsCandidate.err.contains(QStringLiteral("与第2位候选人同名"))) << sameAsCandidate.err.toStdString();
    EXPECT_EQ(name("ballot0004.bmp", QStringLiteral("赵六")).exitCode, 1);  // no write-in there
    // An empty name is a usage error and does not remove an entry; --clear does that, as in the
    // next step.
    EXPECT_EQ(name("ballot0001.bmp", QString()).exitCode, 2);
    EXPECT_EQ(
        cli({QStringLiteral("writeins"), project, scans, QStringLiteral("--file"), QStringLiteral("ballot0003.bmp"),
             QStringLiteral("--slot"), QStringLiteral("4"), QStringLiteral("--clear")})
            .exitCode,
        0);
    // Both the first entry and the clearing of the third are behind this listing; the third
    // write-in is again without a name, which the report counts as 1 below.
    EXPECT_TRUE(cli({QStringLiteral("writeins"), project, scans})
                    .out.startsWith(QStringLiteral("1\tballot0001.bmp\t4\t赵六\n")));

    // Takes the one ballot without a write-in out of the count, so the report's shares are taken
    // from 3 ballots and not from 4.
    ASSERT_EQ(cli({QStringLiteral("review"), project, scans, QStringLiteral("--not-a-ballot"),
                   QStringLiteral("ballot0004.bmp")})
                  .exitCode,
              0);
    EXPECT_EQ(cli({QStringLiteral("review"), project, scans, QStringLiteral("--turn"), QStringLiteral("nothing.bmp")})
                  .exitCode,
              1);
    const QString pdf = folder.file(QStringLiteral("r.pdf"));
    const CliRun reported = cli({QStringLiteral("report"), project, scans, QStringLiteral("-o"), pdf});
    ASSERT_EQ(reported.exitCode, 0) << reported.err.toStdString();
    EXPECT_TRUE(reported.err.contains(QStringLiteral("另选他人尚有1票未录入姓名"))) << reported.err.toStdString();
    const QString text = test::pdfPages(pdf).join(u'\n').remove(QRegularExpression(QStringLiteral("\\s")));
    // 赵六 has 2 of the 3 remaining ballots, 66.67%. The dashes stand in the other three columns,
    // which a written-in name does not fill.
    for (const char* words :
         {"统计选票：3张", "不是选票（未计入）：1张", "赵六2---66.67%另选", "裁定：不是选票，不计入"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(words))) << words << "\n" << text.toStdString();
}

// Scanning through SANE's virtual devices: the pnm device scans a file of our choosing, so
// synthetic ballots go through the real scanning path and are counted.
class ScanCliTest : public ::testing::Test {
protected:
    // Each folder holds a dll.conf, the list of drivers SANE loads: the test and pnm devices in
    // one, none in the other. The variable is set in this process and inherited by the tool that
    // cli() starts.
    void SetUp() override {
        test::writeBytes(config_.file(QStringLiteral("dll.conf")), "test\npnm\n");
        test::writeBytes(noScanners_.file(QStringLiteral("dll.conf")), "");
        qputenv("SANE_CONFIG_DIR", config_.path().toLocal8Bit());
        // SANE's test device now and then leaks a read buffer when a scan ends, and unloads
        // itself before the leak check can name it (scanning_tests keeps it loaded and
        // suppresses exactly that); the tool's own leaks are checked there, in process.
        qputenv("LSAN_OPTIONS", "detect_leaks=0");
    }
    // The variables belong to the whole test process, so they are removed again lest tests that
    // run later inherit them. This also undoes the change to noScanners_ made within a test.
    void TearDown() override {
        qunsetenv("SANE_CONFIG_DIR");
        qunsetenv("LSAN_OPTIONS");
    }
    TempFolder config_;
    TempFolder noScanners_;
    TempFolder folder_;
};

// Compares counting the synthetic files directly with counting scans of them, so any difference
// comes from the scanning path and not from the ballots.
TEST_F(ScanCliTest, ScannedBallotsCountExactlyAsTheFilesScanned) {
    const QString templatePath = folder_.file(QStringLiteral("a5.qzt"));
    const QString project = folder_.file(QStringLiteral("项目A.qzc"));
    ASSERT_EQ(cli({QStringLiteral("template"), QStringLiteral(VOTAREL_FORMS_DIR "/ballot-12-a5.json"), QStringLiteral("-o"),
                   templatePath}).exitCode, 0);
    ASSERT_EQ(cli({QStringLiteral("project"), templatePath, QStringLiteral("--elect"), QStringLiteral("2"), QStringLiteral("-o"),
                   project, QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五")}).exitCode, 0);
    const QString direct = folder_.file(QStringLiteral("direct"));
    const CliRun synth = cli({QStringLiteral("synth"), project, QStringLiteral("-o"), direct, QStringLiteral("--count"),
                              QStringLiteral("5"), QStringLiteral("--dpi"), QStringLiteral("200"), QStringLiteral("--format"),
                              QStringLiteral("bmp"), QStringLiteral("--grey"), QStringLiteral("--seed"), QStringLiteral("7")});
    ASSERT_EQ(synth.exitCode, 0) << synth.err.toStdString();
    // Removed so that the folder holds nothing but pictures, as its listing is compared below with
    // that of the scanned bitmaps.
    QFile::remove(direct + QStringLiteral("/truth.tsv"));

    // Each ballot is laid on the virtual scanner's glass and scanned, as bitmaps and as JPEGs.
    const QString asBitmaps = folder_.file(QStringLiteral("bitmaps"));
    const QString asJpegs = folder_.file(QStringLiteral("jpegs"));
    // Each run of scan saves one page under the next free number, so going through the files by
    // name gives each scan the name of its original.
    for (const QString& name : QDir(direct).entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name)) {
        // Put in folder_ and not beside the ballots, where it would change the listing compared
        // below.
        const QString glass = folder_.file(name + QStringLiteral(".pgm"));
        ASSERT_TRUE(QImage(direct + u'/' + name).convertToFormat(QImage::Format_Grayscale8).save(glass, "PGM"));
        const QStringList common{QStringLiteral("--device"), QStringLiteral("pnm:0"), QStringLiteral("--source"),
                                 QStringLiteral("flatbed"), QStringLiteral("--option"), QStringLiteral("filename=") + glass};
        const CliRun bitmap = cli(QStringList{QStringLiteral("scan"), asBitmaps, QStringLiteral("--bmp")} + common);
        ASSERT_EQ(bitmap.exitCode, 0) << bitmap.err.toStdString();
        const CliRun jpeg = cli(QStringList{QStringLiteral("scan"), asJpegs} + common);
        ASSERT_EQ(jpeg.exitCode, 0) << jpeg.err.toStdString();
    }
    // Has to come before the counts, which write files of their own into the folders.
    EXPECT_EQ(QDir(asBitmaps).entryList(QDir::Files), QDir(direct).entryList(QDir::Files));

    // Returns the printed tally and, where asked, the records. The records file is named after the
    // folder and lies beside it, not inside among the scans.
    const auto count = [&](const QString& scans, QString* records) {
        const QString file = scans + QStringLiteral(".tsv");
        const CliRun run = cli({QStringLiteral("count"), project, scans, QStringLiteral("--records"), file});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        if (records) *records = QString::fromUtf8(test::readBytes(file));
        return run.out;
    };
    QString directRecords, scannedRecords;
    const QString tallies = count(direct, &directRecords);
    // Bitmaps lose nothing, so the records must agree in each position and reading. JPEG alters
    // pixels, so for those scans just the tallies are compared.
    EXPECT_EQ(count(asBitmaps, &scannedRecords), tallies);
    EXPECT_EQ(scannedRecords, directRecords);
    EXPECT_EQ(directRecords.count(u'\n'), 5);
    EXPECT_EQ(count(asJpegs, nullptr), tallies);
}

TEST_F(ScanCliTest, TroublesUsageAndNoScanner) {
    const QString scans = folder_.file(QStringLiteral("scans"));
    const CliRun listed = cli({QStringLiteral("scan"), QStringLiteral("--list")});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_TRUE(listed.out.contains(QStringLiteral("test:0\t"))) << listed.out.toStdString();

    // No source is named, so the pages come from the feeder. The test device gives ten and then
    // reports it empty, which is the normal end of a run and not an error.
    const CliRun fed = cli({QStringLiteral("scan"), scans, QStringLiteral("--device"), QStringLiteral("test:0"),
                            QStringLiteral("--dpi"), QStringLiteral("75"), QStringLiteral("--colour")});
    EXPECT_EQ(fed.exitCode, 0) << fed.err.toStdString();
    EXPECT_TRUE(fed.err.contains(QStringLiteral("已扫描10张，每分钟"))) << fed.err.toStdString();
    EXPECT_TRUE(fed.err.contains(QStringLiteral("扫描完成，已保存10张（ballot0001.jpg至ballot0010.jpg）")));
    EXPECT_NE(QImage(scans + QStringLiteral("/ballot0010.jpg")).format(), QImage::Format_Grayscale8);  // colour

    // Makes the virtual device report a jam at the first read. The ten pages saved before stay,
    // and the message names ballot0011.jpg because numbering goes on from what the folder already
    // holds.
    const CliRun jammed = cli({QStringLiteral("scan"), scans, QStringLiteral("--device"), QStringLiteral("test:0"),
                               QStringLiteral("--option"), QStringLiteral("read-return-value=SANE_STATUS_JAMMED")});
    EXPECT_EQ(jammed.exitCode, 1);
    EXPECT_TRUE(jammed.err.contains(QStringLiteral("57扫描仪卡纸。没有保存任何页面；下一张将保存为ballot0011.jpg")))
        << jammed.err.toStdString();

    // Values out of range and values that are not whole numbers share a message: 2e2 is refused
    // although it would be 200. Scanner troubles, at the end, give 1, because the command line
    // itself was right.
    const struct {
        QStringList arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {{"scan"}, 2, "需要正好一个文件夹"},
        {{"scan", scans, "--source", "glass"}, 2, "--source 必须是adf或flatbed"},
        {{"scan", scans, "--dpi", "20"}, 2, "--dpi 必须在75到600之间"},
        {{"scan", scans, "--quality", "0"}, 2, "--quality 必须在1到100之间"},
        {{"scan", scans, "--dpi", "2e2"}, 2, "--dpi 必须在75到600之间"},
        {{"scan", scans, "--quality", "85.0"}, 2, "--quality 必须在1到100之间"},
        {{"scan", scans, "--option", "resolution"}, 2, "NAME=VALUE"},
        {{"scan", scans, "--device", "test:9"}, 1, "找不到扫描仪，可能已断开或关闭"},
        // The virtual glass has no feeder: asked for one, it says so and scans nothing.
        {{"scan", scans, "--device", "pnm:0"}, 1, "这台扫描仪没有送纸器"},
    };
    for (const auto& c : cases) {
        const CliRun run = cli(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments.join(u' ').toStdString() << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
    }

    // From here on the tool finds no driver at all. Listing and scanning must both fail with the
    // same single line.
    qputenv("SANE_CONFIG_DIR", noScanners_.path().toLocal8Bit());
    for (const QStringList& arguments : {QStringList{QStringLiteral("scan"), QStringLiteral("--list")},
                                         QStringList{QStringLiteral("scan"), scans}}) {
        const CliRun none = cli(arguments);
        EXPECT_EQ(none.exitCode, 1);
        EXPECT_EQ(none.err.trimmed(), QStringLiteral("没有找到扫描仪"));
    }
    // Still the ten pages of the first run: neither the jam nor any later failure left a page
    // behind. Hidden files are counted too, so a leftover temporary file would show.
    EXPECT_EQ(QDir(scans).entryList(QDir::Files | QDir::Hidden).size(), 10);
}

}  // namespace
}  // namespace votarel
