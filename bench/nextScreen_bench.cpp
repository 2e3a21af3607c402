// What "Next screen >>" spends on the shown screen's picture: reading back the ".bmp" that the
// program itself wrote, and the Lanczos fit to the view, at 1920 x 1080 and 3840 x 2160.
//   nextScreen_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "editor/toolImgView32.h"
#include "model/kelPicsImages.h"
#include "platform/codecs.h"
#include "platform/resample.h"

namespace {

using kelpics::TBitmap32;

TBitmap32 Picture(int width) {
    const char* dir = std::getenv("KELPICS_IMAGES");
    const std::string path = std::string(dir ? dir : "tests/data/images") + "/desktop-wallpaper-apps-1920x1080.png";
    auto b = kelpics::LoadImageFile(path);
    if (!b) {
        std::fprintf(stderr, "cannot load %s\n", path.c_str());
        std::exit(2);
    }
    return width == b->Width() ? std::move(*b) : kelpics::ResampleLanczos3(*b, width, width * 9 / 16);
}

void ReadBackBmp(benchmark::State& s) {
    const std::string bytes = kelpics::codecs::EncodeBmp(Picture(int(s.range(0))));
    for (auto _ : s) benchmark::DoNotOptimize(kelpics::codecs::DecodeBmp(bytes));
    s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(bytes.size()));
}

void FitToView(benchmark::State& s) {
    const TBitmap32 full = Picture(int(s.range(0)));
    const kelpics::TSize fit = kelpics::FitSize(full.Width(), full.Height(), 480);
    for (auto _ : s) benchmark::DoNotOptimize(kelpics::ResampleLanczos3(full, fit.Width, fit.Height));
}

BENCHMARK(ReadBackBmp)->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond);
BENCHMARK(FitToView)->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
