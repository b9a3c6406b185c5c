#pragma once

// The typeface of every printed document, the result report and the ballot alike.

#include <QFont>

namespace votarel {

// WenQuanYi Micro Hei at a size in device pixels. Its glyphs each belong to one character:
// in fonts that share a glyph between an ideograph and its radical (人 and ⼈), text copied
// from a PDF would read back as the radical.
QFont printFont(int pixelSize, bool bold = false);

}  // namespace votarel
