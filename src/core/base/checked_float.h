#pragma once

// Floating-point steps whose failure is a run-time failure rather than an infinity or a
// NaN that would flow on into coordinates: 1/0 is "division by zero" (11), 0/0 and any
// result beyond the type's range are "overflow" (6).

#include <cfloat>
#include <cmath>

#include "core/base/runtime_error.h"

namespace votarel {

inline double divideChecked(double dividend, double divisor) {
    if (divisor == 0) raise(dividend == 0 || std::isnan(dividend) ? ErrorNumber::Overflow : ErrorNumber::DivisionByZero);
    const double quotient = dividend / divisor;
    if (!std::isfinite(quotient)) raise(ErrorNumber::Overflow);
    return quotient;
}

// Stores a value in single precision; NaN or a magnitude beyond FLT_MAX overflows.
inline float toSingle(double value) {
    if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) raise(ErrorNumber::Overflow);
    return static_cast<float>(value);
}

}  // namespace votarel
