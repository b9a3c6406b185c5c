// votarel: the desktop program.

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "core/base/locale_notice.h"
#include "core/export/office_helper.h"
#include "core/storage/data_folder.h"
#include "core/storage/output_file.h"
#include "core/storage/project_file.h"
#include "ui/app/app_font.h"
#include "ui/app/app_icon.h"
#include "ui/app/main_window.h"
#include "core/storage/program_files.h"
#include "ui/app/translations.h"

namespace {

// Shown while the main window loads.
QWidget* showSplash() {
    auto* splash = new QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
    splash->setObjectName(QStringLiteral("frmSplash"));
    auto* layout = new QVBoxLayout(splash);
    auto* title = new QLabel(votarel::ui::kApplicationTitle, splash);
    QFont big = title->font();
    // Scales the label's own font, so a 10 pt application font gives a 25 pt title; main must
    // therefore set the font before calling this.
    big.setPointSizeF(big.pointSizeF() * 2.5);
    big.setBold(true);
    title->setFont(big);
    layout->addWidget(title, 0, Qt::AlignCenter);
    layout->addWidget(new QLabel(votarel::ui::kVersionLine, splash), 0, Qt::AlignCenter);
    layout->addWidget(new QLabel(QStringLiteral("适用于Linux桌面"), splash), 0, Qt::AlignRight);
    splash->resize(420, 220);
    splash->show();
    // The event loop starts only at the end of main, so without this call the splash would stay
    // unpainted while the main window is built.
    QApplication::processEvents();
    return splash;
}

}  // namespace

int main(int argc, char* argv[]) {
    votarel::reportFileSizeLimitAsFailure();
    votarel::quietenLocaleSwitchNotice();
    QApplication app(argc, argv);
    // AppDataLocation ends in this name, so changing it moves the per-user folder offered to
    // resolveDataFolder below.
    QApplication::setApplicationName(QStringLiteral("Votarel"));
    QApplication::setApplicationVersion(QStringLiteral("1.2.0"));
    // Every window and dialog takes this icon; the desktop file ties the windows to the menu entry.
    QApplication::setWindowIcon(votarel::ui::appIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("votarel"));
    QApplication::setFont(votarel::ui::applicationFont());
    votarel::ui::installQtChineseTranslations();

    const QString programFolder = QCoreApplication::applicationDirPath();
    const votarel::ProgramFiles files = votarel::locateProgramFiles(programFolder);
    // Kept for the life of the program, and ended before the application object goes.
    votarel::OfficeSpreadsheet spreadsheet(files.officeHelper);
    // Locals are destroyed in reverse order: the window goes first, then this state, then the
    // spreadsheet it points to. Keep the declarations in this order.
    votarel::ui::AppState state;
    state.platform = votarel::ui::desktopPlatform();
    state.platform.spreadsheet = &spreadsheet;
    state.guideFile = files.guide;
    // A failure here is held until the main window is up and does not end the program.
    const auto dataFolder = votarel::resolveDataFolder(
        {programFolder, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), files.shippedData});

    QWidget* splash = showSplash();
    // The constructor runs before state.dataFolder is assigned, so it cannot rely on that folder.
    votarel::ui::MainWindow window(state);
    // The splash has no parent, so nothing else would delete it.
    delete splash;
    window.show();
    if (dataFolder) {
        state.dataFolder = dataFolder.value();
    } else {
        // The program carries on with dataFolder unassigned, and the reason goes out as status
        // text.
        state.status(votarel::errorStatusText(dataFolder.error()));
    }
    return app.exec();
}
