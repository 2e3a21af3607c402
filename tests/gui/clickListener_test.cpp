// The step recorder's clicks: real pointer events (XTest) on windows of the test's own; the
// shot taken at the press holds the window under the pointer, in order, a double click once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <iterator>
#include <cstdlib>
#include <thread>
#include <set>

#include "recorder/clickListener.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace kelpics {
namespace {

using camera::TClickListener;
using camera::TPress;
using camera::TRect;

// A plain X window of one colour, on a connection of the test's own.
struct TColouredWindow {
    Display* dpy;
    Window window;
    TColouredWindow(Display* d, int x, int y, int w, int h, unsigned long rgb) : dpy(d) {
        XSetWindowAttributes a{};
        a.background_pixel = rgb;
        a.override_redirect = True;  // placed where asked, with or without a window manager
        window = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, unsigned(w), unsigned(h), 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
        XMapRaised(dpy, window);
        XSync(dpy, False);
    }
    ~TColouredWindow() {
        XDestroyWindow(dpy, window);
        XSync(dpy, False);
    }
};

// A click as a hand makes it: the pointer there, press, release, and a moment before the next
// (the press's place is where the pointer is when the listener reads the press).
void Click(Display* dpy, int x, int y, int pauseMs = 80) {
    XTestFakeMotionEvent(dpy, -1, x, y, 0);
    XTestFakeButtonEvent(dpy, 1, True, 0);
    XTestFakeButtonEvent(dpy, 1, False, 0);
    XSync(dpy, False);
    usleep(useconds_t(pauseMs) * 1000);
}

// The pointer's image is drawn into a shot at the press: this far around its place the pixels
// are the pointer's.
constexpr int kPointerReach = 24;

bool NearPointer(int x, int y, int px, int py) {
    return std::abs(x - px) <= kPointerReach && std::abs(y - py) <= kPointerReach;
}

// Every pixel of the shot has the colour, but near the pointer at (px, py) in the shot, where
// some pixel must be the pointer's.
::testing::AssertionResult AllOfWithPointer(const TBitmap32& b, TColor32 c, int px, int py) {
    if (b.Empty()) return ::testing::AssertionFailure() << "no shot";
    bool pointer = false;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const bool same = (b.Pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF);
            if (NearPointer(x, y, px, py))
                pointer = pointer || !same;
            else if (!same)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex << b.Pixel(x, y);
        }
    if (!pointer) return ::testing::AssertionFailure() << "no pointer in the shot";
    return ::testing::AssertionSuccess();
}

TEST(ClickListener, EachPressGivesTheWindowUnderThePointerInOrderAndADoubleClickOnce) {
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    int opcode = 0, event = 0, error = 0;
    ASSERT_TRUE(XQueryExtension(dpy, "XTEST", &opcode, &event, &error));
    {
        TColouredWindow red(dpy, 100, 100, 300, 200, 0xC00000), blue(dpy, 500, 150, 240, 160, 0x0000C0);
        TClickListener listener;
        listener.Ignore = [](int x, int y) { return x >= 900 && y >= 600; };  // a bar of our own
        ASSERT_TRUE(listener.Start()) << listener.Error();
        XSync(dpy, False);

        Click(dpy, 150, 180);      // red
        Click(dpy, 600, 200, 20);  // blue
        Click(dpy, 602, 201);      // the same place again at once: a double click, one step
        Click(dpy, 950, 650);      // on the bar: no step
        Click(dpy, 120, 110);      // red again
        const struct {
            int x, y;
            TColor32 colour;
            TRect area;
        } expected[] = {{150, 180, Color32(0xC0, 0, 0), {100, 100, 300, 200}},
                        {600, 200, Color32(0, 0, 0xC0), {500, 150, 240, 160}},
                        {120, 110, Color32(0xC0, 0, 0), {100, 100, 300, 200}}};
        for (const auto& e : expected) {
            const std::optional<TPress> press = listener.Next(5000);
            ASSERT_TRUE(press.has_value()) << "a press was lost";
            EXPECT_EQ(press->X, e.x);
            EXPECT_EQ(press->Y, e.y);
            EXPECT_EQ(press->Area, e.area);
            EXPECT_EQ(press->Shot.Width(), e.area.Width);
            EXPECT_TRUE(AllOfWithPointer(press->Shot, e.colour, e.x - e.area.Left, e.y - e.area.Top));
        }
        EXPECT_FALSE(listener.Next(300).has_value()) << "one step too many";

        // The whole screen when asked.
        listener.WholeScreen = true;
        Click(dpy, 300, 500);
        const std::optional<TPress> whole = listener.Next(5000);
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(whole->Area.Left, 0);
        EXPECT_EQ(whole->Shot.Width(), DisplayWidth(dpy, DefaultScreen(dpy)));
        listener.Stop();
    }
    XCloseDisplay(dpy);
}

