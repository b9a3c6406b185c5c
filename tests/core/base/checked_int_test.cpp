/*
 * Tests half-even rounding, range-checked 16- and 32-bit integers, bounds-checked arrays, and the
 * guard that turns a raised failure into a value. Failing operations run as lambdas through
 * failureNumber, so a test can compare the error number: 6 for overflow, 9 for a bad index, 11 for
 * a zero divisor.
 */
#include "core/base/checked_int.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/base/indexed_array.h"
#include "core/base/rounding.h"

namespace votarel {
namespace {

// Returns 0 when the body succeeds, so an operation that wrongly passes shows up as 0 against the
// expected number.
template <class Body>
int failureNumber(Body&& body) {
    const auto outcome = guard(body);
    return outcome.ok() ? 0 : outcome.error().number;
}

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    // Exact ties test the rule; 2.4999 and 2.5001 show that only a true half looks at evenness.
    // Since -0.0 equals 0, the -0.5 row does not check the sign.
    const struct {
        double in, out;
    } cases[] = {{12.5, 12},  {13.5, 14},   {0.5, 0},    {1.5, 2},   {-0.5, -0.0}, {-1.5, -2},
                 {-2.5, -2},  {2.4999, 2},  {2.5001, 3}, {-2.6, -3}, {7, 7},       {1e15 + 0.5, 1e15}};
    for (const auto& c : cases) EXPECT_EQ(roundHalfEven(c.in), c.out) << c.in;
    EXPECT_EQ(roundHalfEven(2.5f), 2.0f);
    EXPECT_EQ(roundHalfEven(3.5f), 4.0f);
}

TEST(CheckedInt, ConversionRoundsThenChecksTheRange) {
    EXPECT_EQ(toInt16(32766.5), 32766);
    EXPECT_EQ(toInt16(-32768.5), -32768);  // rounds to the even -32768, which fits
    // The tie rounds up to the even 32768, one past the maximum, so rounding must come before the
    // range check.
    EXPECT_EQ(failureNumber([] { toInt16(32767.5); }), 6);
    EXPECT_EQ(failureNumber([] { toInt16(std::nan("")); }), 6);
    EXPECT_EQ(failureNumber([] { toInt16(HUGE_VAL); }), 6);
    EXPECT_EQ(toInt32(2147483647.0), 2147483647);
    EXPECT_EQ(failureNumber([] { toInt32(2147483648.0); }), 6);
}

TEST(CheckedInt, ArithmeticOverflowIsFailureSix) {
    EXPECT_EQ((Int16(32000) + Int16(767)).raw(), 32767);
    EXPECT_EQ(failureNumber([] { (void)(Int16(32000) + Int16(768)); }), 6);
    EXPECT_EQ(failureNumber([] { (void)(Int16(-32768) - Int16(1)); }), 6);
    EXPECT_EQ(failureNumber([] { (void)(Int16(256) * Int16(128)); }), 6);
    EXPECT_EQ(failureNumber([] { (void)-Int16(-32768); }), 6);
    EXPECT_EQ(failureNumber([] { (void)(Int32(std::numeric_limits<std::int32_t>::max()) + Int32(1)); }), 6);
    // Widening first lets the product 65534 fit; it would overflow as Int16.
    EXPECT_EQ((widen(Int16(32767)) * Int32(2)).raw(), 65534);
}

TEST(CheckedInt, DivisionTruncatesAndZeroIsFailureEleven) {
    EXPECT_EQ(intDiv(Int16(-7), Int16(2)).raw(), -3);
    EXPECT_EQ(mod(Int16(-7), Int16(2)).raw(), -1);  // sign of the dividend
    EXPECT_EQ(failureNumber([] { (void)intDiv(Int16(1), Int16(0)); }), 11);
    EXPECT_EQ(failureNumber([] { (void)mod(Int32(1), Int32(0)); }), 11);
    // The quotient would be 32768, so this is overflow although the divisor is not zero.
    EXPECT_EQ(failureNumber([] { (void)intDiv(Int16(-32768), Int16(-1)); }), 6);
}

TEST(IndexedArray, BoundsAreCheckedBothWays) {
    // The argument is the last valid index, not a size: 3 gives indexes 0 to 3.
    auto array = IndexedArray<int>::withUpperBound(3);
    array(3) = 7;
    EXPECT_EQ(array(3), 7);
    EXPECT_EQ(array(0), 0);
    EXPECT_EQ(failureNumber([&] { array(4); }), 9);
    EXPECT_EQ(failureNumber([&] { array(-1); }), 9);
    EXPECT_EQ(failureNumber([] { IndexedArray<int>::withUpperBound(-1); }), 9);
    EXPECT_EQ(IndexedArray<int>::withUpperBound(0).upperBound(), 0);
}

TEST(RuntimeError, GuardTurnsFailuresIntoValues) {
    // The explicit int return type is needed because the body has no return statement and would
    // otherwise deduce void.
    const auto failed = guard([]() -> int { raise(ErrorNumber::FileNotFound); });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), RuntimeError::of(ErrorNumber::FileNotFound));
    EXPECT_EQ(failed.error().description, QStringLiteral("文件未找到"));
    const auto succeeded = guard([] { return 5; });
    ASSERT_TRUE(succeeded.ok());
    EXPECT_EQ(succeeded.value(), 5);
}

}  // namespace
}  // namespace votarel
