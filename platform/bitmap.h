#pragma once
// The 32-bit bitmap: one 32-bit value per pixel, alpha in the top byte, then red, green and
// blue (the layout of Qt's QImage::Format_ARGB32, so the window wraps the pixels without a
// conversion). Rows are stored top to bottom without padding.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/errors.h"

namespace kelpics {

using TColor32 = uint32_t;

// Pixel storage that leaves new pixels uninitialized (decoders and filters write every one),
// so a large picture is not cleared before it is filled.
template <class T>
struct TNoInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = TNoInitAllocator<U>;
    };
    TNoInitAllocator() = default;
    template <class U>
    TNoInitAllocator(const TNoInitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using TPixels = std::vector<TColor32, TNoInitAllocator<TColor32>>;

constexpr TColor32 Color32(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return (TColor32(a) << 24) | (TColor32(r) << 16) | (TColor32(g) << 8) | TColor32(b);
}
constexpr uint8_t AlphaOf(TColor32 c) { return uint8_t(c >> 24); }
constexpr uint8_t RedOf(TColor32 c) { return uint8_t(c >> 16); }
constexpr uint8_t GreenOf(TColor32 c) { return uint8_t(c >> 8); }
constexpr uint8_t BlueOf(TColor32 c) { return uint8_t(c); }

// A rectangle of whole pixels: Left and Top inside, Right and Bottom just outside.
struct TPixelRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
    bool operator==(const TPixelRect&) const = default;
};

class TBitmap32 {
public:
    TBitmap32() = default;
    // Throws EPictureTooLarge above the picture limits (below).
    TBitmap32(int width, int height, TColor32 fill = 0);
    // Takes pixels already laid out as width * height values.
    TBitmap32(int width, int height, TPixels&& pixels);

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }

    // Resizes to width x height; every pixel gets `fill`.
    void SetSize(int width, int height, TColor32 fill = 0);
    void Clear(TColor32 fill);

    TColor32* Bits() { return pixels_.data(); }
    const TColor32* Bits() const { return pixels_.data(); }
    TColor32* ScanLine(int y) { return pixels_.data() + size_t(y) * size_t(width_); }
    const TColor32* ScanLine(int y) const { return pixels_.data() + size_t(y) * size_t(width_); }
    TColor32 Pixel(int x, int y) const { return ScanLine(y)[x]; }
    void SetPixel(int x, int y, TColor32 c) { ScanLine(y)[x] = c; }

    bool operator==(const TBitmap32& other) const = default;

private:
    int width_ = 0;
    int height_ = 0;
    TPixels pixels_;
};

// The largest picture the program accepts from a file (or makes): 16,384 pixels a side and
// 64 megapixels in all (an 8K screen, or three 4K screens side by side, fit), i.e. at most
// 256 MiB of pixels. Decoders check a file's claimed size against these before they allocate
// anything for it.
constexpr int kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = int64_t(64) << 20;

// A picture refused for its size. The message names the size and the limit.
class EPictureTooLarge : public Exception {
public:
    EPictureTooLarge(int64_t width, int64_t height);
};

// True when a picture of width x height (both at least 1) is within the limits.
bool PictureSizeAccepted(int64_t width, int64_t height);
// Throws EPictureTooLarge unless PictureSizeAccepted (non-positive sizes pass: they are
// the decoders' business).
void CheckPictureSize(int64_t width, int64_t height);

}  // namespace kelpics
