// The window tests' main: the web engine prepared as the program does it, one application
// object for all tests.
#include <QApplication>

#include <gtest/gtest.h>

#include "gui/htmlView.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kelpics::PrepareWebEngine();
    kelpics::RegisterHtmlViewSchemes();
    QApplication app(argc, argv);
    QApplication::setApplicationName("KelPics Editor tests");
    return RUN_ALL_TESTS();
}
