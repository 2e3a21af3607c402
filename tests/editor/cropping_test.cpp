// Cropping a picture: the area a drag chooses, the pixels cut, and the marks moved with it.
#include "editor/cropping.h"

#include "editor/cropFrame.h"
#include "editor/toolImgView32.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelpics {
namespace {

TEST(Cropping, TheAreaIsWidenedToWholePixelsWithinThePicture) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double x0, y0, x1, y1;
        std::optional<TCropArea> area;
    } cases[] = {
        {0.25, 0.25, 0.75, 0.5, TCropArea{100, 50, 200, 50}},
        {0.75, 0.5, 0.25, 0.25, TCropArea{100, 50, 200, 50}},           // either corner first
        {0.2501, 0.2501, 0.7499, 0.4999, TCropArea{100, 50, 200, 50}},  // into a pixel: kept
        {-0.5, -1, 0.5, 2, TCropArea{0, 0, 200, 200}},                  // beside the picture: clipped
        {0.5, 0.5, 0.5, 0.9, std::nullopt},                             // no width
        {0.5, 0.5, 0.501, 0.9, TCropArea{200, 100, 1, 80}},             // a pixel is enough
        {0, 0, 1, 1, std::nullopt},                                     // the whole picture
        {nan, 0, 0.5, 0.5, TCropArea{0, 0, 200, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x0) + "," + std::to_string(c.y0) + " " + std::to_string(c.x1) + "," +
                     std::to_string(c.y1));
        EXPECT_EQ(CropAreaOf(c.x0, c.y0, c.x1, c.y1, 400, 200), c.area);
    }
    EXPECT_EQ(CropAreaOf(0.1, 0.1, 0.5, 0.5, 0, 200), std::nullopt);
}

TEST(Cropping, ThePictureIsCutToTheArea) {
    TBitmap32 picture(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) picture.SetPixel(x, y, Color32(x, y, 7));
    const TBitmap32 cut = CropPicture(picture, {10, 5, 20, 15});
    ASSERT_EQ(cut.Width(), 20);
    ASSERT_EQ(cut.Height(), 15);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(cut.Pixel(x, y), Color32(x + 10, y + 5, 7));
    // An area past the picture cuts nothing.
    for (const TCropArea bad : {TCropArea{30, 0, 11, 5}, TCropArea{-1, 0, 5, 5}, TCropArea{0, 0, 0, 5}})
        EXPECT_TRUE(CropPicture(picture, bad).Empty());
}

