#pragma once

// The program's icon: a ballot with a tick on a blue tile. It is painted rather than
// loaded, so that the windows and the desktop's icon theme (whose files are made from it at
// build time) show the same picture at every size.

#include <QIcon>
#include <QImage>

namespace votarel::ui {

// The icon at size x size pixels, on a transparent background.
QImage paintAppIcon(int size);

// The icon at the sizes of the desktop's icon theme, for windows and dialogs.
QIcon appIcon();

// The sizes the desktop's hicolor icon theme is given.
inline constexpr int kAppIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

}  // namespace votarel::ui
