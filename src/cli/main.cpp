// votarel-cli: the command-line face of the core, for operators' scripts, form makers and
// the build (templates are made from layout sources with it).

#include <QCoreApplication>
#include <QGuiApplication>
#include <memory>
#include <QStringList>

#include "cli/cli_commands.h"
#include "core/base/locale_notice.h"
#include "core/storage/output_file.h"

int main(int argc, char* argv[]) {
    votarel::reportFileSizeLimitAsFailure();
    votarel::quietenLocaleSwitchNotice();
    QStringList raw;
    for (int i = 1; i < argc; ++i) raw.append(QString::fromLocal8Bit(argv[i]));
    // Painting text needs fonts, which need a GUI application; a terminal tool has no
    // display, so it paints off screen unless told otherwise.
    std::unique_ptr<QCoreApplication> application;
    if (votarel::cli::needsGuiApplication(raw)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("votarel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VOTAREL_VERSION));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return votarel::cli::run(arguments);
}
