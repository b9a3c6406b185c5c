#pragma once

// Small fixtures for storage tests: files written byte for byte, or through the system's
// own writer with the first five lines scrambled.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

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

// A real, small file system (tmpfs) mounted on a fresh folder for as long as the object
// lives, for tests of a full disk. Mounting needs root: available() is false otherwise, and
// skipReason() says why.
class SmallVolume {
public:
    explicit SmallVolume(qint64 bytes);
    ~SmallVolume();
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;
    bool available() const { return mounted_; }
    const std::string& skipReason() const { return reason_; }
    QString path() const { return folder_.path(); }
    QString file(const QString& name) const { return folder_.file(name); }
    // Writes a filler file until the volume is full, then gives back `spare` bytes of it.
    void fill(qint64 spare = 0);
    // Mounts the volume again read-only, as a write-protected memory stick is.
    void makeReadOnly();

private:
    TempFolder folder_;
    bool mounted_ = false;
    std::string reason_;
};

// Writes a file whose name is the given bytes, which need not be valid in any encoding.
void writeFileNamedByBytes(const QString& folder, const QByteArray& name, const QByteArray& bytes);

// A JPEG with an EXIF block that records the orientation (1 to 8), inserted after SOI.
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation);

}  // namespace votarel::test

// Lets gtest print QStrings in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE
