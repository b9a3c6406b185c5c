#pragma once

// The project file: a form template with the project's name and candidates, loaded into
// the project window's record. Lines 1 to 5 are scrambled (ASCII numbers only), lines 6
// onwards are plain GBK text:
//   1 version tag, 2 nine recognition parameters, 3 form layout, 4 column offsets,
//   5 row offsets, 6 form category, 7 project name, 8 counts and candidate names,
//   9 ... header lines of the result list.

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

#include "core/base/indexed_array.h"
#include "core/base/runtime_error.h"
#include "core/storage/text_file.h"

namespace votarel {

inline const QString kVersionTag = QStringLiteral("qzc1.2.0.0");
inline const QString kTempProjectFileName = QStringLiteral("~TMP.dat");
inline const QString kProjectFilePrefix = QStringLiteral("项目");
inline const QString kProjectFileSuffix = QStringLiteral(".qzc");

// System texts of loading and saving.
inline const QString kUnrecognisedFormatMessage = QStringLiteral("无法识别的文件格式！");
inline const QString kChooseImageFolderPrompt = QStringLiteral("请选择图片文件的位置");
inline const QString kSaveSucceededText = QStringLiteral("项目保存成功！");
inline const QString kSaveFailedText = QStringLiteral("项目保存失败！原因:");

// "发生错误:" followed by the failure's description: how commands report on the status line.
QString errorStatusText(const RuntimeError& error);

// The nine recognition parameters, in working-image pixels, named; files hold them in this
// order on line 2, as P(0) to P(8).
struct RecognitionParameters {
    std::int16_t inkThreshold = 0;         // P(0): a pixel is ink when its blue is at most this
    std::int16_t verticalMargin = 0;       // P(1): the top and bottom edge scans start this far inside
    std::int16_t horizontalMargin = 0;     // P(2): the left and right edge scans start this far inside
    std::int16_t sensitivity = 0;          // P(3): a box with at least this many ink pixels is marked
    std::int16_t unused = 0;               // P(4): read and written, never used
    std::int16_t assumedBorder = 0;        // P(5): a box border not found is taken this far from the probe
    std::int16_t lineHalfLength = 0;       // P(6): the line test's window is 2 * this + 1 long
    std::int16_t lineThreshold = 0;        // P(7): a window with more ink pixels than this is a line
    std::int16_t overshoot = 0;            // P(8): the side scans start this far outside the edge

    static constexpr std::size_t kCount = 9;
    // In file order, P(0) first.
    std::array<std::int16_t, kCount> inFileOrder() const {
        return {inkThreshold, verticalMargin, horizontalMargin, sensitivity,  unused,
                assumedBorder, lineHalfLength, lineThreshold,   overshoot};
    }
    static RecognitionParameters fromFileOrder(const std::array<std::int16_t, kCount>& p) {
        return {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]};
    }
    friend bool operator==(const RecognitionParameters&, const RecognitionParameters&) = default;
};

struct ProjectRecord {
    RecognitionParameters recogParams;
    std::int16_t maxPersons = 0;
    std::int16_t colCount = 0;
    std::int16_t rowCount = 0;
    std::int32_t refHeight = 0;
    std::int32_t refWidth = 0;
    std::int16_t xlsRowOffset = 0;
    std::int16_t xlsNameCol = 0;
    std::int16_t headerLineCount = 0;
    IndexedArray<std::int16_t> colOffsets;  // 1 ... colCount
    IndexedArray<std::int16_t> rowOffsets;  // 1 ... rowCount
    QString formCategory;
    QString projectName;
    std::int16_t candidateCount = 0;
    std::int16_t electCount = 0;
    IndexedArray<QString> candidateNames;  // 1 ... candidateCount
    IndexedArray<QString> headerLines;     // 1 ... headerLineCount
    QString logFileName;                   // projectName + "-log.txt"
    QString resultXlsName;                 // projectName + "统计结果.xls"
};

// Checksums by which a count names the project it was made for, so that counts of several
// ballot boxes are combined only when they were made for the same election: the form (its
// category, grid and reference size, the slots a ballot has) and the candidates (names in
// order and 应选人数). The recognition parameters are left out: a station may count with
// another sensitivity, and the report names the bounds of each count.
QString formChecksum(const ProjectRecord& project);
QString candidatesChecksum(const ProjectRecord& project);

