/*
 * Tests the screenshot view of the editor and the pure rules under it: half-to-even rounding,
 * fitting a picture into M wide by 800 high, the size text with its per-mille percentage, the
 * resize rule applied to frame drags, and frame handle hit-testing. The TScreenShotView tests show
 * a picture, which becomes a layer resampled with Lanczos-3 to its fit size. They then resize it
 * through Resizing, which only works for a selected layer in an open project, and render it to
 * files. The picture published for the clipboard has to equal the written web image, and the
 * picture for a scaled screen has to be built from the full-size capture.
 */
#include "editor/toolImgView32.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "model/kelPicsImages.h"
#include "platform/codecs.h"
#include "platform/resample.h"
#include "tests/imageFixtures.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using kelpics::testutil::SharedImage;
using kelpics::testutil::TempDir;
namespace fs = std::filesystem;

// Exact halves go to the even neighbour, including negatives (-1.5 to -2); everything else goes to
// the nearest whole number, as 2.5001 to 3 shows.
TEST(RoundHalfEven, HalvesGoToEven) {
    const std::pair<double, int64_t> cases[] = {{0.5, 0},       {1.5, 2},    {2.5, 2},    {-0.5, 0},    {-1.5, -2},
                                                {328.125, 328}, {2.4999, 2}, {2.5001, 3}, {240.5, 240}, {241.5, 242}};
    for (const auto& [v, r] : cases) EXPECT_EQ(RoundHalfEven(v), r) << v;
}

// FitSize scales to at most m wide and 800 high with the aspect kept, never enlarges, and rounds
// halves to even. For example 1024 x 700 at m 480 gives 480 x 328.125, rounded to 328.
TEST(FitSize, LimitsMAnd800WithHalvesToEven) {
    struct Case {
        int w, h, m;
        TSize fit;
    };
    const Case cases[] = {
        {1024, 700, 480, {480, 328}},  // 700 / (1024 / 480) = 328.125
        {300, 1600, 480, {150, 800}},  {200, 100, 480, {200, 100}}, {480, 800, 480, {480, 800}},  // exactly at the limits
        {481, 800, 480, {480, 798}},                               // 800 / (481 / 480) = 798.3
        {960, 481, 480, {480, 240}},                               // 240.5 -> 240
        {960, 483, 480, {480, 242}},                               // 241.5 -> 242
        {481, 1600, 480, {240, 800}},                              // 240.5 -> 240
        {483, 1600, 480, {242, 800}},                              // 241.5 -> 242
        {1000, 1000, 600, {600, 600}}, {16384, 1, 480, {480, 1}},  // never 0
        {1, 16384, 480, {1, 800}},
    };
    for (const Case& c : cases) EXPECT_EQ(FitSize(c.w, c.h, c.m), c.fit) << c.w << "x" << c.h << " M " << c.m;
}

// The percentage is width times 1000 divided by s, truncated, and shown with one decimal. For
// example 2 x 1 at 3 gives 666, written "66.6". With s 0 the percentage is left out, and sep is
// the decimal separator.
TEST(SizeText, TruncatedPerMille) {
    struct Case {
        int w, h, s;
        const char* sep;
        const char* text;
    };
    const Case cases[] = {
        {480, 328, 1024, ".", "480 x 328 (46.8%)"},                                   // 480000 / 1024 = 468.75 -> 468
        {200, 100, 200, ".", "200 x 100 (100.0%)"}, {2, 1, 3, ".", "2 x 1 (66.6%)"},  // truncated, not 66.7
        {480, 328, 1024, ",", "480 x 328 (46,8%)"}, {5, 7, 0, ".", "5 x 7"},
        {1, 1, 2000, ".", "1 x 1 (0.0%)"},          {2400, 10, 800, ".", "2400 x 10 (300.0%)"},
    };
    for (const Case& c : cases) EXPECT_EQ(SizeText(c.w, c.h, c.s, c.sep), c.text);
    // Without a separator argument the C locale's "." is used.
    EXPECT_EQ(SizeText(480, 328, 1024), "480 x 328 (46.8%)") << "the C locale's separator";
}

// ---------------------------------------------------------------- the resize rule

