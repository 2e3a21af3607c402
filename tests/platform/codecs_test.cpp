/*
 * Tests the codec layer: the TBitmap32 layout and size limits, decoding many PNG, JPEG, GIF and
 * BMP variants, encoder settings read back from the bytes produced, and bad input. Fixture
 * builders (MakePng, MakeBmp, the local MakeGif, and libjpeg used directly for CMYK) write files
 * with chosen header fields, so each decoder path is reached from real bytes. Decoders must give
 * no value for bytes they cannot read and throw EPictureTooLarge when a header claims a size past
 * the limits. Real screenshots from the shared image folder close the file with exact round trips
 * through PNG and BMP.
 */
#include "platform/codecs.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>  // before jpeglib.h, which needs FILE
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "platform/quantize.h"
#include "tests/imageFixtures.h"
#include "tests/testutil.h"

namespace kelpics::codecs {
namespace {

using kelpics::testutil::BmpFixture;
using kelpics::testutil::MakeBmp;
using kelpics::testutil::MakePng;
using kelpics::testutil::PadBmpRow;
using kelpics::testutil::PngFixture;
using kelpics::testutil::ReadFile;
using kelpics::testutil::SharedImage;

// Three-argument Color32 gives alpha 255, as the Bitmap layout test shows with 0xFF112233.
constexpr TColor32 kRed = Color32(255, 0, 0), kGreen = Color32(0, 255, 0), kBlue = Color32(0, 0, 255),
                   kWhite = Color32(255, 255, 255), kBlack = Color32(0, 0, 0), kYellow = Color32(255, 255, 0);

// Builds a bitmap from pixels given row by row, top row first.
TBitmap32 Picture(int w, int h, const std::vector<TColor32>& pixels) {
    return TBitmap32(w, h, TPixels(pixels.begin(), pixels.end()));
}

// A picture with many colours: smooth gradients with a little texture.
TBitmap32 Gradient(int w, int h) {
    // Red rises with x, green with y, and blue is (x * y) % 97 + 80, so 80 to 176; w and h must be
    // above 1 because of the divisions by w - 1 and h - 1.
    TBitmap32 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, Color32(uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)), uint8_t((x * y) % 97 + 80)));
    return b;
}

// Each value becomes one byte; callers keep them within 0 to 255.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += char(v);
    return s;
}

// ---------------------------------------------------------------- bitmap

TEST(Bitmap, LayoutIsArgbOneValueAPixel) {
    TBitmap32 b(3, 2, Color32(1, 2, 3, 4));
    // A pixel is one 32-bit value laid out 0xAARRGGBB: Color32(1, 2, 3, 4) reads as 0x04010203.
    EXPECT_EQ(b.Pixel(2, 1), 0x04010203u);
    b.SetPixel(1, 1, Color32(0x11, 0x22, 0x33));
    // Pixel (1, 1) of a 3-wide bitmap is at index 1 * 3 + 1 = 4, and ScanLine(1) points at index
    // 3.
    EXPECT_EQ(b.Bits()[4], 0xFF112233u);
    EXPECT_EQ(b.ScanLine(1) + 1, b.Bits() + 4);
    // A zero width makes the bitmap empty, and its height then reads 0 as well.
    EXPECT_TRUE(TBitmap32(0, 7).Empty());
    EXPECT_EQ(TBitmap32(0, 7).Height(), 0);
}

TEST(Bitmap, RefusesPicturesAboveTheLimits) {
    // The limits are 16384 pixels a side and 64 megapixels: 8192 x 8192 and 16384 x 4096 are both
    // exactly 67,108,864 and pass, 8192 x 8193 is one row over.
    EXPECT_TRUE(PictureSizeAccepted(7680, 4320));   // 8K
    EXPECT_TRUE(PictureSizeAccepted(11520, 2160));  // three 4K screens side by side
    EXPECT_TRUE(PictureSizeAccepted(8192, 8192));   // 64 megapixels exactly
    EXPECT_TRUE(PictureSizeAccepted(16384, 4096));
    EXPECT_FALSE(PictureSizeAccepted(8192, 8193));
    EXPECT_FALSE(PictureSizeAccepted(16384, 16384));
    EXPECT_FALSE(PictureSizeAccepted(16385, 1));
    EXPECT_FALSE(PictureSizeAccepted(1, 100000));
    try {
        // The constructor itself applies the limits and throws the same message the loader gives.
        TBitmap32 huge(100000, 100000);
        FAIL() << "allocated a huge bitmap";
    } catch (const EPictureTooLarge& e) {
        EXPECT_STREQ(
            e.what(),
            "The picture is too large (100000 x 100000 pixels); at most 16384 pixels a side and 64 megapixels are supported");
    }
}

// ---------------------------------------------------------------- PNG transparency

struct PngCase {
    const char* name;
    // PngFixture fields in order: width, height, bit depth, PNG colour type, interlace, raw rows,
    // palette bytes and transparency bytes.
    PngFixture file;
    std::vector<TColor32> expected;
};

