/*
 * Tests the reversible scrambling of text lines under a key phrase, and the generator that draws
 * its shifts. Two helpers fix the key, so most tests just scramble and unscramble. Together they
 * pin exact output, show which characters take part, and show that shifts depend on position and
 * not on the text.
 */
#include "core/storage/line_scrambler.h"

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace votarel {
namespace {

QString scramble(QStringView text) { return scrambleLine(kKeyPhrase, text, true); }
QString unscramble(QStringView text) { return scrambleLine(kKeyPhrase, text, false); }

TEST(LineScrambler, FixedVectorsKeepFilesExchangeable) {
    // A changed algorithm could still round-trip its own output, yet fail on files already
    // written; these literals catch that.
    EXPECT_EQ(kKeyPhrase.size(), 32u);
    EXPECT_EQ(keyHash(kKeyPhrase), 238099005);
    EXPECT_EQ(scramble(u"qzc1.2.0.0"), QStringLiteral("M\"7NJ?LayA"));
    EXPECT_EQ(unscramble(u"M\"7NJ?LayA"), QStringLiteral("qzc1.2.0.0"));
}

TEST(LineScrambler, CharactersOutsidePrintableAsciiAreDroppedWithoutDrawing) {
    EXPECT_EQ(scramble(u""), QString());
    EXPECT_EQ(unscramble(u""), QString());
    EXPECT_EQ(scramble(u"\t中文\u007f\r"), QString());
    // The printable characters take the shifts in order, as if the others were absent.
    EXPECT_EQ(scramble(u"中1\t2^3文"), scramble(u"12^3"));
    EXPECT_EQ(scramble(u"中1\t2^3文").size(), 4);
}

TEST(LineScrambler, RoundTripsEveryPrintableCharacter) {
    QString all;
    // Codes 32 to 126 are 95 characters, the modulus used for the shifts.
    for (char16_t c = 32; c <= 126; ++c) all.append(QChar(c));
    const QString texts[] = {all, QStringLiteral(" ^~ "), QStringLiteral("1^2^3^-4.5^ 6")};
    for (const QString& text : texts) {
        const QString scrambled = scramble(text);
        EXPECT_EQ(unscramble(scrambled), text);
        EXPECT_EQ(scramble(text), scrambled);  // the same every time
        for (const QChar c : scrambled) EXPECT_TRUE(c.unicode() >= 32 && c.unicode() <= 126);
    }
}

TEST(LineScrambler, EqualLengthTextsShareTheirShifts) {
    const QString a = scramble(u"AAAAAAAA");
    const QString b = scramble(u"BBBBBBBB");
    for (qsizetype k = 0; k < a.size(); ++k) {
        // Codes less 32 run from 0 to 94. B follows A, so the gap is 1 even across the wrap: for
        // 94 and 0, (0 + 95 - 94) % 95 = 1.
        EXPECT_EQ((b[k].unicode() - 32 + 95 - (a[k].unicode() - 32)) % 95, 1) << k;
    }
}

TEST(LineScrambler, FirstKeyCharacterDoesNotChangeTheHash) {
    std::string other(kKeyPhrase);
    other[0] = 'x';
    EXPECT_EQ(keyHash(other), keyHash(kKeyPhrase));
    EXPECT_EQ(scrambleLine(other, u"qzc1.2.0.0", true), scramble(u"qzc1.2.0.0"));
    // The second character does count.
    other[1] = 'x';
    EXPECT_NE(keyHash(other), keyHash(kKeyPhrase));
}

TEST(ShiftGenerator, SeedingIsDeterministicAndNeverSticksAtZero) {
    ShiftGenerator first;
    ShiftGenerator second;
    // Different negative resets followed by one seed must give the same sequence.
    first.reset(-1);
    second.reset(-5);
    first.seed(12345);
    second.seed(12345);
    for (int i = 0; i < 100; ++i) {
        const float r = first.next();
        EXPECT_EQ(r, second.next());
        EXPECT_GE(r, 0.0f);
        EXPECT_LT(r, 1.0f);
    }
    ShiftGenerator zero;
    zero.reset(-1);
    zero.seed(static_cast<std::int32_t>(0x2545F491u));  // would cancel the state to 0
    EXPECT_NE(zero.next(), 0.0f);
}

}  // namespace
}  // namespace votarel
