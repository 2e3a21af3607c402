#pragma once
// Colour reduction for GIF web images: the 256-colour palette (the 20 static colours of the
// classic system palette around the colours an octree finds in the picture) and Stucki
// error-diffusion dithering to the nearest palette colour.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/bitmap.h"

namespace kelpics::codecs {

// The 20 static colours of the classic system palette: the first 10 start the web-image
// palette, the last 10 end it. Opaque.
extern const std::array<TColor32, 20> kSystemStaticColors;

constexpr int kWebPaletteSize = 256;
constexpr int kOctreeColors = kWebPaletteSize - 20;

// Up to maxColors colours (alpha ignored) of the picture by octree quantization at 8 bits per
// channel: the octree of all the picture's colours, whose nodes are folded into their parents,
// cheapest first (the one that adds the least squared error per colour it removes), until at
// most maxColors leaves remain. Each colour is its leaf's mean. A picture with at most
// maxColors colours gets exactly its own colours. Leaves whose colour is one of freeColors
// (colours the palette has anyway) do not count and are not returned. Opaque, in no
// particular order.
std::vector<TColor32> OctreeColors(const TBitmap32& bitmap, int maxColors, const std::vector<TColor32>& freeColors = {});

// The web-image palette of 256 entries: kSystemStaticColors[0..9], the octree's colours
// (at most 236, not counting those equal to a static colour, which the static entries
// serve), entries of unused black, kSystemStaticColors[10..19].
std::vector<TColor32> WebImagePalette(const TBitmap32& bitmap);

// Palette indices of the picture (row by row), each pixel mapped to the palette colour
// nearest (in RGB distance) to its colour plus the error diffused to it so far, the error
// spread by Stucki's weights (8 4 / 2 4 8 4 2 / 1 2 4 2 1, over 42). Rows run left to right.
// Pixels inside a `flat` area take the colour nearest their own: no error reaches them and
// none leaves them.
std::vector<uint8_t> DitherStucki(const TBitmap32& bitmap, const std::vector<TColor32>& palette,
                                  const std::vector<TPixelRect>& flat = {});

// The index of the palette colour nearest to (r, g, b); the lowest index on ties.
class TNearestColor {
public:
    explicit TNearestColor(const std::vector<TColor32>& palette);
    uint8_t operator()(int r, int g, int b);

private:
    struct Entry {
        int r, g, b, sum;
        uint8_t index;
    };
    std::vector<Entry> bySum_;           // the palette sorted by r + g + b
    std::array<int, 766> firstAtSum_{};  // first entry of bySum_ with a sum >= s
    std::vector<uint32_t> cacheKey_;     // direct-mapped cache of answers
    std::vector<uint8_t> cacheValue_;
    uint8_t Search(int r, int g, int b) const;
};

}  // namespace kelpics::codecs
