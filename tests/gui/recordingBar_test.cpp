// The recording bar on a real X display: where it opens (the corner away from the pointer,
// or where it was dragged to), and which key ends a recording (Ctrl+Alt+S; Esc goes on to the
// recorded programs).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <functional>
#include <initializer_list>
#include <iterator>

#include "recorder/recordingBar.h"
#include "tests/gui/guiTestSupport.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace kelpics {
namespace {

class RecordingBar : public ::testing::Test {
protected:
    void SetUp() override {
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
        ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
        screen = QGuiApplication::primaryScreen()->availableGeometry();
    }
    void TearDown() override {
        if (dpy) XCloseDisplay(dpy);
    }

    // Device pixels of the X server from Qt's.
    QPoint Device(QPoint p) const {
        const qreal r = QGuiApplication::primaryScreen()->devicePixelRatio();
        return QPoint(int(p.x() * r), int(p.y() * r));
    }
    void MovePointer(QPoint logical) {
        const QPoint p = Device(logical);
        XTestFakeMotionEvent(dpy, -1, p.x(), p.y(), 0);
        XSync(dpy, False);
        usleep(100000);
    }
    void Keys(std::initializer_list<KeySym> syms) {
        for (KeySym sym : syms) XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), True, 0);
        for (auto sym = std::rbegin(syms); sym != std::rend(syms); ++sym)
            XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, *sym), False, 0);
        XSync(dpy, False);
    }

    // Runs a recording; `during` is called once it records, and ends it (or the test does, after
    // 5 s). Returns where the bar was while recording.
    QRect Record(TfrmRecordingBar& bar, const std::function<void()>& during) {
        QRect place;
        QTimer driver;
        driver.setInterval(30);
        bool called = false;
        qint64 started = 0;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (!bar.isVisible() || !bar.StatusLabel()->text().startsWith("Recording:")) return;
            if (!called) {
                called = true;
                started = QDateTime::currentMSecsSinceEpoch();
                place = bar.frameGeometry();
                during();
            } else if (QDateTime::currentMSecsSinceEpoch() - started > 5000) {
                bar.Finish();
            }
        });
        driver.start();
        bar.SetTickForTests(50);
        bar.Execute(false);
        return place;
    }

    Display* dpy = nullptr;
    QRect screen;
};

// The bar opens in the corner farthest from the pointer, whole on the screen, off the top
// middle where programs have their header bars and tab switchers.
TEST_F(RecordingBar, OpensInTheCornerAwayFromThePointer) {
    const int gap = 40;
    const struct {
        const char* where;
        QPoint pointer;
        bool right, bottom;  // the corner expected
    } cases[] = {
        {"top left", screen.topLeft() + QPoint(gap, gap), true, true},
        {"top middle", QPoint(screen.center().x(), screen.top() + gap), true, true},
        {"bottom right", screen.bottomRight() - QPoint(gap, gap), false, false},
        {"bottom left", screen.bottomLeft() + QPoint(gap, -gap), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        TfrmRecordingBar bar;
        MovePointer(c.pointer);
        const QRect place = Record(bar, [&] {
            // As the user sees it (over whatever program runs on this display).
            guitest::Settle(200);
            QDir().mkpath(KELPICS_SCREENSHOT_DIR);
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                QStringLiteral(KELPICS_SCREENSHOT_DIR "/27-recording-bar-%1.png").arg(c.where).replace(' ', '-'));
            bar.Finish();
        });
        ASSERT_FALSE(place.isEmpty());
        EXPECT_TRUE(screen.contains(place)) << "the bar is not whole on the screen";
        EXPECT_EQ(place.center().x() > screen.center().x(), c.right);
        EXPECT_EQ(place.center().y() > screen.center().y(), c.bottom);
        EXPECT_LE(c.right ? screen.right() - place.right() : place.left() - screen.left(), 10);
        EXPECT_LE(c.bottom ? screen.bottom() - place.bottom() : place.top() - screen.top(), 10);
    }
}

// Dragged by its grip, it opens there the next time (wherever the pointer is then).
TEST_F(RecordingBar, OpensWhereItWasDraggedTo) {
    TfrmRecordingBar bar;
    MovePointer(screen.topLeft() + QPoint(40, 40));
    QPoint target;  // where the grip is let go: the bar whole on the screen, off every corner
    QRect first = Record(bar, [&] {
        const QPoint grip = bar.frameGeometry().topLeft() + QPoint(12, bar.height() / 2);
        target = QPoint(screen.left() + (screen.width() - bar.width()) / 2, screen.center().y()) + QPoint(12, 0);
        MovePointer(grip);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XSync(dpy, False);
        usleep(120000);
        for (int step = 1; step <= 10; ++step) {
            MovePointer(grip + (target - grip) * step / 10);
            guitest::Settle(20);
        }
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
        guitest::Settle(200);
        bar.Finish();
    });
    ASSERT_FALSE(first.isEmpty());
    MovePointer(screen.bottomRight() - QPoint(40, 40));
    const QRect second = Record(bar, [&] { bar.Finish(); });
    EXPECT_LE((second.topLeft() - (target - QPoint(12, bar.height() / 2))).manhattanLength(), 6)
        << "opened at " << second.x() << "," << second.y();
}

// Esc closes the recorded programs' menus and ends nothing; Ctrl+Alt+S, shown on the bar, ends
// the recording.
TEST_F(RecordingBar, CtrlAltSEndsTheRecordingAndEscDoesNot) {
    TfrmRecordingBar bar;
    MovePointer(screen.center());
    bool stillRecordingAfterEsc = false, shown = false;
    qint64 stopKeyAt = 0, endedAt = 0;
    Record(bar, [&] {
        shown = bar.StopButton()->text().contains("Ctrl+Alt+S");
        Keys({XK_Escape});
        guitest::Settle(500);
        stillRecordingAfterEsc = bar.isVisible() && bar.StopButton()->isEnabled();
        stopKeyAt = QDateTime::currentMSecsSinceEpoch();
        Keys({XK_Control_L, XK_Alt_L, XK_s});
    });
    endedAt = QDateTime::currentMSecsSinceEpoch();
    EXPECT_TRUE(shown) << "the bar does not show the stop key";
    EXPECT_TRUE(stillRecordingAfterEsc) << "Esc ended the recording";
    EXPECT_LT(endedAt - stopKeyAt, 3000) << "Ctrl+Alt+S did not end the recording";
}

}  // namespace
}  // namespace kelpics