// A 400 x 200 picture cropped to its middle (100, 50, 200 x 100): the area's ratios are
// (old - 0.25) * 2 across and (old - 0.25) * 2 down.
TEST(Cropping, MarksMoveWithTheCropAndThoseOutsideAreDroppedOrClipped) {
    const TCropArea area{100, 50, 200, 100};
    TScreenMarks marks;
    marks.Places = {{0.5, 0.5}, {0.1, 0.5}, {0.7, 0.3}};
    marks.Others.Add(TMark::Area(TMarkKind::Box, 0.3, 0.3, 0.2, 0.2));     // inside: moved
    marks.Others.Add(TMark::Area(TMarkKind::Redact, 0.0, 0.0, 0.5, 0.5));  // partly: clipped
    marks.Others.Add(TMark::Area(TMarkKind::Redact, 0.8, 0.8, 0.1, 0.1));  // outside: dropped
    TMark arrow;
    arrow.Kind = TMarkKind::Arrow;
    arrow.X = 0.0, arrow.Y = 0.5, arrow.X2 = 0.5, arrow.Y2 = 0.5;  // tail outside: clipped
    marks.Others.Add(arrow);
    TMark away = arrow;
    away.X = 0.0, away.Y = 0.0, away.X2 = 0.1, away.Y2 = 0.9;  // wholly outside
    marks.Others.Add(away);
    TMark note;
    note.Kind = TMarkKind::Note;
    note.X = 0.5, note.Y = 0.7, note.Text = "Here";
    marks.Others.Add(note);
    TMark lost = note;
    lost.X = 0.9;
    marks.Others.Add(lost);

    const TScreenMarks cropped = CropMarks(marks, 400, 200, area);
    ASSERT_EQ(cropped.Places.size(), 2u) << "the place mark left of the area goes";
    EXPECT_NEAR(cropped.Places[0].X, 0.5, 1e-9);
    EXPECT_NEAR(cropped.Places[0].Y, 0.5, 1e-9);
    EXPECT_NEAR(cropped.Places[1].X, 0.9, 1e-9);
    EXPECT_NEAR(cropped.Places[1].Y, 0.1, 1e-9);
    ASSERT_EQ(cropped.Others.Count(), 4);
    const struct {
        TMarkKind kind;
        double x, y, w, h;
    } expected[] = {{TMarkKind::Box, 0.1, 0.1, 0.4, 0.4}, {TMarkKind::Redact, 0, 0, 0.5, 0.5}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const TMark& m = cropped.Others[i];
        EXPECT_EQ(m.Kind, expected[i].kind);
        EXPECT_NEAR(m.X, expected[i].x, 1e-9);
        EXPECT_NEAR(m.Y, expected[i].y, 1e-9);
        EXPECT_NEAR(m.W, expected[i].w, 1e-9);
        EXPECT_NEAR(m.H, expected[i].h, 1e-9);
    }
    EXPECT_EQ(cropped.Others[1].Colour, TMarkColour::Black) << "the area keeps its look";
    const TMark& a = cropped.Others[2];
    EXPECT_EQ(a.Kind, TMarkKind::Arrow);
    EXPECT_NEAR(a.X, 0.0, 1e-9);
    EXPECT_NEAR(a.Y, 0.5, 1e-9);
    EXPECT_NEAR(a.X2, 0.5, 1e-9);
    EXPECT_NEAR(a.Y2, 0.5, 1e-9);
    const TMark& n = cropped.Others[3];
    EXPECT_EQ(n.Kind, TMarkKind::Note);
    EXPECT_EQ(n.Text, "Here");
    EXPECT_NEAR(n.X, 0.5, 1e-9);
    EXPECT_NEAR(n.Y, 0.9, 1e-9);
}

