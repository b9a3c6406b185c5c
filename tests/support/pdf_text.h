#pragma once

// What a PDF says, read back with poppler-utils' pdftotext and pdfinfo, as a person copying
// text from it or a search would see it.

#include <QString>
#include <QStringList>

namespace votarel::test {

// The text of every page, laid out as on the page (table rows stay on one line); empty,
// with a test failure, when it cannot be read.
QStringList pdfPages(const QString& path);

// pdfinfo's "Key: value" lines.
QString pdfInfo(const QString& path);

}  // namespace votarel::test
