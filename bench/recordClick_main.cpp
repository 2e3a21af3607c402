// The step recorder's shot: from a real press of the left button (XTest) to the copy of the
// whole 1920 x 1080 screen in the recorder's hands, and of a 1200 x 800 window under the pointer;
// then the same window with the recording bar over it (what lies under the bar put back) while
// the recorder's thread asks the accessibility bus about each step (when there is one): press
// to the step counted.
// Needs a display of at least 1920 x 1080, e.g.
//   xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" build-release/recordClick_bench
// Not a test: it prints its figures.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QCoreApplication>

#include "recorder/clickListener.h"
#include "recorder/stepRecorder.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the recorder's bus connection needs one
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
    {
        // A bar of 480 x 40 over the window's top.
        Window bar = XCreateWindow(dpy, DefaultRootWindow(dpy), 700, 160, 480, 40, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
        XMapRaised(dpy, bar);
        XSync(dpy, False);
        kelpics::camera::TStepRecorder recorder;
        recorder.Listener().Hidden = bar;
        if (!recorder.Start()) {
            std::fprintf(stderr, "%s\n", recorder.Error().c_str());
            return 1;
        }
        std::vector<double> ms;
        for (int i = 0; i < 25; ++i) {
            XTestFakeMotionEvent(dpy, -1, 400 + 20 * i, 300 + 10 * i, 0);
            XSync(dpy, False);
            usleep(150000);
            const int before = recorder.Count();
            const auto pressed = Clock::now();
            XTestFakeButtonEvent(dpy, 1, True, 0);
            XSync(dpy, False);
            while (recorder.Count() == before && Clock::now() - pressed < std::chrono::seconds(5)) usleep(100);
            const auto got = Clock::now();
            XTestFakeButtonEvent(dpy, 1, False, 0);
            XSync(dpy, False);
            if (recorder.Count() == before) {
                std::fprintf(stderr, "a press was lost\n");
                return 1;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(got - pressed).count());
        }
        recorder.Stop();
        std::sort(ms.begin(), ms.end());
        std::printf(
            "press to step counted, the window with the recording bar over it%s: median %.1f ms, best %.1f, "
            "worst %.1f (n=%zu, %zu steps)\n",
            recorder.AccessibilityBus() ? ", the bus asked" : "", Median(ms), ms.front(), ms.back(), ms.size(),
            recorder.TakeSteps().size());
        XDestroyWindow(dpy, bar);
    }
    XDestroyWindow(dpy, window);
    XCloseDisplay(dpy);
    return 0;
}
