#pragma once

// Where projects, templates and the spreadsheet template live. A folder "data" beside the
// program wins (a portable copy keeps its data with it); otherwise the per-user data
// folder, seeded from the shipped files the first time it is made. The caller names all
// three places: nothing in the core looks for them by itself.

#include <QString>

#include "core/base/runtime_error.h"

namespace votarel {

inline const QString kSpreadsheetTemplateName = QStringLiteral("选票.xls");

struct DataFolderPlaces {
    QString programFolder;   // the folder holding the program
    QString userDataFolder;  // the desktop's per-user application data folder
    QString shippedFolder;   // the installed copy of the shipped templates; may be empty
};

Outcome<QString> resolveDataFolder(const DataFolderPlaces& places);

}  // namespace votarel
