#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "support/test_files.h"
#include "ui/platform/platform.h"

namespace votarel::ui {
namespace {

TEST(DesktopTrash, AFreshAccountGetsItsTrashInItsDataFolder) {
    // On an account whose data folder does not exist yet, the trash must still be made
    // there, not in whatever folder the program was started from.
    test::TempFolder home, workingFolder, scans;
    const QByteArray previousData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.file(QStringLiteral("share"))));
    const QString previousFolder = QDir::currentPath();
    QDir::setCurrent(workingFolder.path());
    test::writeBytes(scans.file(QStringLiteral("a.bmp")), "BM");

    const bool moved = desktopPlatform().launcher->moveToTrash(scans.file(QStringLiteral("a.bmp")));

    QDir::setCurrent(previousFolder);
    qputenv("XDG_DATA_HOME", previousData);
    ASSERT_TRUE(moved);
    EXPECT_FALSE(QFile::exists(scans.file(QStringLiteral("a.bmp"))));
    EXPECT_TRUE(QFile::exists(home.file(QStringLiteral("share/Trash/files/a.bmp"))));
    EXPECT_TRUE(QDir(workingFolder.path()).isEmpty());
}

}  // namespace
}  // namespace votarel::ui
