#pragma once

// 导出Excel from the project window: the file name is asked for (a plain name in the picture
// folder), the tallies go into a fresh copy of the template through the spreadsheet
// application, each step said on the status line, and a workbook the office may have open is
// replaced only when the user says so.

#include <QString>

#include <utility>
#include <vector>

#include "core/recognition/ballot_record.h"
#include "core/storage/project_file.h"
#include "ui/app/app_state.h"

class QWidget;

namespace votarel::ui {

// Exports counts, and the votes of the names written in, into pictureFolder; record keeps
// the name answered for the next export. Whether the file was written.
bool exportFromWindow(AppState& state, QWidget* window, ProjectRecord& record, const VoteCounts& counts,
                      const QString& pictureFolder, const std::vector<std::pair<QString, int>>& writeInVotes = {});

}  // namespace votarel::ui
