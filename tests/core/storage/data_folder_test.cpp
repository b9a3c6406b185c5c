/*
 * Runs resolveDataFolder against a throwaway directory tree and checks which place it picks as the
 * data folder. The fixture lays out a program folder and a folder of shipped files before each
 * test, and places() passes their paths on, so a test adds just what makes its case differ. Checks
 * look at the returned path and at what was left on disk.
 */
#include "core/storage/data_folder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "support/test_files.h"

namespace votarel {
namespace {

using test::readBytes;
using test::TempFolder;
using test::writeBytes;

class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(root_.path()).mkpath(QStringLiteral("program"));
        QDir(root_.path()).mkpath(QStringLiteral("shipped"));
        writeBytes(root_.file(QStringLiteral("shipped/选票.qzt")), "template");
        writeBytes(root_.file(QStringLiteral("shipped/选票.xls")), "sheet");
        writeBytes(root_.file(QStringLiteral("shipped/项目A.qzc")), "sample project");
        writeBytes(root_.file(QStringLiteral("shipped/readme.txt")), "not copied");
    }
    // SetUp makes neither user nor user/votarel, so a test can see whether the call created them.
    DataFolderPlaces places() const {
        return {root_.file(QStringLiteral("program")), root_.file(QStringLiteral("user/votarel")),
                root_.file(QStringLiteral("shipped"))};
    }
    TempFolder root_;
};

TEST_F(DataFolderTest, DataBesideTheProgramWins) {
    QDir(root_.path()).mkpath(QStringLiteral("program/data"));
    EXPECT_EQ(resolveDataFolder(places()).value(), root_.file(QStringLiteral("program/data")));
    // Picking the program's own data must leave nothing behind at the user path.
    EXPECT_FALSE(QFile::exists(root_.file(QStringLiteral("user/votarel"))));
}

TEST_F(DataFolderTest, UserFolderIsMadeAndSeededOnFirstUseOnly) {
    const QString user = root_.file(QStringLiteral("user/votarel"));
    EXPECT_EQ(resolveDataFolder(places()).value(), user);
    EXPECT_EQ(readBytes(user + QStringLiteral("/选票.qzt")), QByteArray("template"));
    EXPECT_EQ(readBytes(user + QStringLiteral("/选票.xls")), QByteArray("sheet"));
    EXPECT_EQ(readBytes(user + QStringLiteral("/项目A.qzc")), QByteArray("sample project"));
    EXPECT_FALSE(QFile::exists(user + QStringLiteral("/readme.txt")));

    // What the user removed stays removed.
    QFile::remove(user + QStringLiteral("/选票.qzt"));
    // The folder now exists, so this second call must not seed it again.
    EXPECT_EQ(resolveDataFolder(places()).value(), user);
    EXPECT_FALSE(QFile::exists(user + QStringLiteral("/选票.qzt")));
}

TEST_F(DataFolderTest, AUserFolderThatCannotBeMadeIsAClearFailure) {
    // No directory can be made beneath a plain file, so user/votarel is impossible here.
    writeBytes(root_.file(QStringLiteral("user")), "a file where the folder should be");
    const auto folder = resolveDataFolder(places());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().number, 75);
    EXPECT_TRUE(folder.error().description.contains(QStringLiteral("数据文件夹")));
}

}  // namespace
}  // namespace votarel
