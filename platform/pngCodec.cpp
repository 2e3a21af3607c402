// PNG through libpng and zlib. libpng's errors jump back (png_longjmp) to a setjmp in a frame
// without C++ objects; warnings are silent.
#include <bit>
#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "platform/codecs.h"

namespace kelpics::codecs {
namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;
// A single chunk's data may not make libpng allocate more than this.
constexpr png_alloc_size_t kMaxChunkBytes = 16u << 20;

// png_longjmp never returns; it goes back to the setjmp in Decode or Encode, which then returns
// false.
[[noreturn]] void ErrorFn(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void WarningFn(png_structp, png_const_charp) {}

uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    png_uint_32 width = 0, height = 0;
    // A palette entry that is the one fully transparent colour.
    bool paletteKey = false;
    // Set for any palette picture with a tRNS chunk; DecodePng then forces every pixel opaque
    // unless paletteKey was also found.
    bool paletteTransparency = false;
    TColor32 keyColor = 0;
    // True when the file has an alpha channel or a grey or RGB colour key; otherwise DecodePng
    // makes every pixel opaque.
    bool alphaFromFile = false;
    TPixels pixels;
    ~Reader() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

void ReadFn(png_structp png, png_bytep out, png_size_t count) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    // pos never passes size, so this subtraction cannot wrap; a short read raises a libpng error
    // instead of copying past the end.
    if (count > r->size - r->pos) png_error(png, "Truncated PNG");
    std::memcpy(out, r->data + r->pos, count);
    r->pos += count;
}

// Transparency the file declares, by the rules of DecodePng.
void NoteTransparency(Reader& r, int colorType) {
    png_bytep trans = nullptr;
    int numTrans = 0;
    png_color_16p transColor = nullptr;
    if (!png_get_valid(r.png, r.info, PNG_INFO_tRNS)) return;
    png_get_tRNS(r.png, r.info, &trans, &numTrans, &transColor);
    // For grey or RGB, png_set_tRNS_to_alpha in Decode turns the key colour into alpha, so nothing
    // more is noted.
    if (colorType != PNG_COLOR_TYPE_PALETTE) return;  // a colour key: libpng turns it into alpha
    r.paletteTransparency = true;
    png_colorp palette = nullptr;
    int numPalette = 0;
    if (!png_get_PLTE(r.png, r.info, &palette, &numPalette) || !trans) return;
    int transparent = -1;
    // Entries past numTrans count as opaque. Example: trans {255, 0, 255} gives index 1 as the
    // key, while {0, 0} or {128} leave paletteKey false.
    for (int i = 0; i < numTrans && i < numPalette; ++i) {
        if (trans[i] == 255) continue;
        if (trans[i] != 0 || transparent >= 0) return;  // partly transparent, or a second one
        transparent = i;
    }
    if (transparent < 0) return;
    r.paletteKey = true;
    r.keyColor = Color32(palette[transparent].red, palette[transparent].green, palette[transparent].blue, 0);
}

// No C++ object lives in this frame: a libpng error jumps back to the setjmp.
bool Decode(Reader& r) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    // libpng rejects a header wider or taller than kMaxPictureSide before any row is read.
    png_set_user_limits(r.png, kMaxPictureSide, kMaxPictureSide);
    png_set_chunk_malloc_max(r.png, kMaxChunkBytes);
    png_set_read_fn(r.png, &r, ReadFn);
    png_read_info(r.png, r.info);
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(r.png, r.info, &r.width, &r.height, &depth, &colorType, &interlace, nullptr, nullptr);
    NoteTransparency(r, colorType);
    // Worked out before the transforms below, which give every picture an alpha byte.
    r.alphaFromFile = (colorType & PNG_COLOR_MASK_ALPHA) != 0 ||
                      (colorType != PNG_COLOR_TYPE_PALETTE && png_get_valid(r.png, r.info, PNG_INFO_tRNS));