std::vector<PngCase> PngCases() {
    // The fourth entry repeats green, so a transparent entry can be seen to clear a pixel of the
    // same colour reached through another index.
    const std::string plte = Bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 0});  // red, green, blue, green again
    const std::string indices0 = Bytes({0, 1, 2}), indices1 = Bytes({3, 0, 0});
    const TColor32 clearGreen = Color32(0, 255, 0, 0);
    // Transparency bytes for colour types 0 and 2 are 16-bit samples: {0, 1, 0, 2, 0, 3} is the
    // key (1, 2, 3) and {0, 7} the grey 7.
    return {
        // The key (1, 2, 3) lies in the last row and the last column; (1, 2, 4) is not it.
        {"RgbColourKey",
         {3,
          2,
          8,
          2,
          false,
          {Bytes({1, 2, 4, 40, 50, 60, 1, 2, 3}), Bytes({70, 80, 90, 1, 2, 3, 1, 2, 3})},
          "",
          Bytes({0, 1, 0, 2, 0, 3})},
         {Color32(1, 2, 4), Color32(40, 50, 60), Color32(1, 2, 3, 0), Color32(70, 80, 90), Color32(1, 2, 3, 0),
          Color32(1, 2, 3, 0)}},
        {"GreyColourKey",
         {3, 2, 8, 0, false, {Bytes({5, 9, 7}), Bytes({7, 7, 200})}, "", Bytes({0, 7})},
         {Color32(5, 5, 5), Color32(9, 9, 9), Color32(7, 7, 7, 0), Color32(7, 7, 7, 0), Color32(7, 7, 7, 0),
          Color32(200, 200, 200)}},
        // 16-bit samples are compared whole: 0x0700 is not the key 0x0701 though both read as 7.
        {"Grey16KeyComparesAllBits",
         {3, 1, 16, 0, false, {Bytes({7, 1, 7, 0, 8, 1})}, "", Bytes({7, 1})},
         {Color32(7, 7, 7, 0), Color32(7, 7, 7), Color32(8, 8, 8)}},
        {"Grey2BitKey",
         {3, 1, 2, 0, false, {Bytes({0 << 6 | 2 << 4 | 3 << 2})}, "", Bytes({0, 2})},
         {Color32(0, 0, 0), Color32(170, 170, 170, 0), Color32(255, 255, 255)}},
        {"RgbaKeepsAlpha",
         {2, 1, 8, 6, false, {Bytes({10, 20, 30, 0, 40, 50, 60, 128})}, "", ""},
         {Color32(10, 20, 30, 0), Color32(40, 50, 60, 128)}},
        {"GreyAlphaKeepsAlpha",
         {2, 1, 8, 4, false, {Bytes({10, 77, 200, 255})}, "", ""},
         {Color32(10, 10, 10, 77), Color32(200, 200, 200)}},
        // One fully transparent entry is a colour key: every pixel of its colour is clear.
        {"PaletteSingleTransparentEntry",
         {3, 2, 8, 3, false, {indices0, indices1}, plte, Bytes({255, 0})},
         {kRed, clearGreen, kBlue, clearGreen, kRed, kRed}},
        {"PalettePartialTransparencyStaysOpaque",
         {3, 2, 8, 3, false, {indices0, indices1}, plte, Bytes({255, 128})},
         {kRed, kGreen, kBlue, kGreen, kRed, kRed}},
        {"PaletteTwoTransparentEntriesStayOpaque",
         {3, 2, 8, 3, false, {indices0, indices1}, plte, Bytes({0, 0})},
         {kRed, kGreen, kBlue, kGreen, kRed, kRed}},
        {"NoTransparencyIsOpaque",
         {2, 1, 8, 2, false, {Bytes({1, 2, 3, 4, 5, 6})}, "", ""},
         {Color32(1, 2, 3), Color32(4, 5, 6)}},
    };
}

class PngTransparency : public ::testing::TestWithParam<PngCase> {};

// Decodes the fixture and compares each pixel with the expected list at index y * width + x.
TEST_P(PngTransparency, AlphaFollowsTheFilesTransparency) {
    const PngCase& c = GetParam();
    const auto b = DecodePng(MakePng(c.file));
    ASSERT_TRUE(b);
    ASSERT_EQ(b->Width(), int(c.file.width));
    ASSERT_EQ(b->Height(), int(c.file.height));
    for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width(); ++x)
            EXPECT_EQ(b->Pixel(x, y), c.expected[size_t(y * b->Width() + x)]) << "pixel " << x << "," << y;
}

// Each case's name becomes the test name, so a failure says which case.
INSTANTIATE_TEST_SUITE_P(Png, PngTransparency, ::testing::ValuesIn(PngCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngDecode, InterlacedEqualsPlain) {
    // Pixel (x, y) holds (20x, 20y, xy); (8, 3) is therefore (160, 60, 24).
    PngFixture f{9, 9, 8, 2, false, {}, "", ""};
    for (int y = 0; y < 9; ++y) {
        std::string row;
        for (int x = 0; x < 9; ++x) row += Bytes({x * 20, y * 20, x * y});
        f.rows.push_back(row);
    }
    const auto plain = DecodePng(MakePng(f));
    f.interlace = true;
    // The same rows written with interlacing must decode to exactly the same picture.
    const auto interlaced = DecodePng(MakePng(f));
    ASSERT_TRUE(plain && interlaced);
    EXPECT_EQ(plain->Pixel(8, 3), Color32(160, 60, 24));
    EXPECT_EQ(*plain, *interlaced);
}

// ---------------------------------------------------------------- encoders' settings

// The zlib stream of a PNG's IDAT chunks, inflated.
std::string InflatedIdat(const std::string& png, int* zlibLevelField) {
    std::string z;
    // Walks the chunks after the 8-byte signature: each is a 4-byte big-endian length, a 4-byte
    // type, the data and a 4-byte CRC, hence the step of 12 + len.
    for (size_t pos = 8; pos + 8 <= png.size();) {
        const uint32_t len = uint32_t(uint8_t(png[pos])) << 24 | uint32_t(uint8_t(png[pos + 1])) << 16 |
                             uint32_t(uint8_t(png[pos + 2])) << 8 | uint8_t(png[pos + 3]);
        if (png.compare(pos + 4, 4, "IDAT") == 0) z += png.substr(pos + 8, len);
        pos += 12 + len;
    }
    *zlibLevelField = (uint8_t(z[1]) >> 6) & 3;
    // A 1 MiB buffer is enough for the test pictures; uncompress reports an error rather than Z_OK
    // if the data does not fit.
    std::string raw(1 << 20, '\0');
    uLongf size = uLongf(raw.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(z.data()),
                         uLong(z.size())),
              Z_OK);
    raw.resize(size);
    return raw;
}

