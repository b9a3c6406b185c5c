/*
 * Builds the shared font anew on each call, sized in points.
 */
#include "ui/app/app_font.h"

namespace votarel::ui {

QFont applicationFont() {
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSizeF(10.5);
    return font;
}

}  // namespace votarel::ui
