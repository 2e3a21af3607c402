// BMP, ours: the Windows bitmap file read in the variants common writers produce, and written
// as an uncompressed 32-bit bottom-up picture. Every read is checked against the data's end.
#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <vector>

#include "platform/codecs.h"

namespace kelpics::codecs {
namespace {

enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

// Little-endian reader over the file bytes. Reads past the end give 0 instead of touching memory
// outside the data, so a short header yields zeros. At is unchecked, so callers test Has first.
class Bytes {
public:
    explicit Bytes(std::string_view s) : p_(reinterpret_cast<const uint8_t*>(s.data())), n_(s.size()) {}
    size_t Size() const { return n_; }
    // Written as count <= n_ - pos so that pos + count cannot overflow.
    bool Has(size_t pos, size_t count) const { return pos <= n_ && count <= n_ - pos; }
    uint8_t U8(size_t pos) const { return Has(pos, 1) ? p_[pos] : 0; }
    uint32_t U16(size_t pos) const { return uint32_t(U8(pos)) | uint32_t(U8(pos + 1)) << 8; }
    uint32_t U32(size_t pos) const { return U16(pos) | U16(pos + 2) << 16; }
    const uint8_t* At(size_t pos) const { return p_ + pos; }

private:
    const uint8_t* p_;
    size_t n_;
};

// One channel of a bit-field pixel, scaled to 8 bits.
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    explicit Field(uint32_t m) : mask(m) {
        if (!mask) return;
        while (!((mask >> shift) & 1u)) ++shift;
        max = mask >> shift;
    }
    uint8_t operator()(uint32_t px) const {
        if (!max) return 0;
        // Scales 0..max to 0..255 with rounding. With max 31, the value 31 gives 255 and 16 gives
        // (4080 + 15) / 31 = 132; a zero mask gives 0.
        return uint8_t((uint64_t((px & mask) >> shift) * 255 + max / 2) / max);
    }
};

struct Header {
    int64_t width = 0, height = 0;  // height as stored: negative for top-down rows
    uint32_t bpp = 0, compression = kRgb;
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    size_t paletteAt = 0, paletteEntry = 4, paletteCount = 0;
    size_t dataAt = 0;
};

bool ReadHeader(const Bytes& b, Header& h) {
    // Needs the 14-byte file header and at least a 12-byte core header. The pixel data offset is
    // at 10 and the info header's size at 14.
    if (!b.Has(0, 26) || b.U8(0) != 'B' || b.U8(1) != 'M') return false;
    h.dataAt = b.U32(10);
    const uint32_t size = b.U32(14);
    uint32_t colorsUsed = 0;
    if (size == 12) {  // OS/2 1.x core header
        h.width = b.U16(18), h.height = b.U16(20), h.bpp = b.U16(24);
        h.paletteEntry = 3;
    } else if (size >= 40 && size <= 124 && b.Has(14, size)) {
        h.width = int32_t(b.U32(18)), h.height = int32_t(b.U32(22));
        h.bpp = b.U16(28), h.compression = b.U32(30);
        colorsUsed = b.U32(46);
        // The OS/2 2.x header gives compressions 3 and 4 other meanings (Huffman, RLE24).
        if (size == 64 && h.compression >= 3) return false;
        size_t masksAt = 54, maskCount = 0;
        if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
            // The masks start at 54. Headers of 56 bytes or more hold four masks and those of 52
            // hold three; shorter ones have three, or four with kAlphaBitFields.
            maskCount = size >= 56 ? 4 : size >= 52 ? 3 : h.compression == kAlphaBitFields ? 4 : 3;
            // After a 40-byte header the masks come before the palette, moving it on by 12 or 16
            // bytes; the header's end is added below.
            if (size == 40) h.paletteAt = 12 + (h.compression == kAlphaBitFields ? 4 : 0);
        } else if (size >= 56 && h.compression == kRgb && h.bpp == 32) {
            // A V4/V5 header's alpha mask also marks a plain 32-bit picture's alpha byte.
            h.masks[3] = b.U32(66);
        }
        if (!b.Has(masksAt, 4 * maskCount)) return false;
        for (size_t i = 0; i < maskCount; ++i) h.masks[i] = b.U32(masksAt + 4 * i);
    } else {
        return false;
    }
    h.paletteAt += 14 + size;
    if (h.bpp <= 8) {
        const size_t full = size_t(1) << h.bpp;
        // Up to 1 << bpp entries: at 8 bits, colorsUsed 0 gives 256 and 16 gives 16, and a count
        // above 256 also gives 256.
        h.paletteCount = colorsUsed == 0 || colorsUsed > full ? full : colorsUsed;
    }
    switch (h.compression) {
        case kRgb: return h.bpp == 1 || h.bpp == 4 || h.bpp == 8 || h.bpp == 16 || h.bpp == 24 || h.bpp == 32;
        case kRle8: return h.bpp == 8;
        case kRle4: return h.bpp == 4;
        case kBitFields:
        case kAlphaBitFields: return h.bpp == 16 || h.bpp == 32;
        default: return false;  // JPEG or PNG inside a BMP, Huffman: not read
    }
}

