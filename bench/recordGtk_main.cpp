// The step recorder's caption lookup on real GTK 3 programs: gtk3-widget-factory with yad and
// zenity beside it on the accessibility bus (three GTK programs on the desktop), real presses
// (XTest) held as a hand holds them (150 ms). For each step: press to caption (the step
// finished), and how long the press was held back from the clicked program (shot and lookup).
// Needs a display and an accessibility bus, e.g.
//   scripts/with-display.sh scripts/with-a11y.sh build-release/recordGtk_bench
// Not a test: it prints its figures and the captions it got.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include "recorder/stepRecorder.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using Clock = std::chrono::steady_clock;

double At(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("GDK_BACKEND", "x11");
    env.remove("NO_AT_BRIDGE");
    std::vector<std::unique_ptr<QProcess>> programs;
    const auto start = [&](const QString& program, const QStringList& args) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(program, args);
        p->waitForStarted(10000);
        programs.push_back(std::move(p));
    };
    // Mapped last, the widget factory lies above the other two (no window manager: at 0,0).
    start("yad", {"--form", "--title=Paint", "--geometry=300x120+1500+100", "--field=Colour:CB", "Red!Green!Blue"});
    start("zenity", {"--info", "--title=Done", "--text=Saved."});
    sleep(2);
    start("gtk3-widget-factory", {});
    sleep(4);
    // Text fields and the text view of the widget factory's first page: presses that change
    // nothing on the screen but the text cursor.
    std::vector<std::pair<int, int>> points;
    for (int i = 0; i < 10; ++i) points.emplace_back(40 + 20 * i, 165);
    for (int i = 0; i < 10; ++i) points.emplace_back(40 + 20 * i, 209);
    for (int i = 0; i < 20; ++i) points.emplace_back(1100 + 10 * i, 350 + 9 * i);

    kelpics::camera::TStepRecorder recorder;
    if (!recorder.Start()) {
        std::fprintf(stderr, "%s\n", recorder.Error().c_str());
        return 1;
    }
    usleep(500000);
    std::vector<double> toCaption, held;
    for (const auto& [x, y] : points) {
        XTestFakeMotionEvent(dpy, -1, x, y, 0);
        XSync(dpy, False);
        usleep(450000);  // apart, so no two presses are one double click; the idle scan done
        const int before = recorder.Count();
        const auto pressed = Clock::now();
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XSync(dpy, False);
        usleep(150000);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
        while ((recorder.Count() == before || recorder.Pending() > 0) && Clock::now() - pressed < std::chrono::seconds(10))
            usleep(200);
        const auto done = Clock::now();
        if (recorder.Count() == before) {
            std::fprintf(stderr, "a press was lost\n");
            return 1;
        }
        toCaption.push_back(std::chrono::duration<double, std::milli>(done - pressed).count());
        held.push_back(double(recorder.Listener().LastHeldMs.load()));
    }
    recorder.Stop();
    std::map<std::string, int> captions;
    for (const auto& step : recorder.TakeSteps()) ++captions[step.Caption];
    std::printf("three GTK programs on the bus, %zu presses held 150 ms\n", toCaption.size());
    std::printf("press to caption: median %.1f ms, 90th %.1f, worst %.1f\n", At(toCaption, 0.5), At(toCaption, 0.9),
                At(toCaption, 1.0));
    std::printf("press held back from the program: median %.1f ms, 90th %.1f, worst %.1f\n", At(held, 0.5), At(held, 0.9),
                At(held, 1.0));
    for (const auto& [caption, n] : captions) std::printf("  %dx %s\n", n, caption.c_str());
    for (auto& p : programs) {
        p->kill();
        p->waitForFinished(3000);
    }
    XCloseDisplay(dpy);
    return 0;
}
