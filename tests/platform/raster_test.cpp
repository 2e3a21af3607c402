#include "platform/raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <thread>

namespace kelpics::raster {
namespace {

// White with a partial alpha, so that keeping the target's alpha shows.
constexpr TColor32 kPaper = Color32(255, 255, 255, 0x40);

// The coverage of black drawn over kPaper, summed over the picture, in pixels.
double InkedArea(const TBitmap32& b) {
    double sum = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) sum += (255 - RedOf(b.Pixel(x, y))) / 255.0;
    return sum;
}

struct TPixel {
    int X, Y;
};

TEST(RasterFill, CoverageIsTheExactArea) {
    using TDraw = std::function<void(TBitmap32&, TColor32)>;
    struct Case {
        const char* Name;
        TDraw Draw;
        double Area;
        std::vector<TPixel> Inside, Outside;
    };
    const Case cases[] = {
        {"rect at fractions",
         [](TBitmap32& b, TColor32 c) { FillRect(b, 2.25, 3.5, 20.75, 11.25, c); },
         18.5 * 7.75,
         {{3, 4}, {10, 6}, {19, 10}},
         {{1, 3}, {21, 5}, {10, 12}, {10, 2}}},
        {"whole pixels",
         [](TBitmap32& b, TColor32 c) { FillRect(b, 2, 2, 5, 4, c); },
         6,
         {{2, 2}, {4, 3}},
         {{1, 2}, {5, 3}, {2, 4}, {2, 1}}},
        {"triangle",
         [](TBitmap32& b, TColor32 c) {
             FillPolygon(b, {{5, 5}, {40, 8}, {12, 30}}, c);
         },
         427,
         {{19, 14}, {10, 10}},
         {{40, 30}, {3, 3}, {30, 25}}},
        {"ellipse",
         [](TBitmap32& b, TColor32 c) { FillEllipse(b, 32.5, 30.25, 20, 12, c); },
         std::numbers::pi * 20 * 12,
         {{32, 30}, {14, 30}, {32, 19}},
         {{2, 2}, {32, 43}, {11, 30}, {53, 30}}},
        {"stroked rect",
         [](TBitmap32& b, TColor32 c) { StrokeRect(b, 10, 10, 50, 40, 3, c); },
         43.0 * 33 - 37.0 * 27,
         {{9, 20}, {9, 9}, {50, 40}, {30, 10}},
         {{30, 25}, {7, 20}, {52, 20}, {12, 12}}},
        {"stroke wider than the rect",
         [](TBitmap32& b, TColor32 c) { StrokeRect(b, 10, 10, 14, 30, 6, c); },
         10.0 * 26,
         {{12, 20}, {7, 7}},
         {{6, 20}, {17, 20}}},
        {"hole by opposite winding",
         [](TBitmap32& b, TColor32 c) {
             FillPolygons(b,
                          {{{4, 4}, {44, 4}, {44, 44}, {4, 44}}, {{14.5, 14.5}, {14.5, 30.5}, {30.5, 30.5}, {30.5, 14.5}}},
                          c);
         },
         40.0 * 40 - 16 * 16,
         {{6, 6}, {13, 20}, {31, 20}},
         {{20, 20}, {15, 15}, {50, 50}}},
        // Segments overlap at the bend and the mitre fills the outer corner: the union counts once.
        {"mitred polyline",
         [](TBitmap32& b, TColor32 c) {
             StrokePolyline(b, {{10, 50}, {50, 50}, {50, 10}}, 4, c, false);
         },
         40.0 * 4 * 2,
         {{30, 50}, {49, 49}, {51, 51}, {50, 20}},
         {{52, 52}, {9, 50}, {50, 9}, {46, 46}}},
        // Bends both ways with a wide pen: joins and segments overlap without cancelling.
        {"zigzag",
         [](TBitmap32& b, TColor32 c) {
             StrokePolyline(b, {{10, 40}, {18, 24}, {26, 40}, {34, 24}, {42, 40}}, 12, c, false);
         },
         -1,
         {{18, 23}, {17, 22}, {22, 30}, {26, 45}, {34, 23}},
         {{18, 9}, {5, 30}, {26, 54}}},
        // A sharp bend: the mitre would reach past 4 half widths, so it is cut to a bevel.
        {"closed polyline with a bevel",
         [](TBitmap32& b, TColor32 c) {
             StrokePolyline(b, {{5, 20}, {60, 20}, {5, 24}}, 2, c, true);
         },
         -1,
         {{30, 20}},
         {{62, 20}, {30, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TBitmap32 b(64, 64, kPaper);
        c.Draw(b, Color32(0, 0, 0));
        if (c.Area > 0) {
            EXPECT_NEAR(InkedArea(b), c.Area, c.Area * 0.005);
        }
        for (TPixel p : c.Inside) EXPECT_EQ(b.Pixel(p.X, p.Y), Color32(0, 0, 0, 0x40)) << p.X << "," << p.Y;
        for (TPixel p : c.Outside) EXPECT_EQ(b.Pixel(p.X, p.Y), kPaper) << p.X << "," << p.Y;
        // Half-transparent ink: a pixel covered by several parts of the shape is blended once.
        TBitmap32 half(64, 64, kPaper);
        c.Draw(half, Color32(0, 0, 0, 128));
        for (TPixel p : c.Inside) EXPECT_EQ(half.Pixel(p.X, p.Y), Color32(127, 127, 127, 0x40)) << p.X << "," << p.Y;
    }
}

TEST(RasterFill, ClipsAndIgnoresBrokenShapes) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const TColor32 ink = Color32(0, 0, 0);
    // Nothing to draw: the picture stays as it was.
    const std::function<void(TBitmap32&)> nothing[] = {
        [&](TBitmap32& b) { FillRect(b, 100, 100, 200, 200, ink); },
        [&](TBitmap32& b) { FillRect(b, -50, 5, -1, 20, ink); },
        [&](TBitmap32& b) { FillRect(b, nan, 5, 10, 20, ink); },
        [&](TBitmap32& b) {
            FillPolygon(b, {{0, 0}, {inf, 0}, {0, 10}}, ink);
        },
        [&](TBitmap32& b) {
            FillPolygon(b, {{1, 1}, {30, 20}}, ink);
        },
        [&](TBitmap32& b) {
            FillPolygon(b, {{1, 1}, {10, 10}, {20, 20}, {5, 5}}, ink);
        },
        [&](TBitmap32& b) { FillPolygon(b, {}, ink); },
        [&](TBitmap32& b) {
            FillPolygons(b, {{}, {{3, 3}}}, ink);
        },
        [&](TBitmap32& b) { FillEllipse(b, 10, 10, -5, 5, ink); },
        [&](TBitmap32& b) { FillEllipse(b, 10, 10, nan, 5, ink); },
        [&](TBitmap32& b) {
            StrokePolyline(b, {{5, 5}, {20, 20}}, nan, ink, false);
        },
        [&](TBitmap32& b) {
            StrokePolyline(b, {{5, 5}, {5, 5}}, 3, ink, true);
        },
        [&](TBitmap32& b) {
            StrokePolyline(b, {{5, 5}, {20, nan}}, 3, ink, false);
        },
        [&](TBitmap32& b) { StrokeRect(b, 5, 5, 20, 20, -2, ink); },
        [&](TBitmap32& b) { TFont::Default().Draw(b, nan, 20, "123", 14, ink); },
        [&](TBitmap32& b) { TFont::Default().Draw(b, 5, 20, "123", nan, ink); },
        [&](TBitmap32& b) { TFont::Default().Draw(b, -1e300, 20, "123", 14, ink); },
        [&](TBitmap32& b) { TFont::Default().Draw(b, 5, 1e300, "123", 14, ink); },
    };
    for (size_t i = 0; i < std::size(nothing); ++i) {
        TBitmap32 b(40, 30, kPaper);
        nothing[i](b);
        EXPECT_EQ(b, TBitmap32(40, 30, kPaper)) << "case " << i;
    }

    // Partly outside: only the part inside shows.
    TBitmap32 corner(40, 30, kPaper);
    FillRect(corner, -10, -1e6, 5, 5, ink);
    EXPECT_NEAR(InkedArea(corner), 25, 1e-6);
    EXPECT_EQ(corner.Pixel(4, 4), Color32(0, 0, 0, 0x40));
    EXPECT_EQ(corner.Pixel(5, 4), kPaper);

    // Far-away corners: the whole picture, and a half-plane whose edge (y = x) is still exact.
    TBitmap32 all(40, 30, kPaper);
    FillPolygon(all, {{-1e300, -1e300}, {1e300, -1e300}, {1e300, 1e300}, {-1e300, 1e300}}, ink);
    EXPECT_EQ(all, TBitmap32(40, 30, Color32(0, 0, 0, 0x40)));
    TBitmap32 half(40, 30, kPaper);
    FillPolygon(half, {{-1e9, -1e9}, {1e9, 1e9}, {-1e9, 1e9}}, ink);
    for (int x = 0; x < 29; ++x) {
        EXPECT_NEAR(RedOf(half.Pixel(x, x)), 127.5, 0.6) << x;
        EXPECT_EQ(half.Pixel(x, x + 1), Color32(0, 0, 0, 0x40)) << x;
        EXPECT_EQ(half.Pixel(x + 1, x), kPaper) << x;
    }

    // A stroke wider than anything: butt ends keep it to the segment's length.
    TBitmap32 wide(40, 30, kPaper);
    StrokePolyline(wide, {{10, 10}, {20, 10}}, 1e9, ink, false);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(wide.Pixel(x, y), x >= 10 && x < 20 ? Color32(0, 0, 0, 0x40) : kPaper) << x << "," << y;
}

// The box of pixels that differ from kPaper; false when there are none.
bool InkedBox(const TBitmap32& b, TPixelRect& box) {
    box = {b.Width(), b.Height(), -1, -1};
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (b.Pixel(x, y) != kPaper) {
                box.Left = std::min(box.Left, x);
                box.Top = std::min(box.Top, y);
                box.Right = std::max(box.Right, x + 1);
                box.Bottom = std::max(box.Bottom, y + 1);
            }
    return box.Right > 0;
}

TEST(RasterText, DrawsWithinTheMeasuredBox) {
    const TFont& font = TFont::Default();
    const double x = 10.3, baseline = 30;
    const TTextExtent e = font.Measure("123", 14);
    EXPECT_GT(e.Width, 14);
    EXPECT_LT(e.Width, 40);
    EXPECT_GT(e.Ascent, 9);
    EXPECT_GT(e.Descent, 1);
    EXPECT_GE(e.LineHeight, e.Ascent + e.Descent - 1);

    TBitmap32 b(80, 50, kPaper);
    font.Draw(b, x, baseline, "123", 14, Color32(0, 0, 0));
    TPixelRect box;
    ASSERT_TRUE(InkedBox(b, box));
    EXPECT_GE(box.Left, std::floor(x) - 1);
    EXPECT_LE(box.Right, std::ceil(x + e.Width) + 1);
    EXPECT_GE(box.Top, baseline - e.Ascent - 1);
    EXPECT_LE(box.Bottom, baseline + e.Descent + 1);
    // Digits stand on the baseline and are nearly as tall as the ascent.
    EXPECT_NEAR(box.Bottom, baseline, 1);
    EXPECT_LT(box.Top, baseline - 8);
    // Ink keeps the target's alpha.
    EXPECT_EQ(AlphaOf(b.Pixel((box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2)), 0x40);

    // The same text again, from the cache, and from two threads at once: the same pixels.
    TBitmap32 again(80, 50, kPaper), other(80, 50, kPaper);
    std::thread t([&] {
        for (int i = 0; i < 20; ++i) font.Draw(other, x, baseline, "123", 14.5 + i, Color32(0, 0, 0));
    });
    for (int i = 0; i < 20; ++i) font.Measure("1234567890", 14.5 + i);
    t.join();
    font.Draw(again, x, baseline, "123", 14, Color32(0, 0, 0));
    EXPECT_EQ(again, b);
    TBitmap32 otherAlone(80, 50, kPaper);
    for (int i = 0; i < 20; ++i) font.Draw(otherAlone, x, baseline, "123", 14.5 + i, Color32(0, 0, 0));
    EXPECT_EQ(other, otherAlone);
}

TEST(RasterText, MeasuresConsistentlyAndToleratesBadText) {
    const TFont& font = TFont::Default();
    for (double size : {9.0, 14.0, 21.5}) {
        const double one = font.Measure("1", size).Width;
        EXPECT_GT(one, size / 4) << size;
        EXPECT_NEAR(font.Measure("11", size).Width, 2 * one, 0.5) << size;
        EXPECT_EQ(font.Measure("", size).Width, 0) << size;
        EXPECT_GT(font.Measure("1", size * 2).Width, one) << size;
    }
    EXPECT_EQ(font.Measure("1", 0).Width, 0);

    auto draw = [&](std::string_view text) {
        TBitmap32 b(40, 30, kPaper);
        font.Draw(b, 4, 20, text, 14, Color32(0, 0, 0));
        return b;
    };
    EXPECT_NE(draw("1"), draw("2"));
    EXPECT_NE(draw("1"), TBitmap32(40, 30, kPaper));
    // Bad bytes (a lone continuation, a truncated sequence, an overlong form, a surrogate)
    // each stand as the missing glyph, which has a width and ink of its own.
    for (std::string_view bad : {"\x80", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xFF"}) {
        EXPECT_GT(font.Measure(bad, 14).Width, 0) << ::testing::PrintToString(bad);
        EXPECT_NE(draw(bad), TBitmap32(40, 30, kPaper)) << ::testing::PrintToString(bad);
    }
    EXPECT_NEAR(font.Measure("\xFF\xFF", 14).Width, 2 * font.Measure("\xFF", 14).Width, 0.5);
    // A well-formed character beyond ASCII is not the missing glyph.
    EXPECT_NE(draw("\xC3\xA9"), draw("\xFF"));
    // Drawn partly off the picture: clipped, no stray writes.
    TBitmap32 edge(12, 12, kPaper);
    font.Draw(edge, -5, 8, "1234567890", 20, Color32(0, 0, 0));
    EXPECT_NE(edge, TBitmap32(12, 12, kPaper));
}

}  // namespace
}  // namespace kelpics::raster
