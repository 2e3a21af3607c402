// A screen's marks in what the screen-shot view shows and writes: each kind where it was put,
// on real screen shots, at the fit size and at a dragged size; redaction leaving nothing of
// what lay under it; undo and redo.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "editor/toolImgView32.h"
#include "model/kelPicsImages.h"
#include "model/markDrawing.h"
#include "platform/codecs.h"
#include "render/markPainter.h"
#include "render/webPicture.h"
#include "tests/imageFixtures.h"
#include "tests/support/secretShot.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using testutil::SharedImage;
using testutil::TempDir;

int Distance(TColor32 a, TColor32 b) {
    return std::abs(RedOf(a) - RedOf(b)) + std::abs(GreenOf(a) - GreenOf(b)) + std::abs(BlueOf(a) - BlueOf(b));
}
// The marks' red, also through a JPEG's chroma: strong red, little green and blue.
bool IsMarkRed(TColor32 c) { return RedOf(c) > 150 && RedOf(c) - std::max(GreenOf(c), BlueOf(c)) > 90; }

TBitmap32 Decoded(const std::string& path) {
    auto picture = LoadImageFile(path);
    EXPECT_TRUE(picture && !picture->Empty()) << path;
    return picture ? *picture : TBitmap32();
}

TScreenMarks EveryKind() {
    TScreenMarks marks;
    marks.Places = {{0.20, 0.30}, {0.50, 0.45}, {0.80, 0.30}};
    marks.Others.Add(TMark::Area(TMarkKind::Box, 0.10, 0.60, 0.30, 0.20));
    marks.Others.Add(TMark::ArrowFrom(0.60, 0.90, 0.90, 0.60));
    marks.Others.Add(TMark::NoteAt(0.05, 0.05, "Click here"));
    return marks;
}

// Red samples of each mark at a size: a place mark's disc round its digit, the middle of
// each side of a box's outline, the middle of an arrow, the inside of a note's label.
std::vector<std::pair<std::string, std::pair<int, int>>> RedSamples(const TScreenMarks& marks, int w, int h) {
    std::vector<std::pair<std::string, std::pair<int, int>>> out;
    const TMarkStyle style = MarkStyleFor(w, h);
    for (size_t i = 0; i < marks.Places.size(); ++i) {
        const double cx = marks.Places[i].X * w, cy = marks.Places[i].Y * h, r = style.DiscRadius - 1.5;
        for (int k = 0; k < 8; ++k) {
            const double a = k * M_PI / 4;
            out.push_back({"place " + std::to_string(i + 1), {int(cx + r * std::cos(a)), int(cy + r * std::sin(a))}});
        }
    }
    for (int i = 0; i < marks.Others.Count(); ++i) {
        const TMark& m = marks.Others[i];
        const TRectF f = MarkFrame(marks, {false, i}, w, h);
        if (m.Kind == TMarkKind::Box) {
            const int mid = int(style.Line / 2);
            const int cx = int((f.Left + f.Right) / 2), cy = int((f.Top + f.Bottom) / 2);
            out.push_back({"box top", {cx, int(f.Top) + mid}});
            out.push_back({"box bottom", {cx, int(f.Bottom) - 1 - mid}});
            out.push_back({"box left", {int(f.Left) + mid, cy}});
            out.push_back({"box right", {int(f.Right) - 1 - mid, cy}});
        } else if (m.Kind == TMarkKind::Arrow) {
            out.push_back({"arrow", {int((m.X + m.X2) / 2 * w), int((m.Y + m.Y2) / 2 * h)}});
        } else if (m.Kind == TMarkKind::Note) {
            out.push_back({"note", {int(f.Left) + 2, int(f.Top) + 2}});
            out.push_back({"note", {int(f.Right) - 3, int(f.Bottom) - 3}});
        }
    }
    return out;
}

