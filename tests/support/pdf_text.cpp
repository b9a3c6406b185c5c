/*
 * Runs the poppler tools and returns their standard output as text. A missing tool, a timeout or a
 * non-zero exit code adds a test failure and yields an empty string.
 */
#include "support/pdf_text.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace votarel::test {

namespace {

QString run(const QString& program, const QStringList& arguments) {
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty()) {
        ADD_FAILURE() << program.toStdString() << " is missing: install poppler-utils (scripts/install-deps.sh)";
        return {};
    }
    QProcess process;
    process.start(found, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

QStringList pdfPages(const QString& path) {
    // The final "-" sends the text to standard output. Pages end in form feeds, so a blank last
    // page still keeps its entry: only the piece after the last feed is dropped.
    QStringList pages = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")}).split(u'\f');
    // The text ends with a form feed after the last page.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    return pages;
}

QString pdfInfo(const QString& path) { return run(QStringLiteral("pdfinfo"), {path}); }

}  // namespace votarel::test