// The recording bar of a recording: on top, over the clicked window, and in no shot; an open
// menu is shot with the window it belongs to; no steps while paused; Esc is seen.
TEST(ClickListener, TheHiddenWindowIsInNoShotAMenuComesWithItsWindowAndOnlyTheStopKeyEnds) {
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    {
        TColouredWindow green(dpy, 100, 100, 400, 300, 0x00A000);
        TColouredWindow bar(dpy, 300, 80, 300, 60, 0xFFFF00);     // over green's top right corner
        TColouredWindow menu(dpy, 150, 400, 120, 100, 0x8000FF);  // just below green
        XSetTransientForHint(dpy, menu.window, green.window);
        XSync(dpy, False);
        TClickListener listener;
        listener.Hidden = bar.window;
        ASSERT_TRUE(listener.Start()) << listener.Error();

        Click(dpy, 350, 250);  // green, under the bar's corner
        Click(dpy, 400, 100);  // the bar: no step
        Click(dpy, 200, 450);  // the menu
        std::optional<TPress> press = listener.Next(5000);
        ASSERT_TRUE(press.has_value());
        EXPECT_EQ(press->Area, (TRect{100, 100, 400, 300}));
        EXPECT_TRUE(AllOfWithPointer(press->Shot, Color32(0, 0xA0, 0), 250, 150)) << "the bar is in the shot";
        press = listener.Next(5000);
        ASSERT_TRUE(press.has_value());
        EXPECT_EQ(press->Area, (TRect{100, 100, 400, 400})) << "the menu and its window";
        EXPECT_EQ(press->Shot.Pixel(10, 10) & 0xFFFFFF, 0x00A000u);
        EXPECT_EQ(press->Shot.Pixel(60, 360) & 0xFFFFFF, 0x8000FFu);
        EXPECT_FALSE(listener.Next(300).has_value()) << "the press on the bar was a step";

        listener.Paused = true;
        Click(dpy, 200, 200);
        EXPECT_FALSE(listener.Next(300).has_value()) << "a step while paused";
        listener.Paused = false;

        // Esc goes on to the programs (it closes their menus) and ends nothing; Ctrl+Alt+S,
        // which no program gets, does.
        const auto keys = [&](std::initializer_list<KeySym> syms) {
            for (KeySym sym : syms) XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), True, 0);
            for (auto sym = std::rbegin(syms); sym != std::rend(syms); ++sym)
                XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, *sym), False, 0);
            XSync(dpy, False);
        };
        keys({XK_Escape});
        keys({XK_Control_L, XK_s});
        keys({XK_Alt_L, XK_s});
        usleep(400000);
        EXPECT_FALSE(listener.StopKeyPressed) << "a key other than Ctrl+Alt+S ends the recording";
        keys({XK_Control_L, XK_Alt_L, XK_s});
        for (int i = 0; i < 100 && !listener.StopKeyPressed; ++i) usleep(20000);
        EXPECT_TRUE(listener.StopKeyPressed);
        listener.Stop();
    }
    XCloseDisplay(dpy);
}

// A program that answers a press at once (it paints its window another colour on its own
// connection and thread): the shot still shows the window before the answer, and the program
// does get the press.
// Another program holds Ctrl+Alt+S already: the listener says the key is not its own (the
// bar then shows no shortcut that does nothing).
TEST(ClickListener, AStopKeyAnotherProgramHoldsIsNotTaken) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    {
        TClickListener listener;
        ASSERT_TRUE(listener.Start()) << listener.Error();
        EXPECT_TRUE(listener.StopKeyTaken);
        listener.Stop();
    }
    XGrabKey(other, XKeysymToKeycode(other, XK_s), ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync,
             GrabModeAsync);
    XSync(other, False);
    {
        TClickListener listener;
        ASSERT_TRUE(listener.Start()) << listener.Error();
        EXPECT_FALSE(listener.StopKeyTaken);
        listener.Stop();
    }
    XCloseDisplay(other);
}