TEST(ScreenMarks, EachKindIsWhereItWasPutAtTheFitAndADraggedSize) {
    TempDir dir;
    const TBitmap32 shot = *LoadImageFile(SharedImage("web-settings-form-1024x700.png"));
    const TScreenMarks marks = EveryKind();
    struct Case {
        const char* name;
        int width, height;  // 0: the fit size
    };
    for (const Case c : {Case{"fit", 0, 0}, Case{"dragged", 300, 205}}) {
        SCOPED_TRACE(c.name);
        TScreenShotView plain(480), marked(480);
        plain.ShowImageAtSize(shot, c.width, c.height);
        marked.ShowImageAtSize(shot, c.width, c.height, marks);
        const TSize size = marked.DisplaySize();
        const TSize expected = c.width ? TSize{c.width, c.height} : TSize{480, 328};
        EXPECT_EQ(size, expected);
        const TBitmap32 without = Decoded(plain.RenderDisplay(dir / (std::string(c.name) + "-plain"), false));
        const TBitmap32 with = Decoded(marked.RenderDisplay(dir / c.name, false));
        ASSERT_EQ(with.Width(), size.Width);
        for (const auto& [what, at] : RedSamples(marks, size.Width, size.Height)) {
            EXPECT_TRUE(IsMarkRed(with.Pixel(at.first, at.second)))
                << what << " at " << at.first << "," << at.second << ": " << std::hex << with.Pixel(at.first, at.second);
            EXPECT_FALSE(IsMarkRed(without.Pixel(at.first, at.second))) << what << ": the red is the mark's";
        }
        // The note's text and the digits are white on their red.
        for (int i = 0; i < marks.Others.Count() + int(marks.Places.size()); ++i) {
            const bool place = i < int(marks.Places.size());
            const TMarkRef ref{place, place ? i : i - int(marks.Places.size())};
            if (!place && marks.Others[ref.Index].Kind != TMarkKind::Note) continue;
            const TRectF f = MarkFrame(marks, ref, size.Width, size.Height);
            int white = 0;
            for (int y = int(f.Top); y < int(f.Bottom); ++y)
                for (int x = int(f.Left); x < int(f.Right); ++x) white += Distance(with.Pixel(x, y), 0xFFFFFFFF) < 60;
            EXPECT_GT(white, 8) << "text of mark " << i;
        }
        // Away from the marks the picture is the same.
        EXPECT_LT(Distance(with.Pixel(size.Width - 5, 5), without.Pixel(size.Width - 5, 5)), 24);
    }
}

// A region of colours found nowhere else in a real screen shot, redacted in each style: every
// published or saved image has the area covered as its style says (a solid area all its
// colour, a pixelated one in flat blocks at least 10 pixels a side), two pictures that differ
// only beneath the area give the same bytes (nothing of what lies beneath reaches a pixel,
// not even through the resampler or the encoders), and the view's full-size picture is
// untouched.
using testutil::Secret;
using testutil::SecretShot;

using testutil::ExpectRedacted;
using testutil::RedactionOver;

