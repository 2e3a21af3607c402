// The capture window on the X server, over a window of ours that paints a known pattern (its
// rules on their own are tested without a display, in tests/capture/cameraRules_test.cpp).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "capture/cameraForm.h"
#include "capture/handCursors.h"
#include "capture/cameraRules.h"
#include "capture/screenGrab.h"
#include "tests/gui/guiTestSupport.h"

namespace kelpics::camera {
// Rectangles in failure messages.
std::ostream& operator<<(std::ostream& os, const TRect& r) {
    return os << "{" << r.Left << "," << r.Top << " " << r.Width << "x" << r.Height << "}";
}
}  // namespace kelpics::camera

namespace kelpics {
namespace {

using namespace guitest;
using camera::TRect;

// The pattern's colour of a screen pixel: no two pixels of a 1024 x 1024 screen part alike,
// and never the frame's red or a grey.
TColor32 Pattern(int x, int y) {
    return Color32(uint8_t(x), uint8_t(y), uint8_t(0x40 + ((x >> 8) & 3) * 16 + ((y >> 8) & 3) * 4));
}

// The desktop's scale factor (QT_SCALE_FACTOR): device pixels to a logical pixel.
double Scale() { return qApp->devicePixelRatio(); }
// A logical coordinate for a device one, and back (one screen at the origin).
int Logical(int device) { return int(std::lround(device / Scale())); }
int Device(int logical) { return int(std::lround(logical * Scale())); }

// A window of ours, without frame, painting the pattern for where it stands on the screen:
// `at` in device pixels, each of them painted.
class TPatternWindow : public QWidget {
public:
    explicit TPatternWindow(const QRect& at)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
          image_(at.size(), QImage::Format_ARGB32) {
        for (int y = 0; y < at.height(); ++y)
            for (int x = 0; x < at.width(); ++x) image_.setPixel(x, y, Pattern(at.x() + x, at.y() + y));
        image_.setDevicePixelRatio(Scale());
        setGeometry(Logical(at.x()), Logical(at.y()), Logical(at.width()), Logical(at.height()));
        setCursor(Qt::CrossCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, image_); }

private:
    QImage image_;
};

// The pointer image as the X server has it, in screen coordinates.
struct TPointerImage {
    TRect box;
    std::vector<uint32_t> pixels;  // premultiplied ARGB
    uint32_t At(int x, int y) const {
        if (x < box.Left || y < box.Top || x >= box.Right() || y >= box.Bottom()) return 0;
        return pixels[size_t(y - box.Top) * size_t(box.Width) + size_t(x - box.Left)];
    }
};
TPointerImage CurrentPointerImage();  // below, after Xlib

class CameraWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TfrmCamera::Available()) << "the capture window needs an X display";
        QCursor::setPos(Logical(1250), Logical(1000));  // out of the way
        pattern = std::make_unique<TPatternWindow>(QRect(96, 96, 1008, 792));
        pattern->show();
        pattern->raise();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pattern.get()));
        ASSERT_TRUE(WaitFor(
            [&] {
                return MatchesPattern(camera::GrabScreenArea({96, 96, 1008, 792}), {96, 96, 1008, 792}) == 0;
            },
            5000));
        camera = std::make_unique<TfrmCamera>();
        camera->move(Logical(150), Logical(150));
    }

    // Shows the camera; `driver` runs inside its modal loop. A watchdog ends a driver that
    // failed to.
    bool Execute(const std::function<void()>& driver) {
        QTimer::singleShot(0, camera.get(), driver);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, camera.get(), [this] {
            ADD_FAILURE() << "the capture window was still open";
            camera->reject();
        });
        watchdog.start(30000);
        return camera->Execute();
    }

    // The capture area on the screen in device pixels: 2 pixels inside the frame at 15, 12
    // of the window, each edge on the nearest device pixel.
    TRect Area() const {
        const QPoint at = camera->mapToGlobal(QPoint(17, 14));
        const int left = Device(at.x()), top = Device(at.y());
        return {left, top, Device(at.x() + camera->width() - 32) - left, Device(at.y() + camera->height() - 62) - top};
    }

    // How many pixels of `shot` (showing `area` of the screen) are not the pattern's, except
    // those inside `skip`.
    static int MatchesPattern(const TBitmap32& shot, const TRect& area, const TRect& skip = {}) {
        if (shot.Width() != area.Width || shot.Height() != area.Height) return -1;
        int wrong = 0;
        for (int y = 0; y < area.Height; ++y)
            for (int x = 0; x < area.Width; ++x) {
                const int sx = area.Left + x, sy = area.Top + y;
                const bool skipped = sx >= skip.Left && sy >= skip.Top && sx < skip.Right() && sy < skip.Bottom();
                if (!skipped && shot.Pixel(x, y) != Pattern(sx, sy)) ++wrong;
            }
        return wrong;
    }

    // Once the window shows: the frame's pixels just around the area, none of them the
    // pattern's and some red; inside, the pattern through the hole.
    void ExpectFrameHugsTheArea() {
        const TRect area = Area();
        const TRect ring{area.Left - 2, area.Top - 2, area.Width + 4, area.Height + 4};
        int red = 0;
        int patternInRing = 0;
        const auto look = [&] {
            const TBitmap32 grab = camera::GrabScreenArea(ring);
            red = patternInRing = 0;
            if (grab.Width() != ring.Width || grab.Height() != ring.Height) return false;
            for (int y = 0; y < ring.Height; ++y)
                for (int x = 0; x < ring.Width; ++x) {
                    if (x >= 2 && y >= 2 && x < ring.Width - 2 && y < ring.Height - 2) continue;
                    red += grab.Pixel(x, y) == Color32(255, 0, 0);
                    patternInRing += grab.Pixel(x, y) == Pattern(ring.Left + x, ring.Top + y);
                }
            return red > 0 && patternInRing == 0;
        };
        EXPECT_TRUE(WaitFor(look, 5000)) << red << " red pixels, " << patternInRing << " of the pattern";
        EXPECT_EQ(MatchesPattern(camera::GrabScreenArea(area), area), 0);
    }

    QPushButton* Shoot() const { return camera->findChild<QPushButton*>("Button1"); }

    std::unique_ptr<TPatternWindow> pattern;
    std::unique_ptr<TfrmCamera> camera;
};

