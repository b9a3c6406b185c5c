#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "support/test_files.h"
#include "ui/app/translations.h"
#include "ui/platform/platform.h"
#include "ui/scripted_platform.h"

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

TEST(DesktopMessageBoxes, TitlesAndOfferedAnswersAreShownWhole) {
    const QString title = QStringLiteral("导出到电子表格：一个相当长的窗口标题");
    int boxWidth = 0, titleWidth = 0;
    test::whenModalShows([&](QWidget* box) {
        boxWidth = box->width();
        titleWidth = box->fontMetrics().horizontalAdvance(title);
        QTest::keyClick(box, Qt::Key_Return);
    });
    desktopPlatform().messages->show(nullptr, title, QStringLiteral("好"), BoxIcon::Information, BoxButtons::Ok);
    EXPECT_GT(boxWidth, titleWidth);

    const QString answer = QStringLiteral("2026年度职工代表选举（第二轮投票）统计结果.xls");
    int fieldWidth = 0, answerWidth = 0;
    test::whenModalShows([&](QWidget* dialog) {
        auto* field = dialog->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        fieldWidth = field->width();
        answerWidth = field->fontMetrics().horizontalAdvance(answer);
        QTest::keyClick(field, Qt::Key_Return);
    });
    const auto typed = desktopPlatform().messages->ask(nullptr, QStringLiteral("导出"), QStringLiteral("文件名"), answer);
    EXPECT_EQ(typed, answer);
    EXPECT_GT(fieldWidth, answerWidth);
}

TEST(QtTexts, TheStandardTextsAreChinese) {
    ASSERT_TRUE(installQtChineseTranslations());
    // The text boxes' context menu and the standard dialog buttons.
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Copy"), QStringLiteral("复制(&C)"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}

TEST(DesktopLauncher, AScanOrPageWithNoApplicationToShowItSaysSo) {
    // A stand-in for the desktop's xdg-mime, naming the default application or none.
    test::TempFolder tools, scans;
    test::writeBytes(scans.file(QStringLiteral("a.png")), "\x89PNG\r\n\x1a\n");
    test::writeBytes(scans.file(QStringLiteral("guide.html")), "<html></html>");
    // Only the stand-ins are on the path, and no browser is named, whatever this machine has.
    const QByteArray previousPath = qgetenv("PATH"), previousBrowser = qgetenv("BROWSER");
    qputenv("PATH", QFile::encodeName(tools.path()));
    qunsetenv("BROWSER");
    const auto tool = [&](const char* name, const QByteArray& script) {
        test::writeBytes(tools.file(QString::fromLatin1(name)), script);
        QFile::setPermissions(tools.file(QString::fromLatin1(name)), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const auto answers = [&](const QByteArray& script, const char* file) {
        tool("xdg-mime", script);
        return desktopHasApplicationFor(scans.file(QString::fromLatin1(file)));
    };
    const bool none = answers("#!/bin/sh\nexit 0\n", "a.png");
    const bool editor = answers("#!/bin/sh\necho gimp.desktop\n", "a.png");
    const bool page = answers("#!/bin/sh\nexit 0\n", "guide.html");  // no browser for the guide
    const bool unsure = answers("#!/bin/sh\nexit 3\n", "guide.html");  // cannot tell: try
    tool("x-www-browser", "#!/bin/sh\nexit 0\n");  // the system's browser, with no default named
    const bool systemBrowser = answers("#!/bin/sh\nexit 0\n", "guide.html");
    const bool systemBrowserForAPicture = answers("#!/bin/sh\nexit 0\n", "a.png");
    qputenv("PATH", previousPath);
    if (!previousBrowser.isNull()) qputenv("BROWSER", previousBrowser);
    EXPECT_FALSE(none);
    EXPECT_TRUE(editor);
    EXPECT_FALSE(page);
    EXPECT_TRUE(unsure);
    EXPECT_TRUE(systemBrowser);
    EXPECT_FALSE(systemBrowserForAPicture);
    // The launcher refuses to open a picture nothing would show.
    qputenv("PATH", QFile::encodeName(tools.path()) + ":" + previousPath);
    answers("#!/bin/sh\nexit 0\n", "a.png");
    const bool opened = desktopPlatform().launcher->open(scans.file(QStringLiteral("a.png")));
    qputenv("PATH", previousPath);
    EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace votarel::ui