struct PngEncodeCase {
    const char* name;
    TBitmap32 picture;
    int colorType;
    int depth;
};

class PngEncode : public ::testing::TestWithParam<PngEncodeCase> {};

TEST_P(PngEncode, RoundTripsWithSubFilterLevel8AndNoInterlace) {
    const PngEncodeCase& c = GetParam();
    const std::string png = EncodePng(c.picture, 8);
    ASSERT_GT(png.size(), 33u);
    // The 8-byte signature, the chunk length and type, and the width and height put the depth at
    // byte 24, the colour type at 25 and the interlace method at 28.
    EXPECT_EQ(int(png[24]), c.depth);
    EXPECT_EQ(int(png[25]), c.colorType);
    EXPECT_EQ(int(png[28]), 0) << "interlaced";
    int levelField = -1;
    const std::string raw = InflatedIdat(png, &levelField);
    // With level 8, zlib writes 3 in this field; lower levels write less.
    EXPECT_EQ(levelField, 3) << "zlib header of a level below 7";
    const int channels = c.colorType == 2 ? 3 : 1;
    // One filter byte, then the packed samples: 13 pixels at 1 bit need 1 + (13 + 7) / 8 = 3 bytes
    // a row.
    const size_t rowBytes = 1 + (size_t(c.picture.Width()) * channels * c.depth + 7) / 8;
    ASSERT_EQ(raw.size(), rowBytes * size_t(c.picture.Height()));
    // Filter type 1 (Sub) must start every row.
    for (int y = 0; y < c.picture.Height(); ++y) EXPECT_EQ(int(raw[size_t(y) * rowBytes]), 1) << "row " << y;
    const auto back = DecodePng(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c.picture);
    // Asked to stay within a size, the encoder gives the same file or nothing.
    EXPECT_EQ(EncodePng(c.picture, 8, png.size()), png);
    EXPECT_EQ(EncodePng(c.picture, 8, png.size() - 1), "");
}

// Every colour of the list, in turn.
TBitmap32 Cycling(int w, int h, std::vector<TColor32> colors) {
    TBitmap32 b(w, h);
    // Fills in row-major order, wrapping around the list, which must not be empty.
    for (int i = 0; i < w * h; ++i) b.Bits()[i] = colors[size_t(i) % colors.size()];
    return b;
}

// n distinct colours.
std::vector<TColor32> Ramp(int n) {
    std::vector<TColor32> c;
    // Red and green hold the low and high bytes of i, so the colours are distinct for any n up to
    // 65536.
    for (int i = 0; i < n; ++i) c.push_back(Color32(uint8_t(i & 255), uint8_t(i >> 8), uint8_t(255 - (i & 255))));
    return c;
}

INSTANTIATE_TEST_SUITE_P(Png, PngEncode,
                         ::testing::Values(PngEncodeCase{"Rgb", Gradient(40, 30), 2, 8},
                                           PngEncodeCase{"TwoColoursOneBit", Cycling(13, 5, {kWhite, kBlack}), 3, 1},
                                           PngEncodeCase{"FourColoursTwoBits", Cycling(13, 5, Ramp(4)), 3, 2},
                                           PngEncodeCase{"SixteenColoursFourBits", Cycling(13, 5, Ramp(16)), 3, 4},
                                           PngEncodeCase{"SeventeenColoursEightBits", Cycling(13, 5, Ramp(17)), 3, 8},
                                           PngEncodeCase{"TwoHundredFiftySixColours", Cycling(32, 16, Ramp(256)), 3, 8},
                                           PngEncodeCase{"TwoHundredFiftySevenColours", Cycling(32, 16, Ramp(257)), 2, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegEncode, QualityEightyRoundTrips) {
    TBitmap32 picture(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) picture.SetPixel(x, y, Color32(uint8_t(x * 4), uint8_t(200 - y * 3), 60));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) picture.SetPixel(x, y, kRed);
    const std::string jpeg = EncodeJpeg(picture, 80);
    ASSERT_GT(jpeg.size(), 100u);
    // The first luminance quantizer of quality 80: (16 * 40 + 50) / 100.
    const size_t dqt = jpeg.find("\xFF\xDB");
    ASSERT_NE(dqt, std::string::npos);
    EXPECT_EQ(int(jpeg[dqt + 5]), 6);
    const auto back = DecodeJpeg(jpeg);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Width(), 64);
    EXPECT_EQ(back->Height(), 48);
    EXPECT_EQ(AlphaOf(back->Pixel(5, 5)), 255);
    // Lossy, so only closeness is checked: a PSNR above 30 and the red block at (4, 4) within 8 of
    // pure red.
    EXPECT_GT(kelpics::testutil::Psnr(picture, *back), 30.0);
    EXPECT_NEAR(RedOf(back->Pixel(4, 4)), 255, 8);
    EXPECT_NEAR(BlueOf(back->Pixel(4, 4)), 0, 8);
}

