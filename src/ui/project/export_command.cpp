#include "ui/project/export_command.h"

#include <QApplication>

#include "core/export/spreadsheet_export.h"

namespace votarel::ui {

bool exportFromWindow(AppState& state, QWidget* window, ProjectRecord& record, const VoteCounts& counts,
                      const QString& pictureFolder, const std::vector<std::pair<QString, int>>& writeInVotes) {
    const auto answer = state.platform.messages->ask(window, kExportPromptTitle, kExportPrompt, record.resultXlsName);
    // The answer names a file in the picture folder; one that would reach elsewhere is
    // refused like an empty one.
    if (!answer || !isExportFileName(*answer)) {
        state.platform.messages->show(window, QStringLiteral("导出"), kExportBadName, BoxIcon::Warning, BoxButtons::Ok);
        return false;
    }
    record.resultXlsName = exportFileName(*answer);
    if (!state.platform.spreadsheet) {
        state.status(
            errorStatusText(RuntimeError::of(ErrorNumber::FileNotFound, QStringLiteral("找不到LibreOffice Calc"))));
        return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ExportRequest request{record, counts, state.dataFolder, pictureFolder, record.resultXlsName, {}, writeInVotes};
    request.replaceFileInUse = [&state, window](const QString& path) {
        QApplication::restoreOverrideCursor();
        const BoxAnswer replace = state.platform.messages->show(window, QStringLiteral("导出"), fileInUseQuestion(path),
                                                                BoxIcon::Question, BoxButtons::YesNo);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return replace == BoxAnswer::Yes;
    };
    // Each step's text is painted before the step starts: the office may take seconds to
    // start, and the user must see what is happening. The office helper's process belongs
    // to the window's thread, so the export runs there and lets the window paint between
    // its steps.
    const Status exported = exportTallies(
        request, *state.platform.spreadsheet,
        [&state](const QString& text) {
            state.status(text);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        },
        [] { QCoreApplication::processEvents(); });
    QApplication::restoreOverrideCursor();
    if (!exported) {
        state.status(errorStatusText(exported.error()));
        return false;
    }
    return true;
}

}  // namespace votarel::ui
