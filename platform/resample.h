#pragma once
// Resampling of 32-bit bitmaps with the Lanczos kernel of width 3, in row bands on the
// machine's cores for large pictures (the result is the same on any number of cores).
#include "platform/bitmap.h"

namespace kelpics {

// The Lanczos kernel of width 3: sinc(x) * sinc(x / 3) for |x| < 3, 0 beyond.
double Lanczos3(double x);

// The bitmap resampled to width x height: separable, rows then columns, the kernel evaluated
// for every tap (no table). When reducing, the kernel is widened by the reduction factor, so
// every source pixel counts. Pixel centres are aligned ((x + 0.5) * scale), taps outside the
// picture are left out and the rest normalised. Each channel, alpha included, is filtered
// on its own (colours are not premultiplied) and clamped to 0..255. An empty bitmap for an
// empty source or size.
TBitmap32 ResampleLanczos3(const TBitmap32& source, int width, int height);

}  // namespace kelpics
