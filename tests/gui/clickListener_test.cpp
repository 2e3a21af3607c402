// The step recorder's clicks: real pointer events (XTest) on windows of the test's own; the
// shot taken at the press holds the window under the pointer, in order, a double click once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>

#include "capture/clickListener.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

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
        window = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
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

bool AllOf(const TBitmap32& b, TColor32 c) {
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if ((b.Pixel(x, y) & 0xFFFFFF) != (c & 0xFFFFFF)) return false;
    return !b.Empty();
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

        Click(dpy, 150, 180);   // red
        Click(dpy, 600, 200, 20);  // blue
        Click(dpy, 602, 201);      // the same place again at once: a double click, one step
        Click(dpy, 950, 650);   // on the bar: no step
        Click(dpy, 120, 110);   // red again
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
            EXPECT_TRUE(AllOf(press->Shot, e.colour)) << std::hex << press->Shot.Pixel(0, 0);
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

TEST(ClickListener, WithoutADisplayItSaysWhy) {
    TClickListener listener(":97");
    EXPECT_FALSE(listener.Start());
    EXPECT_NE(listener.Error().find("cannot be opened"), std::string::npos);
}

}  // namespace
}  // namespace kelpics
