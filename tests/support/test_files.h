#pragma once

// Small fixtures for storage tests: files written byte for byte, or through the system's
// own writer with the first five lines scrambled.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace votarel::test {

void writeBytes(const QString& path, const QByteArray& bytes);
QByteArray readBytes(const QString& path);

// Plain lines, written as GBK with CR LF, lines 1 to 5 scrambled.
void writeScrambled(const QString& path, const QStringList& plainLines);

// A valid template: tag, parameters 1..9, a 4-person 2 x 4 table, title, two headers.
QStringList sampleTemplateLines();

// The sample template made into a project with the given name and candidates.
QStringList sampleProjectLines(const QString& name = QStringLiteral("测试项目"),
                               const QStringList& candidates = {QStringLiteral("张三"),
                                                                QStringLiteral("李四")});

// The layout source of the sample template (with a comment key, which is not written).
inline constexpr const char* kSampleLayoutJson = R"({
  "comment": "two columns, four rows",
  "title": "测试选票",
  "recogParams": [1, 2, 3, 4, 5, 6, 7, 8, 9],
  "maxPersons": 4, "colCount": 2, "rowCount": 4,
  "refHeight": 100000, "refWidth": 70000, "xlsRowOffset": 3, "xlsNameCol": 1,
  "colOffsets": [100, 200], "rowOffsets": [10, 20, 30, 40],
  "headerLines": ["表头一", "表头二"]
})";

// A temporary folder that the test fails without.
class TempFolder {
public:
    TempFolder() { EXPECT_TRUE(dir_.isValid()); }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

}  // namespace votarel::test

// Lets gtest print QStrings in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE
