/*
 * Builds the font from a fixed family with a sans-serif hint for substitution.
 */
#include "core/base/print_font.h"

#include <algorithm>

namespace votarel {

QFont printFont(int pixelSize, bool bold) {
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setStyleHint(QFont::SansSerif);
    // Qt rejects sizes below 1.
    font.setPixelSize(std::max(1, pixelSize));
    font.setBold(bold);
    return font;
}

}  // namespace votarel
