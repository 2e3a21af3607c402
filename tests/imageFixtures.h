#pragma once
// Image fixtures for the tests: hand-made PNG and BMP files (so a test controls every field
// a reader looks at), the shared test images, and small picture helpers.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace kelpics::testutil {

// The real screen shots kept with the tests (tests/data/images).
inline std::string SharedImage(const std::string& name) { return std::string(KELPICS_TEST_DATA_DIR) + "/images/" + name; }

inline void PutBigEndian32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += char((v >> shift) & 255);
}
inline void PutLittleEndian(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 255);
}

inline std::string PngChunk(const std::string& type, const std::string& data) {
    std::string c;
    PutBigEndian32(c, uint32_t(data.size()));
    const std::string body = type + data;
    c += body;
    PutBigEndian32(c, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    return c;
}

// A PNG of packed sample rows (no filter bytes; every row gets filter 0). Interlaced files
// (Adam7) need a depth of at least 8 bits.
struct PngFixture {
    uint32_t width = 0, height = 0;
    int depth = 8;
    int colorType = 2;
    bool interlace = false;
    std::vector<std::string> rows;
    std::string plte;  // PLTE chunk data, when not empty
    std::string trns;  // tRNS chunk data, when not empty
};

inline std::string MakePng(const PngFixture& f) {
    const int channels[] = {1, 0, 3, 1, 2, 0, 4};
    std::string raw;
    if (!f.interlace) {
        for (const std::string& row : f.rows) raw += '\0' + row;
    } else {
        const size_t bpp = size_t(channels[f.colorType] * f.depth / 8);
        static const int pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& p : pass) {
            for (uint32_t y = uint32_t(p[1]); y < f.height; y += uint32_t(p[3])) {
                std::string row;
                for (uint32_t x = uint32_t(p[0]); x < f.width; x += uint32_t(p[2])) row += f.rows[y].substr(x * bpp, bpp);
                if (!row.empty()) raw += '\0' + row;
            }
        }
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
             uLong(raw.size()));
    packed.resize(packedSize);

    std::string ihdr;
    PutBigEndian32(ihdr, f.width);
    PutBigEndian32(ihdr, f.height);
    ihdr += char(f.depth);
    ihdr += char(f.colorType);
    ihdr += '\0';
    ihdr += '\0';
    ihdr += char(f.interlace ? 1 : 0);
    std::string png = "\x89PNG\r\n\x1a\n";
    png += PngChunk("IHDR", ihdr);
    if (!f.plte.empty()) png += PngChunk("PLTE", f.plte);
    if (!f.trns.empty()) png += PngChunk("tRNS", f.trns);
    png += PngChunk("IDAT", packed);
    png += PngChunk("IEND", "");
    return png;
}

// A BMP file: the 14-byte file header, a DIB header of `headerSize` bytes (12 for OS/2), the
// masks and palette as given, then the pixel data at `dataOffset` (right after when 0).
struct BmpFixture {
    uint32_t headerSize = 40;
    int32_t width = 0, height = 0;
    uint16_t bpp = 24;
    uint32_t compression = 0;
    std::vector<uint32_t> masks;    // written after a 40-byte header, or inside a larger one
    std::vector<uint32_t> palette;  // 0x00RRGGBB entries
    uint32_t colorsUsed = 0;
    std::string data;
    uint32_t dataOffset = 0;
};

inline std::string MakeBmp(const BmpFixture& f) {
    std::string dib;
    PutLittleEndian(dib, f.headerSize, 4);
    if (f.headerSize == 12) {
        PutLittleEndian(dib, uint32_t(f.width), 2);
        PutLittleEndian(dib, uint32_t(f.height), 2);
        PutLittleEndian(dib, 1, 2);
        PutLittleEndian(dib, f.bpp, 2);
    } else {
        PutLittleEndian(dib, uint32_t(f.width), 4);
        PutLittleEndian(dib, uint32_t(f.height), 4);
        PutLittleEndian(dib, 1, 2);
        PutLittleEndian(dib, f.bpp, 2);
        PutLittleEndian(dib, f.compression, 4);
        PutLittleEndian(dib, uint32_t(f.data.size()), 4);
        PutLittleEndian(dib, 2835, 4);
        PutLittleEndian(dib, 2835, 4);
        PutLittleEndian(dib, f.colorsUsed, 4);
        PutLittleEndian(dib, 0, 4);
        if (f.headerSize > 40)
            for (uint32_t m : f.masks) PutLittleEndian(dib, m, 4);
        dib.resize(f.headerSize, '\0');
        if (f.headerSize == 40)
            for (uint32_t m : f.masks) PutLittleEndian(dib, m, 4);
    }
    for (uint32_t c : f.palette) PutLittleEndian(dib, c, f.headerSize == 12 ? 3 : 4);
    const uint32_t offset = f.dataOffset ? f.dataOffset : uint32_t(14 + dib.size());
    std::string bmp = "BM";
    PutLittleEndian(bmp, uint32_t(offset + f.data.size()), 4);
    PutLittleEndian(bmp, 0, 4);
    PutLittleEndian(bmp, offset, 4);
    bmp += dib;
    if (bmp.size() < offset && offset < (1u << 20)) bmp.resize(offset, '\0');  // a gap before the data
    return bmp + f.data;
}

// Rows padded to whole 32-bit words, as BMP stores them.
inline std::string PadBmpRow(std::string row) {
    row.resize((row.size() + 3) / 4 * 4, '\0');
    return row;
}

// The number of distinct colours (alpha ignored).
inline size_t CountColors(const TBitmap32& b) {
    std::vector<uint64_t> seen(size_t(1) << 18);  // one bit per 24-bit colour
    size_t count = 0;
    const TColor32* p = b.Bits();
    for (size_t i = 0, n = size_t(b.Width()) * size_t(b.Height()); i < n; ++i) {
        const uint32_t c = p[i] & 0xFFFFFFu;
        uint64_t& word = seen[c >> 6];
        const uint64_t bit = uint64_t(1) << (c & 63);
        count += (word & bit) == 0;
        word |= bit;
    }
    return count;
}

// Peak signal-to-noise ratio of the colours (alpha ignored), in dB; 99 when identical.
inline double Psnr(const TBitmap32& a, const TBitmap32& b) {
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const TColor32 p = a.Pixel(x, y), q = b.Pixel(x, y);
            for (int shift = 0; shift < 24; shift += 8) {
                const double d = double((p >> shift) & 255) - double((q >> shift) & 255);
                sum += d * d;
            }
        }
    const double mse = sum / (3.0 * a.Width() * a.Height());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace kelpics::testutil
