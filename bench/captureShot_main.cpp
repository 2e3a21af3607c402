// The capture window's shot of a 1920 x 1080 area, from the press on "Shoot" to the bitmap
// the editor keeps (the screen copy, the pointer, the conversion, the editor's copy of it),
// side by side with the same copy through Qt's screen grab (QScreen::grabWindow, then to a
// 32-bit bitmap). Needs a display of at least 1920 x 1080 and no window manager (the window
// stands partly off the screen so its capture area covers it all), e.g.
//   xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" build-release/captureShot_bench
// Not a test: it prints its figures.
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "capture/cameraForm.h"

namespace {

using Clock = std::chrono::steady_clock;
using kelpics::TBitmap32;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRounds = 25;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Something like a desktop to copy: soft gradients and sharp edges.
class TBackdrop : public QWidget {
public:
    TBackdrop() : QWidget(nullptr, Qt::FramelessWindowHint), image_(kWidth, kHeight, QImage::Format_RGB32) {
        for (int y = 0; y < kHeight; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
            for (int x = 0; x < kWidth; ++x)
                line[x] = qRgb(x * 255 / kWidth, y * 255 / kHeight, ((x / 40 + y / 40) & 1) * 200);
        }
        setGeometry(0, 0, kWidth, kHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, image_); }

private:
    QImage image_;
};

// The first of a program's shots pays for fresh memory; the others show the steady cost.
void Print(const char* what, std::vector<double> ms) {
    const double first = ms.front();
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s first %6.1f ms  median %6.1f ms  best %6.1f ms  worst %6.1f ms\n", what, first, ms[ms.size() / 2],
                ms.front(), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    if (!kelpics::TfrmCamera::Available() || screen.width() < kWidth || screen.height() < kHeight) {
        std::fprintf(stderr, "captureShot_bench: needs an X display of at least %dx%d (this one: %dx%d)\n", kWidth, kHeight,
                     screen.width(), screen.height());
        return 1;
    }

    TBackdrop backdrop;
    backdrop.show();
    Pump(300);

    kelpics::TfrmCamera camera;
    // The capture area lies 17, 14 inside the window, 32 narrower and 62 lower than it.
    camera.move(-17, -14);
    camera.resize(kWidth + 32, kHeight + 62);
    auto* shoot = camera.findChild<QPushButton*>("Button1");
    QCursor::setPos(kWidth / 2, kHeight / 2);  // the pointer is drawn into every shot

    // Round by round, one of each, so both meet the same conditions.
    std::vector<double> shots;
    std::vector<double> grabs;
    TBitmap32 kept;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = Clock::now();
        const QImage image = QGuiApplication::primaryScreen()
                                 ->grabWindow(0, 0, 0, kWidth, kHeight)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        TBitmap32 copy(image.width(), image.height());
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(copy.ScanLine(y), image.constScanLine(y), size_t(image.width()) * 4);
        grabs.push_back(Ms(Clock::now() - start));

        QTimer::singleShot(50, &camera, [&] {
            const auto start = Clock::now();
            shoot->click();
            kept = camera.Shot();  // the editor's full-size image
            shots.push_back(Ms(Clock::now() - start));
        });
        if (!camera.Execute() || kept.Width() != kWidth || kept.Height() != kHeight) {
            std::fprintf(stderr, "captureShot_bench: the shot was %dx%d, not %dx%d\n", kept.Width(), kept.Height(), kWidth,
                         kHeight);
            return 1;
        }
        Pump(50);
    }

    std::printf("shot of %dx%d, %d rounds each\n", kWidth, kHeight, kRounds);
    Print("\"Shoot\" to the editor's bitmap (with pointer)", shots);
    Print("Qt screen grab to a bitmap (no pointer)", grabs);
    return 0;
}
