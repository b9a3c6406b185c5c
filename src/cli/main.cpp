// votarel-cli: the command-line face of the core, for operators' scripts, form makers and
// the build (templates are made from layout sources with it).

#include <QCoreApplication>
#include <QStringList>

#include "cli/cli_commands.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("votarel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VOTAREL_VERSION));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return votarel::cli::run(arguments);
}
