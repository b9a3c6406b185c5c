#pragma once

// Form templates ("*.qzt"): a project file without the project name and candidates line.
//   1 version tag, 2 recognition parameters, 3 form layout, 4 column offsets,
//   5 row offsets (all scrambled), 6 title, 7 ... N header lines, N <= 15.

#include <QList>
#include <QString>
#include <QStringList>

#include "core/base/runtime_error.h"

namespace votarel {

inline constexpr int kMaxTemplateLines = 15;
inline const QString kTemplateFileSuffix = QStringLiteral(".qzt");

struct TemplateEntry {
    QString title;
    QString path;  // the file the title was read from; equal titles stay apart
    friend bool operator==(const TemplateEntry&, const TemplateEntry&) = default;
};

// The titles of the data folder's valid templates, in file-name order. Files with a wrong
// version tag, or that cannot be read or hold fewer than six lines, are skipped silently.
QList<TemplateEntry> listTemplates(const QString& dataFolder);

// The saved projects of the data folder by project name, in file-name order; projects with
// a wrong version tag are skipped. A listing that fails part-way (a missing folder, a file
// that cannot be read or ends early) keeps what it found and says so in failed.
struct ProjectListing {
    QList<TemplateEntry> entries;  // title = the project name (line 7)
    bool failed = false;
};
ProjectListing listProjects(const QString& dataFolder);

// All lines of a template, lines 1 to 5 unscrambled. A template must hold 6 to 15 lines:
// fewer is failure 62 (input past end of file), more is failure 9 with its own description.
Outcome<QStringList> readTemplate(const QString& path);

// Checks that plain template lines make a template the project loader accepts: the tag,
// nine parameters, the layout, as many offsets as counted, only printable ASCII on the
// scrambled lines, a title, enough header lines, at most 15 lines. Raises with the reason.
void checkTemplateLines(const QStringList& lines);

// Writes plain template lines as a template file (lines 1 to 5 scrambled).
Status writeTemplateFile(const QString& path, const QStringList& lines);

}  // namespace votarel