TEST_F(CameraWindow, ShotHoldsExactlyThePixelsInsideTheFrame) {
    TRect area;
    const bool shot = Execute([&] {
        area = Area();
        ExpectFrameHugsTheArea();
        // The screen as the user sees it, at this desktop's scale.
        QDir().mkpath(KELPICS_SCREENSHOT_DIR);
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QString(KELPICS_SCREENSHOT_DIR) + "/10-capture-window-at-scale-" + QString::number(Scale()) + ".png");
        Shoot()->click();
    });
    ASSERT_TRUE(shot);
    // The designed 325 x 197 logical pixels: as many device pixels as the desktop's scale
    // makes of them, and the caption says so.
    if (Scale() == 1.0) {
        EXPECT_EQ(area, (TRect{167, 164, 325, 197}));
    } else if (Scale() == 2.0) {
        EXPECT_EQ(area, (TRect{184, 178, 650, 394}));
    } else if (Scale() == 1.5) {
        EXPECT_EQ(area, (TRect{176, 171, 487, 296}));
    }
    EXPECT_EQ(camera->Shot().Width(), area.Width);
    EXPECT_EQ(camera->Shot().Height(), area.Height);
    EXPECT_EQ(MatchesPattern(camera->Shot(), area), 0);
    EXPECT_EQ(camera->windowTitle().toStdString(), std::to_string(area.Width) + "x" + std::to_string(area.Height) +
                                                       (area.Width > 480 ? " - will be resized" : ""));
}

