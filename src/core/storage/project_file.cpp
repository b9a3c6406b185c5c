#include "core/storage/project_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "core/base/checked_int.h"
#include "core/base/checksum.h"
#include "core/base/number_text.h"
#include "core/storage/file_listing.h"
#include "core/storage/line_scrambler.h"

namespace votarel {

// Hashes the parts in this fixed order, width before height although the layout line stores height
// first. Reordering or adding a part changes the checksum of every form.
QString formChecksum(const ProjectRecord& project) {
    QStringList parts = {project.formCategory,
                         QString::number(project.maxPersons),
                         QString::number(project.colCount),
                         QString::number(project.rowCount),
                         QString::number(project.refWidth),
                         QString::number(project.refHeight)};
    for (long long c = 1; c <= project.colOffsets.upperBound(); ++c)
        parts.append(QString::number(project.colOffsets(c)));
    // An empty part marks where the columns end: columns 10, 20 and row 30 are hashed as 10, 20,
    // an empty line, 30.
    parts.append(QString());
    for (long long r = 1; r <= project.rowOffsets.upperBound(); ++r)
        parts.append(QString::number(project.rowOffsets(r)));
    return sha256Hex(parts.join(u'\n').toUtf8());
}

// The elected count goes first here, while the candidates line of the file starts with the
// candidate count. The order of the names counts too.
QString candidatesChecksum(const ProjectRecord& project) {
    QStringList parts = {QString::number(project.electCount), QString::number(project.candidateCount)};
    for (long long c = 1; c <= project.candidateNames.upperBound(); ++c) parts.append(project.candidateNames(c));
    return sha256Hex(parts.join(u'\n').toUtf8());
}

namespace {

// Empty fields are kept, so positions hold: "5^^7" gives three fields, the middle one empty.
QStringList splitFields(QStringView line) {
    QStringList fields;
    for (const QStringView field : line.split(u'^')) fields.append(field.toString());
    return fields;
}

// Field i of a split line; a line with fewer fields is failure 9.
const QString& field(const QStringList& fields, long long i) {
    if (i < 0 || i >= fields.size()) raise(ErrorNumber::SubscriptOutOfRange);
    return fields[static_cast<qsizetype>(i)];
}

QString readUnscrambled(TextLineReader& reader) {
    return scrambleLine(kKeyPhrase, reader.readLine(), false);
}

QString joinPath(const QString& folder, const QString& name) {
    return QDir(folder).filePath(name);
}

}  // namespace

QString errorStatusText(const RuntimeError& error) {
    return QStringLiteral("发生错误:") + error.description;
}

void applyRecogParamsLine(ProjectRecord& record, QStringView line) {
    const QStringList fields = splitFields(line);
    // Field by field, so that a failure leaves the ones before it set.
    std::array<std::int16_t, RecognitionParameters::kCount> values = record.recogParams.inFileOrder();
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = strictInt16(field(fields, static_cast<long long>(i)));
        // The array starts from the record's present parameters, so fields not yet reached keep
        // their earlier values if a later one raises.
        record.recogParams = RecognitionParameters::fromFileOrder(values);
    }
}

// Sets the counts that size the column offsets, row offsets and header lines, so it must run
// before those are read. A fault part-way leaves the earlier fields already changed.
void applyLayoutLine(ProjectRecord& record, QStringView line) {
    const QStringList fields = splitFields(line);
    record.maxPersons = strictInt16(field(fields, 0));
    record.colCount = strictInt16(field(fields, 1));
    record.rowCount = strictInt16(field(fields, 2));
    record.refHeight = strictInt32(field(fields, 3));
    record.refWidth = strictInt32(field(fields, 4));
    record.xlsRowOffset = strictInt16(field(fields, 5));
    record.xlsNameCol = strictInt16(field(fields, 6));
    record.headerLineCount = strictInt16(field(fields, 7));
}

void applyColumnOffsetsLine(ProjectRecord& record, QStringView line) {
    const QStringList fields = splitFields(line);
    record.colOffsets = IndexedArray<std::int16_t>::withUpperBound(record.colCount);
    // Offsets count from 1 and fields from 0, so column 1 is field 0. Fields beyond colCount are
    // ignored; a missing one raises failure 9.
    for (int j = 1; j <= record.colCount; ++j) record.colOffsets(j) = lenientInt16(field(fields, j - 1));
}