constexpr float kWide = 1024.0f / 700.0f;  // aspect ratio of a 1024 x 700 shot
// Aspect ratio of a 300 x 1600 shot, as used for the tall cases below.
constexpr float kTall = 300.0f / 1600.0f;

// One resize case: the frame before the drag, the frame the drag proposes, the drag kind, the
// button and key state, the picture's aspect ratio, and the frame the rule must give.
struct RuleCase {
    const char* name;
    TFloatRect old, proposed;
    TDragState drag;
    TShiftState shift;
    float aspect;
    TFloatRect expected;
};

// With a button or Shift held, a size drag keeps the aspect, anchors the top-left at 0, 0, and
// limits the frame to 480 wide and 800 high and to at least 16 on the shorter side. A corner
// follows the tighter of its two sides. A move gives back the old frame, and without buttons a
// size drag keeps the proposal.
TEST(ResizeRule, EdgesCornersMovesAndLimits) {
    // The unrounded fit of a 1024 x 700 shot: 700 * 480 / 1024 = 328.125.
    const TFloatRect shown{0, 0, 480, 328.125f};
    using D = TDragState;
    const RuleCase cases[] = {
        {"CornerFarBeyondWide", shown, {0, 0, 5000, 5000}, D::SizeBR, ssLeft, kWide, {0, 0, 480, 480 / kWide}},
        {"CornerFarBeyondTall", {0, 0, 150, 800}, {0, 0, 2000, 2000}, D::SizeBR, ssLeft, kTall, {0, 0, 150, 800}},
        {"CornerWiderThanAspectFollowsHeight", shown, {0, 0, 400, 100}, D::SizeBR, ssLeft, kWide, {0, 0, kWide * 100, 100}},
        {"CornerTallerThanAspectFollowsWidth", shown, {0, 0, 100, 300}, D::SizeBR, ssLeft, kWide, {0, 0, 100, 100 / kWide}},
        {"BottomEdgeTo5", shown, {0, 0, 480, 5}, D::SizeB, ssLeft, kWide, {0, 0, 16 * kWide, 16}},
        {"BottomEdgeTo5Tall", {0, 0, 150, 800}, {0, 0, 150, 5}, D::SizeB, ssLeft, kTall, {0, 0, 16, 16 / kTall}},
        {"TopEdgeBeyond800", shown, {0, -900, 480, 328}, D::SizeT, ssLeft, kWide, {0, 0, 480, 480 / kWide}},
        {"RightEdgeBeyondM", shown, {0, 0, 900, 328}, D::SizeR, ssLeft, kWide, {0, 0, 480, 480 / kWide}},
        {"LeftEdgeAnchorsTopLeft", shown, {-100, 0, 300, 328}, D::SizeL, ssLeft, kWide, {0, 0, 400, 400 / kWide}},
        {"RightEdgeTo3Tall", {0, 0, 150, 800}, {0, 0, 3, 800}, D::SizeR, ssLeft, kTall, {0, 0, 16, 16 / kTall}},
        {"MoveIsRefused", {0, 0, 300, 200}, {50, 60, 350, 260}, D::Move, ssLeft, kWide, {0, 0, 300, 200}},
        {"MoveWithoutButtonsIsRefusedToo", {0, 0, 300, 200}, {50, 60, 350, 260}, D::Move, 0, kWide, {0, 0, 300, 200}},
        {"NoButtonsLeaveTheProposal", shown, {0, 0, 900, 5}, D::SizeB, 0, kWide, {0, 0, 900, 5}},
        {"ShiftKeyCounts", shown, {0, 0, 480, 5}, D::SizeB, ssShift, kWide, {0, 0, 16 * kWide, 16}},
    };
    for (const RuleCase& c : cases) {
        const TFloatRect r = ResizeRule(c.old, c.proposed, c.drag, c.shift, c.aspect, 480);
        EXPECT_FLOAT_EQ(r.Left, c.expected.Left) << c.name;
        EXPECT_FLOAT_EQ(r.Top, c.expected.Top) << c.name;
        // Right and bottom come from the aspect ratio, so a small tolerance is allowed; left and
        // top must be exact.
        EXPECT_NEAR(r.Right, c.expected.Right, 1e-3) << c.name;
        EXPECT_NEAR(r.Bottom, c.expected.Bottom, 1e-3) << c.name;
    }
}

