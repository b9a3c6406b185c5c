/*
 * Exercises text storage at two levels: splitting a string into lines in memory, and writing and
 * reading whole files in GBK. Files on disk are compared byte by byte, so a wrong encoding or line
 * end shows even where a round trip would hide it. Failures arrive as results to be asked with
 * ok(), and the error numbers they carry are part of what is checked.
 */
#include "core/storage/text_file.h"

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace votarel {
namespace {

using test::readBytes;
using test::TempFolder;
using test::writeBytes;

// A line end closes a line and opens none: "" gives no lines, "\r\n" gives one empty line. CR LF
// counts as one end, so "a\r\r\n" is "a" closed by the lone CR, then an empty line closed by the
// pair.
TEST(TextFile, LineEndsAreCrLfLoneCrOrLoneLf) {
    const struct {
        const char* text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"\r\n", {""}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\rc", {"a", "b", "c"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\r\r\n", {"a", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitLines(QString::fromLatin1(c.text)), c.lines) << c.text;
}

TEST(TextFile, WritesGbkWithCrLfAndReadsItBack) {
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("a.txt"));
    ASSERT_TRUE(writeTextLines(path, {QStringLiteral("项目"), QStringLiteral("a^b")}).ok());
    EXPECT_EQ(readBytes(path), QByteArray("\xcf\xee\xc4\xbf\r\na^b\r\n"));

    auto reader = TextLineReader::open(path);
    ASSERT_TRUE(reader.ok());
    TextLineReader lines = std::move(reader).value();
    EXPECT_EQ(lines.readLine(), QStringLiteral("项目"));
    EXPECT_EQ(lines.readLine(), QStringLiteral("a^b"));
    EXPECT_TRUE(lines.atEnd());
    // Reading past the last line is a failure, not an empty string, since an empty line is valid
    // content; guard turns it into a result.
    const auto past = guard([&] { return lines.readLine(); });
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error().number, 62);
}

TEST(TextFile, RefusesTextGbkCannotHoldAndKeepsTheOldFile) {
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("a.txt"));
    writeBytes(path, "old\r\n");
    const Status written = writeTextLines(path, {QStringLiteral("ok"), QStringLiteral("笑😀")});
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().number, 5);
    EXPECT_TRUE(written.error().description.contains(QStringLiteral("😀")));
    EXPECT_EQ(readBytes(path), QByteArray("old\r\n"));
    EXPECT_EQ(firstCharacterNotInGbk(u"张三"), std::nullopt);
    // A line holding its own line end would come back as two lines, so it is refused.
    EXPECT_FALSE(writeTextLines(path, {QStringLiteral("a\nb")}).ok());
}

TEST(TextFile, OpenFailuresHaveTheirNumbers) {
    TempFolder folder;
    writeBytes(folder.file(QStringLiteral("plain")), "x");
    const struct {
        QString path;
        bool writing;
        int number;
    } cases[] = {
        {folder.file(QStringLiteral("missing.txt")), false, 53},
        {folder.file(QStringLiteral("no/such/folder.txt")), false, 76},
        {folder.file(QStringLiteral("plain/under-a-file.txt")), true, 76},
        {folder.path(), false, 75},
    };
    for (const auto& c : cases) {
        // The description alone and the real open or write must agree on the number.
        EXPECT_EQ(describeOpenFailure(c.path, c.writing).number, c.number) << c.path.toStdString();
        if (!c.writing) {
            const auto reader = TextLineReader::open(c.path);
            ASSERT_FALSE(reader.ok());
            EXPECT_EQ(reader.error().number, c.number);
        } else {
            EXPECT_EQ(writeTextLines(c.path, {QStringLiteral("x")}).error().number, c.number);
        }
    }
}

}  // namespace
}  // namespace votarel
