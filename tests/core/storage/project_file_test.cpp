/*
 * Covers the life of a project file: building it from a template and a candidate list, writing it
 * under a temporary name, renaming it to its lettered name, and loading it into a ProjectRecord.
 * Loading tests feed plain lines through a scrambling helper and compare the record, the status
 * text and the error number. Writing tests load the result back, so both directions must agree on
 * the format. The rest check the rules these steps rely on: candidate names, column-style letter
 * codes, the choice of the next code, and the version tag at the top of a file.
 */
#include "core/storage/project_file.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "core/storage/line_scrambler.h"
#include "support/test_files.h"

namespace votarel {
namespace {

using test::sampleProjectLines;
using test::sampleTemplateLines;
using test::TempFolder;
using test::writeBytes;
using test::writeScrambled;

// record_ is not reset between loads within a test, so a test can put old values in it and see
// which of them survive the next load.
class LoadProjectTest : public ::testing::Test {
protected:
    ProjectLoad load(const QStringList& plainLines) {
        writeScrambled(path_, plainLines);
        return loadProject(path_, record_);
    }
    TempFolder folder_;
    // folder_ must stay declared above this member: members are initialised in declaration order,
    // and this initialiser calls folder_.
    QString path_ = folder_.file(QStringLiteral("项目A.qzc"));
    ProjectRecord record_;
};

TEST_F(LoadProjectTest, ReadsEveryField) {
    QStringList lines = sampleProjectLines(QStringLiteral("2026年换届"),
                                           {QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五")});
    // The layout line counts two header lines, so reading ends after them and a further line does
    // no harm.
    lines.append(QStringLiteral("多余的行不读取"));
    const ProjectLoad result = load(lines);
    ASSERT_EQ(result.result, ProjectLoad::Result::Loaded) << result.statusText.toStdString();
    EXPECT_EQ(result.statusText, QStringLiteral("请选择图片文件的位置"));
    EXPECT_TRUE(result.sensitivityRead && result.nameRead);
    EXPECT_EQ(record_.recogParams.inFileOrder(), (std::array<std::int16_t, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(record_.maxPersons, 4);
    EXPECT_EQ(record_.colCount, 2);
    EXPECT_EQ(record_.rowCount, 4);
    EXPECT_EQ(record_.refHeight, 100000);  // 32-bit fields
    EXPECT_EQ(record_.refWidth, 70000);
    EXPECT_EQ(record_.xlsRowOffset, 3);
    EXPECT_EQ(record_.xlsNameCol, 1);
    EXPECT_EQ(record_.headerLineCount, 2);
    // These arrays count from 1. tail() gives the elements from 1 on, and element 0 exists but
    // stays empty, as the check of candidateNames(0) shows.
    EXPECT_EQ(record_.colOffsets.tail(), (std::vector<std::int16_t>{100, 200}));
    EXPECT_EQ(record_.rowOffsets.tail(), (std::vector<std::int16_t>{10, 20, 30, 40}));
    EXPECT_EQ(record_.formCategory, QStringLiteral("测试选票"));
    EXPECT_EQ(record_.projectName, QStringLiteral("2026年换届"));
    EXPECT_EQ(record_.candidateCount, 3);
    EXPECT_EQ(record_.electCount, 1);
    EXPECT_EQ(record_.candidateNames.tail(),
              (std::vector<QString>{QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五")}));
    EXPECT_EQ(record_.candidateNames(0), QString());
    EXPECT_EQ(record_.headerLines.tail(), (std::vector<QString>{QStringLiteral("表头一"), QStringLiteral("表头二")}));
    // Both file names are the project name just loaded with a fixed ending added.
    EXPECT_EQ(record_.logFileName, QStringLiteral("2026年换届-log.txt"));
    EXPECT_EQ(record_.resultXlsName, QStringLiteral("2026年换届统计结果.xls"));
}

TEST_F(LoadProjectTest, WrongVersionTagClosesTheWindowAndChangesNothing) {
    // A changed digit, capitals and a trailing space each spoil the tag, so the comparison must be
    // exact, without trimming or case folding.
    for (const QString& tag : {QStringLiteral("qzc1.2.0.1"), QStringLiteral("QZC1.2.0.0"), QStringLiteral("qzc1.2.0.0 ")}) {
        QStringList lines = sampleProjectLines();
        lines[0] = tag;
        // An old value is planted before each load, to show that a refused file leaves the record
        // as it was.
        record_.projectName = QStringLiteral("旧的");
        const ProjectLoad result = load(lines);
        EXPECT_TRUE(result.windowMustClose()) << tag.toStdString();
        EXPECT_FALSE(result.sensitivityRead);
        EXPECT_EQ(record_.projectName, QStringLiteral("旧的"));
        EXPECT_EQ(record_.recogParams.inkThreshold, 0);
    }
    EXPECT_EQ(kUnrecognisedFormatMessage, QStringLiteral("无法识别的文件格式！"));
}

// Each row spoils one line of a good project; the load must fail with that number.
TEST_F(LoadProjectTest, MalformedFilesFailWithTheirNumbers) {
    // The numbers sort the causes: 13 for text that is no number in a strict field, 6 for a number
    // too large for its field, 9 for too few fields or a negative count, and 62 for running out of
    // lines. A changed number would also change the status text, which carries the error's
    // description.
    const struct {
        const char* name;
        int line;  // 1-based; 0 leaves the lines as they are and truncates instead
        QString text;
        int number;
    } cases[] = {
        {"strict field of letters", 2, QStringLiteral("1^2^x^4^5^6^7^8^9"), 13},
        {"empty strict field", 3, QStringLiteral("4^^4^100^70^3^1^2"), 13},
        {"strict field out of 16-bit range", 2, QStringLiteral("1^2^3^40000^5^6^7^8^9"), 6},
        {"32-bit field out of range", 3, QStringLiteral("4^2^4^3000000000^70^3^1^2"), 6},
        {"too few parameters", 2, QStringLiteral("1^2^3^4^5^6^7^8"), 9},
        {"too few layout fields", 3, QStringLiteral("4^2^4^100^70^3^1"), 9},
        {"too few column offsets", 4, QStringLiteral("100"), 9},
        {"negative column count", 3, QStringLiteral("4^-1^4^100^70^3^1^2"), 9},
        {"negative header count", 3, QStringLiteral("4^2^4^100^70^3^1^-2"), 9},
        {"lenient offset out of range", 5, QStringLiteral("10^20^99999^40"), 6},
        {"negative candidate count", 8, QStringLiteral("-1^1"), 9},
        {"fewer names than counted", 8, QStringLiteral("3^1^张三^李四"), 9},
        {"one field on the candidates line", 8, QStringLiteral("2"), 9},
        {"more header lines than the file has", 3, QStringLiteral("4^2^4^100^70^3^1^3"), 62},
    };
    for (const auto& c : cases) {
        QStringList lines = sampleProjectLines();
        lines[c.line - 1] = c.text;
        const ProjectLoad result = load(lines);
        ASSERT_EQ(result.result, ProjectLoad::Result::Failed) << c.name;
        EXPECT_EQ(result.error->number, c.number) << c.name;
        EXPECT_EQ(result.statusText, QStringLiteral("发生错误:") + result.error->description) << c.name;
        // Unlike a wrong tag, a malformed file leaves the window open.
        EXPECT_FALSE(result.windowMustClose());
    }
}

TEST_F(LoadProjectTest, TruncatedEmptyAndMissingFilesFail) {
    const QStringList lines = sampleProjectLines();
    // The file is cut after each line in turn, from the tag alone to all but the last line. Every
    // cut must be noticed, since the counts read earlier say how many lines are still due. The
    // empty file follows separately, because there not even the tag can be read.
    for (qsizetype kept = 1; kept < lines.size(); ++kept) {
        const ProjectLoad result = load(lines.mid(0, kept));
        ASSERT_EQ(result.result, ProjectLoad::Result::Failed) << kept;
        EXPECT_EQ(result.error->number, 62) << kept;
    }
    writeBytes(path_, QByteArray());
    ProjectLoad result = loadProject(path_, record_);
    EXPECT_EQ(result.statusText, QStringLiteral("发生错误:输入超出文件尾"));
    EXPECT_FALSE(result.windowMustClose());  // no message box, the window stays

    result = loadProject(folder_.file(QStringLiteral("missing.qzc")), record_);
    // For a file that does not exist the message ends with its full path.
    EXPECT_EQ(result.statusText, QStringLiteral("发生错误:文件未找到：") + folder_.file(QStringLiteral("missing.qzc")));
}

TEST_F(LoadProjectTest, FieldsBeforeAFailureKeepTheirNewValues) {
    record_.projectName = QStringLiteral("旧项目");
    QStringList lines = sampleProjectLines();
    // Four row offsets are due. 10 and 20 are stored, then the third is not there and the load
    // stops.
    lines[4] = QStringLiteral("10^20");  // too few row offsets
    const ProjectLoad result = load(lines);
    ASSERT_EQ(result.result, ProjectLoad::Result::Failed);
    EXPECT_TRUE(result.sensitivityRead);
    EXPECT_FALSE(result.nameRead);
    EXPECT_EQ(record_.recogParams.sensitivity, 4);
    EXPECT_EQ(record_.colOffsets.tail(), (std::vector<std::int16_t>{100, 200}));
    EXPECT_EQ(record_.rowOffsets(1), 10);  // made anew and filled up to the failure
    EXPECT_EQ(record_.projectName, QStringLiteral("旧项目"));
}

TEST_F(LoadProjectTest, FieldConversionsRoundHalfToEven) {
    QStringList lines = sampleProjectLines();
    // Spaces around a number are ignored, 12.5 goes to 12 and 13.5 to 14, -2.5 to -2, and 1e2 is
    // 100. The tenth field is beyond the nine parameters and is ignored.
    lines[1] = QStringLiteral(" 12 ^12.5^13.5^-2.5^1e2^6^7^8^9^extra");
    // Offsets are read leniently: the number at the start counts, so 12abc gives 12, and text
    // without one gives 0 where a strict field would fail with 13.
    lines[3] = QStringLiteral("12abc^abc^77");  // a third field beyond ColCount is ignored
    // Halves go to the even neighbour here too, 2.5 to 2 and 3.5 to 4, and a lone minus sign gives
    // 0.
    lines[4] = QStringLiteral("2.5^3.5^ 7^-");
    const ProjectLoad result = load(lines);
    ASSERT_EQ(result.result, ProjectLoad::Result::Loaded) << result.statusText.toStdString();
    EXPECT_EQ(record_.recogParams.inFileOrder(), (std::array<std::int16_t, 9>{12, 12, 14, -2, 100, 6, 7, 8, 9}));
    EXPECT_EQ(record_.colOffsets.tail(), (std::vector<std::int16_t>{12, 0}));
    EXPECT_EQ(record_.rowOffsets.tail(), (std::vector<std::int16_t>{2, 4, 7, 0}));
}

TEST_F(LoadProjectTest, ZeroCountsGiveEmptyArrays) {
    const QStringList lines = {kVersionTag,   QStringLiteral("1^2^3^4^5^6^7^8^9"), QStringLiteral("0^0^0^0^0^0^0^0"),
                               QString(),     QString(),                           QStringLiteral("类别"),
                               QStringLiteral("名称"), QStringLiteral("0^0")};
    const ProjectLoad result = load(lines);
    ASSERT_EQ(result.result, ProjectLoad::Result::Loaded) << result.statusText.toStdString();
    // An upper bound of 0 means that just the unused element 0 is there.
    EXPECT_EQ(record_.colOffsets.upperBound(), 0);
    EXPECT_EQ(record_.candidateNames.upperBound(), 0);
    EXPECT_EQ(record_.headerLines.upperBound(), 0);
}

NewProject sampleNewProject() {
    NewProject project;
    project.templateLines = sampleTemplateLines();
    project.projectName = QStringLiteral("第一届");
    project.candidateCountText = QStringLiteral("3");
    // The text after the digit is deliberate: the writer must take the 2 and drop the rest.
    project.electCountText = QStringLiteral("2人");
    // The names are in no sorted order, so loading them back also shows that their order is kept.
    project.candidateNames = {QStringLiteral("王五"), QStringLiteral("张三"), QStringLiteral("欧阳小明")};
    return project;
}

TEST(WriteProjectFile, WritesTheTemporaryProjectThatLoadsBack) {
    TempFolder folder;
    // A leftover temporary file must be replaced, neither blocking the write nor mixing with it.
    writeBytes(folder.file(kTempProjectFileName), "an older temporary project\r\n");
    const auto path = writeProjectFile(folder.path(), sampleNewProject());
    ASSERT_TRUE(path.ok()) << path.error().description.toStdString();
    EXPECT_EQ(path.value(), folder.file(QStringLiteral("~TMP.dat")));

    ProjectRecord record;
    ASSERT_EQ(loadProject(path.value(), record).result, ProjectLoad::Result::Loaded);
    EXPECT_EQ(record.recogParams.inFileOrder(), (std::array<std::int16_t, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(record.formCategory, QStringLiteral("测试选票"));
    EXPECT_EQ(record.projectName, QStringLiteral("第一届"));
    EXPECT_EQ(record.candidateCount, 3);
    EXPECT_EQ(record.electCount, 2);
    EXPECT_EQ(record.candidateNames.tail(),
              (std::vector<QString>{QStringLiteral("王五"), QStringLiteral("张三"), QStringLiteral("欧阳小明")}));
    EXPECT_EQ(record.headerLines.tail(), (std::vector<QString>{QStringLiteral("表头一"), QStringLiteral("表头二")}));

    // The first line is the scrambled tag; the counts are written in shortest form.
    const QByteArray bytes = test::readBytes(path.value());
    EXPECT_TRUE(bytes.startsWith("M\"7NJ?LayA\r\n"));
    // The eighth line is stored unscrambled, so its counts can be found in the raw bytes: three
    // candidates, two to elect.
    EXPECT_TRUE(bytes.contains("\r\n3^2^"));
}

TEST(WriteProjectFile, CountsAreWrittenAsTheNumberAtTheStartOfTheirText) {
    NewProject project = sampleNewProject();
    project.candidateCountText = QStringLiteral("2.5");
    project.electCountText = QStringLiteral("abc");
    // Index 7 is the candidates line. Its first field comes from the count text and not from the
    // length of the list, so 2.5 stands before three names. Text without a leading number is
    // written as 0.
    EXPECT_EQ(projectFileLines(project)[7], QStringLiteral("2.5^0^王五^张三^欧阳小明"));
}

TEST(WriteProjectFile, RefusesProjectsThatWouldNotLoadBack) {
    // Each row holds a lambda without captures, which converts to a plain function pointer, and
    // makes one change to a good project. A caret separates fields, so 张^三 would load back as two
    // names; a line break in the project name would push the lines after it down by one.
    const struct {
        const char* name;
        void (*spoil)(NewProject&);
    } cases[] = {
        {"no candidates", [](NewProject& p) { p.candidateNames.clear(); }},
        {"caret in a name", [](NewProject& p) { p.candidateNames[1] = QStringLiteral("张^三"); }},
        {"one name twice", [](NewProject& p) { p.candidateNames[2] = p.candidateNames[0]; }},
        {"name GBK cannot hold", [](NewProject& p) { p.candidateNames[0] = QStringLiteral("김철수"); }},
        {"project name GBK cannot hold", [](NewProject& p) { p.projectName = QStringLiteral("选举😀"); }},
        {"line break in the project name", [](NewProject& p) { p.projectName = QStringLiteral("a\r\nb"); }},
        {"template too short", [](NewProject& p) { p.templateLines = p.templateLines.mid(0, 5); }},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        NewProject project = sampleNewProject();
        c.spoil(project);
        const auto path = writeProjectFile(folder.path(), project);
        ASSERT_FALSE(path.ok()) << c.name;
        EXPECT_EQ(path.error().number, 5) << c.name;
        // A refusal must leave no temporary file, which a later save could otherwise rename into
        // place as a project.
        EXPECT_FALSE(QFile::exists(folder.file(kTempProjectFileName))) << c.name;
    }
}

TEST(CandidateNames, TwoToFiveCharactersWithoutCaret) {
    // No value means the name is acceptable; otherwise the result is the text that explains the
    // problem. Five characters still pass and six do not.
    EXPECT_EQ(candidateNameProblem(QStringLiteral("张三")), std::nullopt);
    EXPECT_EQ(candidateNameProblem(QStringLiteral("欧阳小明明")), std::nullopt);
    EXPECT_NE(candidateNameProblem(QStringLiteral("张")), std::nullopt);
    EXPECT_NE(candidateNameProblem(QStringLiteral("欧阳小明明明")), std::nullopt);
    EXPECT_NE(candidateNameProblem(QStringLiteral("张^三")), std::nullopt);
    // Each 𠀀 takes two UTF-16 units, so the length is within two to five whether it is counted as
    // two or as four. The encoding is what refuses it.
    EXPECT_NE(candidateNameProblem(QStringLiteral("𠀀𠀀")), std::nullopt);  // two characters, not GBK
    // The second argument holds the names already in the list, and the message quotes the repeated
    // one.
    EXPECT_EQ(candidateNameProblem(QStringLiteral("张三"), {QStringLiteral("李四"), QStringLiteral("张三")}),
              QStringLiteral("候选人“张三”已在名单中，同名的候选人无法区分得票"));
}

TEST(ColumnLetters, SpreadsheetColumnNaming) {
    // This is counting in base 26 without a zero digit: 53 is 2 * 26 + 1, hence BA, and 702 is 26
    // * 26 + 26, hence ZZ. The rows sit on both sides of each change of length, and both
    // directions are checked.
    const struct {
        int number;
        const char* letters;
    } cases[] = {{1, "A"}, {2, "B"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}};
    for (const auto& c : cases) {
        EXPECT_EQ(columnLetters(c.number), QString::fromLatin1(c.letters));
        EXPECT_EQ(columnNumber(QString::fromLatin1(c.letters)), c.number);
    }
    // Number 0 has no letters and is an error, whereas letters that cannot be read, such as lower
    // case or empty text, give no value.
    EXPECT_EQ(guard([] { return columnLetters(0); }).error().number, 5);
    EXPECT_EQ(columnNumber(u"a"), std::nullopt);
    EXPECT_EQ(columnNumber(u""), std::nullopt);
}

TEST(NextProjectCode, OneMoreThanTheHighestCodeAsSpreadsheetColumns) {
    // The code is the part between 项目 and .qzc, read as a column number. With Z and AA present the
    // highest is 27, so 28 comes next. A lower-case code, another prefix or another extension does
    // not count.
    const struct {
        const char* name;
        QStringList files;
        int next;
    } cases[] = {
        {"empty folder", {}, 1},
        {"after A", {QStringLiteral("项目A.qzc")}, 2},
        {"gaps are not reused", {QStringLiteral("项目A.qzc"), QStringLiteral("项目C.qzc")}, 4},
        {"after Z comes AA", {QStringLiteral("项目Z.qzc")}, 27},
        // "项目AA" sorts before "项目Z": the highest code, not the last name, decides.
        {"after Z and AA comes AB", {QStringLiteral("项目Z.qzc"), QStringLiteral("项目AA.qzc")}, 28},
        {"other names are ignored",
         {QStringLiteral("项目B.qzc"), QStringLiteral("项目x.qzc"), QStringLiteral("备份.qzc"), QStringLiteral("项目Q.qzt")},
         3},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        // The content is no valid project, so the choice must rest on file names alone.
        for (const QString& file : c.files) writeBytes(folder.file(file), "x");
        EXPECT_EQ(guard([&] { return nextProjectCode(folder.path()); }).value(), c.next) << c.name;
    }
    TempFolder folder;
    // A, V, L, H are 1, 22, 12, 8: 17576 + 14872 + 312 + 8 = 32768, one more than a signed 16-bit
    // number can hold. The result is failure 6, the number the loader also gives for values out of
    // range.
    writeBytes(folder.file(QStringLiteral("项目AVLH.qzc")), "x");  // 32768
    EXPECT_EQ(guard([&] { return nextProjectCode(folder.path()); }).error().number, 6);
}

TEST(SaveNewProject, RenamesTheTemporaryFileWithoutOverwriting) {
    TempFolder folder;
    const QString temp = folder.file(kTempProjectFileName);

    // With the last argument false there is nothing to save, so no attempt is made and no status
    // text is set. The steps below share this folder, and each builds on the files the previous
    // one left.
    ProjectSave nothing = saveNewProject(folder.path(), 1, false);
    EXPECT_FALSE(nothing.attempted);
    EXPECT_TRUE(nothing.statusText.isEmpty());

    writeBytes(temp, "new project");
    // Code 1 becomes the letter A, which gives the name 项目A.qzc.
    ProjectSave saved = saveNewProject(folder.path(), 1, true);
    EXPECT_TRUE(saved.attempted);
    EXPECT_FALSE(saved.stillUnsaved);
    EXPECT_EQ(saved.statusText, QStringLiteral("项目保存成功！"));
    EXPECT_EQ(test::readBytes(folder.file(QStringLiteral("项目A.qzc"))), QByteArray("new project"));
    EXPECT_FALSE(QFile::exists(temp));

    writeBytes(temp, "another project");
    // The target now exists. The save must fail with 58 and leave both files as they were, so the
    // new project can still be saved under another code.
    ProjectSave clash = saveNewProject(folder.path(), 1, true);
    EXPECT_TRUE(clash.stillUnsaved);
    EXPECT_EQ(clash.error->number, 58);
    EXPECT_EQ(clash.statusText, QStringLiteral("项目保存失败！原因:") +
                                    QDir::toNativeSeparators(folder.file(QStringLiteral("项目A.qzc"))) +
                                    QStringLiteral("文件已存在"));
    EXPECT_EQ(test::readBytes(temp), QByteArray("another project"));
    EXPECT_EQ(test::readBytes(folder.file(QStringLiteral("项目A.qzc"))), QByteArray("new project"));

    QFile::remove(temp);
    // Code 2 is free, but the temporary file is gone, so the failure is about the source: 53.
    ProjectSave missing = saveNewProject(folder.path(), 2, true);
    EXPECT_TRUE(missing.stillUnsaved);
    EXPECT_EQ(missing.error->number, 53);
}

TEST(SaveNewProject, AMissingDataFolderIsReportedAndNothingChanges) {
    TempFolder root;
    const QString missing = root.file(QStringLiteral("data"));
    const ProjectSave save = saveNewProject(missing, 1, true);
    EXPECT_TRUE(save.stillUnsaved);
    // A folder that does not exist gives 76, distinct from the 53 for a temporary file that is not
    // there. The save must not create the folder either.
    EXPECT_EQ(save.error->number, 76);
    EXPECT_TRUE(save.statusText.startsWith(QStringLiteral("项目保存失败！原因:")));
    EXPECT_TRUE(save.statusText.endsWith(QStringLiteral("路径未找到")));
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(VersionTagCheck, PassesOnlyTheExactTag) {
    TempFolder folder;
    const QString good = folder.file(QStringLiteral("good.qzt"));
    writeScrambled(good, sampleTemplateLines());
    auto reader = openWithVersionTag(good);
    ASSERT_TRUE(reader.has_value());
    // The reader comes back placed after the tag, so the next line is the parameters, still
    // scrambled for the caller to undo.
    EXPECT_EQ(scrambleLine(kKeyPhrase, reader->readLine(), false), QStringLiteral("1^2^3^4^5^6^7^8^9"));

    const QString plain = folder.file(QStringLiteral("plain.qzt"));
    writeBytes(plain, "qzc1.2.0.0\r\n");  // the tag unscrambled is not the tag
    EXPECT_FALSE(openWithVersionTag(plain).has_value());
    writeBytes(plain, "");
    EXPECT_FALSE(openWithVersionTag(plain).has_value());
    // A wrong tag, an empty file and a file that does not exist all come back as no reader, so the
    // caller cannot tell them apart from this result.
    EXPECT_FALSE(openWithVersionTag(folder.file(QStringLiteral("missing.qzt"))).has_value());
}

}  // namespace
}  // namespace votarel