// ---------------------------------------------------------------- the view

TBitmap32 Pattern(int w, int h) {
    // Pixel values depend on x and y only, so two patterns of one size are equal and resampled
    // copies can be compared.
    TBitmap32 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, Color32(uint8_t(x * 3), uint8_t(y * 5), uint8_t(x ^ y)));
    return b;
}

// The shared 1024 x 700 dialog, shown once for the tests that need the real reduction.
const TBitmap32& FileDialogShot() {
    // Decoded on first use and kept for the rest of the run; the dereference assumes the PNG
    // decodes.
    static const TBitmap32 shot = *codecs::DecodePng(
        testutil::ReadFile(testutil::SharedImage("ui-gtk-file-dialog-1024x700.png")));
    return shot;
}

// The frame's handles on a picture at (10, 20), 200 x 101: the right edge's at its middle
// (rounded down), the bottom's, the corner's; each taken within 5 pixels, the corner first.
TEST(FrameHandles, LieOnTheEdgesAndAreTakenWithinFivePixels) {
    // The right handle is at the right edge, at the top plus half the height rounded down: 20 +
    // 101 / 2 = 70. The bottom handle is at the middle of the bottom edge, (110, 121).
    EXPECT_EQ(FrameHandleCentre(TDragState::SizeR, 10, 20, 200, 101), (TPixelPoint{210, 70}));
    EXPECT_EQ(FrameHandleCentre(TDragState::SizeB, 10, 20, 200, 101), (TPixelPoint{110, 121}));
    EXPECT_EQ(FrameHandleCentre(TDragState::SizeBR, 10, 20, 200, 101), (TPixelPoint{210, 121}));
    // Left, top-left, move and none have no handle, so no centre is given.
    for (TDragState none : {TDragState::None, TDragState::Move, TDragState::SizeL, TDragState::SizeTL})
        EXPECT_FALSE(FrameHandleCentre(none, 10, 20, 200, 101));
    const struct {
        int x, y;
        TDragState taken;
    } cases[] = {
        {210, 70, TDragState::SizeR},   {215, 75, TDragState::SizeR}, {205, 65, TDragState::SizeR},
        {216, 70, TDragState::None},    {210, 76, TDragState::None},  {110, 121, TDragState::SizeB},
        {105, 126, TDragState::SizeB},  {104, 121, TDragState::None}, {210, 121, TDragState::SizeBR},
        {215, 116, TDragState::SizeBR}, {150, 70, TDragState::None},
    };
    // A point is taken within 5 pixels of a centre on each axis: (215, 75) takes the right handle,
    // while (216, 70) and (210, 76) take nothing.
    for (const auto& c : cases) EXPECT_EQ(FrameHandleAt(c.x, c.y, 10, 20, 200, 101), c.taken) << c.x << "," << c.y;
    // On a small picture the handles overlap: the corner wins.
    EXPECT_EQ(FrameHandleAt(10, 10, 0, 0, 8, 8), TDragState::SizeBR);
    // (9, 2) is 6 below the corner's reach but 2 from the right handle's centre.
    EXPECT_EQ(FrameHandleAt(9, 2, 0, 0, 8, 8), TDragState::SizeR) << "beyond the corner's reach";
}

TEST(FrameHandles, ADragProposesTheEdgeOrCornerPulledOrTheWholeMoved) {
    const TFloatRect start{0, 0, 200, 100};
    const struct {
        TDragState drag;
        TFloatRect proposed;
    } cases[] = {
        {TDragState::SizeR, {0, 0, 230, 100}},  {TDragState::SizeB, {0, 0, 200, 90}}, {TDragState::SizeBR, {0, 0, 230, 90}},
        {TDragState::Move, {30, -10, 230, 90}}, {TDragState::None, {0, 0, 200, 100}},
    };
    // The offset 30, -10 moves the right edge, the bottom, both of them, or the whole frame; with
    // no drag the start frame is returned.
    for (const auto& c : cases) EXPECT_EQ(ProposedFrame(start, c.drag, 30, -10), c.proposed) << int(c.drag);
}

