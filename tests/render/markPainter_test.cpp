// Covering redaction areas: nothing painted depends on what lies beneath any area, in either
// style, with areas side by side, at the picture's edges and over the whole picture.
#include <gtest/gtest.h>

#include <random>

#include "platform/bitmap.h"
#include "render/markPainter.h"

namespace kelpics {
namespace {

// Noise, the same outside the areas for every seed of `beneath`, other noise inside them.
TBitmap32 Picture(int w, int h, const TMarks& marks, unsigned beneath) {
    TBitmap32 b(w, h);
    std::mt19937 outside(7), inside(beneath);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, Color32(uint8_t(outside()), uint8_t(outside()), uint8_t(outside())));
    for (const TMark& m : marks.Items()) {
        const TPixelRect r = RedactionRect(m, w, h);
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x) b.SetPixel(x, y, Color32(uint8_t(inside()), uint8_t(inside()), 0));
    }
    return b;
}

TMark Area(double x, double y, double w, double h, TRedactStyle style, TMarkColour colour = TMarkColour::Black) {
    TMark m = TMark::Area(TMarkKind::Redact, x, y, w, h, colour);
    m.Style = style;
    return m;
}

TEST(CoverRedactions, NothingBeneathAnyAreaReachesAPixel) {
    struct Case {
        const char* name;
        std::vector<TMark> areas;
    };
    const TRedactStyle P = TRedactStyle::Pixelate, S = TRedactStyle::Solid;
    const Case cases[] = {
        {"one pixelated area", {Area(0.2, 0.2, 0.5, 0.3, P)}},
        {"side by side: each one's strip lies in the other", {Area(0.1, 0.1, 0.4, 0.4, P), Area(0.5, 0.1, 0.4, 0.4, P)}},
        {"overlapping, solid over pixelated", {Area(0.1, 0.1, 0.5, 0.5, P), Area(0.3, 0.3, 0.5, 0.5, S, TMarkColour::Blue)}},
        {"at the picture's edges", {Area(0, 0, 0.3, 1, P), Area(0.7, 0.8, 0.3, 0.2, P)}},
        {"over the whole picture", {Area(0, 0, 1, 1, P, TMarkColour::Green)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMarks marks;
        for (const TMark& m : c.areas) marks.Add(m);
        for (const auto& [w, h, gridW] : {std::tuple{640, 400, 480}, std::tuple{97, 61, 97}}) {
            TBitmap32 a = Picture(w, h, marks, 1), b = Picture(w, h, marks, 2);
            ASSERT_NE(a, b);
            const TBitmap32 before = a;
            const auto blocksA = CoverRedactions(a, marks, gridW, gridW * h / w);
            const auto blocksB = CoverRedactions(b, marks, gridW, gridW * h / w);
            EXPECT_EQ(blocksA, blocksB);
            EXPECT_TRUE(a == b) << w << " x " << h << ": a covered pixel depends on what lies beneath";
            // Outside every area nothing changed.
            int changed = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    bool in = false;
                    for (const TMark& m : c.areas) in = in || RedactionRect(m, w, h).Contains(x, y);
                    changed += !in && a.Pixel(x, y) != before.Pixel(x, y);
                }
            EXPECT_EQ(changed, 0);
        }
    }
    // Nothing round it: the area's own colour.
    TMarks whole;
    whole.Add(Area(0, 0, 1, 1, TRedactStyle::Pixelate, TMarkColour::Green));
    TBitmap32 picture = Picture(50, 40, whole, 3);
    CoverRedactions(picture, whole, 50, 40);
    EXPECT_EQ(picture.Pixel(25, 20), MarkColourValue(TMarkColour::Green));
}

// A pixelated area's blocks are the colours round it: an area in a field of one colour is
// that colour, one between a dark and a light side shades from the one to the other.
TEST(CoverRedactions, PixelatedBlocksTakeTheirColoursFromRoundTheArea) {
    TBitmap32 picture(200, 100, Color32(10, 10, 10));
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x) picture.SetPixel(x, y, Color32(250, 250, 250));
    TMarks marks;
    marks.Add(Area(0.1, 0.3, 0.8, 0.4, TRedactStyle::Pixelate));
    const auto blocks = CoverRedactions(picture, marks, 200, 100);
    ASSERT_GE(blocks.size(), 13u);
    const TColor32 left = picture.Pixel(blocks.front().Left, blocks.front().Top);
    const TColor32 right = picture.Pixel(blocks.back().Left, blocks.back().Top);
    EXPECT_LT(RedOf(left), 60);
    EXPECT_GT(RedOf(right), 200);
    for (size_t i = 1; i < blocks.size(); ++i) {
        if (blocks[i].Top == blocks[i - 1].Top) {
            EXPECT_GE(RedOf(picture.Pixel(blocks[i].Left, blocks[i].Top)),
                      RedOf(picture.Pixel(blocks[i - 1].Left, blocks[i - 1].Top)));
        }
    }
}

}  // namespace
}  // namespace kelpics