// An 8 x 8 CMYK JPEG of one ink value, with or without Adobe's marker.
std::string CmykJpeg(const uint8_t cmyk[4], bool adobe) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer and sets its size; the caller frees it after destroying
    // the compressor.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = c.image_height = 8;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, JCS_CMYK);
    // Set after jpeg_set_colorspace, which turns the Adobe marker on for CMYK; set before it, the
    // plain case would still get the marker.
    c.write_Adobe_marker = adobe;
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(32);
    for (int x = 0; x < 8; ++x) std::copy(cmyk, cmyk + 4, row.begin() + 4 * x);
    for (int y = 0; y < 8; ++y) {
        // The same row of one ink value is written eight times.
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string s(reinterpret_cast<const char*>(out), size);
    free(out);
    return s;
}

TEST(JpegDecode, CmykInksBecomeColours) {
    // Adobe's writers store inks inverted (255: none); others as they are. Both are cyan here.
    const uint8_t adobeCyan[4] = {0, 255, 255, 255}, plainCyan[4] = {255, 0, 0, 0};
    for (const auto& [inks, adobe] : {std::pair{adobeCyan, true}, std::pair{plainCyan, false}}) {
        const auto b = DecodeJpeg(CmykJpeg(inks, adobe));
        ASSERT_TRUE(b) << adobe;
        const TColor32 p = b->Pixel(4, 4);
        EXPECT_LE(RedOf(p), 3) << adobe;
        EXPECT_GE(GreenOf(p), 252) << adobe;
        EXPECT_GE(BlueOf(p), 252) << adobe;
        EXPECT_EQ(AlphaOf(p), 255);
    }
}

TEST(BmpEncode, WritesUncompressed32BitBottomUpAndRoundTripsAlpha) {
    const TBitmap32 picture = Picture(3, 2, {Color32(1, 2, 3, 0), kRed, Color32(9, 8, 7, 128), kWhite, kBlack, kYellow});
    const std::string bmp = EncodeBmp(picture);
    // A 14-byte file header and a 40-byte info header, then 3 x 2 pixels at 4 bytes each with no
    // row padding.
    ASSERT_EQ(bmp.size(), 54u + 3 * 2 * 4);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(uint8_t(bmp[28]), 32);                            // bits a pixel
    EXPECT_EQ(bmp.substr(30, 4), std::string(4, '\0'));         // BI_RGB
    EXPECT_EQ(uint8_t(bmp[22]), 2);                             // positive height: bottom-up
    // Bottom-up order puts the bottom-left pixel first, the opaque white, stored as blue, green,
    // red, alpha.
    EXPECT_EQ(bmp.substr(54, 4), Bytes({255, 255, 255, 255}));  // first stored pixel: bottom-left
    const auto back = DecodeBmp(bmp);
    ASSERT_TRUE(back);
    // Equality includes the alpha 0 and alpha 128 pixels, so the encoder keeps alpha.
    EXPECT_EQ(*back, picture);
}

// ---------------------------------------------------------------- GIF

struct GifFrame {
    // The logical screen size, then the frame's position and size on it.
    int screenW, screenH, left, top, w, h;
    bool interlace;
    // A transparent palette index, or -1 for no graphic control extension.
    int transparent;  // -1: none
    // The palette index of the screen's background colour.
    int background;
};

// A GIF written by giflib with the given frame; rows in the file's order.
std::string MakeGif(const GifFrame& f, const std::vector<TColor32>& palette, const std::vector<uint8_t>& indices) {
    std::vector<GifColorType> colors;
    for (TColor32 c : palette) colors.push_back({RedOf(c), GreenOf(c), BlueOf(c)});
    // Used here only with palettes of two and four colours.
    ColorMapObject* map = GifMakeMapObject(int(colors.size()), colors.data());
    std::string out;
    int err = 0;
    GifFileType* gif = EGifOpen(
        &out,
        [](GifFileType* g, const GifByteType* b, int n) {
            // giflib hands each block of output to this writer, which appends it to the string
            // given as user data.
            static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(b), size_t(n));
            return n;
        },
        &err);
    // Writes a GIF89a header, which the graphic control extension needs.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, f.screenW, f.screenH, 8, f.background, map);
    if (f.transparent >= 0) {
        // Flag 1 marks the last byte as the transparent index; the two delay bytes are zero.
        const GifByteType gce[4] = {1, 0, 0, GifByteType(f.transparent)};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    }
    EGifPutImageDesc(gif, f.left, f.top, f.w, f.h, f.interlace, nullptr);
    std::vector<int> order;
    if (f.interlace) {
        // Writes rows in interlaced file order: passes start at rows 0, 4, 2 and 1 and step 8, 8,
        // 4 and 2, so a 10-row frame goes 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
        for (int pass = 0, start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2}; pass < 4; ++pass)
            for (int y = start[pass]; y < f.h; y += step[pass]) order.push_back(y);
    } else {
        for (int y = 0; y < f.h; ++y) order.push_back(y);
    }
    for (int y : order) EGifPutLine(gif, const_cast<GifPixelType*>(indices.data() + size_t(y * f.w)), f.w);
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
    return out;
}

