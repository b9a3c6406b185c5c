#pragma once

// Checked 16-bit and 32-bit signed integers. Coordinates, counts and codes are 16-bit
// unless stated otherwise; a result outside the type's range is the run-time failure
// "overflow" (6), never a silent wrap, so that results match to the last pixel.

#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/base/rounding.h"
#include "core/base/runtime_error.h"

namespace votarel {

// Converts a wide integer to T, raising Overflow when it does not fit.
template <class T>
T narrowChecked(long long value) {
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
        raise(ErrorNumber::Overflow);
    return static_cast<T>(value);
}

// Rounds half to even, then converts to T; NaN, infinities and values out of range overflow.
template <class T>
T roundToChecked(double value) {
    const double rounded = roundHalfEven(value);
    // The bounds are exact in double for 16- and 32-bit types.
    if (!(rounded >= static_cast<double>(std::numeric_limits<T>::min()) &&
          rounded <= static_cast<double>(std::numeric_limits<T>::max())))
        raise(ErrorNumber::Overflow);
    return static_cast<T>(rounded);
}

inline std::int16_t toInt16(double value) { return roundToChecked<std::int16_t>(value); }
inline std::int32_t toInt32(double value) { return roundToChecked<std::int32_t>(value); }

template <class T>
class Checked {
    static_assert(std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::int32_t>);

public:
    using Raw = T;
    constexpr Checked() = default;
    constexpr Checked(T value) : value_(value) {}  // NOLINT: a raw value of the same width is safe

    static Checked fromWide(long long value) { return Checked(narrowChecked<T>(value)); }
    static Checked fromDouble(double value) { return Checked(roundToChecked<T>(value)); }

    constexpr T raw() const { return value_; }
    friend constexpr auto operator<=>(Checked, Checked) = default;

    Checked& operator+=(Checked other) { return *this = fromWide(wide() + other.wide()); }
    Checked& operator-=(Checked other) { return *this = fromWide(wide() - other.wide()); }
    Checked& operator*=(Checked other) { return *this = fromWide(wide() * other.wide()); }
    Checked operator-() const { return fromWide(-wide()); }

    friend Checked operator+(Checked a, Checked b) { return a += b; }
    friend Checked operator-(Checked a, Checked b) { return a -= b; }
    friend Checked operator*(Checked a, Checked b) { return a *= b; }

    // Integer division truncating towards zero; a zero divisor is failure 11.
    friend Checked intDiv(Checked a, Checked b) {
        if (b.value_ == 0) raise(ErrorNumber::DivisionByZero);
        return fromWide(a.wide() / b.wide());
    }
    // Remainder with the sign of the dividend; a zero divisor is failure 11.
    friend Checked mod(Checked a, Checked b) {
        if (b.value_ == 0) raise(ErrorNumber::DivisionByZero);
        return fromWide(a.wide() % b.wide());
    }

private:
    long long wide() const { return value_; }
    T value_ = 0;
};

using Int16 = Checked<std::int16_t>;
using Int32 = Checked<std::int32_t>;

// A 16-bit value used where a 32-bit one is expected widens without loss.
inline Int32 widen(Int16 value) { return Int32(value.raw()); }

}  // namespace votarel
