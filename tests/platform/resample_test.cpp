/*
 * Tests for `Lanczos3` and `ResampleLanczos3` check several things. The kernel values must be
 * right. A flat picture must stay flat at any size, and empty inputs must give an empty bitmap.
 * Resampling to the same size must change nothing. Pixel centres must line up and mirror images
 * must stay mirrored. Overshoot must be clamped and alpha must be kept apart from colour. Finally,
 * a real 4 to 1 reduction must come out close to the average of each 4 x 4 block.
 */
#include "platform/resample.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/codecs.h"
#include "tests/imageFixtures.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

// The kernel is 1 at 0, zero at every other integer and from radius 3 outward (3.5), the same for
// x and -x, and negative in its lobe between 1 and 2.
TEST(Lanczos3, KernelValues) {
    struct Case {
        double x, value;
    };
    const Case cases[] = {
        {0, 1},          {1, 0}, {-2, 0}, {3, 0}, {-3, 0}, {3.5, 0}, {0.5, 0.6079271}, {-0.5, 0.6079271}, {1.5, -0.1350949},
        {2.5, 0.0243171}};
    for (const Case& c : cases) EXPECT_NEAR(Lanczos3(c.x), c.value, 1e-6) << c.x;
}

TEST(Resample, FlatPictureStaysFlat) {
    const TColor32 c = Color32(12, 200, 99, 77);
    // The sizes cover reducing, enlarging, keeping one side (37) and a single pixel. Every pixel
    // must come out exactly equal, so any output pixel whose weights do not add up to one would
    // fail.
    for (auto [w, h] : {std::pair{10, 7}, {80, 50}, {37, 5}, {1, 1}}) {
        const TBitmap32 out = ResampleLanczos3(TBitmap32(37, 23, c), w, h);
        ASSERT_EQ(out.Width(), w);
        ASSERT_EQ(out.Height(), h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(out.Pixel(x, y), c) << w << "x" << h << " at " << x << "," << y;
    }
    // An empty source, or a target side of zero, gives an empty bitmap rather than an error.
    EXPECT_TRUE(ResampleLanczos3(TBitmap32(), 5, 5).Empty());
    EXPECT_TRUE(ResampleLanczos3(TBitmap32(3, 3), 0, 5).Empty());
}

TEST(Resample, SameSizeIsTheSamePicture) {
    TBitmap32 b(9, 6);
    // All 54 = 9 x 6 pixels are filled in row order, with neighbours differing in every channel,
    // so any blur at scale 1 would change the result.
    for (int i = 0; i < 54; ++i) b.Bits()[i] = Color32(uint8_t(i * 37), uint8_t(i * 11), uint8_t(i * 5), uint8_t(i * 3));
    EXPECT_EQ(ResampleLanczos3(b, 9, 6), b);
}

TEST(Resample, PixelCentresAlignAndMirrorImagesStayMirrored) {
    // A bright column at 10 of 40, reduced 4 times: it lies in output column 2 (source 8..11).
    TBitmap32 line(40, 4, Color32(0, 0, 0));
    for (int y = 0; y < 4; ++y) line.SetPixel(10, y, Color32(255, 255, 255));
    // At scale 4 the centre of output column x maps to source (x + 0.5) * 4 - 0.5. Column 2 lands
    // at 9.5, half a pixel from the bright column 10, while column 3 lands at 13.5, so column 2
    // must win.
    const TBitmap32 small = ResampleLanczos3(line, 10, 4);
    int brightest = 0;
    // Ties keep the earlier column, since only a strictly brighter red replaces it.
    for (int x = 1; x < 10; ++x)
        if (RedOf(small.Pixel(x, 1)) > RedOf(small.Pixel(brightest, 1))) brightest = x;
    EXPECT_EQ(brightest, 2);

    TBitmap32 mirror(21, 13);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x <= 10; ++x) {
            // Only columns 0..10 are computed, and each is also written to 20 - x, so column 10 is
            // the axis. (x*y)%7*30 stays at or below 180.
            const TColor32 c = Color32(uint8_t(x * 25), uint8_t(y * 19), uint8_t((x * y) % 7 * 30));
            mirror.SetPixel(x, y, c);
            mirror.SetPixel(20 - x, y, c);
        }
    // One reduction and one enlargement; output column x must mirror column w - 1 - x.
    for (auto [w, h] : {std::pair{7, 5}, {50, 31}}) {
        const TBitmap32 out = ResampleLanczos3(mirror, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w / 2; ++x)
                for (int shift = 0; shift < 32; shift += 8)  // weights may differ in their last bit
                    ASSERT_NEAR(int(out.Pixel(x, y) >> shift & 255), int(out.Pixel(w - 1 - x, y) >> shift & 255), 1)
                        << w << " at " << x << "," << y;
    }
}

