// One repaint of a screen's marks on a 480 x 800 picture: 9 numbered discs (a filled circle
// of radius 11 with a white digit) and 20 other marks (frames 3 px wide, arrows as a stroke
// with a filled head, labels of about 12 characters on a filled box). The glyph cache is warm
// after the first repaint, as it is in the editor.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "platform/raster.h"
#include "render/markPainter.h"

namespace {

using namespace kelpics;
using namespace kelpics::raster;

void DrawMarks(TBitmap32& b) {
    const TFont& font = TFont::Default();
    const TColor32 red = Color32(220, 30, 40), white = Color32(255, 255, 255);
    for (int i = 0; i < 9; ++i) {
        const int column = i % 3, row = i / 3;  // a 3 x 3 grid of marks
        const double cx = 40 + column * 150 + 0.3, cy = 60 + row * 250 + 0.6;
        FillEllipse(b, cx, cy, 11, 11, red);
        const std::string digit = std::to_string(i + 1);
        const TTextExtent e = font.Measure(digit, 14);
        font.Draw(b, cx - e.Width / 2, cy + (e.Ascent - e.Descent) / 2, digit, 14, white);
    }
    for (int i = 0; i < 20; ++i) {
        const double x = 20 + (i * 37) % 380 + 0.5, y = 100 + i * 33 + 0.25;
        switch (i % 3) {
            case 0: StrokeRect(b, x, y, x + 90, y + 40, 3, red); break;
            case 1: {
                // An arrow: the shaft ends at the base of a filled head.
                const double tx = x + 80, ty = y + 50, len = std::hypot(80.0, 50.0);
                const double ux = 80 / len, uy = 50 / len, head = 14;
                const double bx = tx - ux * head, by = ty - uy * head;
                StrokePolyline(b, {{x, y}, {bx, by}}, 3, red, false);
                FillPolygon(b,
                            {{tx, ty}, {bx - uy * head / 2, by + ux * head / 2}, {bx + uy * head / 2, by - ux * head / 2}},
                            red);
                break;
            }
            default: {
                const std::string text = "Step " + std::to_string(i) + ": Save";
                const TTextExtent e = font.Measure(text, 13);
                FillRect(b, x, y, x + e.Width + 8, y + e.LineHeight + 4, Color32(255, 240, 160, 230));
                font.Draw(b, x + 4, y + 2 + e.Ascent, text, 13, Color32(20, 20, 20));
                break;
            }
        }
    }
}

void BM_RepaintMarks(benchmark::State& state) {
    TBitmap32 b(480, 800, Color32(240, 240, 240));
    DrawMarks(b);
    for (auto _ : state) {
        DrawMarks(b);
        benchmark::DoNotOptimize(b.Bits());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RepaintMarks)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