TEST(GifDecode, FrameOnItsScreenWithTransparencyAndInterlace) {
    const std::vector<TColor32> palette = {kRed, kGreen, kBlue, kWhite};
    std::vector<uint8_t> indices;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 2; ++x) indices.push_back(uint8_t((x + y) % 3));
    // A 2 x 10 frame at (1, 0) on a 4 x 10 screen; index 1 transparent.
    for (bool interlace : {false, true}) {
        // A 2 x 10 frame at x = 1 on a 4 x 10 screen, index 1 transparent, background index 3
        // (white).
        const auto b = DecodeGif(MakeGif({4, 10, 1, 0, 2, 10, interlace, 1, 3}, palette, indices));
        ASSERT_TRUE(b);
        ASSERT_EQ(b->Width(), 4);
        ASSERT_EQ(b->Height(), 10);
        for (int y = 0; y < 10; ++y) {
            // With transparency, the screen outside the frame is 0: black with alpha 0.
            EXPECT_EQ(b->Pixel(0, y), 0u) << "outside the frame with transparency: clear";
            for (int x = 0; x < 2; ++x) {
                const int index = (x + y) % 3;
                // A transparent pixel keeps its palette colour with alpha 0.
                const TColor32 want = index == 1 ? palette[1] & 0xFFFFFF : palette[size_t(index)];
                EXPECT_EQ(b->Pixel(1 + x, y), want) << "interlace " << interlace << " at " << x << "," << y;
            }
        }
    }
    // Without transparency the screen's background colour fills the rest.
    const auto opaque = DecodeGif(MakeGif({4, 10, 1, 0, 2, 10, false, -1, 3}, palette, indices));
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->Pixel(3, 9), kWhite);
    EXPECT_EQ(opaque->Pixel(2, 0), kGreen);
}

TEST(GifDecode, HugeScreenWithATinyFrameIsRefusedBeforeAllocating) {
    // 35 bytes or so: a 16384 x 16384 screen holding one 1 x 1 frame (it was decoded into a
    // 1 GiB bitmap and written as a 1 GiB BMP).
    const std::string file = MakeGif({16384, 16384, 0, 0, 1, 1, false, -1, 0}, {kRed, kGreen}, {0});
    ASSERT_LT(file.size(), 64u);
    EXPECT_THROW(DecodeGif(file), EPictureTooLarge);
    // A screen within the limit still takes the frame.
    const auto small = DecodeGif(MakeGif({64, 32, 3, 2, 1, 1, false, -1, 0}, {kRed, kGreen}, {1}));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->Width(), 64);
    EXPECT_EQ(small->Pixel(3, 2), kGreen);
}

TEST(GifEncode, FewColoursRoundTripExactlyWithTheWebPalette) {
    TBitmap32 picture = Cycling(40, 30, Ramp(200));
    // White and the second colour are among the static colours, so they need no entry of the
    // picture's own.
    picture.SetPixel(0, 0, kWhite);
    picture.SetPixel(1, 0, Color32(0xA6, 0xCA, 0xF0));  // a static colour: served by its own entry
    const std::string gif = EncodeGif(picture);
    ASSERT_GT(gif.size(), 13u + 768u);
    // Byte 10 follows the 6-byte signature and the screen size: bit 7 marks a global table and the
    // low bits 7 give 2^(7+1) = 256 entries, starting at byte 13.
    EXPECT_EQ(uint8_t(gif[10]) & 0x87, 0x87) << "a global table of 256 colours";
    std::vector<TColor32> table;
    for (int i = 0; i < 256; ++i)
        table.push_back(Color32(uint8_t(gif[13 + 3 * i]), uint8_t(gif[14 + 3 * i]), uint8_t(gif[15 + 3 * i])));
    // The first 10 and the last 10 table entries are the 20 static colours, in order, leaving 236
    // for the picture.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(table[size_t(i)], kSystemStaticColors[size_t(i)]);
        EXPECT_EQ(table[size_t(246 + i)], kSystemStaticColors[size_t(10 + i)]);
    }
    const auto back = DecodeGif(gif);
    ASSERT_TRUE(back);
    // 200 ramp colours fit in the 236 free entries, so the round trip is exact.
    EXPECT_EQ(*back, picture);
}

// ---------------------------------------------------------------- BMP variants

// The six colours every variant below stores (top row first).
const std::vector<TColor32> kSix = {kRed, kGreen, kBlue, kWhite, kBlack, kYellow};

// Three pixels as blue, green, red make 9 bytes, padded to 12 for the 4-byte row rule.
std::string Rows24(bool bottomUp) {
    auto row = [](int y) {
        std::string r;
        for (int x = 0; x < 3; ++x) {
            const TColor32 c = kSix[size_t(y) * 3 + size_t(x)];
            r += Bytes({BlueOf(c), GreenOf(c), RedOf(c)});
        }
        return PadBmpRow(r);
    };
    return bottomUp ? row(1) + row(0) : row(0) + row(1);
}

// Bottom row first; 12 bytes a row need no padding, and the fourth byte of each pixel is the given
// alpha.
std::string Rows32(int alpha) {
    std::string r;
    for (int y : {1, 0})
        for (int x = 0; x < 3; ++x) {
            const TColor32 c = kSix[size_t(y) * 3 + size_t(x)];
            r += Bytes({BlueOf(c), GreenOf(c), RedOf(c), alpha});
        }
    return r;
}

// 16-bit pixels: each of the six colours has only 0 or full channels.
std::string Rows16(int redBits, int greenBits, int blueBits) {
    std::string r;
    for (int y : {1, 0}) {
        std::string row;
        for (int x = 0; x < 3; ++x) {
            const TColor32 c = kSix[size_t(y) * 3 + size_t(x)];
            // Each channel is all ones at its width and shift or zero: in 5-6-5 red is 0xF800; the
            // value is stored little-endian and the 6-byte row padded to 8.
            const uint32_t v = (RedOf(c) ? ((1u << redBits) - 1) << (greenBits + blueBits) : 0) |
                               (GreenOf(c) ? ((1u << greenBits) - 1) << blueBits : 0) |
                               (BlueOf(c) ? (1u << blueBits) - 1 : 0);
            row += Bytes({int(v & 255), int(v >> 8)});
        }
        r += PadBmpRow(row);
    }
    return r;
}