// Palette entries that lie before the pixel data; missing ones are black.
std::vector<TColor32> ReadPalette(const Bytes& b, const Header& h) {
    // The palette always has 256 entries, so any index an 8-bit or smaller pixel holds is in
    // range.
    std::vector<TColor32> palette(256, Color32(0, 0, 0));
    for (size_t i = 0; i < h.paletteCount; ++i) {
        const size_t at = h.paletteAt + i * h.paletteEntry;
        // An entry must end before the pixel data and within the file; entries are stored blue,
        // green, red.
        if (at + 3 > h.dataAt || !b.Has(at, 3)) break;
        palette[i] = Color32(b.U8(at + 2), b.U8(at + 1), b.U8(at));
    }
    return palette;
}

void ReadRows(const Bytes& b, const Header& h, const std::vector<TColor32>& palette, TBitmap32& out) {
    const int w = out.Width(), height = out.Height();
    // Rows are padded to 4 bytes: 3 pixels at 24 bits take 9 bytes and have a stride of 12.
    const size_t stride = (size_t(w) * h.bpp + 31) / 32 * 4;
    const bool bitFields = h.compression == kBitFields || h.compression == kAlphaBitFields;
    const uint32_t* m = h.masks;
    // Without bit fields, 16-bit pixels default to 5-5-5 (red mask 0x7C00). 32-bit pixels default
    // to 8-8-8 with the top byte as alpha, unless the header gave its own alpha mask. Bit fields
    // without an alpha mask have no alpha.
    const Field red(bitFields     ? m[0]
                    : h.bpp == 16 ? 0x7C00
                                  : 0xFF0000),
        green(bitFields     ? m[1]
              : h.bpp == 16 ? 0x03E0
                            : 0xFF00),
        blue(bitFields     ? m[2]
             : h.bpp == 16 ? 0x001F
                           : 0xFF),
        alpha(bitFields || h.bpp == 32 ? (m[3]        ? m[3]
                                          : bitFields ? 0
                                                      : 0xFF000000u)
                                       : 0);
    bool anyAlpha = false;
    // Our own layout (and most writers'): B, G, R and A or an unused byte, which is the
    // bitmap's own pixel order; its rows are copied, with no per-channel work.
    const bool plain32 = std::endian::native == std::endian::little && h.bpp == 32 && red.mask == 0xFF0000u &&
                         green.mask == 0xFF00u && blue.mask == 0xFFu && (alpha.mask == 0xFF000000u || !alpha.mask);
    if (plain32) {
        uint32_t alphaBits = 0;
        for (int r = 0; r < height; ++r) {
            const uint8_t* src = b.At(h.dataAt + size_t(r) * stride);
            // A positive height stores rows bottom-up, so file row r goes to scan line height - 1
            // - r.
            TColor32* dst = out.ScanLine(h.height < 0 ? r : height - 1 - r);
            std::memcpy(dst, src, 4 * size_t(w));
            if (alpha.mask) {
                // Whole pixels are ORed together; only the top byte is looked at afterwards, to
                // tell whether any pixel had alpha.
                for (int x = 0; x < w; ++x) alphaBits |= dst[x];
            } else {
                // No alpha at all: opaque, made so here rather than in a second pass.
                for (int x = 0; x < w; ++x) dst[x] |= 0xFF000000u;
            }
        }
        // With no alpha mask the rows were already made opaque, so anyAlpha is set to skip the
        // final pass.
        anyAlpha = !alpha.mask || (alphaBits >> 24) != 0;
    }
    for (int r = 0; r < height && !plain32; ++r) {
        const uint8_t* src = b.At(h.dataAt + size_t(r) * stride);
        TColor32* dst = out.ScanLine(h.height < 0 ? r : height - 1 - r);
        switch (h.bpp) {
            case 1:
            case 4:
            case 8: {
                const unsigned perByte = 8 / h.bpp, mask = (1u << h.bpp) - 1;
                for (int x = 0; x < w; ++x) {
                    // The leftmost pixel is in the high bits. At 4 bits, x = 0 shifts by 4 and x =
                    // 1 by 0; at 1 bit, x = 0 shifts by 7.
                    const unsigned shift = 8 - h.bpp * (unsigned(x) % perByte + 1);
                    dst[x] = palette[(src[unsigned(x) / perByte] >> shift) & mask];
                }
                break;
            }
            case 24:
                // 24-bit pixels are stored blue, green, red, and Color32 makes them opaque.
                for (int x = 0; x < w; ++x) dst[x] = Color32(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
                break;
            default:  // 16 and 32 bits
                for (int x = 0; x < w; ++x) {
                    // 16-bit and 32-bit pixels are assembled little-endian before the masks are
                    // applied.
                    const uint32_t px = h.bpp == 16 ? uint32_t(src[2 * x]) | uint32_t(src[2 * x + 1]) << 8
                                                    : uint32_t(src[4 * x]) | uint32_t(src[4 * x + 1]) << 8 |
                                                          uint32_t(src[4 * x + 2]) << 16 | uint32_t(src[4 * x + 3]) << 24;
                    const uint8_t a = alpha(px);
                    anyAlpha |= a != 0;
                    dst[x] = Color32(red(px), green(px), blue(px), a);
                }
        }
    }
    // Many writers leave the fourth byte 0: such a picture is opaque.
    if (h.bpp >= 16 && !anyAlpha)
        for (int y = 0; y < height; ++y)
            for (TColor32& p : std::span(out.ScanLine(y), size_t(w))) p |= 0xFF000000u;
}

// Run-length encoded pictures (8 or 4 bits an index). Pixels the runs skip stay black.
void ReadRle(const Bytes& b, const Header& h, const std::vector<TColor32>& palette, TBitmap32& out) {
    const int64_t w = out.Width(), height = out.Height();
    int64_t x = 0, y = 0;
    auto put = [&](unsigned index) {
        // A pixel outside the picture is dropped but still advances x, so a run past the end of a
        // row is cut off, not wrapped.
        if (x < w && y < height) out.SetPixel(int(x), int(h.height < 0 ? y : height - 1 - y), palette[index & 255]);
        ++x;
    };
    const bool four = h.compression == kRle4;
    size_t pos = h.dataAt;
    while (y < height && b.Has(pos, 2)) {
        const unsigned count = b.U8(pos), value = b.U8(pos + 1);
        pos += 2;
        if (count > 0) {
            // An encoded run repeats value count times. In RLE4 the two nibbles alternate, high
            // first, so count 5 with 0x12 gives 1, 2, 1, 2, 1.
            for (unsigned i = 0; i < count && x < w; ++i) put(four ? (i % 2 ? value & 15 : value >> 4) : value);
        } else if (value == 0) {
            // Escape 0 ends the line, 1 ends the picture, and 2 moves right and down by the next
            // two bytes.
            x = 0, ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            x += b.U8(pos), y += b.U8(pos + 1);
            pos += 2;
        } else {
            // An absolute run of value indices, padded to an even byte count: 3 pixels in RLE8
            // take 3 bytes plus 1, and 5 pixels in RLE4 take 3 bytes plus 1.
            const size_t bytes = four ? (value + 1) / 2 : value;
            if (!b.Has(pos, bytes)) break;
            for (unsigned i = 0; i < value; ++i) {
                const unsigned byte = b.U8(pos + (four ? i / 2 : i));
                put(four ? (i % 2 ? byte & 15 : byte >> 4) : byte);
            }
            pos += bytes + (bytes & 1);
        }
    }
}

// Little-endian: low byte first.
void Put16(std::string& s, uint32_t v) {
    s += char(v & 255);
    s += char(v >> 8 & 255);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

}  // namespace

std::optional<TBitmap32> DecodeBmp(std::string_view bytes) {
    const Bytes b(bytes);
    Header h;
    // A negative height means top-down rows; a zero width or height is refused.
    if (!ReadHeader(b, h) || h.width <= 0 || h.height == 0) return std::nullopt;
    const int64_t height = h.height < 0 ? -h.height : h.height;
    // A size over the limits throws EPictureTooLarge rather than returning nothing.
    CheckPictureSize(h.width, height);
    if (h.dataAt >= b.Size()) return std::nullopt;
    const std::vector<TColor32> palette = ReadPalette(b, h);
    if (h.compression == kRle8 || h.compression == kRle4) {
        // RLE pictures are filled with black first, since runs may skip pixels. Their data is not
        // checked for size beforehand.
        TBitmap32 out(int(h.width), int(height), Color32(0, 0, 0));
        ReadRle(b, h, palette, out);
        return out;
    }
    // Every row must be there before anything of the picture's size is allocated.
    const size_t stride = (size_t(h.width) * h.bpp + 31) / 32 * 4;
    // The last row needs only its pixel bytes, not its padding: 3 pixels at 24 bits in 2 rows need
    // 12 + 9 = 21 bytes from the data offset.
    const size_t lastRow = (size_t(h.width) * h.bpp + 7) / 8;
    if (!b.Has(h.dataAt, stride * size_t(height - 1) + lastRow)) return std::nullopt;
    TBitmap32 out(int(h.width), int(height));
    ReadRows(b, h, palette, out);
    return out;
}

std::string EncodeBmp(const TBitmap32& bitmap) {
    if (bitmap.Empty()) return {};
    const uint32_t w = uint32_t(bitmap.Width()), h = uint32_t(bitmap.Height());
    const uint32_t dataSize = w * h * 4;
    std::string s;
    s.reserve(54 + size_t(dataSize));
    // A 14-byte file header and a 40-byte info header come first, so the pixels start at 54.
    s += "BM";
    Put32(s, 54 + dataSize);
    Put32(s, 0);   // reserved
    Put32(s, 54);  // pixel data offset
    Put32(s, 40);  // BITMAPINFOHEADER
    Put32(s, w);
    Put32(s, h);  // positive: bottom-up rows
    Put16(s, 1);  // planes
    Put16(s, 32);
    Put32(s, kRgb);
    Put32(s, dataSize);
    Put32(s, 0), Put32(s, 0);  // resolution not given
    Put32(s, 0), Put32(s, 0);  // no palette
    for (uint32_t r = 0; r < h; ++r) {
        // Rows are written from the bottom scan line up.
        const TColor32* row = bitmap.ScanLine(int(h - 1 - r));
        if constexpr (std::endian::native == std::endian::little) {
            // The alpha byte is written too. DecodeBmp takes the fourth byte of a plain 32-bit
            // picture as alpha and makes the picture opaque when every alpha is 0.
            s.append(reinterpret_cast<const char*>(row), 4 * size_t(w));  // B, G, R, A already
        } else {
            for (uint32_t x = 0; x < w; ++x) {
                const TColor32 p = row[x];
                const char px[4] = {char(BlueOf(p)), char(GreenOf(p)), char(RedOf(p)), char(AlphaOf(p))};
                s.append(px, 4);
            }
        }
    }
    return s;
}

}  // namespace kelpics::codecs
