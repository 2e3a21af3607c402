/*
 * Builds and resizes 32-bit bitmaps and enforces the picture size limits that EPictureTooLarge
 * reports. SetSize, and through it the sized constructor, checks the limits before any pixels are
 * allocated.
 */
#include "platform/bitmap.h"

#include <algorithm>
#include <string>

namespace kelpics {

TBitmap32::TBitmap32(int width, int height, TColor32 fill) { SetSize(width, height, fill); }

TBitmap32::TBitmap32(int width, int height, TPixels&& pixels) {
    // The pixel count must equal width * height; the picture limits are not checked here.
    if (width < 0 || height < 0 || pixels.size() != size_t(width) * size_t(height))
        throw EAssertionFailed("Bitmap pixels do not match its size", "bitmap");
    width_ = width;
    height_ = height;
    pixels_ = std::move(pixels);
}

void TBitmap32::SetSize(int width, int height, TColor32 fill) {
    if (width < 0 || height < 0) throw EAssertionFailed("Negative bitmap size", "bitmap");
    CheckPictureSize(width, height);
    // A zero side makes both sides zero, so 5 x 0 becomes an empty 0 x 0 bitmap with no pixels.
    if (width == 0 || height == 0) width = height = 0;
    pixels_.assign(size_t(width) * size_t(height), fill);
    width_ = width;
    height_ = height;
}

void TBitmap32::Clear(TColor32 fill) { std::fill(pixels_.begin(), pixels_.end(), fill); }

EPictureTooLarge::EPictureTooLarge(int64_t width, int64_t height)
    : Exception(FormatMessage("The picture is too large (%s pixels); at most " + std::to_string(kMaxPictureSide) +
                                  " pixels a side and " + std::to_string(kMaxPicturePixels >> 20) +
                                  " megapixels are supported",
                              std::to_string(width) + " x " + std::to_string(height))) {}

bool PictureSizeAccepted(int64_t width, int64_t height) {
    // The sides are tested first, so the product is only taken for sides of at most 16,384 and
    // cannot overflow. 8192 x 8192 is exactly the pixel limit and passes; 16384 x 16384 does not.
    return width <= kMaxPictureSide && height <= kMaxPictureSide && width * height <= kMaxPicturePixels;
}

void CheckPictureSize(int64_t width, int64_t height) {
    if (width > 0 && height > 0 && !PictureSizeAccepted(width, height)) throw EPictureTooLarge(width, height);
}

}  // namespace kelpics
