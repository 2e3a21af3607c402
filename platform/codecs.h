#pragma once
// Image codecs over the Debian libraries (libjpeg-turbo, libpng + zlib, giflib) and our own
// BMP reader and writer. Everything works on bytes in memory; files are the caller's business.
//
// Decoders give the picture, or none when the bytes are not a whole picture of their format
// (wrong signature, truncated or corrupt data, unsupported variant). A picture above the
// limits of platform/bitmap.h is refused with EPictureTooLarge before anything of its size is
// allocated. No decoder prints, exits or lets a library error escape.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "platform/bitmap.h"

namespace kelpics::codecs {

// JPEG (baseline, progressive, greyscale, RGB, CMYK). Opaque.
std::optional<TBitmap32> DecodeJpeg(std::string_view bytes);
// PNG of every colour type and depth, interlaced or not. Every pixel is opaque except:
// - grey or RGB with a colour key (tRNS): the pixels of exactly that colour get alpha 0,
//   their colour kept;
// - a palette whose tRNS makes exactly one entry fully transparent and leaves the rest
//   opaque (a colour key by another name): the pixels of that entry's colour get alpha 0;
// - grey with alpha and RGB with alpha: the alpha samples.
// Other palette transparency (partly transparent entries) is not applied.
std::optional<TBitmap32> DecodePng(std::string_view bytes);
// GIF, first frame, on its logical screen. The frame's transparent index gives alpha 0
// (its colour kept); the screen outside the frame is the background colour (transparent
// when the frame has a transparent index).
std::optional<TBitmap32> DecodeGif(std::string_view bytes);
// BMP: Windows and OS/2 headers; 1, 4 and 8 bits with a palette (uncompressed, RLE8, RLE4),
// 16 bits (5-5-5 or bit fields), 24 bits, 32 bits (BGRX, BGRA or bit fields); bottom-up and
// top-down. A 32-bit picture whose alpha bytes are all 0 is read as opaque.
std::optional<TBitmap32> DecodeBmp(std::string_view bytes);

// Encoders: the bytes of a file of the format; empty for an empty bitmap. Alpha is not
// written except by the BMP writer.
//
// JPEG at the given quality: 4:2:0 chroma, the floating-point DCT, optimized Huffman tables,
// no JFIF marker; baseline or progressive, whichever is smaller.
std::string EncodeJpeg(const TBitmap32& bitmap, int quality = 80);
// PNG without interlacing, every row filtered with the Sub filter, deflated at zlib level
// `level` (default strategy). A picture of at most 256 colours is written with a palette, others
// as 8-bit RGB. Encoding stops, and the result is empty, as soon as the file would exceed maxBytes.
std::string EncodePng(const TBitmap32& bitmap, int level = 8, size_t maxBytes = SIZE_MAX);
// GIF with the web-image palette and Stucki dithering (platform/quantize.h). The pixels of
// `flat` areas are not dithered: each takes the palette colour nearest its own, so an area of
// one colour stays one colour.
std::string EncodeGif(const TBitmap32& bitmap, const std::vector<TPixelRect>& flat = {});
// Uncompressed 32-bit BMP (BITMAPINFOHEADER, BI_RGB, bottom-up), alpha in the fourth byte.
std::string EncodeBmp(const TBitmap32& bitmap);

}  // namespace kelpics::codecs