TEST(ScreenMarks, RedactionLeavesNothingOfWhatLiesBeneathInEveryWrittenImage) {
    TempDir dir;
    const Secret secret = SecretShot(), other = SecretShot(1);
    ASSERT_GT(secret.colours.size(), 15000u);
    ASSERT_NE(secret.picture, other.picture);
    const int w = secret.picture.Width(), h = secret.picture.Height();
    const TBitmap32 before = secret.picture;
    struct Case {
        const char* name;
        TMark area;
    };
    TMark black = RedactionOver(secret.region, w, h), white = black, pixelated = black;
    white.Colour = TMarkColour::White;
    pixelated.Style = TRedactStyle::Pixelate;
    for (const Case& c :
         {Case{"solid black, the default", black}, Case{"solid white", white}, Case{"pixelate", pixelated}}) {
        SCOPED_TRACE(c.name);
        TScreenMarks marks;
        marks.Places = {{0.1, 0.1}};
        marks.Others.Add(TMark::Area(TMarkKind::Box, 0.25, 0.25, 0.5, 0.2));
        marks.Others.Add(c.area);
        for (const TSize dragged : {TSize{0, 0}, TSize{370, 253}}) {
            SCOPED_TRACE(dragged.Width);
            // Every file each picture gives, in the order written.
            std::vector<std::string> files[2];
            for (int k = 0; k < 2; ++k) {
                const Secret& shot = k == 0 ? secret : other;
                TScreenShotView view(480);
                view.ShowImageAtSize(shot.picture, dragged.Width, dragged.Height, marks);
                const std::string web = view.RenderDisplay(dir / ("web" + std::to_string(k)), false);
                ExpectRedacted(Decoded(web), shot, marks, "web image " + web);
                files[k].push_back(testutil::ReadFile(web));
                // "Save screen shot as" writes the same rendering where the user chooses.
                const std::string saved = view.RenderDisplay("", true, [&](const std::string&, const std::string& ext) {
                    return dir / ("saved" + std::to_string(k) + "." + ext);
                });
                ExpectRedacted(Decoded(saved), shot, marks, "saved " + saved);
                files[k].push_back(testutil::ReadFile(saved));
                // Each format the web image may take keeps the blocks flat.
                const TBitmap32 shown = view.RenderBitmap();
                std::vector<TPixelRect> blocks = RedactionBlocks(marks.Others, shown.Width(), shown.Height(), shown.Width(),
                                                                 shown.Height());
                const std::string gif = codecs::EncodeGif(shown, blocks), png = codecs::EncodePng(shown);
                ExpectRedacted(*codecs::DecodeGif(gif), shot, marks, "GIF");
                ExpectRedacted(*codecs::DecodePng(png), shot, marks, "PNG");
                files[k].push_back(gif);
                files[k].push_back(png);
                // What the window paints: the layer, marked at the display size.
                TBitmap32 painted = view.ImageLayer()->Bitmap;
                if (!dragged.Width) {
                    view.DrawMarksOver(painted);
                    ExpectRedacted(painted, shot, marks, "painted");
                    files[k].push_back(codecs::EncodePng(painted));
                }
                // The web image is what the project's refresh makes from the capture and marks.
                std::vector<TPixelRect> flat;
                EXPECT_EQ(WebPicture(shot.picture, marks, dragged.Width, dragged.Height, 480, &flat), shown);
                EXPECT_EQ(flat, blocks);
            }
            ASSERT_EQ(files[0].size(), files[1].size());
            for (size_t i = 0; i < files[0].size(); ++i)
                EXPECT_TRUE(files[0][i] == files[1][i]) << "file " << i << " shows what lies beneath the area";
        }
        if (c.area.Style == TRedactStyle::Pixelate) {
            // The blocks take their colours from round the area: the form's light background.
            TScreenShotView view(480);
            view.ShowImage(secret.picture, marks);
            const TBitmap32 shown = view.RenderBitmap();
            const TPixelRect r = RedactionRect(c.area, shown.Width(), shown.Height());
            const TColor32 middle = shown.Pixel((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
            EXPECT_GT(RedOf(middle) + GreenOf(middle) + BlueOf(middle), 3 * 160) << std::hex << middle;
        }
    }
    EXPECT_EQ(secret.picture, before) << "the full-size picture keeps its pixels";
}

TEST(ScreenMarks, UndoRedoOfMarksAndSizeAndTheTenthPlaceMarkRefused) {
    const TBitmap32 shot = *LoadImageFile(SharedImage("ui-gnome-calculator-800x600.png"));
    TScreenShotView view(480);
    view.ShowImage(shot);
    EXPECT_FALSE(view.CanUndo());
    for (int i = 0; i < kMaxPlaceMarks; ++i) EXPECT_TRUE(view.AddPlaceMark(0.1 * (i + 1), 0.5));
    EXPECT_FALSE(view.AddPlaceMark(0.5, 0.9)) << "a tenth place mark";
    EXPECT_EQ(view.Marks().Places.size(), 9u);
    view.RemoveMark({true, 2});
    ASSERT_EQ(view.Marks().Places.size(), 8u);
    EXPECT_NEAR(view.Marks().Places[2].X, 0.4, 1e-6) << "the marks after the third move up a number";
    view.AddMark(TMark::Area(TMarkKind::Redact, 0.1, 0.1, 0.2, 0.2));
    const uint64_t redacted = view.ImageLayer()->Serial;
    // A resize by the frame, as the window does it: a checkpoint, then the drag.
    view.Checkpoint();
    view.SelectImageLayer();
    view.Resizing(view.ImageLayer()->Location, {0, 0, 240, 180}, TDragState::SizeBR, ssLeft, true);
    EXPECT_EQ(view.DisplaySize(), (TSize{240, 180}));

    ASSERT_TRUE(view.Undo());
    EXPECT_EQ(view.DisplaySize(), (TSize{480, 360}));
    ASSERT_TRUE(view.Undo());
    EXPECT_EQ(view.Marks().Others.Count(), 0);
    EXPECT_NE(view.ImageLayer()->Serial, redacted) << "the layer is made again without the area";
    ASSERT_TRUE(view.Undo());
    EXPECT_EQ(view.Marks().Places.size(), 9u);
    ASSERT_TRUE(view.Redo());
    ASSERT_TRUE(view.Redo());
    ASSERT_TRUE(view.Redo());
    EXPECT_EQ(view.DisplaySize(), (TSize{240, 180}));
    EXPECT_EQ(view.Marks().Others.Count(), 1);
    EXPECT_FALSE(view.Redo());
    // A change after an undo forgets what could be redone; a checkpoint with no change is dropped.
    ASSERT_TRUE(view.Undo());
    view.AddPlaceMark(0.5, 0.5);
    EXPECT_FALSE(view.CanRedo());
    view.Checkpoint();
    EXPECT_TRUE(view.DropCheckpointIfUnchanged());
    // A new picture starts without history.
    view.ShowImage(shot);
    EXPECT_FALSE(view.CanUndo());
    EXPECT_TRUE(view.Marks().Empty());
}

}  // namespace
}  // namespace kelpics