// Lines 2 to 5 of a project or template (unscrambled), applied to the record field by
// field in file order, so that a failure leaves the fields before it set. Raises.
void applyRecogParamsLine(ProjectRecord& record, QStringView line);
void applyLayoutLine(ProjectRecord& record, QStringView line);
void applyColumnOffsetsLine(ProjectRecord& record, QStringView line);
void applyRowOffsetsLine(ProjectRecord& record, QStringView line);

// What loading tells the project window.
struct ProjectLoad {
    enum class Result { Loaded, Failed, UnrecognisedFormat };
    Result result = Result::Failed;
    std::optional<RuntimeError> error;
    bool sensitivityRead = false;  // the sensitivity box now shows recogParams.sensitivity
    bool nameRead = false;         // the caption now shows projectName
    QString statusText;            // the whole new status line; empty when the window closes

    // After a version-tag mismatch the window shows kUnrecognisedFormatMessage and closes.
    bool windowMustClose() const { return result == Result::UnrecognisedFormat; }
};

// Reads a project file into record. On failure the fields read before it keep their new
// values and the others their earlier ones; on a wrong version tag nothing changes.
ProjectLoad loadProject(const QString& path, ProjectRecord& record);

// Opens path and checks that its first line unscrambles to the version tag exactly. On a
// pass the reader stands at line 2; a file that cannot be read fails the check.
std::optional<TextLineReader> openWithVersionTag(const QString& path);

// Lines 1 to 5 scrambled, the rest as they are: how files are written.
QStringList scrambleHeadLines(const QStringList& plainLines);

// What the new-project wizard hands over.
struct NewProject {
    QStringList templateLines;  // as read by readTemplate: lines 1 to 5 unscrambled
    QString projectName;
    QString candidateCountText;  // the two count boxes' texts
    QString electCountText;
    QStringList candidateNames;  // in list order
};

// Why a project name cannot name the run log and the export in the picture folder (a path
// separator, "." or "..", a control character), or nullopt.
std::optional<QString> projectNameFileProblem(const QString& name);
// The same, and whatever else keeps a new project from being made under the name: an
// empty name, or a character GBK cannot hold.
std::optional<QString> projectNameProblem(const QString& name);

inline const QString kTooManyPersonsMessage = QStringLiteral("你输入的人数超过最大值！");

// Why a candidate name may not enter the list, or nullopt when it may: a name holds 2 to 5
// characters, no "^" (the field separator) and only characters GBK can hold, and is not one
// of the names listed already (two candidates of one name could not be told apart in the
// tallies).
std::optional<QString> candidateNameProblem(const QString& name, const QStringList& listed = {});

// The lines of the project file, before scrambling. Raises failure 5 with a clear
// description for a project that could not be loaded back: no candidates, a name holding
// "^", a line break, or a character GBK cannot hold, a project name that projectNameProblem()
// refuses, or a template too short to hold its own header lines.
QStringList projectFileLines(const NewProject& project);

// Writes the project into the data folder's temporary file and returns its path.
Outcome<QString> writeProjectFile(const QString& dataFolder, const NewProject& project);
// The same, to a chosen path.
Status writeProjectFileTo(const QString& path, const NewProject& project);

// Spreadsheet column letters: 1 "A", 26 "Z", 27 "AA", 703 "AAA". Raises 5 for n < 1.
QString columnLetters(int n);

// The column number of letters "A".."Z", "AA"...; nullopt for anything else.
std::optional<long long> columnNumber(QStringView letters);

// The saved project file's path for a code.
QString projectFilePath(const QString& dataFolder, int code);

// The code for the next saved project: one more than the highest code of the saved
// projects, codes compared as spreadsheet columns (so "AA" follows "Z"); 1 when there is
// none. Files not named "项目" + capital letters + ".qzc" are ignored. Raises overflow (6)
// past the 16-bit range.
std::int16_t nextProjectCode(const QString& dataFolder);

// What the save command tells the window.
struct ProjectSave {
    bool attempted = false;     // false: there was nothing to save, and nothing is shown
    bool stillUnsaved = false;  // the new project still lives only in the temporary file
    std::optional<RuntimeError> error;
    QString statusText;
};

// Renames the temporary project to its saved name, never overwriting a file.
ProjectSave saveNewProject(const QString& dataFolder, int nextCode, bool newUnsaved);

// Renames a file, failing when the target exists. Failures: 53, 58, 70, 75, 76.
Status renameWithoutOverwrite(const QString& from, const QString& to);

}  // namespace votarel
