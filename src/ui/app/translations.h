#pragma once

// Qt's own texts (the standard buttons, the text boxes' context menus, the windows' system
// menus) in simplified Chinese, whatever language the desktop runs in: the program's own
// texts are Chinese, and a window that mixes in English ones looks broken.

namespace votarel::ui {

// Installs Qt's Chinese translations (Debian's qt6-translations-l10n) into the running
// application; false when they are not installed, and the texts stay Qt's English.
bool installQtChineseTranslations();

}  // namespace votarel::ui