std::string RowsIndexed(int bits) {
    std::string r;
    for (int y : {1, 0}) {
        uint32_t acc = 0;
        // Packs the three indices y * 3 + x most significant first, so the palette order is
        // kSix's.
        for (int x = 0; x < 3; ++x) acc = acc << bits | uint32_t(y * 3 + x);
        // Shifts the packed bits up to a whole number of bytes: at 4 bits, the bottom row's 0x345
        // becomes 0x3450, two bytes 0x34, 0x50.
        acc <<= 8 - (3 * bits) % 8 == 8 ? 0 : 8 - (3 * bits) % 8;
        std::string row;
        for (int byte = (3 * bits + 7) / 8 - 1; byte >= 0; --byte) row += char((acc >> (8 * byte)) & 255);
        r += PadBmpRow(row);
    }
    return r;
}

std::vector<uint32_t> SixPalette() {
    std::vector<uint32_t> p;
    // Entries as 0x00RRGGBB, without the alpha.
    for (TColor32 c : kSix) p.push_back(c & 0xFFFFFF);
    return p;
}

struct BmpCase {
    const char* name;
    // BmpFixture fields in order: header size (12 OS/2 core, 40, 108 V4, 124 V5), width, height
    // (negative for top-down), bits a pixel, compression (0 RGB, 1 RLE8, 2 RLE4, 3 bit fields),
    // masks, palette, palette count, pixel data and a gap before the data.
    BmpFixture file;
};

std::vector<BmpCase> BmpCases() {
    std::vector<BmpCase> cases = {
        {"Rgb24BottomUp", {40, 3, 2, 24, 0, {}, {}, 0, Rows24(true), 0}},
        {"Rgb24TopDown", {40, 3, -2, 24, 0, {}, {}, 0, Rows24(false), 0}},
        {"Os2CoreHeader24", {12, 3, 2, 24, 0, {}, {}, 0, Rows24(true), 0}},
        {"Rgb24DataAfterAGap", {40, 3, 2, 24, 0, {}, {}, 0, Rows24(true), 200}},
        {"Rgb32ZeroAlphaIsOpaque", {40, 3, 2, 32, 0, {}, {}, 0, Rows32(0), 0}},
        {"Rgb32V5Header", {124, 3, 2, 32, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {}, 0, Rows32(255), 0}},
        {"BitFields32V4", {108, 3, 2, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {}, 0, Rows32(255), 0}},
        // Three masks: the fourth byte is no channel, whatever it holds.
        {"BitFields32WithoutAlphaIgnoresTheFourthByte", {40, 3, 2, 32, 3, {0xFF0000, 0xFF00, 0xFF}, {}, 0, Rows32(0x5A), 0}},
        {"Rgb16Is555", {40, 3, 2, 16, 0, {}, {}, 0, Rows16(5, 5, 5), 0}},
        {"BitFields16Is565", {40, 3, 2, 16, 3, {0xF800, 0x07E0, 0x001F}, {}, 0, Rows16(5, 6, 5), 0}},
        {"Palette8", {40, 3, 2, 8, 0, {}, SixPalette(), 6, RowsIndexed(8), 0}},
        {"Palette4", {40, 3, 2, 4, 0, {}, SixPalette(), 6, RowsIndexed(4), 0}},
        // RLE8: the bottom row as three one-pixel runs, end of line; the top row written
        // literally (three indices, padded to a word), end of bitmap.
        {"Rle8", {40, 3, 2, 8, 1, {}, SixPalette(), 6, Bytes({1, 3, 1, 4, 1, 5, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1}), 0}},
        // RLE4: a run of two alternating indices and a run of one; then a literal row.
        {"Rle4", {40, 3, 2, 4, 2, {}, SixPalette(), 6, Bytes({2, 0x34, 1, 0x50, 0, 0, 0, 3, 0x01, 0x20, 0, 1}), 0}},
    };
    return cases;
}

class BmpVariants : public ::testing::TestWithParam<BmpCase> {};

TEST_P(BmpVariants, ReadsTheSixColours) {
    // Every variant encodes the same 3 x 2 picture, so one comparison serves them all.
    const auto b = DecodeBmp(MakeBmp(GetParam().file));
    ASSERT_TRUE(b);
    EXPECT_EQ(*b, Picture(3, 2, kSix));
}