TEST(Resample, RingingIsClampedAndAlphaIsFilteredOnItsOwn) {
    // A hard black-to-white edge: Lanczos overshoots, which must clamp, never wrap around.
    TBitmap32 edge(8, 2, Color32(0, 0, 0, 0));
    for (int y = 0; y < 2; ++y)
        for (int x = 4; x < 8; ++x) edge.SetPixel(x, y, Color32(255, 255, 255, 0));
    // At scale 3 the source edge between columns 3 and 4 falls at output 12. Columns 10..13 lie in
    // the transition and are not checked.
    const TBitmap32 up = ResampleLanczos3(edge, 24, 2);
    for (int x = 0; x < 24; ++x) {
        const int v = RedOf(up.Pixel(x, 0));
        if (x < 10) {
            EXPECT_LE(v, 40) << x;
        } else if (x >= 14) {
            EXPECT_GE(v, 215) << x;
        }
        EXPECT_EQ(AlphaOf(up.Pixel(x, 0)), 0) << "transparent stays transparent, colours kept";
    }
    // Row 1's last column, far from the edge, must reach exactly 255 after Lanczos overshoot.
    EXPECT_EQ(RedOf(up.Pixel(23, 1)), 255);
}

TEST(Resample, ScreenShotReducedLikeAnAverageOfItsBlocks) {
    // 1920x1080 to 480x270 is exactly 4 to 1 on both axes, so output (x, y) covers source block
    // (4x..4x+3, 4y..4y+3).
    const auto shot = codecs::DecodePng(testutil::ReadFile(testutil::SharedImage("desktop-wallpaper-apps-1920x1080.png")));
    ASSERT_TRUE(shot);
    const TBitmap32 out = ResampleLanczos3(*shot, 480, 270);
    ASSERT_EQ(out.Width(), 480);
    ASSERT_EQ(out.Height(), 270);
    // Against the plain 4 x 4 average: close on the whole (0.85 levels; Lanczos is sharper at
    // edges). Misplaced by a single source pixel it would be 1.2 levels off, by an output pixel
    // 2.6; a channel mix-up far more.
    double diff = 0;  // every other row, to keep the test quick
    // 135 sampled rows x 480 columns x 3 colour channels (shift below 24 skips alpha) give the
    // divisor used below.
    for (int y = 0; y < 270; y += 2)
        for (int x = 0; x < 480; ++x)
            for (int shift = 0; shift < 24; shift += 8) {
                int sum = 0;
                for (int dy = 0; dy < 4; ++dy)
                    for (int dx = 0; dx < 4; ++dx) sum += int(shot->Pixel(4 * x + dx, 4 * y + dy) >> shift & 255);
                diff += std::abs(double(sum) / 16 - double(out.Pixel(x, y) >> shift & 255));
            }
    // The mean absolute difference per channel must be below one level.
    EXPECT_LT(diff / (480 * 135 * 3), 1.0);
}

}  // namespace
}  // namespace kelpics