void applyRowOffsetsLine(ProjectRecord& record, QStringView line) {
    const QStringList fields = splitFields(line);
    record.rowOffsets = IndexedArray<std::int16_t>::withUpperBound(record.rowCount);
    for (int k = 1; k <= record.rowCount; ++k) record.rowOffsets(k) = lenientInt16(field(fields, k - 1));
}

std::optional<TextLineReader> openWithVersionTag(const QString& path) {
    auto opened = TextLineReader::open(path);
    if (!opened) return std::nullopt;
    TextLineReader reader = std::move(opened).value();
    if (reader.atEnd() || readUnscrambled(reader) != kVersionTag) return std::nullopt;
    return reader;
}

namespace {

// Lines 1 onwards of a project, as loading reads them; raises at the first fault.
void readProject(TextLineReader& reader, ProjectRecord& record, ProjectLoad& load) {
    if (readUnscrambled(reader) != kVersionTag) {
        // A wrong tag is a result, not a raised failure, and the record is still untouched at this
        // point.
        load.result = ProjectLoad::Result::UnrecognisedFormat;
        return;
    }
    applyRecogParamsLine(record, readUnscrambled(reader));
    // Set as soon as the parameters are in, so that after a later fault the caller can still tell
    // that they come from this file; nameRead does the same for the name.
    load.sensitivityRead = true;
    applyLayoutLine(record, readUnscrambled(reader));
    applyColumnOffsetsLine(record, readUnscrambled(reader));
    applyRowOffsetsLine(record, readUnscrambled(reader));
    record.formCategory = reader.readLine();
    record.projectName = reader.readLine();
    load.nameRead = true;

    const QStringList candidates = splitFields(reader.readLine());
    record.candidateCount = lenientInt16(field(candidates, 0));
    record.electCount = lenientInt16(field(candidates, 1));
    record.candidateNames = IndexedArray<QString>::withUpperBound(record.candidateCount);
    // Two counts precede the names, so name n is field n + 1: in "3^2^A^B^C" name 1 is field 2 and
    // name 3 is field 4. A count larger than the names present raises failure 9.
    for (int n = 1; n <= record.candidateCount; ++n) record.candidateNames(n) = field(candidates, n + 1);

    record.headerLines = IndexedArray<QString>::withUpperBound(record.headerLineCount);
    for (int m = 1; m <= record.headerLineCount; ++m) record.headerLines(m) = reader.readLine();

    // Both file names are built from the project name, which is why projectNameFileProblem refuses
    // names that would not do as a file name.
    record.logFileName = record.projectName + QStringLiteral("-log.txt");
    record.resultXlsName = record.projectName + QStringLiteral("统计结果.xls");
    load.result = ProjectLoad::Result::Loaded;
    load.statusText = kChooseImageFolderPrompt;
}

}  // namespace

// The record is filled directly, not through a copy: after a failure it holds the new values up to
// the fault and the old ones beyond it.
ProjectLoad loadProject(const QString& path, ProjectRecord& record) {
    ProjectLoad load;
    const Status status = guard([&] {
        TextLineReader reader = TextLineReader::openOrRaise(path);
        readProject(reader, record, load);
    });
    if (!status) {
        load.result = ProjectLoad::Result::Failed;
        load.error = status.error();
        load.statusText = errorStatusText(status.error());
    }
    return load;
}

QStringList scrambleHeadLines(const QStringList& plainLines) {
    QStringList lines = plainLines;
    for (qsizetype i = 0; i < lines.size() && i < 5; ++i) lines[i] = scrambleLine(kKeyPhrase, lines[i], true);
    return lines;
}

namespace {

void refuseUnwritableName(const QString& what, const QString& name) {
    // Each name sits inside one line of the file, so a line break would push all later lines out
    // of place.
    if (name.contains(u'\r') || name.contains(u'\n'))
        raise(ErrorNumber::InvalidCall, QStringLiteral("%1“%2”中不能含有换行符").arg(what, name));
    if (const auto character = firstCharacterNotInGbk(name))
        raise(ErrorNumber::InvalidCall,
              QStringLiteral("%1“%2”中的字符“%3”无法保存，请换用其他写法").arg(what, name, *character));
}

}  // namespace

std::optional<QString> projectNameFileProblem(const QString& name) {
    if (!isPlainFileName(name))
        return QStringLiteral("项目名称“%1”不能含有“/”或“\\”，也不能是“.”或“..”，因为统计记录和导出文件以它命名").arg(name);
    if (std::any_of(name.begin(), name.end(), isControlCharacter)) return QStringLiteral("项目名称中不能含有控制字符");
    return std::nullopt;
}

