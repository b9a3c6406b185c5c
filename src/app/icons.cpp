// votarel-icons DIR: writes the program's icon into DIR/hicolor/NxN/apps/votarel.png for
// every size of the desktop's icon theme (run at build time; installed with the program).

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

#include "ui/app/app_icon.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: votarel-icons DIR\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (const int size : votarel::ui::kAppIconSizes) {
        const QString folder = root.filePath(QStringLiteral("hicolor/%1x%1/apps").arg(size));
        if (!QDir().mkpath(folder) ||
            !votarel::ui::paintAppIcon(size).save(QDir(folder).filePath(QStringLiteral("votarel.png")), "PNG")) {
            std::fprintf(stderr, "cannot write the %dx%d icon into %s\n", size, size, argv[1]);
            return 1;
        }
    }
    return 0;
}
