/*
 * Rounds through floor and the remainder above it, so negative values need no separate branch.
 */
#include "core/base/rounding.h"

#include <cmath>

namespace votarel {

namespace {
template <class F>
F roundHalfEvenImpl(F x) {
    if (!std::isfinite(x)) return x;
    const F whole = std::floor(x);
    const F fraction = x - whole;  // exact: both share x's binary exponent range
    if (fraction > F(0.5)) return whole + F(1);
    if (fraction < F(0.5)) return whole;
    // An exact half: -2.5 has floor -3, which is odd, so it becomes -2.
    return std::fmod(whole, F(2)) == F(0) ? whole : whole + F(1);
}
}  // namespace

double roundHalfEven(double x) { return roundHalfEvenImpl(x); }
float roundHalfEven(float x) { return roundHalfEvenImpl(x); }

}  // namespace votarel