// The picture for the clipboard is the web image's, pixel for pixel: a photo written as a
// JPEG (its losses), a screen as a GIF or PNG, a redaction area covered and not dithered; also
// while a drag of an area is not settled.
TEST(ScreenShotView, ThePublishedPictureIsTheWebImagesPixels) {
    // Area and box marks are given as fractions of the picture's width and height; the redaction
    // area is black.
    TempDir dir;
    TMark area;
    area.Kind = TMarkKind::Redact;
    area.Colour = TMarkColour::Black;
    area.X = 0.1, area.Y = 0.1, area.W = 0.3, area.H = 0.2;
    TMark box;
    box.Kind = TMarkKind::Box;
    box.X = 0.5, box.Y = 0.5, box.W = 0.2, box.H = 0.2;
    TScreenMarks none, marked;
    marked.Others.Add(area);
    marked.Others.Add(box);
    marked.Places.push_back({0.8, 0.2});
    const struct {
        const char* picture;
        const TScreenMarks* marks;
        const char* ext;
    } cases[] = {{"photo-like-plasma-640x480.png", &none, ".jpg"},
                 {"photo-like-plasma-640x480.png", &marked, nullptr},
                 {"ui-gnome-calculator-800x600.png", &marked, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        const auto full = LoadImageFile(SharedImage(c.picture));
        ASSERT_TRUE(full);
        TScreenShotView view;
        view.ShowImage(*full, *c.marks);
        const TBitmap32 published = view.PublishedPicture();
        // Writes the web image from the base path and returns the full name with the extension the
        // view chose.
        const std::string written = view.RenderDisplay(dir / "web", false);
        ASSERT_FALSE(written.empty());
        const auto web = LoadImageFile(written);
        ASSERT_TRUE(web);
        EXPECT_TRUE(published == *web);
        if (c.ext) {
            EXPECT_EQ(written.substr(written.rfind('.')), c.ext);
            // For a JPEG the published picture holds the compression losses, so it differs from
            // the rendered bitmap.
            EXPECT_FALSE(published == view.RenderBitmap()) << "a JPEG's losses are in the published picture";
        }
        fs::remove(written);
    }
    // An area moved by a drag that has not settled: covered where it is now.
    TScreenShotView view;
    view.ShowImage(*LoadImageFile(SharedImage("ui-gnome-calculator-800x600.png")), marked);
    TScreenMarks moved = marked;
    moved.Others[0].X = 0.5;
    // The published picture and the written file must both follow the area's new place.
    view.SetMarks(moved, false);
    const TBitmap32 published = view.PublishedPicture();
    const auto web = LoadImageFile(view.RenderDisplay(dir / "web", false));
    ASSERT_TRUE(web);
    EXPECT_TRUE(published == *web);
    // A view with no picture publishes an empty bitmap.
    EXPECT_TRUE(TScreenShotView().PublishedPicture().Empty());
}

TEST(ScreenShotView, ShowsA1024x700ShotAt480x328) {
    TScreenShotView view(480);
    view.ShowImage(FileDialogShot());
    EXPECT_TRUE(view.HasImage());
    EXPECT_EQ(view.DisplaySize(), (TSize{480, 328}));
    EXPECT_EQ(view.InfoBar().Text(), "480 x 328 (46.8%)");
    const TScreenShotLayer* layer = view.ImageLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->SourceWidth, 1024);
    EXPECT_EQ(layer->SourceHeight, 700);
    EXPECT_FLOAT_EQ(layer->AspectRatio, kWide);
    EXPECT_EQ(layer->Location, (TFloatRect{0, 0, 480, 328}));
    // The layer holds the shot resampled with Lanczos-3 to the display size.
    EXPECT_EQ(layer->Bitmap, ResampleLanczos3(FileDialogShot(), 480, 328));
    EXPECT_FALSE(view.ImageLayerSelected());

    // What is rendered is the picture alone: no label, no frame.
    view.SelectImageLayer();
    EXPECT_TRUE(view.FrameVisible());
    TempDir dir;
    // Rendering hides the frame: afterwards the layer is no longer selected, but the frame and the
    // visible info bar remain.
    const std::string written = view.RenderDisplay(dir / "ID", false, nullptr);
    EXPECT_FALSE(view.ImageLayerSelected()) << "the frame is hidden for the rendering";
    EXPECT_TRUE(view.FrameExists());
    EXPECT_TRUE(view.InfoBar().Visible());
    // The returned name is the base path plus a four-character extension.
    EXPECT_EQ(written.substr(0, written.size() - 4), dir / "ID");
    EXPECT_EQ(view.RenderBitmap(), layer->Bitmap);
    const auto file = LoadImageFile(written);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Width(), 480);
    EXPECT_EQ(file->Height(), 328);
}

