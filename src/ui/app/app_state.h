#pragma once

// What the main window, the project dialogs and the project window share: the data folder,
// the platform, the status line, and the results a dialog hands back.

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

    QString projectPath;          // the project file a dialog chose
    bool projectChosen = false;   // the last dialog chose a project
    bool newUnsaved = false;      // the open project is new and lives only in "~TMP.dat"
    std::int16_t nextProjectCode = 1;
    QString pictureFolder;        // the image folder last chosen in the project window

    void status(const QString& text) const {
        if (setStatus) setStatus(text);
    }
};

}  // namespace votarel::ui
