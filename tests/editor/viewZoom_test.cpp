// The image view's zoom: its steps, the wheel, 100 % and fit.
#include "editor/viewZoom.h"

#include <gtest/gtest.h>

namespace kelpics {
namespace {

constexpr TSize kPicture{480, 300};
constexpr TSize kView{800, 400};

TEST(ViewZoom, StepsInAndOutFromWhatIsShown) {
    TViewZoom zoom;
    EXPECT_DOUBLE_EQ(zoom.Factor(kPicture, kView), 1.0);
    EXPECT_EQ(zoom.Text(), "100 %");
    const struct {
        bool in;
        int percent;  // after the step
        bool changed;
    } steps[] = {{true, 125, true},  {true, 150, true},  {true, 200, true},  {true, 300, true},  {true, 400, true},
                 {true, 400, false}, {false, 300, true}, {false, 200, true}, {false, 150, true}, {false, 125, true},
                 {false, 100, true}, {false, 75, true},  {false, 67, true},  {false, 50, true},  {false, 33, true},
                 {false, 25, true},  {false, 25, false}};
    for (const auto& s : steps) {
        const bool changed = s.in ? zoom.In(kPicture, kView) : zoom.Out(kPicture, kView);
        EXPECT_EQ(changed, s.changed) << s.percent;
        EXPECT_EQ(zoom.Percent(), s.percent);
        EXPECT_DOUBLE_EQ(zoom.Factor(kPicture, kView), s.percent / 100.0);
    }
    zoom.Actual();
    EXPECT_DOUBLE_EQ(zoom.Factor(kPicture, kView), 1.0);
}

TEST(ViewZoom, FitShowsTheWholePictureAndStepsFromThere) {
    const struct {
        TSize picture, view;
        double factor;
    } cases[] = {
        {kPicture, kView, 400.0 / 300},  // the height decides
        {{480, 100}, {240, 400}, 0.5},   // the width decides
        {{480, 800}, {60, 60}, 0.25},    // never below the least step
        {{100, 50}, {2000, 2000}, 4.0},  // nor above the largest
        {{0, 0}, kView, 1.0},            // no picture
    };
    for (const auto& c : cases) {
        TViewZoom zoom;
        zoom.Fit();
        EXPECT_TRUE(zoom.Fitting());
        EXPECT_EQ(zoom.Text(), "Fit");
        EXPECT_NEAR(zoom.Factor(c.picture, c.view), c.factor, 1e-9) << c.view.Width << "x" << c.view.Height;
    }
    // From 133 % fitted: in goes to 150 %, out to 125 %; a drag holds the fitted factor.
    TViewZoom in, out, held;
    in.Fit(), out.Fit(), held.Fit();
    EXPECT_TRUE(in.In(kPicture, kView));
    EXPECT_EQ(in.Percent(), 150);
    EXPECT_FALSE(in.Fitting());
    EXPECT_TRUE(out.Out(kPicture, kView));
    EXPECT_EQ(out.Percent(), 125);
    held.Hold(kPicture, kView);
    EXPECT_FALSE(held.Fitting());
    EXPECT_EQ(held.Percent(), 133);
    EXPECT_DOUBLE_EQ(held.Factor(kPicture, {100, 100}), 1.33) << "no longer follows the view";
}

TEST(ViewZoom, TheWheelStepsOncePerNotchAndKeepsWhatIsLeft) {
    const struct {
        std::vector<int> deltas;
        int percent;
    } cases[] = {
        {{120}, 125},
        {{240}, 150},
        {{-120}, 75},
        {{60, 60}, 125},       // a touch pad's half notches make one
        {{60, -60, 60}, 100},  // back and forth: no step
        {{100, -120}, 75},     // a turn the other way starts afresh
        {{120, 120, -120}, 125},
    };
    for (const auto& c : cases) {
        TViewZoom zoom;
        for (int d : c.deltas) zoom.Wheel(d, kPicture, kView);
        EXPECT_EQ(zoom.Percent(), c.percent) << c.deltas.size();
    }
    TViewZoom zoom;
    EXPECT_FALSE(zoom.Wheel(119, kPicture, kView));
    EXPECT_TRUE(zoom.Wheel(1, kPicture, kView));
}

}  // namespace
}  // namespace kelpics
