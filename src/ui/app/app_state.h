#pragma once

// What the main window, the project dialogs and the project window share: the data folder,
// the platform, the status line, and whether the open project is still unsaved. Dialogs
// hand their results back through their own calls, not through here.

#include <QString>
#include <cstdint>
#include <functional>

#include "ui/platform/platform.h"

namespace votarel::ui {

inline const QString kApplicationTitle = QStringLiteral("Votarel");

struct AppState {
    Platform platform;
    QString dataFolder;
    QString guideFile;  // the user guide "使用说明.html"; empty when none was found
    std::function<void(const QString&)> setStatus;  // replaces the whole status line

    bool newUnsaved = false;      // the open project is new and lives only in "~TMP.dat"
    std::int16_t nextProjectCode = 1;
    QString pictureFolder;        // the image folder last chosen in the project window

    void status(const QString& text) const {
        if (setStatus) setStatus(text);
    }
};

}  // namespace votarel::ui
