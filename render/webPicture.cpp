/*
 * Makes a screen's published picture and digests files. WebPicture fits the size, has LayerPicture
 * cover redaction areas before any Lanczos resampling, resamples again when the requested size
 * differs, then draws the snapped marks at that size. FileDigest caches SHA-256 digests under a
 * key built from the file's identity, size and times, behind one mutex; RecordWebImageOrigin
 * stores those digests with the marks' digest.
 */
#include "render/webPicture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "model/instructions.h"
#include "platform/crypto.h"
#include "platform/folders.h"
#include "platform/resample.h"
#include "render/markPainter.h"

namespace kelpics {

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2.
int64_t RoundHalfEven(double value) {
    const double floor = std::floor(value);
    const double diff = value - floor;
    auto r = int64_t(floor);
    if (diff > 0.5 || (diff == 0.5 && (r & 1) != 0)) ++r;
    return r;
}

// Never enlarges; when a side is too large the scale comes from the side that overflows most.
// Example: 2000x1000 in 800x800 gives rw 2.5, rh 1.25, so 800 by 1000/2.5 = 400. Each side stays
// at least 1.
TSize FitSize(int w, int h, int maxWidth, int maxHeight) {
    maxWidth = std::max(maxWidth, 1);
    maxHeight = std::max(maxHeight, 1);
    const double rw = double(w) / maxWidth, rh = double(h) / maxHeight;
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
    // With no redaction area the picture is only resampled, or returned as is when it already
    // fits.
    if (!redacted) return same ? fullSize : ResampleLanczos3(fullSize, fit.Width, fit.Height);
    TBitmap32 covered = CoveredFor(fullSize, marks, fit.Width, fit.Height);
    return same ? covered : ResampleLanczos3(covered, fit.Width, fit.Height);
}

TBitmap32 WebPicture(const TBitmap32& fullSize, const TScreenMarks& marks, int width, int height, int maxWidth,
                     std::vector<TPixelRect>* flat) {
    if (fullSize.Empty()) return {};
    const TSize size = width > 0 && height > 0 ? FitSize(width, height, maxWidth)
                                               : FitSize(fullSize.Width(), fullSize.Height(), maxWidth);
    // Places are snapped on a copy, so the caller's marks stay unchanged.
    TScreenMarks snapped = marks;
    SnapPlaces(snapped);
    TBitmap32 layer = LayerPicture(fullSize, snapped.Others, maxWidth);
    // A size given by width and height can differ from the layer's, which was fitted from the
    // full-size picture.
    if (layer.Width() != size.Width || layer.Height() != size.Height)
        layer = ResampleLanczos3(layer, size.Width, size.Height);
    if (!snapped.Empty()) {
        std::vector<TPixelRect> blocks = DrawMarks(layer, snapped);
        // Appends, so rectangles from earlier calls are kept.
        if (flat) flat->insert(flat->end(), blocks.begin(), blocks.end());
    }
    return layer;
}

namespace {

// The file as the system sees it now: a change of its bytes changes its change time (which
// no program can set back), so a digest taken for this key is the digest of its bytes.
std::string FileKey(const std::string& path) {
    struct stat st {};
    // An empty key makes FileDigest return empty for a missing or non-regular file.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return path + '\0' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' + std::to_string(st.st_size) +
           ':' + std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + ':' +
           std::to_string(st.st_ctim.tv_sec) + '.' + std::to_string(st.st_ctim.tv_nsec);
}

std::mutex digestsMutex;
std::map<std::string, std::string> digests;  // FileKey to digest
constexpr size_t kMaxDigests = 1024;

}  // namespace

std::string FileDigest(const std::string& path) {
    const std::string key = path.empty() ? std::string() : FileKey(path);
    if (key.empty()) return {};
    {
        std::lock_guard lock(digestsMutex);
        // The lock is not held while reading and hashing, so two threads may digest the same file
        // at once.
        if (auto it = digests.find(key); it != digests.end()) return it->second;
    }
    const auto bytes = folders::ReadFileBytes(path);
    if (!bytes) return {};
    std::string digest = crypto::Sha256Hex(*bytes);
    // Kept only when the file did not change while it was read.
    if (FileKey(path) == key) {
        std::lock_guard lock(digestsMutex);
        // At the limit the whole cache is dropped, not one entry.
        if (digests.size() >= kMaxDigests) digests.clear();
        digests[key] = digest;
    }
    return digest;
}

void RecordWebImageOrigin(TKelPic& pic, const std::string& capturePath, const std::string& webPath) {
    // A file that cannot be read gives an empty digest here.
    pic.SetWebImageOrigin({FileDigest(capturePath), pic.MarksDigest(), FileDigest(webPath)});
}

}  // namespace kelpics
