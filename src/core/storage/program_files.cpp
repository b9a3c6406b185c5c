/*
 * Picks for each file the first place that exists, trying beside the program before the installed
 * layout.
 */
#include "core/storage/program_files.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace votarel {

namespace {

// The order of places is their priority. The result is cleaned, so "bin/../share" becomes "share";
// an empty string means none exists.
QString firstExisting(const QStringList& places) {
    for (const QString& place : places)
        if (QFileInfo::exists(place)) return QDir::cleanPath(place);
    return {};
}

}  // namespace

ProgramFiles locateProgramFiles(const QString& programFolder) {
    const QDir beside(programFolder);
    ProgramFiles files;
    files.guide = firstExisting({beside.filePath(QStringLiteral("使用说明.html")),
                                 beside.filePath(QStringLiteral("../share/doc/votarel/使用说明.html"))});
    const QString helperBeside = beside.filePath(QStringLiteral("votarel-office"));
    files.officeHelper = firstExisting({helperBeside, beside.filePath(QStringLiteral("../lib/votarel/votarel-office"))});
    // A missing helper still gets a path, so officeHelper is not left empty as guide is.
    if (files.officeHelper.isEmpty()) files.officeHelper = helperBeside;
    files.shippedData = QDir::cleanPath(beside.filePath(QStringLiteral("../share/votarel/data")));
    return files;
}

}  // namespace votarel
