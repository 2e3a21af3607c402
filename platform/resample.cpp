#include "platform/resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>
#include <thread>
#include <vector>

namespace kelpics {

double Lanczos3(double x) {
    if (x == 0) return 1.0;
    if (x <= -3 || x >= 3) return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

namespace {

// Weights are fixed point with this many fraction bits; a 32-bit sum of 8-bit samples times
// weights stays in range for any tap count the limits allow.
constexpr int kPrecision = 22;

// For every output position along one axis: the first source pixel and the weights.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<int32_t> weights;  // `stride` per output position
    int stride = 0;
};

Taps MakeTaps(int inSize, int outSize) {
    const double scale = double(inSize) / outSize;
    const double widen = std::max(scale, 1.0);
    const double support = 3.0 * widen;
    Taps t;
    t.stride = int(std::ceil(support)) * 2 + 1;
    t.first.resize(size_t(outSize));
    t.count.resize(size_t(outSize));
    t.weights.assign(size_t(outSize) * size_t(t.stride), 0);
    std::vector<double> w(size_t(t.stride));
    for (int i = 0; i < outSize; ++i) {
        const double center = (i + 0.5) * scale;
        const int lo = std::max(int(std::floor(center - support + 0.5)), 0);
        const int hi = std::min(int(std::floor(center + support + 0.5)), inSize);
        const int n = std::min(hi - lo, t.stride);
        double sum = 0;
        for (int k = 0; k < n; ++k) sum += w[size_t(k)] = Lanczos3((lo + k + 0.5 - center) / widen);
        if (sum == 0) sum = 1;
        int32_t* dst = t.weights.data() + size_t(i) * size_t(t.stride);
        for (int k = 0; k < n; ++k) dst[k] = int32_t(std::lround(w[size_t(k)] / sum * (1 << kPrecision)));
        t.first[size_t(i)] = lo;
        t.count[size_t(i)] = n;
    }
    return t;
}

inline uint8_t Clip(int32_t acc) {
    acc >>= kPrecision;
    return uint8_t(acc < 0 ? 0 : acc > 255 ? 255 : acc);
}

// One filtered pixel from `n` consecutive pixels.
inline TColor32 Filter(const TColor32* src, const int32_t* w, int n) {
    int32_t a = 1 << (kPrecision - 1), r = a, g = a, b = a;
    for (int k = 0; k < n; ++k, ++src) {
        const TColor32 p = *src;
        const int32_t wk = w[k];
        a += int32_t(p >> 24) * wk;
        r += int32_t((p >> 16) & 255) * wk;
        g += int32_t((p >> 8) & 255) * wk;
        b += int32_t(p & 255) * wk;
    }
    return Color32(Clip(r), Clip(g), Clip(b), Clip(a));
}

// Runs work(begin, end) over [0, count) in bands on the machine's cores; on the calling thread
// alone when the work is small. Each output row is computed from the source alone, so the
// result does not depend on how the rows are shared out.
template <typename Work>
void InBands(int count, size_t workPerItem, const Work& work) {
    constexpr size_t kWorthAThread = 1 << 18;  // pixel-taps of work
    const unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
    const size_t total = size_t(count) * workPerItem;
    const int bands = int(std::min<size_t>({size_t(cores), size_t(count), std::max<size_t>(total / kWorthAThread, 1)}));
    if (bands <= 1) {
        work(0, count);
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(size_t(bands - 1));
    const int per = count / bands, extra = count % bands;
    int begin = 0;
    for (int i = 0; i < bands; ++i) {
        const int end = begin + per + (i < extra ? 1 : 0);
        if (i == bands - 1)
            work(begin, end);
        else
            try {
                threads.emplace_back([&work, begin, end] { work(begin, end); });
            } catch (const std::system_error&) {
                work(begin, end);  // no thread to be had: this one does the band
            }
        begin = end;
    }
    for (std::thread& t : threads) t.join();
}

}  // namespace

TBitmap32 ResampleLanczos3(const TBitmap32& source, int width, int height) {
    if (source.Empty() || width <= 0 || height <= 0) return {};
    const int sw = source.Width(), sh = source.Height();

    // Rows first, only those the columns will read.
    const Taps cols = MakeTaps(sh, height);
    const int rowLo = cols.first.front();
    const int rowHi = cols.first.back() + cols.count.back();
    TPixels rows;
    const TColor32* mid;
    size_t midStride;
    if (width == sw) {
        mid = source.ScanLine(rowLo);
        midStride = size_t(sw);
    } else {
        const Taps t = MakeTaps(sw, width);
        rows.resize(size_t(width) * size_t(rowHi - rowLo));
        InBands(rowHi - rowLo, size_t(width) * size_t(t.stride), [&](int begin, int end) {
            for (int y = rowLo + begin; y < rowLo + end; ++y) {
                const TColor32* src = source.ScanLine(y);
                TColor32* dst = rows.data() + size_t(y - rowLo) * size_t(width);
                for (int x = 0; x < width; ++x)
                    dst[x] = Filter(src + t.first[size_t(x)], t.weights.data() + size_t(x) * size_t(t.stride),
                                    t.count[size_t(x)]);
            }
        });
        mid = rows.data();
        midStride = size_t(width);
    }

    TPixels out(size_t(width) * size_t(height));
    if (height == sh) {
        for (int y = 0; y < height; ++y)
            std::copy_n(mid + size_t(y) * midStride, width, out.data() + size_t(y) * size_t(width));
    } else {
        // Row by row through the source, so memory is read in order: four sums a pixel.
        InBands(height, size_t(width) * size_t(cols.stride), [&](int begin, int end) {
            std::vector<int32_t> acc(size_t(width) * 4);
            for (int y = begin; y < end; ++y) {
                std::fill(acc.begin(), acc.end(), 1 << (kPrecision - 1));
                const int32_t* w = cols.weights.data() + size_t(y) * size_t(cols.stride);
                for (int k = 0; k < cols.count[size_t(y)]; ++k) {
                    const TColor32* src = mid + size_t(cols.first[size_t(y)] - rowLo + k) * midStride;
                    const int32_t wk = w[k];
                    int32_t* a = acc.data();
                    for (int x = 0; x < width; ++x, a += 4) {
                        const TColor32 p = src[x];
                        a[0] += int32_t(p >> 24) * wk;
                        a[1] += int32_t((p >> 16) & 255) * wk;
                        a[2] += int32_t((p >> 8) & 255) * wk;
                        a[3] += int32_t(p & 255) * wk;
                    }
                }
                TColor32* dst = out.data() + size_t(y) * size_t(width);
                const int32_t* a = acc.data();
                for (int x = 0; x < width; ++x, a += 4) dst[x] = Color32(Clip(a[1]), Clip(a[2]), Clip(a[3]), Clip(a[0]));
            }
        });
    }
    return TBitmap32(width, height, std::move(out));
}

}  // namespace kelpics
