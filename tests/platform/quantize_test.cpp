/*
 * Tests palette building and colour reduction. WebImagePalette must put the static system colours
 * at both ends of 256 entries with the picture's own colours between them. OctreeColors must
 * return at most the requested count: the exact colours when few, cluster means when it reduces.
 * TNearestColor must match a brute-force squared-distance search, and DitherStucki must turn
 * pixels into palette indices by forward error diffusion. Pictures come from OfColors, and results
 * are compared as sets, so the order of the returned colours never matters.
 */
#include "platform/quantize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "tests/imageFixtures.h"

namespace kelpics::codecs {
namespace {

// Set comparison ignores order and collapses duplicates in the returned list.
std::set<TColor32> AsSet(const std::vector<TColor32>& v) { return {v.begin(), v.end()}; }

TEST(WebPalette, StaticColoursAtBothEnds) {
    // Spot checks of the classic system palette's static colours.
    EXPECT_EQ(kSystemStaticColors[1], Color32(0x80, 0, 0));
    EXPECT_EQ(kSystemStaticColors[7], Color32(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(kSystemStaticColors[8], Color32(0xC0, 0xDC, 0xC0));
    EXPECT_EQ(kSystemStaticColors[9], Color32(0xA6, 0xCA, 0xF0));
    EXPECT_EQ(kSystemStaticColors[10], Color32(0xFF, 0xFB, 0xF0));
    EXPECT_EQ(kSystemStaticColors[11], Color32(0xA0, 0xA0, 0xA4));
    EXPECT_EQ(kSystemStaticColors[19], Color32(0xFF, 0xFF, 0xFF));

    TBitmap32 picture(3, 1);
    picture.SetPixel(0, 0, Color32(10, 20, 30));
    picture.SetPixel(1, 0, Color32(0xFF, 0xFF, 0xFF));  // static: not found again
    picture.SetPixel(2, 0, Color32(40, 50, 60));
    // White is already a static colour, so only the two other pixels become picture colours.
    const std::vector<TColor32> palette = WebImagePalette(picture);
    ASSERT_EQ(palette.size(), 256u);
    // Expected layout: static 0..9 at the start, static 10..19 at 246..255, the two picture
    // colours at 10 and 11, and black filling 12..245.
    EXPECT_TRUE(std::equal(kSystemStaticColors.begin(), kSystemStaticColors.begin() + 10, palette.begin()));
    EXPECT_TRUE(std::equal(kSystemStaticColors.begin() + 10, kSystemStaticColors.end(), palette.begin() + 246));
    EXPECT_EQ(AsSet({palette[10], palette[11]}), AsSet({Color32(10, 20, 30), Color32(40, 50, 60)}));
    EXPECT_TRUE(std::all_of(palette.begin() + 12, palette.begin() + 246, [](TColor32 c) { return c == Color32(0, 0, 0); }));
}

// Each row shifts the colours by one, index (x + y) mod n, so every colour appears exactly repeat
// times. With three colours and repeat 2: row 0 is c0 c1 c2, row 1 is c1 c2 c0.
TBitmap32 OfColors(const std::vector<TColor32>& colors, int repeat) {
    TBitmap32 b(int(colors.size()), repeat);
    for (int y = 0; y < repeat; ++y)
        for (size_t x = 0; x < colors.size(); ++x) b.SetPixel(int(x), y, colors[(x + size_t(y)) % colors.size()]);
    return b;
}

TEST(Octree, FewColoursAreFoundExactly) {
    std::vector<TColor32> colors;
    // Red is i, so all 236 colours differ; green is i * 7 and wraps through uint8_t.
    for (int i = 0; i < 236; ++i) colors.push_back(Color32(uint8_t(i), uint8_t(i * 7), uint8_t(255 - i)));
    EXPECT_EQ(AsSet(OctreeColors(OfColors(colors, 3), 236)), AsSet(colors));
    // Free colours are served elsewhere: they neither count nor come back.
    std::vector<TColor32> more = colors;
    more.push_back(Color32(0, 0, 0));
    more.push_back(Color32(255, 255, 255));
    // Black and white are passed as free colours, so they are left out and the 236 limit still
    // holds only the others.
    EXPECT_EQ(AsSet(OctreeColors(OfColors(more, 2), 236, {Color32(0, 0, 0), Color32(255, 255, 255)})), AsSet(colors));
}

TEST(Octree, ReducesToTheLimitAndKeepsClustersApart) {
    // Two clusters of 64 close colours each, in different octants: two colours, their means.
    std::vector<TColor32> colors;
    for (int i = 0; i < 64; ++i) {
        // d, e and f each run from -2 to 1, so each cluster is a 4x4x4 cube of 64 colours around
        // its centre.
        const int d = i % 4 - 2, e = i / 4 % 4 - 2, f = i / 16 - 2;
        colors.push_back(Color32(uint8_t(20 + d), uint8_t(30 + e), uint8_t(200 + f)));
        colors.push_back(Color32(uint8_t(230 + d), uint8_t(60 + e), uint8_t(10 + f)));
    }
    const std::vector<TColor32> found = OctreeColors(OfColors(colors, 2), 2);
    // Each channel's offsets -2..1 average -0.5, which rounds up.
    EXPECT_EQ(AsSet(found), AsSet({Color32(20, 30, 200), Color32(230, 60, 10)}));
}

TEST(Octree, ManyColoursGiveAGoodPalette) {
    TBitmap32 gradient(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) gradient.SetPixel(x, y, Color32(uint8_t(x * 4), uint8_t(y * 4), uint8_t((x + y) * 2)));
    const std::vector<TColor32> found = OctreeColors(gradient, 236);
    EXPECT_LE(found.size(), 236u);
    EXPECT_GE(found.size(), 229u);  // a fold removes at most 7 colours more than needed
    // Each pixel mapped to its nearest colour, without dithering, stays close.
    TNearestColor nearest(found);
    TBitmap32 mapped(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const TColor32 c = gradient.Pixel(x, y);
            // nearest returns an index into found, not a colour.
            mapped.SetPixel(x, y, found[nearest(RedOf(c), GreenOf(c), BlueOf(c))]);
        }
    // PSNR above 32 dB means the mapped picture differs from the gradient only slightly.
    EXPECT_GT(kelpics::testutil::Psnr(gradient, mapped), 32.0);
}

TEST(NearestColor, MatchesBruteForceWithLowestIndexOnTies) {
    std::mt19937 rng(7);
    std::vector<TColor32> palette;
    for (int i = 0; i < 256; ++i) palette.push_back(Color32(uint8_t(rng()), uint8_t(rng()), uint8_t(rng())));
    palette[200] = palette[3];  // a duplicate: index 3 wins
    palette[100] = Color32(0, 0, 0);
    palette[101] = Color32(2, 0, 0);  // (1, 0, 0) is as far from both: 100 wins
    TNearestColor nearest(palette);
    EXPECT_EQ(nearest(RedOf(palette[3]), GreenOf(palette[3]), BlueOf(palette[3])), 3);
    EXPECT_EQ(nearest(1, 0, 0), 100);
    for (int i = 0; i < 3000; ++i) {
        const int r = int(rng() % 256), g = int(rng() % 256), b = int(rng() % 256);
        // Strict < keeps the first index on equal distances, which is the lowest-index tie rule
        // being checked.
        int best = 1 << 30, bestIndex = 0;
        for (int k = 0; k < 256; ++k) {
            const int dr = RedOf(palette[size_t(k)]) - r, dg = GreenOf(palette[size_t(k)]) - g,
                      db = BlueOf(palette[size_t(k)]) - b;
            const int d = dr * dr + dg * dg + db * db;
            if (d < best) best = d, bestIndex = k;
        }
        ASSERT_EQ(nearest(r, g, b), bestIndex) << r << "," << g << "," << b;
        // A second query for the same colour must give the same index.
        ASSERT_EQ(nearest(r, g, b), bestIndex) << "cached answer";
    }
}

// Index 0 is black and index 1 is white, so dithered output reads as 0 or 1 per pixel.
const std::vector<TColor32> kBlackWhite = {Color32(0, 0, 0), Color32(255, 255, 255)};

TEST(Stucki, DiffusesForwardWithItsWeights) {
    // 100 -> black, error 100; the next pixel gets 8/42 of it: 119 -> black, error 119.05;
    // the third gets 4/42 * 100 + 8/42 * 119.05 = 32.2: 132.2 -> white.
    EXPECT_EQ(DitherStucki(TBitmap32(3, 1, Color32(100, 100, 100)), kBlackWhite), (std::vector<uint8_t>{0, 0, 1}));
}

TEST(Stucki, KeepsTheMeanOfAFlatArea) {
    const std::vector<uint8_t> out = DitherStucki(TBitmap32(64, 64, Color32(96, 96, 96)), kBlackWhite);
    const double white = double(std::count(out.begin(), out.end(), 1)) / double(out.size());
    // A flat grey of 96 should come out white in about 96 / 255 ≈ 0.376 of the pixels.
    EXPECT_NEAR(white, 96.0 / 255.0, 0.02);
}

TEST(Stucki, ColoursOfThePaletteStayExact) {
    const std::vector<TColor32> palette = {Color32(0, 0, 0), Color32(200, 10, 10), Color32(10, 200, 10), Color32(1, 1, 1)};
    TBitmap32 picture(5, 4);
    // i * 7 % 4 cycles 0, 3, 2, 1, so every palette entry appears, including the nearly black (1,
    // 1, 1). Exact colours carry no error, so each pixel must keep its own index.
    for (int i = 0; i < 20; ++i) picture.Bits()[i] = palette[size_t(i * 7 % 4)];
    const std::vector<uint8_t> out = DitherStucki(picture, palette);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(out[size_t(i)], i * 7 % 4) << i;
}

}  // namespace
}  // namespace kelpics::codecs
