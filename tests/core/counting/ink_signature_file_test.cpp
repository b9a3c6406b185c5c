// The ink signatures a count keeps beside its review file: read back as written, and a file
// that is not one (damaged, cut short, claiming more than its count could hold) refused
// without making anything of its size.

#include "core/counting/ink_signature_file.h"

#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>

#include "support/test_files.h"

namespace votarel {
namespace {

// The seed moves the boxes, the first inked row and the bits together, so two seeds give different
// signatures. Seed 0 uses boxes 1, 4, 9 and rows 10 to 37 in steps of 3; seed 5 uses boxes 6, 9,
// 14 and rows 15 to 39. The pattern's top eight bits are clear, so a shift by 5 loses no ink.
InkSignature signatureWith(int seed) {
    InkSignature signature;
    for (int box : {1, 4, 9}) {
        InkPatch patch;
        patch.box = box + seed;
        for (int y = 10 + seed; y < 40; y += 3) patch.rows[static_cast<std::size_t>(y)] = 0x00F0F00F0000F0F0ULL << seed;
        signature.patches.push_back(patch);
    }
    return signature;
}

const QString kShaA = QString(64, u'a'), kShaB = QStringLiteral("0123456789abcdef").repeated(4);

TEST(InkSignatureFileTest, SignaturesAreReadBackByTheirScansSha256) {
    test::TempFolder folder;
    const QString path = folder.file(inkSignatureFileName(QStringLiteral("测试")));
    EXPECT_TRUE(path.endsWith(QStringLiteral("测试-墨迹.dat")));
    ASSERT_TRUE(writeInkSignatureFile(path, {{kShaA, signatureWith(0)}, {kShaB, signatureWith(5)}}));
    // The second argument caps how many ballots the file may hold; two are stored, so the cap is
    // just met.
    const auto read = readInkSignatureFile(path, 2);
    ASSERT_TRUE(read) << read.error().messageText().toStdString();
    ASSERT_EQ(read.value().size(), 2);
    EXPECT_EQ(read.value().value(kShaA), signatureWith(0));
    EXPECT_EQ(read.value().value(kShaB), signatureWith(5));
    // A count with no ballot to compare keeps an empty file, so combining knows it looked.
    ASSERT_TRUE(writeInkSignatureFile(path, {}));
    ASSERT_TRUE(readInkSignatureFile(path, 0));
    EXPECT_TRUE(readInkSignatureFile(path, 0).value().isEmpty());
}

TEST(InkSignatureFileTest, WhatIsNotASignatureFileIsRefused) {
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("p-墨迹.dat"));
    ASSERT_TRUE(writeInkSignatureFile(path, {{kShaA, signatureWith(0)}, {kShaB, signatureWith(5)}}));
    const QByteArray good = test::readBytes(path);
    const qsizetype magic = good.indexOf('\n') + 1;
    QByteArray hugeClaim = good;
    // Overwrites the four bytes after the first line with a big-endian size. The non-const data()
    // detaches this copy, so the bytes in good stay intact for the other cases.
    qToBigEndian<quint32>(0x7FFFFFFF, hugeClaim.data() + magic);
    QByteArray scrambled = good;
    // Starts eight bytes past the first line, leaving the size field as written so that the damage
    // lies in the data behind it. XOR with a nonzero value changes each byte it touches.
    for (qsizetype i = magic + 8; i < scrambled.size(); i += 7) scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5A);
    const struct {
        const char* what;
        QByteArray bytes;
        std::size_t mostBallots;
    } cases[] = {
        {"not one at all", QByteArrayLiteral("ballot\n"), 2},
        {"cut short", good.left(good.size() - 9), 2},
        {"its packing damaged", scrambled, 2},
        {"claiming two gigabytes", hugeClaim, 2},
        {"more ballots than its review file names", good, 1},
        {"empty", QByteArray(), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        // Closing flushes the buffered bytes, so the reader opens the complete case.
        file.close();
        const auto read = readInkSignatureFile(path, c.mostBallots);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().number, 13);
    }
    // A missing file carries a different error number from a damaged one, so callers can tell them
    // apart.
    EXPECT_EQ(readInkSignatureFile(folder.file(QStringLiteral("none.dat")), 2).error().number, 53);
}

}  // namespace
}  // namespace votarel
