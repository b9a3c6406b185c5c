#include "core/storage/program_files.h"

#include <QDir>
#include <gtest/gtest.h>

#include "support/test_files.h"

namespace votarel {
namespace {

TEST(ProgramFiles, BesideTheProgramThenWhereAnInstallationPutsThem) {
    test::TempFolder root;
    const QString bin = root.file(QStringLiteral("usr/bin"));
    QDir().mkpath(bin);

    // Nothing installed: no guide, and the helper is looked for beside the program.
    ProgramFiles files = locateProgramFiles(bin);
    EXPECT_TRUE(files.guide.isEmpty());
    EXPECT_EQ(files.officeHelper, bin + QStringLiteral("/votarel-office"));
    EXPECT_EQ(files.shippedData, root.file(QStringLiteral("usr/share/votarel/data")));

    // An installation under the prefix usr/.
    QDir().mkpath(root.file(QStringLiteral("usr/share/doc/votarel")));
    QDir().mkpath(root.file(QStringLiteral("usr/lib/votarel")));
    test::writeBytes(root.file(QStringLiteral("usr/share/doc/votarel/使用说明.html")), "<html></html>");
    test::writeBytes(root.file(QStringLiteral("usr/lib/votarel/votarel-office")), "helper");
    files = locateProgramFiles(bin);
    EXPECT_EQ(files.guide, root.file(QStringLiteral("usr/share/doc/votarel/使用说明.html")));
    EXPECT_EQ(files.officeHelper, root.file(QStringLiteral("usr/lib/votarel/votarel-office")));

    // Copies beside the program win, as in a build or a portable copy.
    test::writeBytes(bin + QStringLiteral("/使用说明.html"), "<html></html>");
    test::writeBytes(bin + QStringLiteral("/votarel-office"), "helper");
    files = locateProgramFiles(bin);
    EXPECT_EQ(files.guide, bin + QStringLiteral("/使用说明.html"));
    EXPECT_EQ(files.officeHelper, bin + QStringLiteral("/votarel-office"));
}

}  // namespace
}  // namespace votarel
