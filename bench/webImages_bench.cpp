// What the redaction and the web images' check cost:
//   CoverRedactions/{solid,pixelate}/<size>  covering three areas of a full-size picture;
//   MakeWebImagesCurrent/current/<n>         the check before an export, the preview or an
//                                            upload of n screens of 1920 x 1080 whose web
//                                            images are current (each capture decoded and
//                                            its digest taken);
//   MakeWebImagesCurrent/remade/<n>          the same after another program changed the marks
//                                            of every screen (each web image made again).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "editor/toolImgView32.h"
#include "model/kelPicsImages.h"
#include "model/markDrawing.h"
#include "platform/bitmap.h"
#include "projects/projects.h"
#include "render/markPainter.h"
#include "render/webPicture.h"

namespace {

using namespace kelpics;

// Light grey picture with coloured cells wherever (x / 7 + y / 11) % 5 == 0; for example (0, 0) is
// coloured and (7, 0) stays grey, giving the redaction and the web images real detail to work on.
TBitmap32 Pattern(int w, int h) {
    TBitmap32 b(w, h, Color32(240, 240, 240));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x / 7 + y / 11) % 5 == 0) b.SetPixel(x, y, Color32(uint8_t(x), uint8_t(y), uint8_t(x ^ y)));
    return b;
}

// The three bands share a left edge, width and height and do not overlap: their tops are at 0.1,
// 0.4 and 0.7, so they span 0.1 to 0.18, 0.4 to 0.48 and 0.7 to 0.78.
TMarks ThreeAreas(TRedactStyle style) {
    TMarks marks;
    for (double y : {0.1, 0.4, 0.7}) {
        TMark m = TMark::Area(TMarkKind::Redact, 0.2, y, 0.5, 0.08);
        m.Style = style;
        marks.Add(m);
    }
    return marks;
}

void Cover(benchmark::State& state, TRedactStyle style, int w, int h) {
    const TBitmap32 picture = Pattern(w, h);
    const TMarks marks = ThreeAreas(style);
    // Each round works on a fresh copy of the pattern, so the copy's cost is timed too; the
    // display is 480 wide with the picture's proportions (1920 x 1080 gives 480 x 270).
    for (auto _ : state) {
        TBitmap32 copy = picture;
        benchmark::DoNotOptimize(CoverRedactions(copy, marks, 480, 480 * h / w));
    }
}

// A saved project of `screens` screens, each a 1920 x 1080 capture with three solid areas and a
// web image rendered at 480 wide; the folder is deleted when the object goes.
struct TBenchProject {
    std::filesystem::path dir;
    TKelPicsProject project;
    explicit TBenchProject(int screens)
        : dir(std::filesystem::temp_directory_path() / ("kelpics-webimages-" + std::to_string(screens))),
          project(dir.string()) {
        // Cleared first, so files left by an earlier run with the same screen count cannot affect
        // this one.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        project.SetTitle("Bench");
        project.EnsureFolder();
        const TBitmap32 shot = Pattern(1920, 1080);
        for (int i = 0; i < screens; ++i) {
            TKelScreen* screen = project.Instruction().Screens().Add();
            TScreenMarks marks;
            marks.Others = ThreeAreas(TRedactStyle::Solid);
            TScreenShotView view(480);
            view.ShowImage(shot, marks);
            const std::string bmp = project.PathInFolder(screen->Pic().ImageFileName());
            SaveBitmapFile(shot, bmp);
            const std::string written = view.RenderDisplay(bmp.substr(0, bmp.size() - 4), false);
            screen->Pic().SetWidth(view.DisplaySize().Width);
            screen->Pic().SetHeight(view.DisplaySize().Height);
            screen->Pic().SetWebImage(std::filesystem::path(written).filename().string());
            SetMarksOfPic(screen->Pic(), view.Marks());
            // Records which capture the web image was made from, so later checks can compare
            // against it.
            RecordWebImageOrigin(screen->Pic(), bmp, written);
        }
        project.Save();
    }
    ~TBenchProject() { std::filesystem::remove_all(dir); }
};

void Current(benchmark::State& state) {
    TBenchProject p(int(state.range(0)));
    for (auto _ : state) p.project.MakeWebImagesCurrent();
}

void Remade(benchmark::State& state) {
    TBenchProject p(int(state.range(0)));
    for (auto _ : state) {
        // Moving the first mark of every screen is left out of the timing, so only the remaking is
        // measured; each screen has three marks, so index 0 always exists.
        state.PauseTiming();
        for (int i = 0; i < p.project.Instruction().Screens().Count(); ++i)
            p.project.Instruction().Screens()[i]->Pic().Marks()[0].X += 0.001;
        state.ResumeTiming();
        p.project.MakeWebImagesCurrent();
    }
}

}  // namespace

BENCHMARK_CAPTURE(Cover, solid / 1920x1080, TRedactStyle::Solid, 1920, 1080)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cover, pixelate / 1920x1080, TRedactStyle::Pixelate, 1920, 1080)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cover, pixelate / 3840x2160, TRedactStyle::Pixelate, 3840, 2160)->Unit(benchmark::kMillisecond);
BENCHMARK(Current)->Name("MakeWebImagesCurrent/current")->Arg(10)->Unit(benchmark::kMillisecond);
// A fixed three rounds, since each round remakes the web images of all ten screens.
BENCHMARK(Remade)->Name("MakeWebImagesCurrent/remade")->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