std::optional<QString> projectNameProblem(const QString& name) {
    // Trimming serves this test only; spaces around an accepted name are kept.
    if (name.trimmed().isEmpty()) return QStringLiteral("请输入项目的名称");
    if (auto problem = projectNameFileProblem(name)) return problem;
    if (const auto character = firstCharacterNotInGbk(name))
        return QStringLiteral("项目名称中的字符“%1”无法保存，请换用其他写法").arg(*character);
    return std::nullopt;
}

std::optional<QString> candidateNameProblem(const QString& name, const QStringList& listed) {
    if (listed.contains(name)) return QStringLiteral("候选人“%1”已在名单中，同名的候选人无法区分得票").arg(name);
    // Counts code points, not UTF-16 units, so a character stored as a surrogate pair is one
    // character of the name.
    const auto length = name.toUcs4().size();
    if (length < 2 || length > 5) return QStringLiteral("姓名“%1”必须是2到5个字").arg(name);
    // The caret separates the fields of the candidates line: "A^B" would be read back as two
    // names.
    if (name.contains(u'^')) return QStringLiteral("姓名“%1”中不能含有“^”").arg(name);
    if (name.contains(u'\r') || name.contains(u'\n')) return QStringLiteral("姓名中不能含有换行符");
    if (const auto character = firstCharacterNotInGbk(name))
        return QStringLiteral("姓名“%1”中的字符“%2”无法保存，请换用其他写法").arg(name, *character);
    return std::nullopt;
}

QStringList projectFileLines(const NewProject& project) {
    const QStringList& lines = project.templateLines;
    if (lines.size() < 6) raise(ErrorNumber::InvalidCall, QStringLiteral("表格模板不完整（少于6行）"));
    if (project.candidateNames.isEmpty())
        raise(ErrorNumber::InvalidCall, QStringLiteral("项目中至少要有一名候选人"));
    if (const auto problem = projectNameProblem(project.projectName)) raise(ErrorNumber::InvalidCall, *problem);
    for (qsizetype i = 0; i < project.candidateNames.size(); ++i) {
        const QString& name = project.candidateNames[i];
        // indexOf finds the first occurrence, so a smaller index means a repeat: in A, B, A the
        // last name has i = 2 but is found at 0.
        if (project.candidateNames.indexOf(name) < i)
            raise(ErrorNumber::InvalidCall, QStringLiteral("候选人“%1”在名单中出现了两次").arg(name));
        if (name.contains(u'^'))
            raise(ErrorNumber::InvalidCall, QStringLiteral("姓名“%1”中不能含有“^”").arg(name));
        refuseUnwritableName(QStringLiteral("姓名"), name);
    }

    QStringList out = lines.mid(0, 6);
    out.append(project.projectName);
    out.append(formatShortest(leadingNumber(project.candidateCountText)) + u'^' +
               formatShortest(leadingNumber(project.electCountText)) + u'^' +
               project.candidateNames.join(u'^'));
    out.append(lines.mid(6));
    // A template short of its header lines (or otherwise damaged) would make a project that
    // fails to load: read the new project back as loading will, before anything is written.
    ProjectRecord record;
    ProjectLoad load;
    // The reader unscrambles the head lines, so the trial has to be given them scrambled, just as
    // the file will hold them.
    TextLineReader reader = TextLineReader::fromLines(scrambleHeadLines(out));
    const Status readable = guard([&] { readProject(reader, record, load); });
    // A candidate count above the number of names is caught here as well: "3^1^A^B" has no field 4
    // for the third name.
    if (!readable || load.result != ProjectLoad::Result::Loaded)
        raise(ErrorNumber::InvalidCall,
              QStringLiteral("表格模板不完整或已损坏，由它建立的项目无法读取（%1）")
                  .arg(readable ? kUnrecognisedFormatMessage : readable.error().messageText()));
    // The lines go back plain; writeProjectFileTo scrambles them once, on writing.
    return out;
}

Status writeProjectFileTo(const QString& path, const NewProject& project) {
    return guard([&] {
        const QStringList lines = projectFileLines(project);
        const Status written = writeTextLines(path, scrambleHeadLines(lines));
        // Raised again so that the enclosing guard returns it like a failure from
        // projectFileLines.
        if (!written) raise(written.error());
    });
}

// Writes under the fixed temporary name that saveNewProject later renames. The project has no code
// of its own until then.
Outcome<QString> writeProjectFile(const QString& dataFolder, const NewProject& project) {
    const QString path = joinPath(dataFolder, kTempProjectFileName);
    const Status written = writeProjectFileTo(path, project);
    if (!written) return written.error();
    return path;
}