// The crop frame: drawn by a drag (beside the picture clipped to it), pulled by its corners,
// moved from inside and kept on the picture; too small a frame is none.
TEST(CropFrame, ADragDrawsItAndItsCornersAndInsideMoveIt) {
    const TSize size{400, 200};
    TCropFrame crop;
    auto drag = [&](double x0, double y0, double x1, double y1) {
        crop.Press(x0 / size.Width, y0 / size.Height, size);
        crop.Move(x1 / size.Width, y1 / size.Height);
        crop.Release();
    };
    drag(100, 50, 300, 150);
    ASSERT_TRUE(crop.Frame());
    EXPECT_EQ(*crop.Frame(), (TCropRect{0.25, 0.25, 0.75, 0.75}));
    EXPECT_EQ(crop.Area(800, 400), (TCropArea{200, 100, 400, 200}));
    EXPECT_EQ(crop.Handles().size(), 4u);
    const struct {
        const char* what;
        double x0, y0, x1, y1;
        TCropRect frame;
    } steps[] = {
        {"the bottom-right corner, taken 5 px off", 305, 145, 360, 180, {0.25, 0.25, 0.9, 0.9}},
        {"the top-left corner past the opposite one", 100, 50, 380, 190, {0.9, 0.9, 0.95, 0.95}},
        {"back", 380, 190, 40, 20, {0.1, 0.1, 0.9, 0.9}},
        {"moved from inside, kept on the picture", 200, 100, 0, 100, {0.0, 0.1, 0.8, 0.9}},
        {"a new frame from just beside the picture", -6, -6, 200, 100, {0.0, 0.0, 0.5, 0.5}},
        {"too small a pull: back as it was", 200, 100, 0.5, 0.5, {0.0, 0.0, 0.5, 0.5}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        drag(s.x0, s.y0, s.x1, s.y1);
        ASSERT_TRUE(crop.Frame());
        EXPECT_NEAR(crop.Frame()->Left, s.frame.Left, 1e-9);
        EXPECT_NEAR(crop.Frame()->Top, s.frame.Top, 1e-9);
        EXPECT_NEAR(crop.Frame()->Right, s.frame.Right, 1e-9);
        EXPECT_NEAR(crop.Frame()->Bottom, s.frame.Bottom, 1e-9);
    }
    // Far beside the picture a press draws nothing; a new frame too small to be meant is none.
    crop.Reset();
    drag(-30, 50, 100, 100);
    EXPECT_FALSE(crop.Frame());
    drag(100, 100, 103, 180);
    EXPECT_FALSE(crop.Frame());
}

// Cropping the shown picture: the full-size picture cut, the marks with it, the fit size of
// what is left; undo brings all of it back, redo crops again.
TEST(CropFrame, TheViewCropsTheFullSizePictureInOneUndoStep) {
    TBitmap32 capture(800, 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 800; ++x) capture.SetPixel(x, y, Color32(x % 256, y % 256, (x / 256) * 60));
    TScreenMarks marks;
    marks.Others.Add(TMark::Area(TMarkKind::Box, 0.3, 0.3, 0.2, 0.2));
    marks.Others.Add(TMark::Area(TMarkKind::Redact, 0.0, 0.0, 0.5, 0.5));  // half outside the crop
    marks.Places = {{0.9, 0.9}};                                           // outside
    TScreenShotView view(480);
    view.ShowImage(capture, marks);
    ASSERT_EQ(view.DisplaySize(), (TSize{480, 240}));
    EXPECT_FALSE(view.ChangedPicture());
    const TScreenMarks before = view.Marks();

    const TCropArea area{200, 100, 400, 200};
    ASSERT_TRUE(view.Crop(area));
    EXPECT_EQ(view.DisplaySize(), (TSize{400, 200}));
    ASSERT_TRUE(view.ChangedPicture());
    EXPECT_TRUE(*view.ChangedPicture() == CropPicture(capture, area));
    EXPECT_EQ(view.ImageLayer()->SourceWidth, 400);
    const TScreenMarks moved = CropMarks(before, 800, 400, area);
    ASSERT_EQ(moved.Others.Count(), 2);
    EXPECT_TRUE(view.Marks().Places.empty());
    ASSERT_EQ(view.Marks().Others.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        // As CropMarks moves them (the view keeps them at the file's precision).
        const TMark &got = view.Marks().Others[i], &want = moved.Others[i];
        EXPECT_EQ(got.Kind, want.Kind);
        EXPECT_NEAR(got.X, want.X, 1e-6);
        EXPECT_NEAR(got.Y, want.Y, 1e-6);
        EXPECT_NEAR(got.W, want.W, 1e-6);
        EXPECT_NEAR(got.H, want.H, 1e-6);
    }
    // What is left of the redaction area covers the crop's top-left quarter (the box's outline
    // from (40, 20) on is drawn over it).
    const TBitmap32 shown = view.RenderBitmap();
    for (int y = 0; y < 100; y += 3)
        for (int x = 0; x < 200; x += 3)
            if (x < 36 || y < 16) {
                ASSERT_EQ(shown.Pixel(x, y) & 0xFFFFFF, 0u) << x << "," << y;
            }
    EXPECT_NE(shown.Pixel(300, 150) & 0xFFFFFF, 0u);

    ASSERT_TRUE(view.Undo());
    EXPECT_EQ(view.DisplaySize(), (TSize{480, 240}));
    EXPECT_EQ(view.Marks(), before);
    EXPECT_EQ(view.ImageLayer()->SourceWidth, 800);
    EXPECT_FALSE(view.ChangedPicture()) << "the screen's own picture again";
    ASSERT_TRUE(view.Redo());
    EXPECT_EQ(view.DisplaySize(), (TSize{400, 200}));
    ASSERT_TRUE(view.ChangedPicture());
    view.PictureKept();
    EXPECT_FALSE(view.ChangedPicture());
    ASSERT_TRUE(view.Undo());
    EXPECT_TRUE(view.ChangedPicture()) << "the uncropped picture is to be written again";
    // An area not within the picture crops nothing.
    EXPECT_FALSE(view.Crop({700, 0, 200, 10}));
    EXPECT_EQ(view.DisplaySize(), (TSize{480, 240}));
}

}  // namespace
}  // namespace kelpics