TEST(ClickListener, APressReachesTheClickedProgramOnlyAfterItsShot) {
    Display* dpy = XOpenDisplay(nullptr);
    Display* program = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    ASSERT_NE(program, nullptr);
    {
        TColouredWindow target(program, 200, 200, 300, 200, 0x2040C0);
        XSelectInput(program, target.window, ButtonPressMask);
        XSync(program, False);
        std::atomic<int> answered{0};
        std::atomic<bool> stop{false};
        std::thread answering([&] {
            unsigned long colour = 0x2040C0;
            while (!stop) {
                while (XPending(program)) {
                    XEvent e;
                    XNextEvent(program, &e);
                    if (e.type != ButtonPress) continue;
                    colour = colour == 0x2040C0 ? 0xE0A000 : 0x2040C0;
                    XSetWindowBackground(program, target.window, colour);
                    XClearWindow(program, target.window);
                    XSync(program, False);
                    ++answered;
                }
                usleep(200);
            }
        });
        TClickListener listener;
        ASSERT_TRUE(listener.Start()) << listener.Error();
        const TColor32 colours[] = {Color32(0x20, 0x40, 0xC0), Color32(0xE0, 0xA0, 0), Color32(0x20, 0x40, 0xC0)};
        for (int i = 0; i < 3; ++i) {
            Click(dpy, 250 + 100 * i, 300, 600);
            const std::optional<TPress> press = listener.Next(5000);
            ASSERT_TRUE(press.has_value());
            EXPECT_TRUE(AllOfWithPointer(press->Shot, colours[i], 50 + 100 * i, 100)) << "press " << i;
            for (int wait = 0; wait < 250 && answered < i + 1; ++wait) usleep(20000);
            EXPECT_EQ(answered, i + 1) << "the program did not get the press";
        }
        // Held for the lookup of what was clicked: the program gets the press only once it is
        // done (the lookup sees the program as it was before the click).
        listener.HoldForLookupMs = 60000;
        Click(dpy, 300, 250, 0);
        ASSERT_TRUE(listener.Next(5000).has_value());
        usleep(300000);
        EXPECT_EQ(answered, 3) << "the press went on before its lookup";
        for (int i = 0; i < 4; ++i) listener.LookedUp();  // one a press taken
        for (int wait = 0; wait < 250 && answered < 4; ++wait) usleep(20000);
        EXPECT_EQ(answered, 4) << "the program did not get the press after its lookup";
        listener.Stop();
        stop = true;
        answering.join();
    }
    XCloseDisplay(program);
    XCloseDisplay(dpy);
}

// A left-handed pointer (the buttons swapped, as xmodmap or a desktop's setting does): the
// button that acts as the left one makes the steps, the other one none, also while another
// program holds the pointer (the raw events then tell of the presses).
TEST(ClickListener, TheButtonThatActsAsTheLeftOneMakesTheSteps) {
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    unsigned char before[32] = {};
    const int buttons = XGetPointerMapping(dpy, before, sizeof before);
    ASSERT_GE(buttons, 3);
    struct TSwapped {
        Display* dpy;
        unsigned char* map;
        int count;
        ~TSwapped() {
            while (XSetPointerMapping(dpy, map, count) == MappingBusy) usleep(10000);
            XCloseDisplay(dpy);
        }
    } restore{dpy, before, buttons};
    {
        unsigned char swapped[32];
        std::copy(before, before + buttons, swapped);
        std::swap(swapped[0], swapped[2]);
        ASSERT_EQ(XSetPointerMapping(dpy, swapped, buttons), MappingSuccess);
        XSync(dpy, False);

        TColouredWindow red(dpy, 100, 100, 300, 200, 0xC00000);
        TClickListener listener;
        ASSERT_TRUE(listener.Start()) << listener.Error();
        const auto clickWith = [&](unsigned physical, int x, int y) {
            XTestFakeMotionEvent(dpy, -1, x, y, 0);
            XTestFakeButtonEvent(dpy, physical, True, 0);
            XTestFakeButtonEvent(dpy, physical, False, 0);
            XSync(dpy, False);
            usleep(500 * 1000);  // beyond a double click's time
        };
        clickWith(1, 150, 150);  // acts as the right button: no step
        clickWith(3, 200, 150);  // acts as the left button
        std::optional<TPress> press = listener.Next(5000);
        ASSERT_TRUE(press.has_value());
        EXPECT_EQ(press->X, 200);
        EXPECT_FALSE(listener.Next(300).has_value()) << "the other button made a step";

        // Another program holds the pointer (an open menu does).
        Display* other = XOpenDisplay(nullptr);
        ASSERT_NE(other, nullptr);
        ASSERT_EQ(XGrabPointer(other, red.window, False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync,
                               None, None, CurrentTime),
                  GrabSuccess);
        XSync(other, False);
        clickWith(1, 160, 160);
        clickWith(3, 210, 160);
        press = listener.Next(5000);
        ASSERT_TRUE(press.has_value());
        EXPECT_EQ(press->X, 210);
        EXPECT_FALSE(listener.Next(300).has_value()) << "the other button made a step";
        XUngrabPointer(other, CurrentTime);
        XCloseDisplay(other);
        listener.Stop();
    }
}

TEST(ClickListener, WithoutADisplayItSaysWhy) {
    TClickListener listener(":97");
    EXPECT_FALSE(listener.Start());
    EXPECT_NE(listener.Error().find("cannot be opened"), std::string::npos);
}

}  // namespace
}  // namespace kelpics
