// "Take screen shot" in a Wayland session: from the editor stepping aside (its window hidden)
// to the frozen screen shown and exposed, through the real desktop portal, and the portal's
// shot alone. Runs in the headless session of scripts/with-wayland.sh, e.g.
//   scripts/with-wayland.sh build-release/waylandCapture_bench
// Not a test: it prints its figures.
#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "capture/frozenCamera.h"
#include "capture/portalShot.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 15;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

void Print(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%s: median %.0f ms, best %.0f, worst %.0f (n=%zu)\n", what, v[v.size() / 2], v.front(), v.back(), v.size());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::vector<double> portal, frozen;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = Clock::now();
        const auto shot = kelpics::camera::TakePortalShot(QDBusConnection::sessionBus());
        if (!shot.Ok) {
            std::fprintf(stderr, "the portal gave no shot: %s\n", shot.Message.c_str());
            return 1;
        }
        portal.push_back(Ms(Clock::now() - start));
    }
    QWidget editor;
    editor.resize(800, 600);
    kelpics::TfrmFrozenCamera camera([] { return kelpics::camera::TakePortalShot(QDBusConnection::sessionBus()); });
    for (int i = 0; i < kRounds; ++i) {
        editor.show();
        Pump(300);
        Clock::time_point start;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (camera.isVisible() && camera.windowHandle() && camera.windowHandle()->isExposed()) {
                frozen.push_back(Ms(Clock::now() - start));
                watch.stop();
                camera.reject();
            }
        });
        watch.start(1);
        start = Clock::now();
        editor.hide();
        camera.Execute();
    }
    Print("the portal's shot of the whole screen (call to picture)", portal);
    Print("editor stepped aside to the frozen screen shown", frozen);
    return 0;
}
