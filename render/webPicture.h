#pragma once
// A screen's web image as a picture: the full-size capture with its marks, at the size it is
// shown and published at. The screen-shot view and the refresh of a project's web images both
// make it here, so one capture with one set of marks always gives the same pixels.
#include <cstdint>
#include <string>
#include <vector>

#include "model/markDrawing.h"
#include "platform/bitmap.h"

namespace kelpics {

class TKelPic;

constexpr int kMaxDisplayHeight = 800;  // the fixed maximum height of a screen's image

struct TSize {
    int Width = 0;
    int Height = 0;
    bool operator==(const TSize&) const = default;
};

// Round to the nearest integer, halves to even.
int64_t RoundHalfEven(double value);

// The size an image of w x h (both positive) is shown at for the maximum width M and the
// maximum height 800: unchanged within them; otherwise reduced with its aspect ratio kept to
// M wide (when the width exceeds more) or 800 high, the other side rounded halves to even and
// never below 1.
TSize FitSize(int w, int h, int maxWidth, int maxHeight = kMaxDisplayHeight);

// The capture reduced to its fit size for maxWidth (Lanczos kernel of width 3), its redaction
// areas covered at full size first so that the resampler never sees what lies beneath them.
TBitmap32 LayerPicture(const TBitmap32& fullSize, const TMarks& marks, int maxWidth);

// The web image's picture: the capture shown at width x height (held to maxWidth x 800; its
// fit size when either is 0 or less) with its marks drawn at that size, as the screen-shot
// view renders it. `flat` (when given) gets the rectangles an encoder must keep flat.
TBitmap32 WebPicture(const TBitmap32& fullSize, const TScreenMarks& marks, int width, int height, int maxWidth,
                     std::vector<TPixelRect>* flat = nullptr);

// Records in the picture's record what its web image (the file at webPath, just written from
// the capture at capturePath with the record's marks and size) was made from: the SHA-256 of
// the capture file's bytes, of the marks (TKelPic::MarksDigest) and of the web image's bytes.
void RecordWebImageOrigin(TKelPic& pic, const std::string& capturePath, const std::string& webPath);
// The SHA-256 (hexadecimal) of a regular file's bytes; empty when it cannot be read. Kept for
// the file's identity, size and modification and change times, so a file not changed since is
// not read again.
std::string FileDigest(const std::string& path);

}  // namespace kelpics
