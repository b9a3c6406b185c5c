#pragma once

// The typeface of every window, set once for the whole application; window tests use it
// too, so that the sizes they check are the sizes a user sees.

#include <QFont>

namespace votarel::ui {

QFont applicationFont();

}  // namespace votarel::ui