TEST(ScreenShotView, SmallAndTallPictures) {
    TScreenShotView view(480);
    const TBitmap32 small = Pattern(200, 100);
    view.ShowImage(small);
    // A picture that already fits is neither scaled nor enlarged.
    EXPECT_EQ(view.DisplaySize(), (TSize{200, 100}));
    EXPECT_EQ(view.ImageLayer()->Bitmap, small) << "copied unchanged";
    EXPECT_EQ(view.InfoBar().Text(), "200 x 100 (100.0%)");

    view.ShowImage(Pattern(300, 1600));
    // 300 x 1600 is limited by the 800 height, giving 150 wide and 50.0%.
    EXPECT_EQ(view.DisplaySize(), (TSize{150, 800}));
    EXPECT_EQ(view.ImageLayer()->Bitmap.Width(), 150);
    EXPECT_EQ(view.InfoBar().Text(), "150 x 800 (50.0%)");

    // Showing an empty bitmap removes the layer and leaves a size of 0 x 0.
    view.ShowImage(TBitmap32());
    EXPECT_FALSE(view.HasImage());
    EXPECT_EQ(view.ImageLayer(), nullptr);
    EXPECT_EQ(view.DisplaySize(), (TSize{0, 0}));
    EXPECT_TRUE(view.RenderBitmap().Empty());
}

TEST(ScreenShotView, ShowAtStoredSizeAndClear) {
    TScreenShotView view(480);
    const TBitmap32 picture = Pattern(640, 400);  // fit: 480 x 300
    // The display and the layer's location take the stored size, while the layer's bitmap stays at
    // the fit size, 480 x 300. The percentage is 240 * 1000 / 640 = 375, shown as 37.5.
    view.ShowImageAtSize(picture, 240, 150);
    EXPECT_EQ(view.DisplaySize(), (TSize{240, 150}));
    EXPECT_EQ(view.ImageLayer()->Location, (TFloatRect{0, 0, 240, 150}));
    EXPECT_EQ(view.ImageLayer()->Bitmap.Width(), 480) << "the layer keeps the fit-size picture";
    EXPECT_EQ(view.InfoBar().Text(), "240 x 150 (37.5%)");
    EXPECT_EQ(view.RenderBitmap(), ResampleLanczos3(view.ImageLayer()->Bitmap, 240, 150));

    // A stored size beyond the limits (a crafted project file): the drawing area and the
    // layer are both held to them, so neither a paint nor a render makes a picture larger
    // than M x 800, and the render is the whole picture, not a crop of a blown-up one.
    for (const auto& [w, h, shown] : {std::tuple{2000, 1000, TSize{480, 240}}, std::tuple{8000, 8000, TSize{480, 480}},
                                      std::tuple{100000, 100000, TSize{480, 480}}, std::tuple{1, 100000, TSize{1, 800}}}) {
        view.ShowImageAtSize(picture, w, h);
        EXPECT_EQ(view.DisplaySize(), shown) << w << " x " << h;
        EXPECT_EQ(view.ImageLayer()->Location, (TFloatRect{0, 0, float(shown.Width), float(shown.Height)}));
        EXPECT_EQ(view.RenderBitmap(), ResampleLanczos3(view.ImageLayer()->Bitmap, shown.Width, shown.Height));
    }

    // Every layer is told from every other, also one born where a freed one lay.
    const uint64_t before = view.ImageLayer()->Serial;
    view.ShowImageAtSize(picture, 240, 150);
    EXPECT_GT(view.ImageLayer()->Serial, before);

    view.SelectImageLayer();
    // Clearing drops the layer, the frame and the selection. Without a layer, a new display size
    // is ignored and selecting has nothing to select.
    view.ClearView();
    EXPECT_FALSE(view.HasImage());
    EXPECT_FALSE(view.FrameExists());
    EXPECT_FALSE(view.ImageLayerSelected());
    EXPECT_EQ(view.DisplaySize(), (TSize{0, 0}));
    view.SetDisplaySize(100, 100);
    EXPECT_EQ(view.DisplaySize(), (TSize{0, 0})) << "no image layer: no size";
    view.SelectImageLayer();
    EXPECT_FALSE(view.ImageLayerSelected());
}

