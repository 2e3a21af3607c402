#pragma once
// A real screen shot with a region of colours found nowhere else in it: what a redaction must
// leave no trace of.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "model/kelPicsImages.h"
#include "model/markDrawing.h"
#include "platform/bitmap.h"
#include "render/markPainter.h"
#include "tests/imageFixtures.h"

namespace kelpics::testutil {

struct Secret {
    TBitmap32 picture;
    TPixelRect region;
    std::set<TColor32> colours;
};

// `variant` changes only what lies in the region (other strokes, other colours), so two
// variants differ beneath a redaction area over it and nowhere else.
inline Secret SecretShot(int variant = 0) {
    Secret s{*LoadImageFile(SharedImage("web-settings-form-1024x700.png")), {310, 205, 650, 262}, {}};
    std::set<TColor32> elsewhere;
    for (int y = 0; y < s.picture.Height(); ++y)
        for (int x = 0; x < s.picture.Width(); ++x) elsewhere.insert(s.picture.Pixel(x, y) & 0xFFFFFF);
    // Text-like strokes: a pattern whose every pixel has its own colour.
    for (int y = s.region.Top; y < s.region.Bottom; ++y)
        for (int x = s.region.Left; x < s.region.Right; ++x) {
            const bool ink = (((x + variant * 5) / 3) % 4 == 0) || (((y + variant) / 4) % 3 == 0);
            const TColor32 c = Color32(uint8_t(x * 7 + variant * 101), uint8_t(y * 3 + (ink ? 0 : 128)),
                                       uint8_t(0x40 + (x >> 8) * 16 + (ink ? 0 : 8) + variant * 64));
            s.picture.SetPixel(x, y, c);
            if (!elsewhere.count(c & 0xFFFFFF)) s.colours.insert(c & 0xFFFFFF);
        }
    return s;
}

inline TMark RedactionOver(const TPixelRect& r, int w, int h) {
    return TMark::Area(TMarkKind::Redact, double(r.Left) / w, double(r.Top) / h, double(r.Right - r.Left) / w,
                       double(r.Bottom - r.Top) / h);
}

// Each redaction area of the image (at its size) covered as its style says: a solid one all
// its colour, a pixelated one in flat blocks at least 10 pixels a side; none of the hidden
// colours in it. (That nothing else depends on what lay beneath is shown by comparing the
// images made from two variants.)
inline void ExpectRedacted(const TBitmap32& image, const Secret& secret, const TScreenMarks& marks,
                           const std::string& what) {
    SCOPED_TRACE(what);
    bool any = false;
    for (const TMark& m : marks.Others.Items()) {
        if (m.Kind != TMarkKind::Redact) continue;
        any = true;
        TMarks one;
        one.Add(m);
        const auto blocks = RedactionBlocks(one, image.Width(), image.Height(), image.Width(), image.Height());
        ASSERT_FALSE(blocks.empty());
        for (const TPixelRect& b : blocks) {
            if (m.Style == TRedactStyle::Pixelate) {
                EXPECT_GE(b.Right - b.Left, 10);
                EXPECT_GE(b.Bottom - b.Top, 10);
            }
            const TColor32 first = m.Style == TRedactStyle::Solid ? MarkColourValue(m.Colour) : image.Pixel(b.Left, b.Top);
            int other = 0, hidden = 0;
            for (int y = b.Top; y < b.Bottom; ++y)
                for (int x = b.Left; x < b.Right; ++x) {
                    other += (image.Pixel(x, y) & 0xFFFFFF) != (first & 0xFFFFFF);
                    hidden += secret.colours.count(image.Pixel(x, y) & 0xFFFFFF) > 0;
                }
            EXPECT_EQ(other, 0) << "block at " << b.Left << "," << b.Top << " is not "
                                << (m.Style == TRedactStyle::Solid ? "the area's colour" : "flat");
            EXPECT_EQ(hidden, 0) << "pixels of the hidden colours in the block at " << b.Left << "," << b.Top;
        }
    }
    EXPECT_TRUE(any) << "no redaction area to look at";
}

}  // namespace kelpics::testutil
