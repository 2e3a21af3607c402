// Recording steps in the real editor window: a program of our own with named widgets
// (tests/support/a11yTarget.cpp) on a private accessibility bus (scripts/with-a11y.sh), clicked
// through with real pointer events (XTest) while the recording bar lies over its window.
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "recorder/atspiLookup.h"
#include "recorder/recordingBar.h"
#include "capture/screenGrab.h"
#include "model/kelPicsImages.h"
#include "model/markDrawing.h"
#include "tests/gui/a11yTargetProcess.h"
#include "tests/gui/editorWindowFixture.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kelpics {
namespace {

using namespace guitest;
using camera::TRect;

// The pointer's image is drawn into a shot at the press: this far around the click the pixels
// are the pointer's.
constexpr int kPointerReach = 24;

TRect R(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// The top-level window (its frame, under a window manager) that shows the point of the screen.
QRect TopLevelAt(Display* dpy, QPoint point) {
    Window child = 0;
    int x = 0, y = 0;
    XWindowAttributes a{};
    if (!XTranslateCoordinates(dpy, DefaultRootWindow(dpy), DefaultRootWindow(dpy), point.x(), point.y(), &x, &y, &child) ||
        !child || !XGetWindowAttributes(dpy, child, &a))
        return {};
    return QRect(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width);
}

class AtspiRecording : public EditorWindow {
protected:
    void SetUp() override {
        if (camera::TAtspiLookup::FindBusAddress(1000).isEmpty())
            GTEST_SKIP()
                << "no accessibility bus here: run under scripts/with-a11y.sh (the CTest test GuiAccessibilityLookup)";
        EditorWindow::SetUp();
    }
};

// One step as the test makes it: where it clicks, the area its shot must show, the pixels there
// just before the press (the test's own copy), and the caption it must get.
struct TPlannedStep {
    std::string Widget;
    std::string Caption;
    bool OpensMenu = false;  // the target opens its File menu first (no step)
    QPoint Click;
    TRect Area;
    TBitmap32 Before;
};

TEST_F(AtspiRecording, FiveClickedStepsBecomeScreensWithTheShotAtThePressPlaceMarkCaptionAndRedaction) {
    TA11yTarget target;
    ASSERT_TRUE(target.ReadUpTo("ready")) << "the target program did not start";
    {
        const camera::TAtspiLookup lookup;
        ASSERT_TRUE(WaitFor([&] { return !lookup.PasswordFields(QRect(0, 0, 1 << 16, 1 << 16)).Passwords.empty(); }))
            << "the target program never appeared on the accessibility bus";
    }
    NewArticle("Recorded steps");
    TBitmap32 first(300, 200, Color32(250, 250, 250));
    Editor().SetScreenImage(first);
    QTest::keyClicks(Panel()->edScreenHeader, "Before the recording");

    // The target prints its places in its own units, as the toolkit does; the X server and the
    // shots are in device pixels (a scaled desktop: both programs scaled alike).
    const double scale = window->devicePixelRatioF();
    const auto D = [scale](const QRect& r) {
        return QRect(qRound(r.x() * scale), qRound(r.y() * scale), qRound(r.width() * scale), qRound(r.height() * scale));
    };
    const QRect win = target.Rects.at("window");
    std::vector<TPlannedStep> plan(5);
    const struct {
        const char* widget;
        const char* caption;
    } steps[] = {{"save", "Click \"Save\""},
                 {"remember", "Check \"Remember me\""},
                 {"search", "Click in \"Search\""},
                 {"password", "Click in \"Password\""},
                 {"open", "Select \"File > Open\""}};
    for (size_t i = 0; i < plan.size(); ++i) plan[i].Widget = steps[i].widget, plan[i].Caption = steps[i].caption;
    plan[4].OpensMenu = true;
    // The window's pixels under the place the recording bar will take (they do not change).
    const QRect barPlace(win.left() + 30, win.top() + 330, 360, 40);
    Display* own = XOpenDisplay(nullptr);
    ASSERT_NE(own, nullptr);
    const QRect frame = TopLevelAt(own, D(win).center());
    XCloseDisplay(own);
    ASSERT_TRUE(frame.contains(D(win))) << "the target's window is not on the screen";
    const TBitmap32 underBar = camera::GrabScreenArea(R(frame));

    TfrmRecordingBar* bar = window->RecordingBar();
    ASSERT_NE(bar, nullptr);
    bar->SetTickForTests(100);
    std::atomic<int> phase{0};  // 1: recording, bar placed; 2: menu asked; 3: menu open; 4: done
    std::mutex shared;
    QRect barRect, stopButton;
    QRect openItem;
    std::string failure;

    QTimer driver;
    driver.setInterval(30);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (phase == 0 && bar->isVisible() && bar->StatusLabel()->text().startsWith("Recording:")) {
            // Over the clicked window: the bar must be in no shot.
            bar->move(barPlace.topLeft());
            Settle(300);
            Screenshot(bar, "25-recording-bar", 0);
            if (QScreen* screen = QGuiApplication::primaryScreen())
                screen->grabWindow(0).save(QString(KELPICS_SCREENSHOT_DIR) + "/26-recording-over-a-program.png");
            std::lock_guard<std::mutex> lock(shared);
            barRect = D(bar->frameGeometry());
            stopButton = D(QRect(bar->StopButton()->mapToGlobal(QPoint(0, 0)), bar->StopButton()->size()));
            phase = 1;
        }
        if (phase == 2) {
            // Opened by the program itself: no click of the recording.
            const bool opened = target.Command("menu");
            std::lock_guard<std::mutex> lock(shared);
            openItem = opened ? target.Rects.at("open") : QRect();
            phase = 3;
        }
    });
    driver.start();