    // These steps turn every colour type and depth into 8-bit RGB plus one more byte.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r.png);
    if (depth == 16) png_set_strip_16(r.png);
    if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(r.png);
    // Byte order is B, G, R, A on little-endian hosts and A, R, G, B otherwise, the same in-memory
    // layout as TColor32. The filler supplies an opaque byte only where the rows carry no alpha.
    if (kLittleEndian) {
        png_set_bgr(r.png);
        png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);
    } else {
        png_set_swap_alpha(r.png);
        png_set_filler(r.png, 0xFF, PNG_FILLER_BEFORE);
    }
    // An interlaced file returns more than one pass, usually 7 for Adam7, and libpng then needs
    // every row read once per pass.
    const int passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    const size_t w = r.width, h = r.height;
    // Each row must fill exactly w TColor32 values, or png_read_row would write past the row.
    if (png_get_rowbytes(r.png, r.info) != w * 4) return false;
    if (passes == 1) {
        // Rows are added as they decode: a file whose data ends early never costs the memory
        // of its claimed size.
        r.pixels.reserve(std::min<size_t>(w * h, size_t(1) << 22));
        for (size_t y = 0; y < h; ++y) {
            r.pixels.resize((y + 1) * w);
            png_read_row(r.png, reinterpret_cast<png_bytep>(r.pixels.data() + y * w), nullptr);
        }
    } else {
        // Later passes fill in rows that earlier passes have already written, so the whole picture
        // must be allocated up front.
        r.pixels.resize(w * h);
        for (int pass = 0; pass < passes; ++pass)
            for (size_t y = 0; y < h; ++y)
                png_read_row(r.png, reinterpret_cast<png_bytep>(r.pixels.data() + y * w), nullptr);
    }
    return true;
}

struct Writer {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string out;
    // SIZE_MAX means no limit; WriteFn raises a libpng error once the output would grow past this.
    size_t maxBytes = SIZE_MAX;
    std::vector<png_color> palette;
    std::vector<uint8_t> indices;  // one row of palette indices
    ~Writer() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

void WriteFn(png_structp png, png_bytep data, png_size_t count) {
    auto* wr = static_cast<Writer*>(png_get_io_ptr(png));
    if (count > wr->maxBytes - wr->out.size()) png_error(png, "Larger than wanted");
    wr->out.append(reinterpret_cast<const char*>(data), count);
}
void FlushFn(png_structp) {}

// The picture's colours (alpha ignored) when there are at most 256 of them, in order of
// first appearance; empty otherwise. `index` receives each pixel's palette index.
std::vector<TColor32> SmallPalette(const TBitmap32& bitmap, std::vector<uint8_t>& index) {
    // At most 256 colours go into 1024 slots, so a probe never finds the table full.
    constexpr size_t kSlots = 1024;  // open addressing, never more than a quarter full
    std::vector<TColor32> keys(kSlots);
    // -1 marks an empty slot; any other value is the colour's place in the palette.
    std::vector<int16_t> slotIndex(kSlots, -1);
    std::vector<TColor32> colors;
    const size_t n = size_t(bitmap.Width()) * size_t(bitmap.Height());
    index.resize(n);
    const TColor32* px = bitmap.Bits();
    // Runs of the same colour reuse the last index without hashing, which is the common case in
    // screen shots.
    TColor32 last = 0;
    uint8_t lastIndex = 0;
    bool haveLast = false;
    for (size_t i = 0; i < n; ++i) {
        // Alpha is masked off, so two pixels that differ only in alpha share one palette entry.
        const TColor32 c = px[i] & 0xFFFFFFu;
        if (haveLast && c == last) {
            index[i] = lastIndex;
            continue;
        }
        // Multiplicative hash: the product wraps at 32 bits, and shifting by 22 keeps its top 10
        // bits, one of the 1024 slots.
        size_t slot = (c * 2654435761u) >> 22 & (kSlots - 1);
        while (slotIndex[slot] >= 0 && keys[slot] != c) slot = (slot + 1) & (kSlots - 1);
        if (slotIndex[slot] < 0) {
            // A 257th distinct colour means no palette; index still holds n entries, which
            // EncodePng then releases.
            if (colors.size() == 256) return {};
            keys[slot] = c;
            slotIndex[slot] = int16_t(colors.size());
            colors.push_back(c);
        }
        last = c;
        lastIndex = uint8_t(slotIndex[slot]);
        haveLast = true;
        index[i] = lastIndex;
    }
    return colors;
}

bool Encode(Writer& wr, const TBitmap32& bitmap, int level, const std::vector<uint8_t>& index) {
    if (setjmp(png_jmpbuf(wr.png))) return false;
    png_set_write_fn(wr.png, &wr, WriteFn, FlushFn);
    png_set_compression_level(wr.png, level);
    // libpng picks Z_FILTERED for filtered rows; on screen shots the default strategy
    // compresses the Sub filter's output 3 to 10% smaller.
    png_set_compression_strategy(wr.png, Z_DEFAULT_STRATEGY);
    // Only the Sub filter is tried on each row.
    png_set_filter(wr.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    const auto w = png_uint_32(bitmap.Width()), h = png_uint_32(bitmap.Height());
    if (!wr.palette.empty()) {
        const size_t n = wr.palette.size();
        // Smallest depth that holds the palette. Example: 3 colours give 2 bits, 16 give 4, and 17
        // give 8.
        const int depth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
        png_set_IHDR(wr.png, wr.info, w, h, depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                     PNG_FILTER_TYPE_BASE);
        png_set_PLTE(wr.png, wr.info, wr.palette.data(), int(n));
        png_write_info(wr.png, wr.info);
        // index holds one byte per pixel; packing lets libpng squeeze those bytes into 1, 2 or 4
        // bits.
        if (depth < 8) png_set_packing(wr.png);
        for (png_uint_32 y = 0; y < h; ++y) png_write_row(wr.png, const_cast<png_bytep>(index.data() + size_t(y) * w));
    } else {
        png_set_IHDR(wr.png, wr.info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                     PNG_FILTER_TYPE_BASE);
        png_write_info(wr.png, wr.info);
        if (kLittleEndian) {
            png_set_bgr(wr.png);
            // When writing, the filler byte is dropped from each 4-byte pixel, so the file stores
            // 8-bit RGB without alpha.
            png_set_filler(wr.png, 0, PNG_FILLER_AFTER);
        } else {
            png_set_filler(wr.png, 0, PNG_FILLER_BEFORE);
        }
        for (png_uint_32 y = 0; y < h; ++y)
            png_write_row(wr.png, reinterpret_cast<png_bytep>(const_cast<TColor32*>(bitmap.ScanLine(int(y)))));
    }
    png_write_end(wr.png, wr.info);
    return true;
}

}  // namespace

std::optional<TBitmap32> DecodePng(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // 24 bytes reach the IHDR width and height: 8 for the signature, 4 for the chunk length, 4 for
    // the type and 8 for the two sizes.
    if (bytes.size() < 24 || png_sig_cmp(data, 0, 8) != 0) return std::nullopt;
    // The header's claimed size is checked here, so a huge picture gets its own message.
    if (std::memcmp(data + 12, "IHDR", 4) == 0) CheckPictureSize(BigEndian32(data + 16), BigEndian32(data + 20));

    Reader r;
    r.data = data;
    r.size = bytes.size();
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorFn, WarningFn);
    if (!r.png) return std::nullopt;
    r.info = png_create_info_struct(r.png);
    // On failure the Reader destructor frees what libpng allocated.
    if (!r.info || !Decode(r)) return std::nullopt;