// Resizing returns the proposal unchanged unless the layer is selected and the last argument says
// a project is open. Otherwise it applies the resize rule with M 480 and updates the layer's
// location, the display size, the status text and the info bar.
TEST(ScreenShotView, ResizingRunsOnlyForTheSelectedLayerOfAnOpenProject) {
    TScreenShotView view(480);
    view.ShowImage(Pattern(64, 44));
    const TFloatRect shown = view.ImageLayer()->Location;
    const TFloatRect tiny{0, 0, 64, 5};

    // Not selected: the frame is not there, nothing changes.
    EXPECT_EQ(view.Resizing(shown, tiny, TDragState::SizeB, ssLeft, true), tiny);
    EXPECT_EQ(view.DisplaySize(), (TSize{64, 44}));

    view.SelectImageLayer();
    // No project open: the rule does not run.
    EXPECT_EQ(view.Resizing(shown, tiny, TDragState::SizeB, ssLeft, false), tiny);
    EXPECT_EQ(view.DisplaySize(), (TSize{64, 44}));
    EXPECT_EQ(view.StatusText(), "");

    // Bottom edge up to 5 pixels: 16 high, 16 * 64 / 44 = 23.27 wide.
    const TFloatRect r = view.Resizing(shown, tiny, TDragState::SizeB, ssLeft, true);
    EXPECT_FLOAT_EQ(r.Bottom, 16);
    EXPECT_NEAR(r.Right, 16 * 64.0 / 44, 1e-4);
    EXPECT_EQ(view.ImageLayer()->Location, r);
    EXPECT_EQ(view.DisplaySize(), (TSize{23, 16}));
    EXPECT_EQ(view.StatusText(), "23 x 16 (35.9%)");
    EXPECT_EQ(view.InfoBar().Text(), "23 x 16 (35.9%)");

    // Corner far out: limited by M = 480 with the aspect kept (480 / (64 / 44) = 330).
    view.Resizing(r, {0, 0, 3000, 3000}, TDragState::SizeBR, ssLeft, true);
    EXPECT_EQ(view.DisplaySize(), (TSize{480, 330}));
    EXPECT_EQ(view.StatusText(), "480 x 330 (750.0%)");

    // Without buttons or keys the proposal stands and nothing else changes.
    EXPECT_EQ(view.Resizing(r, tiny, TDragState::SizeB, 0, true), tiny);
    EXPECT_EQ(view.DisplaySize(), (TSize{480, 330}));
}

TEST(ScreenShotView, RenderingAtADragSizeLeavesTheTruncatedRestToTheBackground) {
    TScreenShotView view(480);
    view.ShowImage(Pattern(64, 44));
    view.SelectImageLayer();
    // Height 17: width 24.73, shown 25 wide, the layer drawn 24 wide.
    view.Resizing(view.ImageLayer()->Location, {0, 0, 64, 17}, TDragState::SizeB, ssLeft, true);
    ASSERT_EQ(view.DisplaySize(), (TSize{25, 17}));
    const TBitmap32 shown = view.RenderBitmap();
    ASSERT_EQ(shown.Width(), 25);
    ASSERT_EQ(shown.Height(), 17);
    const TBitmap32 stretched = ResampleLanczos3(view.ImageLayer()->Bitmap, 24, 17);
    for (int y = 0; y < 17; ++y) {
        EXPECT_EQ(shown.Pixel(24, y), kViewBackground) << y;
        for (int x = 0; x < 24; ++x) ASSERT_EQ(shown.Pixel(x, y), stretched.Pixel(x, y)) << x << "," << y;
    }
}

