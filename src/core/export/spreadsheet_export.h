#pragma once

// Export of a run's tallies into a copy of the spreadsheet template: one row per candidate,
// the name in the project's name column and the four tallies in the next four columns, then
// a row per name written in, with its votes for.
// The spreadsheet application is a service behind SpreadsheetApplication, so the steps run
// the same with the real office suite and with a test's fake.

#include <QString>
#include <QVariant>
#include <functional>
#include <utility>
#include <vector>

#include "core/base/runtime_error.h"
#include "core/recognition/ballot_reading.h"
#include "core/storage/file_listing.h"
#include "core/storage/project_file.h"

namespace votarel {

inline const QString kExportPrompt = QStringLiteral("请输入要保存的文件名称");
inline const QString kExportPromptTitle = QStringLiteral("导出到电子表格");
inline const QString kExportBadName = QStringLiteral("请输入正确的文件名");

class SpreadsheetApplication {
public:
    virtual ~SpreadsheetApplication() = default;
    // Opens a workbook, which becomes the one the other calls act on.
    virtual Status open(const QString& path) = 0;
    // Writes a cell of the active sheet by its A1 name: text, or a 16-bit number.
    virtual Status setCell(const QString& a1, const QVariant& value) = 0;
    // Saves the workbook under its own path and format, then closes it.
    virtual Status save() = 0;
    virtual Status close() = 0;
};

// The export file's name for an answer: ".xls" is added unless the answer ends in exactly
// ".xls" (so "结果.XLS" becomes "结果.XLS.xls").
QString exportFileName(const QString& answer);

// Whether an answer makes a file name the export can be saved under in the picture folder:
// a plain name (no folder, not "." or ".."), no control characters (tab, line feed), and at
// most 255 bytes with ".xls" added, the longest name the file system takes.
bool isExportFileName(const QString& answer);

// The template's sheet has 256 columns (A to IV).
inline constexpr int kSheetColumns = 256;

struct ExportRequest {
    ProjectRecord project;  // names, XlsNameCol and XlsRowOffset
    VoteCounts counts;
    QString dataFolder;     // holds the template "选票.xls"
    QString pictureFolder;  // receives the export
    QString fileName;       // the export's name, already ending in ".xls"
    // Asked when an office's lock file says the earlier export may be open in a program:
    // true replaces it all the same. Without an answer it is kept and the export refused.
    std::function<bool(const QString& path)> replaceFileInUse;
    // Names written in, with their votes for: rows below the candidates, each name marked
    // "（另选）" and only its votes for written.
    std::vector<std::pair<QString, int>> writeInVotes;
};

// The question the window asks before replacing an export that may be open.
QString fileInUseQuestion(const QString& path);

// Runs the export's steps, reporting each on status and letting the user interface breathe
// through yield. A name or a table that cannot be written is refused before the template
// is copied; a later failure closes the workbook and removes the copy, which would hold
// only the headings under the result's name.
Status exportTallies(const ExportRequest& request, SpreadsheetApplication& spreadsheet,
                     const std::function<void(const QString&)>& status, const std::function<void()>& yield);

}  // namespace votarel
