/*
 * Checks how form templates are listed, read, validated and written, using files in temporary
 * folders. Most cases start from one good set of sample lines, spoil or resize it, and look at the
 * outcome or error number. Listing passes over bad files silently, while reading one by path
 * reports why it failed. The last test closes the circle by writing a template and passing it to
 * both readers.
 */
#include "core/storage/form_template.h"

#include <gtest/gtest.h>

#include "core/storage/project_file.h"
#include "support/test_files.h"

namespace votarel {
namespace {

using test::sampleTemplateLines;
using test::TempFolder;
using test::writeBytes;
using test::writeScrambled;

// Index 5 is the sixth line, which listTemplates reports as the title.
QStringList templateWithTitle(const QString& title) {
    QStringList lines = sampleTemplateLines();
    lines[5] = title;
    return lines;
}

TEST(ListTemplates, ListsValidTemplatesByTitleInFileNameOrder) {
    TempFolder folder;
    EXPECT_TRUE(listTemplates(folder.path()).isEmpty());

    // The files are made in the order b, a, c, so creation order cannot pass for name order. Two
    // share a title and both must be listed; c.QZT shows that the extension may be in capitals.
    writeScrambled(folder.file(QStringLiteral("b.qzt")), templateWithTitle(QStringLiteral("选票")));
    writeScrambled(folder.file(QStringLiteral("a.qzt")), templateWithTitle(QStringLiteral("考核表")));
    writeScrambled(folder.file(QStringLiteral("c.QZT")), templateWithTitle(QStringLiteral("选票")));
    QStringList wrongTag = templateWithTitle(QStringLiteral("坏的"));
    wrongTag[0] = QStringLiteral("qzc1.2.0.1");
    // The digits sort the bad files ahead of a.qzt, so one that stopped the listing would hide the
    // good ones.
    writeScrambled(folder.file(QStringLiteral("0-wrong.qzt")), wrongTag);
    writeScrambled(folder.file(QStringLiteral("1-short.qzt")), sampleTemplateLines().mid(0, 5));
    writeBytes(folder.file(QStringLiteral("2-empty.qzt")), "");
    // The content is a valid template, so it is the extension alone that keeps this file out.
    writeScrambled(folder.file(QStringLiteral("d.qzc")), templateWithTitle(QStringLiteral("不是模板")));

    const QList<TemplateEntry> expected = {
        {QStringLiteral("考核表"), folder.file(QStringLiteral("a.qzt"))},
        {QStringLiteral("选票"), folder.file(QStringLiteral("b.qzt"))},
        {QStringLiteral("选票"), folder.file(QStringLiteral("c.QZT"))},
    };
    EXPECT_EQ(listTemplates(folder.path()), expected);
    EXPECT_TRUE(listTemplates(folder.file(QStringLiteral("missing"))).isEmpty());
}

TEST(ReadTemplate, ReadsAllLinesWithTheFirstFiveUnscrambled) {
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("t.qzt"));
    writeScrambled(path, sampleTemplateLines());
    const auto lines = readTemplate(path);
    ASSERT_TRUE(lines.ok());
    EXPECT_EQ(lines.value(), sampleTemplateLines());  // a final CR LF adds no empty line
    EXPECT_EQ(readTemplate(path).value(), lines.value());
}

TEST(ReadTemplate, SixToFifteenLines) {
    const struct {
        const char* name;
        int lineCount;
        int failure;  // 0 for success
    } cases[] = {{"six lines", 6, 0}, {"fifteen lines", 15, 0}, {"sixteen lines", 16, 9}, {"five lines", 5, 62}};
    for (const auto& c : cases) {
        TempFolder folder;
        const QString path = folder.file(QStringLiteral("t.qzt"));
        // Six good lines are the base. For sixteen the loop adds ten, 表头6 to 表头15; for five it
        // adds none and mid() below cuts off the title.
        QStringList lines = sampleTemplateLines().mid(0, 6);
        while (lines.size() < c.lineCount) lines.append(QStringLiteral("表头%1").arg(lines.size()));
        writeScrambled(path, lines.mid(0, c.lineCount));
        const auto read = readTemplate(path);
        if (c.failure == 0) {
            ASSERT_TRUE(read.ok()) << c.name;
            EXPECT_EQ(read.value().size(), c.lineCount) << c.name;
        } else {
            ASSERT_FALSE(read.ok()) << c.name;
            EXPECT_EQ(read.error().number, c.failure) << c.name;
        }
    }
    TempFolder folder;
    writeBytes(folder.file(QStringLiteral("empty.qzt")), "");
    // An empty file fails like one that ends too early, with 62, while a file that does not exist
    // gives 53.
    EXPECT_EQ(readTemplate(folder.file(QStringLiteral("empty.qzt"))).error().number, 62);
    EXPECT_EQ(readTemplate(folder.file(QStringLiteral("missing.qzt"))).error().number, 53);
}

TEST(CheckTemplateLines, RefusesTemplatesWhoseProjectsWouldNotLoad) {
    // Each row replaces one line, counted from 1. In the layout line the eighth field is the
    // header count: 3 is one more than the sample's two header lines.
    const struct {
        const char* name;
        int line;
        QString text;
    } cases[] = {
        {"wrong tag", 1, QStringLiteral("qzc1.2.0.1")},
        {"eight parameters", 2, QStringLiteral("1^2^3^4^5^6^7^8")},
        {"parameter out of range", 2, QStringLiteral("1^2^3^99999^5^6^7^8^9")},
        {"non-ASCII on a scrambled line", 4, QStringLiteral("100^２００")},
        {"fewer column offsets than counted", 4, QStringLiteral("100")},
        {"more header lines counted than present", 3, QStringLiteral("4^2^4^100000^70000^3^1^3")},
        {"negative header count", 3, QStringLiteral("4^2^4^100000^70000^3^1^-1")},
        {"empty title", 6, QString()},
        {"header GBK cannot hold", 7, QStringLiteral("표")},
    };
    for (const auto& c : cases) {
        QStringList lines = sampleTemplateLines();
        lines[c.line - 1] = c.text;
        EXPECT_FALSE(guard([&] { checkTemplateLines(lines); }).ok()) << c.name;
    }
    // Sixteen lines are too many even when the added ones are harmless text.
    QStringList tooLong = sampleTemplateLines();
    while (tooLong.size() < 16) tooLong.append(QStringLiteral("行"));
    EXPECT_FALSE(guard([&] { checkTemplateLines(tooLong); }).ok());
    // The unspoiled sample passes, so the rows above fail because of their one change.
    EXPECT_TRUE(guard([&] { checkTemplateLines(sampleTemplateLines()); }).ok());
}

TEST(WriteTemplateFile, WritesWhatReadTemplateReadsBack) {
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("t.qzt"));
    ASSERT_TRUE(writeTemplateFile(path, sampleTemplateLines()).ok());
    EXPECT_EQ(readTemplate(path).value(), sampleTemplateLines());
    EXPECT_EQ(listTemplates(folder.path()).size(), 1);
}

}  // namespace
}  // namespace votarel