// A call that changes neither the text nor the visibility brings no redraw: the three calls cause
// one redraw, and the two hides cause one more.
TEST(ScreenShotView, LabelRedrawsOnlyOnChangeAndRenderingRestoresIt) {
    TScreenShotView view(480);
    int redraws = 0;
    view.InfoBar().OnChange = [&] { ++redraws; };
    view.InfoBar().SetText("a");
    view.InfoBar().SetText("a");
    view.InfoBar().SetVisible(true);
    EXPECT_EQ(redraws, 1);
    view.InfoBar().SetVisible(false);
    view.InfoBar().SetVisible(false);
    EXPECT_EQ(redraws, 2);

    // A hidden label stays hidden after rendering; a visible one comes back.
    view.ShowImage(Pattern(20, 10));
    TempDir dir;
    int asked = 0;
    // A file dialog that counts its calls and returns an empty name, as if cancelled.
    const TFileDialog cancel = [&](const std::string&, const std::string&) { return ++asked, std::string(); };
    // With an empty path and true the dialog is asked; a cancel writes nothing and returns an
    // empty name.
    EXPECT_EQ(view.RenderDisplay("", true, cancel), "");
    EXPECT_EQ(asked, 1);
    // The label was hidden before the render and stays hidden.
    EXPECT_FALSE(view.InfoBar().Visible());
    view.InfoBar().SetVisible(true);
    EXPECT_NE(view.RenderDisplay(dir / "shot", false, cancel), "");
    EXPECT_TRUE(view.InfoBar().Visible());
    // A failing write still restores the label, and reaches the caller.
    EXPECT_THROW(view.RenderDisplay(dir / "no/such/folder/shot", false, cancel), Exception);
    EXPECT_TRUE(view.InfoBar().Visible());
}

// A picture of single-pixel detail shown at half its size: the picture for a 200 % screen is
// the capture itself, pixel for pixel (not the half-size layer made larger again); at 100 % it
// is the layer; a redaction area is covered in it as in the layer.
TEST(ScreenShotView, ThePictureForAScaledScreenIsMadeFromTheFullSizePicture) {
    // A one-pixel checkerboard, which resampling to half size cannot keep, so a picture equal to
    // the capture can only have come from it.
    TBitmap32 capture(960, 600);
    for (int y = 0; y < capture.Height(); ++y)
        for (int x = 0; x < capture.Width(); ++x)
            capture.SetPixel(x, y, (x + y) % 2 ? Color32(0, 0, 0) : Color32(255, 255, 255));
    TScreenShotView view(480);
    view.ShowImage(capture);
    ASSERT_EQ(view.DisplaySize(), (TSize{480, 300}));
    // At the capture's own size the result is the capture itself, and at the display size it is
    // the layer's bitmap; any other size is made at the size asked for.
    EXPECT_TRUE(view.PictureForDevice(960, 600) == capture) << "as sharp as the capture";
    EXPECT_TRUE(view.PictureForDevice(480, 300) == view.ImageLayer()->Bitmap);
    const TBitmap32 larger = view.PictureForDevice(1200, 750);
    EXPECT_EQ(larger.Width(), 1200);
    EXPECT_EQ(larger.Height(), 750);
    // Past the limits, or without a picture: nothing.
    EXPECT_TRUE(view.PictureForDevice(kMaxPictureSide + 1, 10).Empty());
    EXPECT_TRUE(view.PictureForDevice(0, 10).Empty());

    TScreenMarks marks;
    // The area covers a quarter of each side from the quarter point, which at 960 x 600 is x 240
    // to 479 and y 150 to 299, all black here.
    marks.Others.Add(TMark::Area(TMarkKind::Redact, 0.25, 0.25, 0.25, 0.25));
    view.SetMarks(marks);
    const TBitmap32 covered = view.PictureForDevice(960, 600);
    ASSERT_EQ(covered.Width(), 960);
    for (int y = 150; y < 300; ++y)
        for (int x = 240; x < 480; ++x) ASSERT_EQ(covered.Pixel(x, y), Color32(0, 0, 0)) << x << "," << y;
    EXPECT_EQ(covered.Pixel(10, 11), capture.Pixel(10, 11)) << "outside the area the capture";
    TScreenShotView empty;
    // A view with no picture gives an empty bitmap for any device size.
    EXPECT_TRUE(empty.PictureForDevice(960, 600).Empty());
}

}  // namespace
}  // namespace kelpics
