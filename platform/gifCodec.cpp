// GIF through giflib (LZW and the file structure); the palette and dithering are ours
// (platform/quantize.h). giflib reports errors by return codes, so no jumps are needed here.
#include <algorithm>
#include <cstring>
#include <vector>

#include <gif_lib.h>

#include "platform/codecs.h"
#include "platform/quantize.h"

namespace kelpics::codecs {
namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int ReadFn(GifFileType* gif, GifByteType* buf, int len) {
    auto* in = static_cast<Input*>(gif->UserData);
    // Copies what is asked or what remains, whichever is less; a negative length copies nothing. A
    // short count is how giflib learns that the data ran out.
    const size_t n = std::min(size_t(std::max(len, 0)), in->size - in->pos);
    std::memcpy(buf, in->data + in->pos, n);
    in->pos += n;
    return int(n);
}

int WriteFn(GifFileType* gif, const GifByteType* buf, int len) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(buf), size_t(len));
    return len;
}

struct Decoder {
    GifFileType* gif = nullptr;
    ~Decoder() {
        int err = 0;
        if (gif) DGifCloseFile(gif, &err);
    }
};

// The most pixels LZW data of `bytes` bytes can stand for: every code takes at least 3 bits
// and stands for at most 4096 pixels. A frame claiming more is surely truncated.
int64_t MostPixelsOf(size_t bytes) { return (int64_t(bytes) * 8 / 3 + 1) * 4096; }

std::optional<TBitmap32> DecodeFirstFrame(GifFileType* gif, const Input& in, int transparent) {
    if (DGifGetImageDesc(gif) == GIF_ERROR) return std::nullopt;
    const GifImageDesc& frame = gif->Image;
    // A frame without its own colour table uses the screen's global table; with neither, the file
    // is refused.
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map || !map->Colors || frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0)
        return std::nullopt;
    // The picture is the logical screen widened to hold the frame, so the rows written below at
    // Top+y and Left+x always fall inside the bitmap.
    const int64_t width = std::max<int64_t>(gif->SWidth, int64_t(frame.Left) + frame.Width);
    const int64_t height = std::max<int64_t>(gif->SHeight, int64_t(frame.Top) + frame.Height);
    CheckPictureSize(width, height);
    // This is checked before any pixel memory is allocated, against the bytes not yet consumed.
    if (int64_t(frame.Width) * frame.Height > MostPixelsOf(in.size - in.pos)) return std::nullopt;

    // Indices beyond the table's count read as black; the 256 entries keep any index byte in
    // range.
    std::vector<TColor32> colors(256, Color32(0, 0, 0));
    for (int i = 0; i < map->ColorCount && i < 256; ++i)
        colors[size_t(i)] = Color32(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
    // The transparent entry has its top byte cleared; with transparency on, the uncovered area is
    // 0 as well.
    if (transparent >= 0) colors[size_t(transparent)] &= 0x00FFFFFFu;
    TColor32 background = Color32(0, 0, 0);
    if (transparent >= 0)
        background = 0;
    else if (gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
        const GifColorType& c = gif->SColorMap->Colors[gif->SBackGroundColor];
        background = Color32(c.Red, c.Green, c.Blue);
    }

    TBitmap32 bitmap(int(width), int(height), background);
    std::vector<GifPixelType> line(size_t(frame.Width));
    auto readRow = [&](int y) {
        if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return false;
        TColor32* dst = bitmap.ScanLine(frame.Top + y) + frame.Left;
        for (int x = 0; x < frame.Width; ++x) dst[x] = colors[line[size_t(x)]];
        return true;
    };
    if (frame.Interlace) {
        // Interlaced rows arrive in four passes: rows 0, 8, 16…, then 4, 12…, then 2, 6, 10…, then
        // the odd rows; each is stored at its true row.
        static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kStart[pass]; y < frame.Height; y += kStep[pass])
                if (!readRow(y)) return std::nullopt;
    } else {
        for (int y = 0; y < frame.Height; ++y)
            if (!readRow(y)) return std::nullopt;
    }
    return bitmap;
}

}  // namespace

std::optional<TBitmap32> DecodeGif(std::string_view bytes) {
    Input in{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0};
    Decoder d;
    int err = 0;
    d.gif = DGifOpen(&in, ReadFn, &err);
    if (!d.gif) return std::nullopt;
    int transparent = -1;  // from the graphic control extension before the frame
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(d.gif, &type) == GIF_ERROR) return std::nullopt;
        // Only the first frame is decoded; later frames and the trailer are never read.
        if (type == IMAGE_DESC_RECORD_TYPE) return DecodeFirstFrame(d.gif, in, transparent);
        if (type != EXTENSION_RECORD_TYPE) return std::nullopt;  // the end, or garbage, before any frame
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(d.gif, &code, &block) == GIF_ERROR) return std::nullopt;
        // In a graphic control extension, block[0] is the data length, bit 0 of block[1] is the
        // transparency flag and block[4] is the index. A later such block replaces an earlier one,
        // and one without the flag turns transparency off.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) transparent = (block[1] & 1) ? block[4] : -1;
        // Skips the extension's remaining sub-blocks; block becomes null after the last one.
        while (block)
            if (DGifGetExtensionNext(d.gif, &block) == GIF_ERROR) return std::nullopt;
    }
}

std::string EncodeGif(const TBitmap32& bitmap, const std::vector<TPixelRect>& flat) {
    if (bitmap.Empty()) return {};
    // Each pixel becomes one palette index, stored row after row with Width bytes per row; flat is
    // passed on to the dithering.
    const std::vector<TColor32> palette = WebImagePalette(bitmap);
    const std::vector<uint8_t> indices = DitherStucki(bitmap, palette, flat);

    std::vector<GifColorType> colors;
    for (TColor32 c : palette) colors.push_back({RedOf(c), GreenOf(c), BlueOf(c)});
    ColorMapObject* map = GifMakeMapObject(int(colors.size()), colors.data());
    if (!map) return {};
    std::string out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, WriteFn, &err);
    // Each step runs only if the ones before it succeeded. The file gets an 8-bit global table and
    // one non-interlaced frame covering the whole screen.
    bool ok = gif && EGifPutScreenDesc(gif, bitmap.Width(), bitmap.Height(), 8, 0, map) != GIF_ERROR &&
              EGifPutImageDesc(gif, 0, 0, bitmap.Width(), bitmap.Height(), false, nullptr) != GIF_ERROR;
    for (int y = 0; ok && y < bitmap.Height(); ++y)
        ok = EGifPutLine(gif, const_cast<GifPixelType*>(indices.data() + size_t(y) * size_t(bitmap.Width())),
                         bitmap.Width()) != GIF_ERROR;
    // The handle is closed even after a failure. The colour map is freed here either way, and any
    // failure yields an empty string.
    if (gif && EGifCloseFile(gif, &err) == GIF_ERROR) ok = false;
    GifFreeMapObject(map);
    return ok ? out : std::string();
}

}  // namespace kelpics::codecs