TEST_F(CameraWindow, PointerInsideIsInTheShotAtItsPlaceAndOutsideLeavesNoTrace) {
    struct Case {
        const char* name;
        int dx, dy;  // from the area's top-left corner
        bool inside;
    } cases[] = {
        {"inside", 120, 90, true},
        {"at the top-left corner", 1, 1, true},
        {"outside", -90, 90, false},
    };
    for (const auto& c : cases) {
        TRect area;
        TPointerImage pointer;
        ASSERT_TRUE(Execute([&] {
            area = Area();
            const QPoint to(Logical(area.Left + c.dx), Logical(area.Top + c.dy));
            QCursor::setPos(to);
            ASSERT_TRUE(WaitFor([&] { return QCursor::pos() == to; }, 5000));
            pointer = CurrentPointerImage();
            Shoot()->click();
        })) << c.name;
        const TBitmap32& shot = camera->Shot();
        if (!c.inside) {
            EXPECT_EQ(MatchesPattern(shot, area), 0) << c.name;
            continue;
        }
        // The pointer image is there: its opaque pixels in its own colours, its clear pixels
        // and everything around it the pattern.
        int opaque = 0;
        int wrong = 0;
        for (int y = 0; y < area.Height; ++y)
            for (int x = 0; x < area.Width; ++x) {
                const uint32_t p = pointer.At(area.Left + x, area.Top + y);
                if (p >> 24 == 0xFF) {
                    ++opaque;
                    wrong += shot.Pixel(x, y) != p;
                } else if (p == 0) {
                    wrong += shot.Pixel(x, y) != Pattern(area.Left + x, area.Top + y);
                }
            }
        EXPECT_GT(opaque, 10) << c.name << ": the X server gave no pointer image";
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

TEST_F(CameraWindow, CountdownShowsFiveToZeroThenShoots) {
    camera->SetTickForTests(30);
    camera->findChild<QComboBox*>("cbTimer")->setCurrentIndex(1);
    EXPECT_EQ(camera->findChild<QComboBox*>("cbTimer")->currentText(), " 5s");
    auto* label = camera->findChild<QLabel*>("lblCountDown");
    std::vector<std::string> shown;
    int ticks = 0;
    // Connected after the window's own handler: sees each tick's outcome.
    QObject::connect(camera->findChild<QTimer*>("tiTimer"), &QTimer::timeout, camera.get(), [&] {
        ++ticks;
        if (label->isVisible()) shown.push_back(label->text().toStdString());
    });
    const bool shot = Execute([&] {
        Shoot()->click();
        shown.push_back(label->text().toStdString());
        EXPECT_TRUE(camera->Shot().Empty());
    });
    EXPECT_TRUE(shot);
    EXPECT_EQ(shown, (std::vector<std::string>{"5", "4", "3", "2", "1", "0"}));
    EXPECT_EQ(ticks, 6);
    EXPECT_EQ(camera->Shot().Width(), 325);
}

TEST_F(CameraWindow, EscDuringCountdownCancelsAndNoShotFollows) {
    camera->SetTickForTests(30);
    camera->findChild<QComboBox*>("cbTimer")->setCurrentIndex(2);
    auto* label = camera->findChild<QLabel*>("lblCountDown");
    auto* tick = camera->findChild<QTimer*>("tiTimer");
    QObject::connect(tick, &QTimer::timeout, camera.get(), [&] {
        if (label->isVisible() && label->text() == "8")
            QTimer::singleShot(0, [&] { QTest::keyClick(camera->windowHandle(), Qt::Key_Escape); });
    });
    const bool shot = Execute([&] { Shoot()->click(); });
    EXPECT_FALSE(shot);
    Settle(400);
    EXPECT_FALSE(tick->isActive());
    EXPECT_TRUE(camera->Shot().Empty());
}

TEST_F(CameraWindow, DraggingTheFrameMovesTheWindowWithTheClosedHandAndPushesTheAreaBackOnScreen) {
    const QImage closed = camera::ClosedHandCursor().pixmap().toImage();
    const QImage open = camera::OpenHandCursor().pixmap().toImage();
    auto showing = [&](const QImage& hand) { return camera->cursor().pixmap().toImage() == hand; };
    Execute([&] {
        camera->move(400, 300);
        ASSERT_TRUE(WaitFor([&] { return camera->frameGeometry().topLeft() == QPoint(400, 300); }, 5000));
        const QPoint grip(5, 5);
        // A press without a drag shows the closed hand for at most half a second.
        QTest::mousePress(camera.get(), Qt::LeftButton, Qt::NoModifier, grip);
        EXPECT_TRUE(showing(closed));
        EXPECT_TRUE(WaitFor([&] { return showing(open); }, 2000));
        QTest::mouseRelease(camera.get(), Qt::LeftButton, Qt::NoModifier, grip);
        EXPECT_EQ(camera->frameGeometry().topLeft(), QPoint(400, 300));
        // Pressed on the opaque border (left of the frame), dragged far off the left and top.
        const QPoint start = camera->mapToGlobal(grip);
        QTest::mousePress(camera.get(), Qt::LeftButton, Qt::NoModifier, grip);
        EXPECT_TRUE(showing(closed));
        const QPoint far = start + QPoint(-600, -500);
        QMouseEvent drag(QEvent::MouseMove, QPointF(grip), QPointF(far), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(camera.get(), &drag);
        // While the drag goes on nothing is corrected.
        EXPECT_EQ(camera->frameGeometry().topLeft(), QPoint(-200, -200));
        EXPECT_TRUE(showing(closed));
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(grip), QPointF(far), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(camera.get(), &release);
        // Afterwards the capture area lies on the screen again, at its top-left corner.
        EXPECT_TRUE(WaitFor([&] { return Area().Left == 0 && Area().Top == 0; }, 5000)) << Area().Left << "," << Area().Top;
        EXPECT_TRUE(showing(open));
        QTest::keyClick(camera->windowHandle(), Qt::Key_Escape);
    });
}

TEST_F(CameraWindow, KeysMoveAndSizeTheWindowAndPassOnWhatTheyDidNotUse) {
    // The key's press and release as the window sees them after the capture window's own
    // handling (the modifier keys pressed around it are not counted).
    struct TSeen : QObject {
        int key = 0;
        int keys = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)
                keys += static_cast<QKeyEvent*>(e)->key() == key;
            return false;
        }
    } seen;
    struct Case {
        const char* name;
        QRect start;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QRect expected;  // after press and release: each acts
        bool passedOn;
    } cases[] = {
        {"Left", {200, 300, 357, 259}, Qt::Key_Left, Qt::NoModifier, {198, 300, 357, 259}, false},
        {"Left at left 0", {0, 300, 357, 259}, Qt::Key_Left, Qt::NoModifier, {0, 300, 357, 259}, true},
        {"Shift+Down", {200, 300, 357, 259}, Qt::Key_Down, Qt::ShiftModifier, {200, 300, 357, 261}, false},
        {"Ctrl+End", {200, 300, 357, 259}, Qt::Key_End, Qt::ControlModifier, {923, 765, 357, 259}, true},
        {"keypad plus, wider than half the screen",
         {300, 100, 700, 259},
         Qt::Key_Plus,
         Qt::KeypadModifier,
         {0, 100, 1280, 518},
         true},
    };
    Execute([&] {
        camera->windowHandle()->installEventFilter(&seen);
        for (const auto& c : cases) {
            camera->setGeometry(c.start);
            ASSERT_TRUE(WaitFor([&] { return camera->frameGeometry() == c.start; }, 5000)) << c.name;
            seen.key = c.key;
            seen.keys = 0;
            QTest::keyClick(camera->windowHandle(), c.key, c.mods);
            EXPECT_TRUE(WaitFor([&] { return camera->frameGeometry() == c.expected; }, 2000))
                << c.name << ": " << camera->frameGeometry().x() << "," << camera->frameGeometry().y() << " "
                << camera->width() << "x" << camera->height();
            EXPECT_EQ(seen.keys, c.passedOn ? 2 : 0) << c.name;
        }
        camera->windowHandle()->removeEventFilter(&seen);
        QTest::keyClick(camera->windowHandle(), Qt::Key_Escape);
    });
    EXPECT_FALSE(camera->isVisible());
}

}  // namespace
}  // namespace kelpics

// Xlib last: its macros (None, Bool, KeyPress, ...) clash with Qt's names.
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace kelpics {
namespace {

TPointerImage CurrentPointerImage() {
    TPointerImage image;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    XFixesCursorImage* cursor = x11 ? XFixesGetCursorImage(x11->display()) : nullptr;
    if (!cursor) return image;
    image.box = {cursor->x - cursor->xhot, cursor->y - cursor->yhot, cursor->width, cursor->height};
    for (int i = 0; i < cursor->width * cursor->height; ++i) image.pixels.push_back(uint32_t(cursor->pixels[i]));
    XFree(cursor);
    return image;
}

}  // namespace
}  // namespace kelpics
