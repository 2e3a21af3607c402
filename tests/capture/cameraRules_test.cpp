// The capture window's rules on their own, without a display: layout, largest shot size, keys,
// pushing the area back, countdown, the pointer drawn into a shot.
#include "capture/cameraRules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kelpics::camera {
// Rectangles in failure messages.
std::ostream& operator<<(std::ostream& os, const TRect& r) {
    // Prints left and top, then width by height, so that a failing EXPECT_EQ on two TRects shows
    // both rectangles readably; it sits in the camera namespace so that argument-dependent lookup
    // finds it for TRect.
    return os << "{" << r.Left << "," << r.Top << " " << r.Width << "x" << r.Height << "}";
}
}  // namespace kelpics::camera

namespace kelpics {
namespace {

using camera::TCameraKey;
using camera::TRect;

// A 1280 x 1024 screen at the origin, used by the key, push and clamp cases; edge values such as
// 980 and 774 are this size less a 300 x 250 window.
const TRect kScreen{0, 0, 1280, 1024};

// The cases show the capture area as the client size less 32 across and 62 down, placed at 17, 14:
// 357 x 259 gives 325 x 197, and a client too small for that, such as 20 x 40, gives 0 x 0.
TEST(CameraRules, LayoutFollowsTheClientArea) {
    struct Case {
        int clientWidth, clientHeight, maxWidth, maxHeight;
        // Where the capture area should land; its size is also what the caption reports.
        TRect image;
        // The caption adds "will be resized" only when a side exceeds its maximum: 325 is over 300
        // and 838 over 800, while 480 against a maximum of 480 is not.
        const char* caption;
    } cases[] = {
        {357, 259, 480, 800, {17, 14, 325, 197}, "325x197"},
        {357, 259, 300, 800, {17, 14, 325, 197}, "325x197 - will be resized"},
        {512, 259, 480, 800, {17, 14, 480, 197}, "480x197"},
        {300, 900, 480, 800, {17, 14, 268, 838}, "268x838 - will be resized"},
        {20, 40, 480, 800, {17, 14, 0, 0}, "0x0"},
    };
    for (const auto& c : cases) {
        const camera::TCameraLayout l = camera::LayOut(c.clientWidth, c.clientHeight, c.maxWidth, c.maxHeight);
        const std::string name = std::to_string(c.clientWidth) + "x" + std::to_string(c.clientHeight);
        EXPECT_EQ(l.Image, c.image) << name;
        // The frame's 2-pixel pen lies just around the capture area.
        EXPECT_EQ(l.Shape, (TRect{15, 12, c.image.Width + 4, c.image.Height + 4})) << name;
        EXPECT_EQ(l.Caption, c.caption) << name;
        // The controls keep their distance to the bottom edge.
        EXPECT_EQ(l.Shoot, (TRect{16, c.clientHeight - 43, 75, 25})) << name;
        EXPECT_EQ(l.Timer, (TRect{168, c.clientHeight - 41, 49, 21})) << name;
    }
}

// The defaults are 480 x 800; in each step both values are either within 17..800 and taken, or
// both outside it and ignored, so 16 x 801 keeps 480 x 800 and 801 x 16 after 17 x 800 keeps 17 x
// 800.
TEST(CameraRules, SetMaxSizeTakesOnlyValuesAbove16UpTo800) {
    struct Case {
        int width, height, maxWidth, maxHeight;
    } steps[] = {
        {16, 801, 480, 800}, {17, 800, 17, 800}, {801, 16, 17, 800},
        {800, 17, 800, 17},  {0, -5, 800, 17},   {480, 800, 480, 800},
    };
    camera::TShotLimits limits;
    EXPECT_EQ(limits.MaxShotWidth(), 480);
    EXPECT_EQ(limits.MaxShotHeight(), 800);
    for (const auto& s : steps) {
        limits.SetMaxSize(s.width, s.height);
        EXPECT_EQ(limits.MaxShotWidth(), s.maxWidth) << s.width << "x" << s.height;
        EXPECT_EQ(limits.MaxShotHeight(), s.maxHeight) << s.width << "x" << s.height;
    }
}

// Each case uses a fresh TCameraKeys and the time 10000, so no repeat speed-up applies and an
// arrow moves or sizes by one pixel.
TEST(CameraRules, KeysMoveAndSizeWithinTheScreen) {
    const TRect at{100, 200, 300, 250};
    struct Case {
        const char* name;
        // Home and End move to the left and right edges, with Ctrl also to the top or bottom; Page
        // Up and Page Down move to the top and bottom, e.g. left 1280 - 300 = 980 and top 1024 -
        // 250 = 774.
        TCameraKey key;
        bool shift, ctrl;
        TRect window, expected;
        // False only when an arrow actually moved or sized the window; Home, End, the Page keys,
        // Escape and an arrow blocked at an edge or at the least width of 16 all pass the key on.
        bool passOn;
        // Only Escape asks for the window to close, and it leaves the rectangle as it was.
        bool close = false;
    } cases[] = {
        {"Esc", TCameraKey::Escape, false, false, at, at, true, true},
        {"Home", TCameraKey::Home, false, false, at, {0, 200, 300, 250}, true},
        {"Ctrl+Home", TCameraKey::Home, false, true, at, {0, 0, 300, 250}, true},
        {"End", TCameraKey::End, false, false, at, {980, 200, 300, 250}, true},
        {"Ctrl+End", TCameraKey::End, false, true, at, {980, 774, 300, 250}, true},
        {"Page Up", TCameraKey::PageUp, false, false, at, {100, 0, 300, 250}, true},
        {"Page Down", TCameraKey::PageDown, false, false, at, {100, 774, 300, 250}, true},
        {"Left", TCameraKey::Left, false, false, at, {99, 200, 300, 250}, false},
        {"Left at left 0", TCameraKey::Left, false, false, {0, 200, 300, 250}, {0, 200, 300, 250}, true},
        {"Shift+Left", TCameraKey::Left, true, false, at, {100, 200, 299, 250}, false},
        {"Shift+Left at left 0", TCameraKey::Left, true, false, {0, 200, 300, 250}, {0, 200, 300, 250}, true},
        {"Shift+Left at the least width", TCameraKey::Left, true, false, {100, 200, 16, 250}, {100, 200, 16, 250}, true},
        {"Up", TCameraKey::Up, false, false, at, {100, 199, 300, 250}, false},
        {"Up at top 0", TCameraKey::Up, false, false, {100, 0, 300, 250}, {100, 0, 300, 250}, true},
        {"Shift+Up", TCameraKey::Up, true, false, at, {100, 200, 300, 249}, false},
        {"Right", TCameraKey::Right, false, false, at, {101, 200, 300, 250}, false},
        {"Right at the right edge", TCameraKey::Right, false, false, {980, 0, 300, 250}, {980, 0, 300, 250}, true},
        {"Shift+Right", TCameraKey::Right, true, false, at, {100, 200, 301, 250}, false},
        {"Down", TCameraKey::Down, false, false, at, {100, 201, 300, 250}, false},
        {"Down at the bottom", TCameraKey::Down, false, false, {0, 774, 300, 250}, {0, 774, 300, 250}, true},
        {"Shift+Down", TCameraKey::Down, true, false, at, {100, 200, 300, 251}, false},
        {"keypad plus pressed", TCameraKey::KeypadPlus, false, false, at, at, true},
        {"any other key", TCameraKey::Other, true, true, at, at, true},
    };
    for (const auto& c : cases) {
        camera::TCameraKeys keys;
        const camera::TKeyOutcome out = keys.Key(c.key, c.shift, c.ctrl, c.window, kScreen, 10000);
        EXPECT_EQ(out.Window, c.expected) << c.name;
        EXPECT_EQ(out.PassOn, c.passOn) << c.name;
        EXPECT_EQ(out.Close, c.close) << c.name;
    }
}

// KeyReleased acts on the keypad keys only: minus halves each side by integer division but not
// below 16 (301 x 200 gives 150 x 100, 20 x 20 gives 16 x 16); plus doubles them, capped at the
// screen and moved back on, so 700 wide at 300 becomes 1280 wide at 0 and 100 high at 900 becomes
// 200 high at 1024 - 200 = 824.
TEST(CameraRules, KeypadPlusDoublesWithinTheScreenAndMinusHalvesToTheLeast) {
    struct Case {
        const char* name;
        TCameraKey key;
        TRect window, expected;
    } cases[] = {
        {"minus on 20 x 20", TCameraKey::KeypadMinus, {50, 60, 20, 20}, {50, 60, 16, 16}},
        {"minus", TCameraKey::KeypadMinus, {50, 60, 301, 200}, {50, 60, 150, 100}},
        {"plus", TCameraKey::KeypadPlus, {10, 20, 100, 150}, {10, 20, 200, 300}},
        {"plus wider than half the screen", TCameraKey::KeypadPlus, {300, 20, 700, 150}, {0, 20, 1280, 300}},
        {"plus over the bottom", TCameraKey::KeypadPlus, {10, 900, 100, 100}, {10, 824, 200, 200}},
        {"another key", TCameraKey::Home, {10, 20, 100, 150}, {10, 20, 100, 150}},
    };
    for (const auto& c : cases) {
        camera::TCameraKeys keys;
        EXPECT_EQ(keys.KeyReleased(c.key, c.window, kScreen), c.expected) << c.name;
    }
}

// Every call comes 30 ms after the previous one, within the 100 ms that keeps a run of repeats
// going.
TEST(CameraRules, ArrowsSpeedUpToFivePixelsAfterFiftyQuickRepeats) {
    camera::TCameraKeys keys;
    TRect w{600, 500, 300, 200};
    int64_t now = 5000;
    // All of the first 51 quick repeats move by one pixel.
    for (int i = 1; i <= 51; ++i) {
        now += 30;
        const TRect next = keys.Key(TCameraKey::Left, false, false, w, kScreen, now).Window;
        ASSERT_EQ(next.Left, w.Left - 1) << "repeat " << i;
        w = next;
    }
    // The 52nd quick repeat takes the five-pixel step.
    EXPECT_EQ(keys.Key(TCameraKey::Left, false, false, w, kScreen, now += 30).Window.Left, w.Left - 5);
    // w follows the fast step. The Right call after it is still fast although the key changed: 977
    // + 5 would be 982, so it stops at 980, where the window meets the right edge.
    w.Left -= 5;
    // The fast step stops at the screen's edge.
    EXPECT_EQ(keys.Key(TCameraKey::Right, false, false, {977, 0, 300, 200}, kScreen, now += 30).Window.Left, 980);
    // A pause of more than 100 ms, or a key release that goes on to the window, starts over.
    EXPECT_EQ(keys.Key(TCameraKey::Left, false, false, w, kScreen, now += 101).Window.Left, w.Left - 1);
    // Sixty quick Up presses would reach the speed-up, but a release that passes on to the window
    // clears the count.
    for (int i = 0; i < 60; ++i) keys.Key(TCameraKey::Up, false, false, w, kScreen, now += 10);
    keys.KeyReleased(TCameraKey::Other, w, kScreen);
    EXPECT_EQ(keys.Key(TCameraKey::Left, false, false, w, kScreen, now += 10).Window.Left, w.Left - 1);
    // Keys that did not act are not counted.
    for (int i = 0; i < 60; ++i) keys.Key(TCameraKey::Left, false, false, {0, 0, 300, 200}, kScreen, now += 10);
    // The sixty Left presses at left 0 moved nothing, so none of them counted and this Left still
    // moves by one.
    EXPECT_EQ(keys.Key(TCameraKey::Left, false, false, w, kScreen, now += 10).Window.Left, w.Left - 1);
}

// PushAreaOnScreen moves the whole window so that its capture area, not the window, lies on the
// screen; the window itself may stay partly off.
TEST(CameraRules, AreaIsPushedBackOntoTheScreen) {
    // The window's capture area lies 17, 14 inside it.
    struct Case {
        const char* name;
        TRect window;
        int areaWidth, areaHeight;
        // Window -40, -20 has its area at -23, -6 and moves to -17, -14 so that the area starts at
        // 0, 0; window 1000, 900 has its area end at 1342, 1111 and moves back by 62 and 87; an
        // area larger than the screen ends at the screen's right and bottom edges, -188 + 1468 =
        // 1280 and -114 + 1138 = 1024.
        TRect expected;
    } cases[] = {
        {"on the screen", {100, 100, 357, 259}, 325, 197, {100, 100, 357, 259}},
        {"off the left and top", {-40, -20, 357, 259}, 325, 197, {-17, -14, 357, 259}},
        {"off the right and bottom", {1000, 900, 357, 259}, 325, 197, {938, 813, 357, 259}},
        {"larger than the screen", {-100, -100, 1500, 1200}, 1468, 1138, {-205, -128, 1500, 1200}},
    };
    for (const auto& c : cases) {
        // The area is built at the 17, 14 offset from each case's window.
        const TRect area{c.window.Left + 17, c.window.Top + 14, c.areaWidth, c.areaHeight};
        EXPECT_EQ(camera::PushAreaOnScreen(c.window, area, kScreen), c.expected) << c.name;
    }
}

// ClampToScreen keeps only the part on the screen: at -10, -20 the area loses 10 and 20 and
// becomes 0, 0, 290 x 180; at 1200, 1000 it keeps 80 x 24; an area wholly right of the screen
// keeps its corner with size 0 x 0.
TEST(CameraRules, ClampKeepsThePartOnTheScreen) {
    struct Case {
        TRect area, expected;
    } cases[] = {
        {{10, 20, 300, 200}, {10, 20, 300, 200}},
        {{-10, -20, 300, 200}, {0, 0, 290, 180}},
        {{1200, 1000, 300, 200}, {1200, 1000, 80, 24}},
        {{1300, 20, 300, 200}, {1300, 20, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(camera::ClampToScreen(c.area, kScreen), c.expected) << c.area;
}

// Start(0) shoots at once and does not run; a positive count is shown, each Tick lowers it by one,
// and the Tick after 0 has been shown returns a step other than Show and stops the countdown.
TEST(CameraRules, CountdownShowsEachSecondAndShootsOneTickAfterZero) {
    using TStep = camera::TCountdown::TStep;
    camera::TCountdown countdown;
    EXPECT_EQ(countdown.Start(0), TStep::Shoot);
    EXPECT_FALSE(countdown.Running());

    // Two ticks from 10 leave 8.
    ASSERT_EQ(countdown.Start(10), TStep::Show);
    countdown.Tick();
    countdown.Tick();
    EXPECT_EQ(countdown.Label(), 8);
    // "Shoot" again starts over.
    ASSERT_EQ(countdown.Start(5), TStep::Show);
    // Collects the first label, then the label after each Tick that still returns Show.
    std::vector<int> shown{countdown.Label()};
    while (countdown.Tick() == TStep::Show) shown.push_back(countdown.Label());
    EXPECT_EQ(shown, (std::vector<int>{5, 4, 3, 2, 1, 0}));
    EXPECT_FALSE(countdown.Running());
}

// DrawPointer draws a 2 x 2 pointer of premultiplied colours at a position on a 4 x 4 shot; each
// case lists only the pixels that change, and every other pixel keeps the back colour.
TEST(CameraRules, PointerIsDrawnOverTheShotAndCutAtItsEdges) {
    const TColor32 back = Color32(10, 20, 30);
    // Opaque black, opaque white, half-covering red (premultiplied), nothing.
    const uint32_t pointer[] = {0xFF000000, 0xFFFFFFFF, 0x80800000, 0x00000000};
    // The back colour under the half-covering pixel: its green and blue halved, 20 to 10 and 30 to
    // 15, and its red raised by the pointer's own.
    const TColor32 halfRed = Color32(133, 10, 15);
    struct Case {
        int left, top;
        // Shot coordinates and the colour expected there.
        std::vector<std::pair<std::pair<int, int>, TColor32>> drawn;
    } cases[] = {
        {0, 0, {{{0, 0}, Color32(0, 0, 0)}, {{1, 0}, Color32(255, 255, 255)}, {{0, 1}, halfRed}}},
        {-1, -1, {}},  // only its transparent corner is on the shot
        {-1, 0, {{{0, 0}, Color32(255, 255, 255)}}},
        {3, 3, {{{3, 3}, Color32(0, 0, 0)}}},
        {2, 3, {{{2, 3}, Color32(0, 0, 0)}, {{3, 3}, Color32(255, 255, 255)}}},
        {4, 0, {}},
        {0, -2, {}},
    };
    for (const auto& c : cases) {
        TBitmap32 shot(4, 4, back);
        TBitmap32 expected(4, 4, back);
        for (const auto& [at, colour] : c.drawn) expected.SetPixel(at.first, at.second, colour);
        // The pointer is cut at the shot's edges: at -1, 0 only its right column lies on the shot,
        // so white lands at 0, 0 and the transparent pixel below it leaves 0, 1 unchanged.
        camera::DrawPointer(shot, pointer, 2, 2, c.left, c.top);
        EXPECT_TRUE(shot == expected) << "at " << c.left << "," << c.top;
    }
}

}  // namespace
}  // namespace kelpics
