/*
 * Tests two ways of reading integers from text, and the writing of doubles as short decimals.
 * Strict parsing needs the whole field to be a number, while lenient parsing takes the number at
 * the start and falls back to 0. Both round halves to even and report a result outside the target
 * range as overflow. The parsed helper folds values and failures into one long long, so a single
 * table can hold both.
 */
#include "core/base/number_text.h"

#include <gtest/gtest.h>

#include "core/base/runtime_error.h"

namespace votarel {
namespace {

// Either the value, or the failure number as a negative sentinel outside the 16-bit range.
constexpr long long kTypeMismatch = -1000013;
constexpr long long kOverflow = -1000006;

template <class Parse>
long long parsed(Parse parse, const char16_t* text) {
    // Widening to long long lets the 16-bit and 32-bit parsers share this helper and keeps the
    // sentinels distinct from their results.
    const auto outcome = guard([&] { return static_cast<long long>(parse(QStringView(text))); });
    if (outcome.ok()) return outcome.value();
    // No row expects -1, so a failure other than 13 or 6 makes the test fail.
    return outcome.error().number == 13 ? kTypeMismatch : outcome.error().number == 6 ? kOverflow : -1;
}

TEST(StrictNumber, WholeFieldMustBeANumber) {
    // Outer spaces are accepted but inner ones are not. Fractions round, so 12.5 gives 12 and 13.5
    // gives 14.
    const struct {
        const char16_t* text;
        long long expected;
    } cases[] = {
        {u"12", 12},         {u" 12 ", 12},         {u"12.5", 12},         {u"13.5", 14},
        {u"-7", -7},         {u"+5", 5},            {u"1e2", 100},         {u".5", 0},
        {u"abc", kTypeMismatch}, {u"", kTypeMismatch}, {u"  ", kTypeMismatch}, {u"12abc", kTypeMismatch},
        {u"1 2", kTypeMismatch}, {u"-", kTypeMismatch}, {u"1e", kTypeMismatch}, {u"32767", 32767},
        {u"32768", kOverflow},   {u"-32768", -32768},   {u"-32769", kOverflow}, {u"1e999", kOverflow},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(strictInt16, c.text), c.expected) << QString::fromUtf16(c.text).toStdString();
    EXPECT_EQ(parsed(strictInt32, u"100000"), 100000);
    EXPECT_EQ(parsed(strictInt32, u"2147483648"), kOverflow);
    EXPECT_EQ(parsed(strictInt32, u"x"), kTypeMismatch);
}

TEST(LenientNumber, TakesTheNumberAtTheStart) {
    // An exponent without digits is left out, so "1e" reads as 1, while "1e2x" reads as 100.
    // Missing numbers give 0, but "1e5" still overflows 16 bits.
    const struct {
        const char16_t* text;
        long long expected;
    } cases[] = {
        {u"12abc", 12}, {u"abc", 0},  {u"2.5", 2},     {u"3.5", 4},       {u"  3.5x", 4},
        {u"", 0},       {u"-", 0},    {u"1e", 1},      {u"1e2x", 100},    {u"-4^", -4},
        {u".5", 0},     {u"\t7", 7},  {u"x12", 0},     {u"1e5", kOverflow}, {u"1e999", kOverflow},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(lenientInt16, c.text), c.expected) << QString::fromUtf16(c.text).toStdString();
    EXPECT_EQ(leadingNumber(u"2.5 人"), 2.5);
    // A number too small for a double becomes zero rather than a failure.
    EXPECT_EQ(leadingNumber(u"1e-999"), 0.0);
}

TEST(FormatShortest, WritesTheShortestDecimalThatReadsBack) {
    // Negative zero is written without its sign.
    const struct {
        double value;
        const char* text;
    } cases[] = {{12, "12"}, {2.5, "2.5"}, {0, "0"}, {-0.0, "0"}, {-3, "-3"}, {0.1, "0.1"}, {30000, "30000"}};
    for (const auto& c : cases) EXPECT_EQ(formatShortest(c.value), QString::fromLatin1(c.text));
}

}  // namespace
}  // namespace votarel
