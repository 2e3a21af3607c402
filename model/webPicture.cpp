/*
 * Builds a screen's output picture and records the digests that tie a written image to its capture
 * and marks. WebPicture copies and snaps the marks, has LayerPicture fit the capture to the
 * maximum width (applying redaction before any resampling), resamples once more to the requested
 * size if needed, and draws the marks on the result. FitSize does the fitting and rounds with
 * RoundHalfEven.
 */
#include "model/webPicture.h"

#include <algorithm>
#include <cmath>

#include "model/instructions.h"
#include "platform/crypto.h"
#include "platform/folders.h"
#include "platform/resample.h"

namespace kelpics {

// A half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. For -2.5 the floor is -3, which
// is odd, so the result is -2.
int64_t RoundHalfEven(double value) {
    const double floor = std::floor(value);
    const double diff = value - floor;
    auto r = int64_t(floor);
    if (diff > 0.5 || (diff == 0.5 && (r & 1) != 0)) ++r;
    return r;
}

TSize FitSize(int w, int h, int maxWidth, int maxHeight) {
    maxWidth = std::max(maxWidth, 1);
    maxHeight = std::max(maxHeight, 1);
    const double rw = double(w) / maxWidth, rh = double(h) / maxHeight;
    // A picture already within both limits is kept as it is and never enlarged. Otherwise the
    // larger ratio scales both sides: 3000 x 1000 into 1000 x 1000 has ratio 3 and gives 1000 x
    // 333, and the short side is at least 1.
    if (rw <= 1 && rh <= 1) return {w, h};
    if (rw > rh) return {maxWidth, int(std::max<int64_t>(1, RoundHalfEven(h / rw)))};
    return {int(std::max<int64_t>(1, RoundHalfEven(w / rh))), maxHeight};
}

TBitmap32 LayerPicture(const TBitmap32& fullSize, const TMarks& marks, int maxWidth) {
    if (fullSize.Empty()) return {};
    const TSize fit = FitSize(fullSize.Width(), fullSize.Height(), maxWidth);
    bool redacted = false;
    for (const TMark& m : marks.Items()) redacted = redacted || m.Kind == TMarkKind::Redact;
    const bool same = fit == TSize{fullSize.Width(), fullSize.Height()};
    if (!redacted) return same ? fullSize : ResampleLanczos3(fullSize, fit.Width, fit.Height);
    // With a redaction mark, the full-size picture goes through CoveredFor first, so the resampled
    // result is made from the covered pixels.
    TBitmap32 covered = CoveredFor(fullSize, marks, fit.Width, fit.Height);
    return same ? covered : ResampleLanczos3(covered, fit.Width, fit.Height);
}

TBitmap32 WebPicture(const TBitmap32& fullSize, const TScreenMarks& marks, int width, int height, int maxWidth,
                     std::vector<TPixelRect>* flat) {
    if (fullSize.Empty()) return {};
    const TSize size = width > 0 && height > 0 ? FitSize(width, height, maxWidth)
                                               : FitSize(fullSize.Width(), fullSize.Height(), maxWidth);
    // The caller's marks are copied, so SnapPlaces changes only this copy.
    TScreenMarks snapped = marks;
    SnapPlaces(snapped);
    TBitmap32 layer = LayerPicture(fullSize, snapped.Others, maxWidth);
    // When width and height are given, the layer, which was fitted from the picture's own size, is
    // resampled again to the size fitted from them.
    if (layer.Width() != size.Width || layer.Height() != size.Height)
        layer = ResampleLanczos3(layer, size.Width, size.Height);
    if (!snapped.Empty()) {
        std::vector<TPixelRect> blocks = DrawMarks(layer, snapped);
        if (flat) flat->insert(flat->end(), blocks.begin(), blocks.end());
    }
    return layer;
}

std::string PictureDigest(const TBitmap32& picture) {
    // The digest hashes "<width>x<height>\n" followed by the hex hash of the raw pixel bytes, so
    // the same bytes in another shape give another digest.
    const std::string_view pixels(reinterpret_cast<const char*>(picture.Bits()),
                                  size_t(picture.Width()) * size_t(picture.Height()) * sizeof(TColor32));
    return crypto::Sha256Hex(std::to_string(picture.Width()) + "x" + std::to_string(picture.Height()) + "\n" +
                             crypto::Sha256Hex(pixels));
}

void RecordWebImageOrigin(TKelPic& pic, const TBitmap32& capture, const std::string& webPath) {
    // The file hash is empty when there is no web path or the file read gives nothing.
    const auto written = webPath.empty() ? std::nullopt : folders::ReadFileBytes(webPath);
    pic.SetWebImageOrigin({PictureDigest(capture), pic.MarksDigest(), written ? crypto::Sha256Hex(*written) : ""});
}

}  // namespace kelpics
