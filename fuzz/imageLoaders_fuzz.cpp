// Fuzz target: the image decoders (JPEG, PNG, GIF, BMP), fed one input each. Nothing may
// crash, hang, read out of bounds or allocate beyond the picture limits; a picture that
// decodes must round-trip through our lossless writers.
//
// Built by fuzz/CMakeLists.txt (scripts/fuzz.sh imageLoaders_fuzz), or alone:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. fuzz/imageLoaders_fuzz.cpp \
//     platform/{bitmap,jpegCodec,pngCodec,gifCodec,bmpCodec,quantize,errors}.cpp \
//     -lpng -ljpeg -lgif -lz -o imageLoaders_fuzz
// Seeds: fuzz/corpus/imageLoaders_fuzz (tiny files of each format), the files of
// ../shared/images and any small JPEG, GIF and BMP files.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/codecs.h"

namespace {

using Decoder = std::optional<kelpics::TBitmap32> (*)(std::string_view);

void Check(Decoder decode, std::string_view input) {
    std::optional<kelpics::TBitmap32> picture;
    try {
        picture = decode(input);
    } catch (const kelpics::EPictureTooLarge&) {
        return;
    }
    if (!picture || picture->Empty()) return;
    if (picture->Width() > kelpics::kMaxPictureSide || picture->Height() > kelpics::kMaxPictureSide) __builtin_trap();
    // Round trips of modest pictures (the encoders' cost grows with the size).
    if (int64_t(picture->Width()) * picture->Height() > 1 << 18) return;
    // A 32-bit BMP whose alpha bytes are all 0 reads as opaque (codecs.h): a wholly
    // transparent picture comes back with alpha 255 everywhere.
    kelpics::TBitmap32 expected = *picture;
    bool anyAlpha = false;
    for (int y = 0; y < expected.Height() && !anyAlpha; ++y)
        for (int x = 0; x < expected.Width() && !anyAlpha; ++x) anyAlpha = kelpics::AlphaOf(expected.Pixel(x, y)) != 0;
    if (!anyAlpha)
        for (int y = 0; y < expected.Height(); ++y)
            for (int x = 0; x < expected.Width(); ++x) expected.SetPixel(x, y, expected.Pixel(x, y) | 0xFF000000u);
    const auto bmp = kelpics::codecs::DecodeBmp(kelpics::codecs::EncodeBmp(*picture));
    if (!bmp || !(*bmp == expected)) __builtin_trap();
    const auto png = kelpics::codecs::DecodePng(kelpics::codecs::EncodePng(*picture, 1));
    if (!png || png->Width() != picture->Width() || png->Height() != picture->Height()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Check(kelpics::codecs::DecodePng, input);
    Check(kelpics::codecs::DecodeJpeg, input);
    Check(kelpics::codecs::DecodeGif, input);
    Check(kelpics::codecs::DecodeBmp, input);
    return 0;
}
