#pragma once

// Every conversion of a computed value to a whole number in this system rounds to the
// nearest integer with halves going to the even neighbour (12.5 -> 12, 13.5 -> 14),
// independent of the floating-point environment's rounding mode.

namespace votarel {

double roundHalfEven(double x);
float roundHalfEven(float x);

}  // namespace votarel
