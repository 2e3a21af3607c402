// Every window opens whole on its screen: the main window (its title bar and status bar), the
// capture window (its close button and grip) and a message box, on the screen the test runs
// on at the scale it runs with (CTest: 1600 x 1200 under openbox, at 100 % and 200 %).
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>

#include <gtest/gtest.h>

#include "tests/gui/editorWindowFixture.h"

namespace kelpics {
namespace {

using namespace guitest;

std::string Rect(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// The window's frame lies in its screen's available area.
::testing::AssertionResult Whole(const QWidget* window) {
    const QRect area = window->screen()->availableGeometry();
    const QRect outer = window->frameGeometry();
    if (area.contains(outer)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << window->metaObject()->className() << " at " << Rect(outer)
                                         << " is not whole on the screen's " << Rect(area) << " (scale "
                                         << window->devicePixelRatioF() << ")";
}

// Once the window manager has framed the window (a second at most) and the window has settled.
void Framed(const QWidget* window) {
    WaitFor([&] { return window->frameGeometry() != window->geometry(); }, 1500);
    Settle(800);
}

using WholeOnScreen = EditorWindow;

TEST_F(WholeOnScreen, TheMainWindowTheCaptureWindowAndAMessageBox) {
    Framed(window.get());
    EXPECT_TRUE(Whole(window.get()));
    // The status bar, the feedback after an export, is inside the screen too.
    const QRect bar(window->statusBar()->mapToGlobal(QPoint(0, 0)), window->statusBar()->size());
    EXPECT_TRUE(window->screen()->availableGeometry().contains(bar)) << Rect(bar);
    Screenshot(window.get(), QString("70-whole-main-window-x%1").arg(window->devicePixelRatioF()), 300);

    NewArticle("Whole");
    // The capture window, as "Take screen shot" opens it.
    bool seen = false;
    ::testing::AssertionResult camera = ::testing::AssertionFailure() << "no capture window";
    QElapsedTimer shown;
    TModalAnswer look([&](QWidget* modal) {
        if (modal == window.get() || !modal->inherits("kelpics::TfrmCamera")) return false;
        if (!seen) {
            seen = true;
            shown.start();
        }
        if (shown.elapsed() < 1500) return false;  // framed and settled
        camera = Whole(modal);
        static_cast<QDialog*>(modal)->reject();
        return true;
    });
    Editor().TakeScreenShot();
    ASSERT_TRUE(look.Answered());
    EXPECT_TRUE(camera);

    // A message box over the window.
    ::testing::AssertionResult box = ::testing::AssertionFailure() << "no message box";
    bool boxSeen = false;
    QElapsedTimer boxShown;
    TModalAnswer ok([&](QWidget* modal) {
        auto* message = qobject_cast<QMessageBox*>(modal);
        if (!message) return false;
        if (!boxSeen) {
            boxSeen = true;
            boxShown.start();
        }
        if (boxShown.elapsed() < 1500) return false;
        box = Whole(message);
        message->accept();
        return true;
    });
    std::string words;
    for (int i = 0; i < 40; ++i) words += "The article could not be stored in its folder. ";
    window->ShowMessage(words);
    ASSERT_TRUE(ok.Answered());
    EXPECT_TRUE(box);
}

}  // namespace
}  // namespace kelpics
