// The window tests' main: the web engine prepared as the program does it, one application
// object for all tests.
#include <QApplication>

#include <gtest/gtest.h>

#include "gui/htmlView.h"
#include "gui/mainWindow.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kelpics::PrepareWebEngine();
    kelpics::RegisterHtmlViewSchemes();
    QApplication app(argc, argv);
    // Named as the program names itself, so titles come out as the user sees them.
    kelpics::NameApplication();
    return RUN_ALL_TESTS();
}