// Counts as spreadsheet columns do, without a zero digit, hence the rest - 1: 26 gives Z, 27 gives
// AA, and 28 gives B first, then A in front, so AB.
QString columnLetters(int n) {
    if (n < 1) raise(ErrorNumber::InvalidCall);
    QString letters;
    long long rest = n;
    while (rest > 0) {
        const long long digit = (rest - 1) % 26;
        letters.prepend(QChar(static_cast<char16_t>(u'A' + digit)));
        rest = (rest - 1) / 26;
    }
    return letters;
}

// The inverse of columnLetters: AB is 1 * 26 + 2 = 28. Anything but capitals A to Z gives nullopt,
// lower case included.
std::optional<long long> columnNumber(QStringView letters) {
    // Seven letters stay far below the range of long long.
    if (letters.isEmpty() || letters.size() > 7) return std::nullopt;
    long long number = 0;
    for (const QChar c : letters) {
        if (c < u'A' || c > u'Z') return std::nullopt;
        number = number * 26 + (c.unicode() - u'A' + 1);
    }
    return number;
}

QString projectFilePath(const QString& dataFolder, int code) {
    return joinPath(dataFolder, kProjectFilePrefix + columnLetters(code) + kProjectFileSuffix);
}

// One above the highest code in use, so gaps are not filled: with A and C present the result is 4
// (D), and with no project files it is 1.
std::int16_t nextProjectCode(const QString& dataFolder) {
    long long highest = 0;
    for (const QString& name : listFilesBySuffix(dataFolder, kProjectFileSuffix)) {
        if (!name.startsWith(kProjectFilePrefix)) continue;
        const QStringView letters = QStringView(name).mid(
            kProjectFilePrefix.size(), name.size() - kProjectFilePrefix.size() - kProjectFileSuffix.size());
        const auto code = columnNumber(letters);
        if (!code) {
            // Eight or more capital letters: a code beyond any 16-bit number.
            if (letters.size() > 7 && std::all_of(letters.begin(), letters.end(),
                                                  [](QChar c) { return c >= u'A' && c <= u'Z'; }))
                raise(ErrorNumber::Overflow);
            // Other names that merely share the prefix and suffix are not numbered projects and do
            // not count.
            continue;
        }
        highest = std::max(highest, *code);
    }
    // With 32767 already in use the next code no longer fits 16 bits and raises instead of
    // wrapping to a negative number.
    return narrowChecked<std::int16_t>(highest + 1);
}

Status renameWithoutOverwrite(const QString& from, const QString& to) {
    return guard([&] {
        if (!QFileInfo(QFileInfo(to).absolutePath()).isDir()) raise(ErrorNumber::PathNotFound);
        if (!QFileInfo(from).isFile()) raise(ErrorNumber::FileNotFound);
        // exists() follows links and is false for a dangling one, so the link itself is tested
        // too.
        if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) raise(ErrorNumber::FileAlreadyExists);
        QFile file(from);
        // QFile::rename refuses a name already taken, which covers a file made after the tests
        // above.
        if (!file.rename(to)) {
            // Lost a race with another writer of the same name, or the folder is read-only.
            if (QFileInfo::exists(to)) raise(ErrorNumber::FileAlreadyExists);
            if (!QFileInfo(QFileInfo(to).absolutePath()).isWritable()) raise(ErrorNumber::PermissionDenied);
            raise(ErrorNumber::PathFileAccess);
        }
    });
}

ProjectSave saveNewProject(const QString& dataFolder, int nextCode, bool newUnsaved) {
    ProjectSave save;
    save.stillUnsaved = newUnsaved;
    // With nothing to save, attempted stays false and no file is touched.
    if (!newUnsaved) return save;
    save.attempted = true;
    QString target;
    // A code below 1 raises while the path is built. The rename is then skipped, and the failure
    // text carries an empty path.
    Status status = guard([&] { target = projectFilePath(dataFolder, nextCode); });
    if (status) status = renameWithoutOverwrite(joinPath(dataFolder, kTempProjectFileName), target);
    if (status) {
        save.stillUnsaved = false;
        save.statusText = kSaveSucceededText;
    } else {
        // stillUnsaved remains true here, so the caller can try again, for instance with another
        // code.
        save.error = status.error();
        save.statusText = kSaveFailedText + QDir::toNativeSeparators(target) + status.error().description;
    }
    return save;
}

}  // namespace votarel