    std::thread hand([&] {
        const auto wait = [&](int wanted) {
            for (int i = 0; i < 1000 && phase < wanted; ++i) usleep(20000);
            return phase >= wanted;
        };
        Display* dpy = XOpenDisplay(nullptr);
        if (!dpy || !wait(1)) {
            failure = "the recording never started";
            if (dpy) XCloseDisplay(dpy);
            phase = 4;
            return;
        }
        for (TPlannedStep& step : plan) {
            QRect widget;
            if (step.OpensMenu) {
                phase = 2;
                if (!wait(3) || openItem.isEmpty()) {
                    failure = "the menu did not open";
                    break;
                }
                std::lock_guard<std::mutex> lock(shared);
                widget = D(openItem);
            } else {
                widget = D(target.Rects.at(step.Widget));
            }
            step.Click = widget.center();
            XTestFakeMotionEvent(dpy, -1, step.Click.x(), step.Click.y(), 0);
            XSync(dpy, False);
            usleep(300000);  // hover effects drawn
            // The window (its frame), and an open menu (the window at the click then) with it.
            QRect area = frame;
            if (step.OpensMenu) area = area.united(TopLevelAt(dpy, step.Click));
            area &= QRect(0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy)));
            step.Area = R(area);
            // The screen as it is just before the press, once the program has drawn what the
            // pointer's coming made it draw (two copies alike a moment apart; a loaded machine
            // draws late).
            step.Before = camera::GrabScreenArea(dpy, step.Area);
            for (int tries = 0; tries < 40; ++tries) {
                usleep(100000);
                TBitmap32 again = camera::GrabScreenArea(dpy, step.Area);
                const bool settled = again == step.Before;
                step.Before = std::move(again);
                if (settled) break;
            }
            XTestFakeButtonEvent(dpy, 1, True, 0);
            XSync(dpy, False);
            // A hand's click is some 100 ms. An open menu holds the pointer, so its press is not
            // held for the lookup, and the menu closes at the release: the lookup (some 20 ms
            // here alone) must be done by then. A build with the address sanitizer beside
            // another window test on two cores can take longer than a hand: the menu's click is
            // held down longer.
            usleep(step.OpensMenu ? 600000 : 120000);
            XTestFakeButtonEvent(dpy, 1, False, 0);
            XSync(dpy, False);
            usleep(600000);
        }
        // A click on the bar is no step; its Stop ends the recording.
        QRect stop, onBar;
        {
            std::lock_guard<std::mutex> lock(shared);
            stop = stopButton;
            onBar = barRect;
        }
        XTestFakeMotionEvent(dpy, -1, onBar.left() + 12, onBar.center().y(), 0);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
        usleep(300000);
        XTestFakeMotionEvent(dpy, -1, stop.center().x(), stop.center().y(), 0);
        XSync(dpy, False);
        usleep(100000);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
        XCloseDisplay(dpy);
        phase = 4;
    });

    ASSERT_TRUE(window->RecordStepsAction()->isEnabled());
    window->RecordStepsAction()->trigger();  // returns when the recording has ended
    hand.join();
    driver.stop();
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_TRUE(window->isVisible()) << "the editor came back";
    EXPECT_FALSE(bar->isVisible());

    const TKelScreens& screens = Editor().Project()->Instruction().Screens();
    ASSERT_EQ(screens.Count(), 6) << "five steps after the screen that was current";
    EXPECT_EQ(screens[0]->Caption(), "Before the recording");
    EXPECT_EQ(Editor().CurrentScreen(), screens[1]) << "the editor shows the first step";
    EXPECT_EQ(Panel()->edScreenHeader->text().toStdString(), plan[0].Caption);
    Screenshot(window.get(), "27-recorded-article", 500);

    const std::string folder = Editor().Project()->Folder();
    const QRect password = D(target.Rects.at("password"));
    for (size_t i = 0; i < plan.size(); ++i) {
        const TPlannedStep& step = plan[i];
        SCOPED_TRACE(step.Widget);
        const TKelPic& pic = screens[int(i) + 1]->Pic();
        EXPECT_EQ(screens[int(i) + 1]->Caption(), step.Caption);
        const std::optional<TBitmap32> shot = LoadImageFile(folder + pic.ImageFileName());
        ASSERT_TRUE(shot.has_value());
        ASSERT_EQ(shot->Width(), step.Area.Width);
        ASSERT_EQ(shot->Height(), step.Area.Height);
        // Exactly the window at the press: neither the bar over it (the pixels under it as
        // they were before the recording) nor the swatch's colour after the release.
        const QPoint click(step.Click.x() - step.Area.Left, step.Click.y() - step.Area.Top);
        const QRect barInShot = barRect.translated(-step.Area.Left, -step.Area.Top);
        int wrong = 0, pointer = 0;
        for (int y = 0; y < shot->Height(); ++y)
            for (int x = 0; x < shot->Width(); ++x) {
                const TColor32 got = shot->Pixel(x, y) & 0xFFFFFF;
                if (std::abs(x - click.x()) <= kPointerReach && std::abs(y - click.y()) <= kPointerReach) {
                    pointer += got != (step.Before.Pixel(x, y) & 0xFFFFFF);
                    continue;
                }
                const TColor32 want = (barInShot.contains(x, y) ? underBar.Pixel(x + step.Area.Left - frame.left(),
                                                                                 y + step.Area.Top - frame.top())
                                                                : step.Before.Pixel(x, y)) &
                                      0xFFFFFF;
                if (got != want && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << got << ", was " << want;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(pointer, 0) << "the pointer is in the shot";
        // Place mark 1 at the click.
        ASSERT_EQ(pic.PlaceMarks().Count(), 1);
        EXPECT_NEAR(pic.PlaceMarks()[0]->XRatio(), double(click.x()) / step.Area.Width, 0.01);
        EXPECT_NEAR(pic.PlaceMarks()[0]->YRatio(), double(click.y()) / step.Area.Height, 0.01);
        // The password field shows in every shot: a redaction area over it, and its dots in no
        // web image.
        bool covered = false;
        for (int m = 0; m < pic.Marks().Count(); ++m)
            if (const TMark& mark = pic.Marks()[m]; mark.Kind == TMarkKind::Redact) {
                const QRectF area(mark.X * step.Area.Width, mark.Y * step.Area.Height, mark.W * step.Area.Width,
                                  mark.H * step.Area.Height);
                covered = covered ||
                          area.adjusted(-1, -1, 1, 1).contains(password.translated(-step.Area.Left, -step.Area.Top));
            }
        EXPECT_TRUE(covered) << "the password field is not redacted";
        const std::optional<TBitmap32> web = LoadImageFile(folder + pic.WebImageFileName());
        ASSERT_TRUE(web.has_value());
        const double scale = double(web->Width()) / step.Area.Width;
        const QRect field = password.translated(-step.Area.Left, -step.Area.Top);
        int darkInShot = 0;
        for (int y = field.top() + 2; y < field.bottom() - 2; ++y)
            for (int x = field.left() + 2; x < field.right() - 2; ++x)
                darkInShot += (shot->Pixel(x, y) & 0xFF) < 60 && ((shot->Pixel(x, y) >> 8) & 0xFF) < 60;
        EXPECT_GT(darkInShot, 0) << "the shot shows the password's dots";
        // In the web image the field is the area's solid fill: one colour wherever the
        // resampler's reach (three pixels at the web size) stays inside the field, so no dot
        // shows. Place mark 1, drawn at the web size over everything, is left out where the
        // click was in the field.
        const int inset = int(std::ceil(3.5 / scale));
        const TMarkStyle style = MarkStyleFor(web->Width(), web->Height());
        const double disc = (style.DiscRadius + style.Line + 2) / scale;
        std::set<TColor32> colours;
        for (int y = field.top() + inset; y < field.bottom() - inset; ++y)
            for (int x = field.left() + inset; x < field.right() - inset; ++x)
                if (std::hypot(x - click.x(), y - click.y()) > disc)
                    colours.insert(web->Pixel(int(x * scale), int(y * scale)));
        EXPECT_FALSE(colours.empty()) << "no pixel of the field far enough from its edges";
        EXPECT_EQ(colours.size(), 1u) << "the web image shows the password's dots";
        if (!colours.empty()) {
            EXPECT_EQ(*colours.begin() & 0xFFFFFFu, 0u) << "a redaction area is black";
        }
    }
}

}  // namespace
}  // namespace kelpics