    if (r.paletteKey) {
        // Pixels matching the key's RGB get alpha 0 and keep their colour; every other pixel
        // becomes opaque.
        for (TColor32& p : r.pixels) p = (p & 0xFFFFFFu) == (r.keyColor & 0xFFFFFFu) ? p & 0xFFFFFFu : p | 0xFF000000u;
    } else if (r.paletteTransparency || !r.alphaFromFile) {
        for (TColor32& p : r.pixels) p |= 0xFF000000u;
    }
    return TBitmap32(int(r.width), int(r.height), std::move(r.pixels));
}

std::string EncodePng(const TBitmap32& bitmap, int level, size_t maxBytes) {
    // An empty bitmap yields an empty string, the same result as a failed encode.
    if (bitmap.Empty()) return {};
    Writer wr;
    wr.maxBytes = maxBytes;
    std::vector<uint8_t> index;
    // Palette entries keep the order in which colours first appear, and index refers to that
    // order.
    for (TColor32 c : SmallPalette(bitmap, index)) wr.palette.push_back({RedOf(c), GreenOf(c), BlueOf(c)});
    // Without a palette the per-pixel indices are not needed, so their memory is released before
    // encoding.
    if (wr.palette.empty()) index = {};
    wr.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorFn, WarningFn);
    if (!wr.png) return {};
    wr.info = png_create_info_struct(wr.png);
    // Any libpng error, including output passing maxBytes, gives an empty string.
    if (!wr.info || !Encode(wr, bitmap, level, index)) return {};
    return std::move(wr.out);
}

}  // namespace kelpics::codecs
