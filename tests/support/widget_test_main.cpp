// main() of the window tests: a QApplication on Qt's off-screen platform, in the program's
// own font, so that window sizes are checked with the fonts the package brings.

#include <QApplication>
#include <gtest/gtest.h>

#include "ui/app/app_font.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(votarel::ui::applicationFont());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
