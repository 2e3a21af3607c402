// The step recorder's shot: from a real press of the left button (XTest) to the copy of the
// whole 1920 x 1080 screen in the recorder's hands, and of a 1200 x 800 window under the pointer.
// Needs a display of at least 1920 x 1080, e.g.
//   xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" build-release/recordClick_bench
// Not a test: it prints its figures.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "capture/clickListener.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    if (DisplayWidth(dpy, DefaultScreen(dpy)) < 1920 || DisplayHeight(dpy, DefaultScreen(dpy)) < 1080) {
        std::fprintf(stderr, "the screen must be at least 1920 x 1080\n");
        return 2;
    }
    XSetWindowAttributes a{};
    a.background_pixel = 0x3366AA;
    a.override_redirect = True;
    Window window = XCreateWindow(dpy, DefaultRootWindow(dpy), 300, 150, 1200, 800, 0, CopyFromParent, InputOutput,
                                  CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
    XMapRaised(dpy, window);
    XSync(dpy, False);
    for (const bool whole : {true, false}) {
        kelpics::camera::TClickListener listener;
        listener.WholeScreen = whole;
        if (!listener.Start()) {
            std::fprintf(stderr, "%s\n", listener.Error().c_str());
            return 1;
        }
        std::vector<double> ms;
        for (int i = 0; i < 25; ++i) {
            XTestFakeMotionEvent(dpy, -1, 400 + 20 * i, 300 + 10 * i, 0);
            XSync(dpy, False);
            usleep(150000);  // apart, so no two presses are one double click
            const auto pressed = Clock::now();
            XTestFakeButtonEvent(dpy, 1, True, 0);
            XSync(dpy, False);
            const auto press = listener.Next(5000);
            const auto got = Clock::now();
            XTestFakeButtonEvent(dpy, 1, False, 0);
            XSync(dpy, False);
            if (!press || press->Shot.Empty()) {
                std::fprintf(stderr, "a press was lost\n");
                return 1;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(got - pressed).count());
        }
        std::sort(ms.begin(), ms.end());
        std::printf("press to shot copied, %s: median %.1f ms, best %.1f, worst %.1f (n=%zu)\n",
                    whole ? "whole 1920 x 1080 screen" : "1200 x 800 window under the pointer", Median(ms), ms.front(),
                    ms.back(), ms.size());
        listener.Stop();
    }
    XDestroyWindow(dpy, window);
    XCloseDisplay(dpy);
    return 0;
}
