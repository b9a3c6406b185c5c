#pragma once

// Window geometry is given in twips: 15 twips are one pixel at 96 dots per inch.

#include <cmath>

namespace votarel::ui {

inline constexpr double kTwipsPerPixel = 15.0;

inline int pixels(double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }

}  // namespace votarel::ui
