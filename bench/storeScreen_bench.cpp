// Storing a screen, step by step and whole: the full-size BMP, the Lanczos reduction to fit
// M x 800, the three web-image encodes in memory and the choice.
//
//   storeScreen_bench                     Google Benchmark of every step on every shared image
//   storeScreen_bench --store IN OUTDIR   one whole store of a picture file, as the editor does
//                                         it (for hyperfine, next to ImageMagick's convert)
//   storeScreen_bench --report IN OUTDIR  the same, once, printing each step's time and the
//                                         three sizes; leaves OUTDIR/reduced.png (lossless) and
//                                         our OUTDIR/web.gif, web.jpg and web.png for comparisons
//
// M is 480 (a new site profile's maximum width); KELPICS_MAX_WIDTH changes it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editor/toolImgView32.h"
#include "model/kelPicsImages.h"
#include "model/markDrawing.h"
#include "platform/atomicFile.h"
#include "platform/codecs.h"
#include "platform/resample.h"
#include "render/markPainter.h"

namespace {

using kelpics::TBitmap32;
namespace codecs = kelpics::codecs;

// Unset gives 480; a value that is not a number gives atoi's 0.
int MaxWidth() {
    const char* m = std::getenv("KELPICS_MAX_WIDTH");
    return m ? std::atoi(m) : 480;
}

// The default folder is relative, so it is found only when the program runs from the folder that
// holds tests/.
std::string ImagesFolder() {
    const char* dir = std::getenv("KELPICS_IMAGES");
    return dir ? dir : "tests/data/images";
}

// Exits with 2 instead of returning, so the first unreadable picture stops every mode and
// benchmark.
TBitmap32 Load(const std::string& path) {
    auto b = kelpics::LoadImageFile(path);
    if (!b || b->Empty()) {
        std::fprintf(stderr, "cannot load %s\n", path.c_str());
        std::exit(2);
    }
    return std::move(*b);
}

// The view's reduction: the picture at its fit size.
TBitmap32 Reduce(const TBitmap32& full) {
    // A picture whose fit size equals its own size is returned as a copy with no resampling.
    const kelpics::TSize fit = kelpics::FitSize(full.Width(), full.Height(), MaxWidth());
    if (fit.Width == full.Width() && fit.Height == full.Height()) return full;
    return kelpics::ResampleLanczos3(full, fit.Width, fit.Height);
}

// The marks of a store: a usual screen's (three place marks, a box, an arrow, a note), 9 place
// marks and 20 others (boxes, arrows, notes), or the usual ones and a redaction area.
enum class TMarking { Usual, Many, Redacted };
// Many gives 9 places and 8 + 6 + 6 = 20 others; Usual gives 3 places and a box, an arrow and a
// note; Redacted adds a redaction area to the Usual ones as a fourth other.
kelpics::TScreenMarks MarksFor(TMarking kind) {
    using kelpics::TMark;
    using kelpics::TMarkKind;
    kelpics::TScreenMarks marks;
    if (kind == TMarking::Many) {
        for (int i = 0; i < 9; ++i) marks.Places.push_back({0.08 + 0.1 * i, 0.05 + 0.1 * i});
        for (int i = 0; i < 8; ++i) marks.Others.Add(TMark::Area(TMarkKind::Box, 0.05 + 0.1 * i, 0.1 + 0.08 * i, 0.2, 0.1));
        for (int i = 0; i < 6; ++i) marks.Others.Add(TMark::ArrowFrom(0.9, 0.1 + 0.12 * i, 0.5, 0.15 + 0.12 * i));
        for (int i = 0; i < 6; ++i) marks.Others.Add(TMark::NoteAt(0.05, 0.2 + 0.12 * i, "Step " + std::to_string(i + 1)));
        return marks;
    }
    marks.Places = {{0.2, 0.3}, {0.5, 0.5}, {0.8, 0.7}};
    marks.Others.Add(TMark::Area(TMarkKind::Box, 0.1, 0.1, 0.3, 0.1));
    marks.Others.Add(TMark::ArrowFrom(0.9, 0.9, 0.6, 0.6));
    marks.Others.Add(TMark::NoteAt(0.05, 0.8, "Press Enter"));
    if (kind == TMarking::Redacted) marks.Others.Add(TMark::Area(TMarkKind::Redact, 0.3, 0.02, 0.4, 0.06));
    return marks;
}

// One store, as StoreCurrentScreen does it with a new image: the ".bmp" and the web image.
int Store(const std::string& in, const std::string& outDir, const kelpics::TScreenMarks& marks = {}) {
    // The picture is loaded inside the call, so a timed WholeStore includes decoding the file.
    const TBitmap32 full = Load(in);
    kelpics::SaveBitmapFile(full, outDir + "/full.bmp");
    kelpics::TScreenShotView view(MaxWidth());
    view.ShowImage(full, marks);
    const std::string written = view.RenderDisplay(outDir + "/web", false, nullptr);
    // The exit code for --store is 1 when RenderDisplay returns an empty name and 0 otherwise, so
    // a failed store shows up in the exit code.
    return written.empty() ? 1 : 0;
}

double Ms(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

// Times each step on its own: load, BMP encode and write, reduction, then all three web encodes,
// which run before the choice so that each has a time.
int Report(const std::string& in, const std::string& outDir) {
    using Clock = std::chrono::steady_clock;
    auto t = Clock::now();
    const TBitmap32 full = Load(in);
    const double load = Ms(t);
    t = Clock::now();
    const std::string bmp = codecs::EncodeBmp(full);
    kelpics::files::WriteFileAtomically(outDir + "/full.bmp", bmp);
    const double bmpMs = Ms(t);
    t = Clock::now();
    const TBitmap32 reduced = Reduce(full);
    const double reduce = Ms(t);
    t = Clock::now();
    const std::string jpeg = codecs::EncodeJpeg(reduced, 80);
    const double jpegMs = Ms(t);
    t = Clock::now();
    const std::string gif = codecs::EncodeGif(reduced);
    const double gifMs = Ms(t);
    t = Clock::now();
    const std::string png = codecs::EncodePng(reduced, 8);
    const double pngMs = Ms(t);
    bool pngTried = false;
    // The callback hands over the PNG already made and only records that the choice asked for its
    // size; when it is never called the line says PNG was not needed.
    const auto choice = kelpics::ChooseWebImageFormat(jpeg.size(), gif.size(), [&](size_t) {
        pngTried = true;
        return png.size();
    });
    // The names are indexed by the enum's value, so their order must match Jpeg, Gif, Png.
    const char* names[] = {"jpg", "gif", "png"};
    const std::string& chosen = choice == kelpics::TWebImageFormat::Jpeg  ? jpeg
                                : choice == kelpics::TWebImageFormat::Gif ? gif
                                                                          : png;
    // reduced.png uses level 1, a lossless reference apart from the web PNG encoded at level 8.
    kelpics::files::WriteFileAtomically(outDir + "/reduced.png", codecs::EncodePng(reduced, 1));
    kelpics::files::WriteFileAtomically(outDir + "/web.jpg", jpeg);
    kelpics::files::WriteFileAtomically(outDir + "/web.gif", gif);
    kelpics::files::WriteFileAtomically(outDir + "/web.png", png);
    std::printf(
        "%s %dx%d -> %dx%d | ms: load %.1f bmp %.1f lanczos %.1f jpeg %.1f gif %.1f png %.1f%s | "
        "bytes: jpeg %zu gif %zu png %zu -> %s %zu\n",
        std::filesystem::path(in).filename().c_str(), full.Width(), full.Height(), reduced.Width(), reduced.Height(), load,
        bmpMs, reduce, jpegMs, gifMs, pngMs, pngTried ? "" : " (png not needed)", jpeg.size(), gif.size(), png.size(),
        names[int(choice)], chosen.size());
    return 0;
}

std::vector<std::string> SharedImages() {
    std::vector<std::string> files;
    // directory_iterator throws when the folder is missing; only .png files are taken.
    for (const auto& e : std::filesystem::directory_iterator(ImagesFolder()))
        if (e.path().extension() == ".png") files.push_back(e.path().string());
    // Sorting fixes the order and names of the registered benchmarks, since the iterator's order
    // is unspecified.
    std::sort(files.begin(), files.end());
    return files;
}

// Each picture gets one benchmark per step; loading and reducing happen before the timed loop,
// except in Decode, where loading is the step being measured.
void RegisterSteps() {
    for (const std::string& file : SharedImages()) {
        const std::string name = std::filesystem::path(file).stem().string();
        benchmark::RegisterBenchmark(("Decode/" + name).c_str(), [file](benchmark::State& s) {
            for (auto _ : s) benchmark::DoNotOptimize(Load(file));
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("FullSizeBmp/" + name).c_str(), [file](benchmark::State& s) {
            const TBitmap32 full = Load(file);
            for (auto _ : s) benchmark::DoNotOptimize(codecs::EncodeBmp(full));
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Lanczos/" + name).c_str(), [file](benchmark::State& s) {
            const TBitmap32 full = Load(file);
            for (auto _ : s) benchmark::DoNotOptimize(Reduce(full));
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Jpeg/" + name).c_str(), [file](benchmark::State& s) {
            const TBitmap32 reduced = Reduce(Load(file));
            for (auto _ : s) benchmark::DoNotOptimize(codecs::EncodeJpeg(reduced, 80));
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Gif/" + name).c_str(), [file](benchmark::State& s) {
            const TBitmap32 reduced = Reduce(Load(file));
            for (auto _ : s) benchmark::DoNotOptimize(codecs::EncodeGif(reduced));
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Png/" + name).c_str(), [file](benchmark::State& s) {
            const TBitmap32 reduced = Reduce(Load(file));
            for (auto _ : s) benchmark::DoNotOptimize(codecs::EncodePng(reduced, 8));
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("WholeStore/" + name).c_str(), [file](benchmark::State& s) {
            // Every whole-store benchmark uses this same folder, overwriting the same files on
            // each iteration, and removes it when done.
            const std::string dir = std::filesystem::temp_directory_path() / "kelpics-store-bench";
            std::filesystem::create_directories(dir);
            for (auto _ : s) Store(file, dir);
            std::filesystem::remove_all(dir);
        })->Unit(benchmark::kMillisecond);
        for (const auto& [kind, label] :
             {std::pair{TMarking::Usual, "WholeStoreMarked/"}, std::pair{TMarking::Many, "WholeStoreManyMarks/"},
              std::pair{TMarking::Redacted, "WholeStoreRedacted/"}})
            benchmark::RegisterBenchmark((label + name).c_str(), [file, kind = kind](benchmark::State& s) {
                const std::string dir = std::filesystem::temp_directory_path() / "kelpics-store-bench";
                std::filesystem::create_directories(dir);
                const kelpics::TScreenMarks marks = MarksFor(kind);
                for (auto _ : s) Store(file, dir, marks);
                std::filesystem::remove_all(dir);
            })->Unit(benchmark::kMillisecond);
        // The drawing alone: 9 place marks and 20 others on the picture at its fit size.
        benchmark::RegisterBenchmark(("DrawMarks/" + name).c_str(), [file](benchmark::State& s) {
            const TBitmap32 reduced = Reduce(Load(file));
            const kelpics::TScreenMarks marks = MarksFor(TMarking::Many);
            for (auto _ : s) {
                // A fresh copy for each iteration keeps marks from piling up on earlier ones; the
                // copy's time is counted too.
                TBitmap32 shown = reduced;
                benchmark::DoNotOptimize(kelpics::DrawMarks(shown, marks));
            }
        })->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The two modes take exactly three arguments; any other command line goes to Google Benchmark.
    if (argc == 4 && std::strcmp(argv[1], "--store") == 0) return Store(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "--report") == 0) return Report(argv[2], argv[3]);
    // Registration comes before Initialize, so the picture benchmarks can be chosen with Google
    // Benchmark's filter flag.
    RegisterSteps();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
