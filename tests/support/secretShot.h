#pragma once
// A real screen shot with a region of colours found nowhere else in it: what a redaction must
// leave no trace of.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "model/kelPicsImages.h"
#include "model/markDrawing.h"
#include "platform/bitmap.h"
#include "tests/imageFixtures.h"

namespace kelpics::testing {

struct Secret {
    TBitmap32 picture;
    TPixelRect region;
    std::set<TColor32> colours;
};

inline Secret SecretShot() {
    Secret s{*LoadImageFile(SharedImage("web-settings-form-1024x700.png")), {310, 205, 650, 262}, {}};
    std::set<TColor32> elsewhere;
    for (int y = 0; y < s.picture.Height(); ++y)
        for (int x = 0; x < s.picture.Width(); ++x) elsewhere.insert(s.picture.Pixel(x, y) & 0xFFFFFF);
    // Text-like strokes: a pattern whose every pixel has its own colour.
    for (int y = s.region.Top; y < s.region.Bottom; ++y)
        for (int x = s.region.Left; x < s.region.Right; ++x) {
            const bool ink = ((x / 3) % 4 == 0) || ((y / 4) % 3 == 0);
            const TColor32 c = Color32(uint8_t(x * 7), uint8_t(y * 3 + (ink ? 0 : 128)), uint8_t(0x40 + (x >> 8) * 16 + (ink ? 0 : 8)));
            s.picture.SetPixel(x, y, c);
            if (!elsewhere.count(c & 0xFFFFFF)) s.colours.insert(c & 0xFFFFFF);
        }
    return s;
}

inline TMark RedactionOver(const TPixelRect& r, int w, int h) {
    return TMark::Area(TMarkKind::Redact, double(r.Left) / w, double(r.Top) / h, double(r.Right - r.Left) / w,
            double(r.Bottom - r.Top) / h);
}

inline void ExpectRedacted(const TBitmap32& image, const Secret& secret, const TScreenMarks& marks, const std::string& what) {
    SCOPED_TRACE(what);
    int found = 0;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) found += secret.colours.count(image.Pixel(x, y) & 0xFFFFFF) > 0;
    EXPECT_EQ(found, 0) << "pixels of the hidden colours";
    const auto blocks = RedactionBlocks(marks.Others, image.Width(), image.Height(), image.Width(), image.Height());
    ASSERT_FALSE(blocks.empty());
    std::set<TColor32> blockColours;
    for (const TPixelRect& b : blocks) {
        EXPECT_GE(b.Right - b.Left, 10);
        EXPECT_GE(b.Bottom - b.Top, 10);
        const TColor32 first = image.Pixel(b.Left, b.Top);
        int other = 0;
        for (int y = b.Top; y < b.Bottom; ++y)
            for (int x = b.Left; x < b.Right; ++x) other += image.Pixel(x, y) != first;
        EXPECT_EQ(other, 0) << "block at " << b.Left << "," << b.Top << " is not flat";
        blockColours.insert(first);
    }
    EXPECT_GT(blockColours.size(), 1u) << "blocks are the means of what they cover, not one fill";
}

}  // namespace kelpics::testing