INSTANTIATE_TEST_SUITE_P(Bmp, BmpVariants, ::testing::ValuesIn(BmpCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BmpDecode, OneBitPaletteAndKeptAlpha) {
    // One 10-pixel row at 1 bit, read most significant bit first and padded to 4 bytes: pixel x is
    // bit 15 - x of 0xA580, so 1 0 1 0 0 1 0 1 1 0.
    const auto mono = DecodeBmp(MakeBmp({40, 10, 1, 1, 0, {}, {0x000000, 0xFFFFFF}, 2, Bytes({0xA5, 0x80, 0, 0}), 0}));
    ASSERT_TRUE(mono);
    std::vector<TColor32> want;
    for (int x = 0; x < 10; ++x) want.push_back(((0xA580 >> (15 - x)) & 1) ? kWhite : kBlack);
    EXPECT_EQ(*mono, Picture(10, 1, want));

    const auto translucent = DecodeBmp(MakeBmp({40, 3, 2, 32, 0, {}, {}, 0, Rows32(0x80), 0}));
    ASSERT_TRUE(translucent);
    // Pixel (0, 0) is the top row's red, its alpha 0x80 kept.
    EXPECT_EQ(translucent->Pixel(0, 0), Color32(255, 0, 0, 0x80));
}

// ---------------------------------------------------------------- bad input

enum class Expect { None, TooLarge };

struct BadCase {
    // The name shown for the case; file builds its bytes when the test runs.
    const char* name;
    std::function<std::string()> file;
    // The decoder to feed them to.
    std::optional<TBitmap32> (*decode)(std::string_view);
    // None expects no value; TooLarge expects EPictureTooLarge.
    Expect expect;
};

std::string SmallPng() { return EncodePng(Gradient(40, 30)); }
std::string SmallJpeg() { return EncodeJpeg(Gradient(64, 48)); }
// 300 colours is more than a GIF table holds.
std::string SmallGif() { return EncodeGif(Cycling(40, 30, Ramp(300))); }

// A PNG whose header claims w x h (with a valid CRC) and whose data is a few rows at most.
std::string PngClaiming(uint32_t w, uint32_t h) {
    // A valid header with the claimed size and a single row of three zero bytes, whatever that
    // size is.
    PngFixture f{w, h, 8, 2, false, {std::string(3, '\0')}, "", ""};
    return MakePng(f);
}

std::string JpegClaiming(int w, int h) {
    std::string j = SmallJpeg();
    const size_t sof = j.find("\xFF\xC0");
    // In the SOF0 segment, the marker, two length bytes and the precision byte come first; height
    // and width follow as big-endian pairs. SmallJpeg must use an SOF0 marker for find to succeed.
    j[sof + 5] = char(h >> 8), j[sof + 6] = char(h & 255), j[sof + 7] = char(w >> 8), j[sof + 8] = char(w & 255);
    return j;
}

std::string GifClaiming(int screenW, int screenH, int frameW, int frameH) {
    std::string g = MakeGif({4, 4, 0, 0, 4, 4, false, -1, 0}, {kRed, kGreen}, std::vector<uint8_t>(16, 1));
    // The screen width and height are little-endian pairs at bytes 6 to 9.
    g[6] = char(screenW & 255), g[7] = char(screenW >> 8), g[8] = char(screenH & 255), g[9] = char(screenH >> 8);
    // The table takes 3 * 2^(n+1) bytes for n in byte 10's low bits; with no extension written,
    // the image descriptor follows, its width and height 5 to 8 bytes after its separator.
    const size_t desc = 13 + (size_t(3) << ((g[10] & 7) + 1));  // after the global colour table
    g[desc + 5] = char(frameW & 255), g[desc + 6] = char(frameW >> 8), g[desc + 7] = char(frameH & 255),
             g[desc + 8] = char(frameH >> 8);
    return g;
}

std::string Half(const std::string& s) { return s.substr(0, s.size() / 2); }

std::vector<BadCase> BadCases() {
    // A valid 24-bit file; bmpWith copies it and applies one change, so each case breaks a single
    // field.
    const BmpFixture rgb{40, 3, 2, 24, 0, {}, {}, 0, Rows24(true), 0};
    auto bmpWith = [rgb](auto change) {
        return [rgb, change] {
            BmpFixture f = rgb;
            change(f);
            return MakeBmp(f);
        };
    };
    return {
        {"PngEmpty", [] { return std::string(); }, DecodePng, Expect::None},
        {"PngWrongMagic", [] { return "\x89PNX" + SmallPng().substr(4); }, DecodePng, Expect::None},
        {"PngTruncated", [] { return Half(SmallPng()); }, DecodePng, Expect::None},
        {"PngBadHeaderCrc",
         [] {
             std::string p = SmallPng();
             // Flips a bit in the IHDR CRC, which starts at byte 8 + 8 + 13 = 29.
             p[29] ^= 1;
             return p;
         },
         DecodePng, Expect::None},
        {"PngClaims100000Square", [] { return PngClaiming(100000, 100000); }, DecodePng, Expect::TooLarge},
        {"PngClaims8000SquareWithoutData", [] { return PngClaiming(8000, 8000); }, DecodePng, Expect::None},
        {"JpegWrongMagic", [] { return "\xFF\xD9" + SmallJpeg().substr(2); }, DecodeJpeg, Expect::None},
        {"JpegTruncated", [] { return Half(SmallJpeg()); }, DecodeJpeg, Expect::None},
        {"JpegClaims60000Square", [] { return JpegClaiming(60000, 60000); }, DecodeJpeg, Expect::TooLarge},
        {"JpegClaims8000SquareWithoutData", [] { return JpegClaiming(8000, 8000); }, DecodeJpeg, Expect::None},
        {"GifWrongMagic", [] { return "GIX87a" + SmallGif().substr(6); }, DecodeGif, Expect::None},
        {"GifTruncated", [] { return Half(SmallGif()); }, DecodeGif, Expect::None},
        {"GifNoFrame", [] { return SmallGif().substr(0, 13 + 768) + ";"; }, DecodeGif, Expect::None},
        {"GifScreenClaims65535Square", [] { return GifClaiming(65535, 65535, 4, 4); }, DecodeGif, Expect::TooLarge},
        {"GifFrameClaims8000SquareWithoutData", [] { return GifClaiming(4, 4, 8000, 8000); }, DecodeGif, Expect::None},
        {"BmpWrongMagic",
         [] {
             return "MB" + MakeBmp({40, 3, 2, 24, 0, {}, {}, 0, Rows24(true), 0}).substr(2);
         },
         DecodeBmp, Expect::None},
        {"BmpTruncated", [rgb] { return MakeBmp(rgb).substr(0, 60); }, DecodeBmp, Expect::None},
        {"BmpAbsurdOffset", bmpWith([](BmpFixture& f) {
             f.dataOffset = 0xFFFFFFF0u;
             f.data = "";
         }),
         DecodeBmp, Expect::None},
        {"BmpClaims1000000High", bmpWith([](BmpFixture& f) { f.height = 1000000; }), DecodeBmp, Expect::TooLarge},
        {"BmpClaimsMostNegativeHeight", bmpWith([](BmpFixture& f) { f.height = INT32_MIN; }), DecodeBmp, Expect::TooLarge},
        {"BmpClaims8000SquareWithoutData", bmpWith([](BmpFixture& f) { f.width = f.height = 8000; }), DecodeBmp,
         Expect::None},
        {"BmpNegativeWidth", bmpWith([](BmpFixture& f) { f.width = -3; }), DecodeBmp, Expect::None},
        {"BmpSevenBits", bmpWith([](BmpFixture& f) { f.bpp = 7; }), DecodeBmp, Expect::None},
        {"BmpJpegInside", bmpWith([](BmpFixture& f) { f.compression = 4; }), DecodeBmp, Expect::None},
        {"BmpWithoutPixelData", bmpWith([](BmpFixture& f) { f.data = ""; }), DecodeBmp, Expect::None},
        {"BmpHeaderLongerThanFile",
         [] {
             return MakeBmp({124, 3, 2, 24, 0, {}, {}, 0, "", 0}).substr(0, 100);
         },
         DecodeBmp, Expect::None},
        {"BmpBitFieldsMasksMissing",
         [] {
             return MakeBmp({40, 3, 2, 16, 3, {}, {}, 0, "", 0}).substr(0, 56);
         },
         DecodeBmp, Expect::None},
    };
}

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, GivesNoneOrAClearError) {
    const BadCase& c = GetParam();
    const std::string file = c.file();
    if (c.expect == Expect::TooLarge) {
        EXPECT_THROW(c.decode(file), EPictureTooLarge);
    } else {
        // Nothing is thrown here: an exception escaping fails the test.
        EXPECT_FALSE(c.decode(file).has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, BadInput, ::testing::ValuesIn(BadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BmpDecode, RunsPastTheEdgesAreCutOff) {
    // A run longer than the row, end of line, then a delta far beyond the picture or a
    // literal run longer than the data left.
    for (const std::string& rest : {Bytes({0, 2, 200, 200, 5, 2}), Bytes({0, 5, 2, 2})}) {
        // RLE8: a run of 9 of index 1 on the bottom row, cut to its 3 pixels, then end of line.
        const std::string data = Bytes({9, 1, 0, 0}) + rest;
        const auto b = DecodeBmp(MakeBmp({40, 3, 2, 8, 1, {}, SixPalette(), 6, data, 0}));
        ASSERT_TRUE(b);
        // The top row is never written, so it is black; the bottom row is the run's green.
        EXPECT_EQ(*b, Picture(3, 2, {kBlack, kBlack, kBlack, kGreen, kGreen, kGreen})) << "skipped pixels are black";
    }
}

// ---------------------------------------------------------------- real screen shots

struct SharedCase {
    const char* file;
    int width, height;
    // The exact colour count each file must decode to.
    size_t colors;  // from the images' MANIFEST
};

class SharedImages : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedImages, DecodeWithTheirSizeAndColours) {
    const SharedCase& c = GetParam();
    const auto b = DecodePng(ReadFile(SharedImage(c.file)));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Width(), c.width);
    EXPECT_EQ(b->Height(), c.height);
    EXPECT_EQ(kelpics::testutil::CountColors(*b), c.colors);
    // The bottom-right pixel must come out opaque.
    EXPECT_EQ(AlphaOf(b->Pixel(c.width - 1, c.height - 1)), 255);
}

INSTANTIATE_TEST_SUITE_P(Codecs, SharedImages,
                         ::testing::Values(SharedCase{"desktop-wallpaper-apps-1920x1080.png", 1920, 1080, 5407},
                                           SharedCase{"photo-like-plasma-640x480.png", 640, 480, 252826},
                                           SharedCase{"terminal-xterm-man-800x600.png", 800, 600, 542},
                                           SharedCase{"ui-gnome-calculator-800x600.png", 800, 600, 220},
                                           SharedCase{"ui-gtk-file-dialog-1024x700.png", 1024, 700, 1944},
                                           SharedCase{"ui-zenity-checklist-480x800.png", 480, 800, 1252},
                                           SharedCase{"web-settings-form-1024x700.png", 1024, 700, 3698},
                                           SharedCase{"web-settings-form-mobile-480x800.png", 480, 800, 2105}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             // Test names are the file names up to the first dot with dashes made
                             // underscores, because test names take only letters, digits and
                             // underscores.
                             n = n.substr(0, n.find('.'));
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

TEST(Codecs, RealScreenShotRoundTripsThroughPngAndBmp) {
    const auto shot = DecodePng(ReadFile(SharedImage("terminal-xterm-man-800x600.png")));
    ASSERT_TRUE(shot);
    const auto png = DecodePng(EncodePng(*shot));
    const auto bmp = DecodeBmp(EncodeBmp(*shot));
    ASSERT_TRUE(png && bmp);
    EXPECT_EQ(*png, *shot);
    // Both encoders are lossless, so the shot must come back pixel for pixel.
    EXPECT_EQ(*bmp, *shot);
}

}  // namespace
}  // namespace kelpics::codecs
