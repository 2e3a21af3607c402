/*
 * Checks how the editor window's placement is restored from the stored GUI settings, how it is
 * captured back into them, and how a window is fitted onto a screen's available area. Each test
 * runs a table of cases through RestorePlacement or FitWholeOnScreen and adds the case's
 * description to the failure message. CapturePlacement is checked by restoring what it stored.
 */
#include "editor/windowPlacement.h"

#include <gtest/gtest.h>

namespace kelpics {
namespace {

// The designed rectangle. Its position is used when only a size is stored, and its size (791 x
// 688, as the first-start cases show) is used when no size is stored.
const TWindowRect kDesigned{100, 80, kEditorDesignedWidth, kEditorDesignedHeight};
const TWindowRect kScreen{0, 0, 1920, 1080};

// Builds stored settings field by field. In the cases, -1 marks a value as not stored, and
// TGuiSettings{} stands for a first start.
TGuiSettings Gui(int left, int top, int width, int height, bool maximized = false) {
    TGuiSettings gui;
    gui.Left = left;
    gui.Top = top;
    gui.Width = width;
    gui.Height = height;
    gui.Maximized = maximized;
    return gui;
}

TEST(WindowPlacement, RestoreRules) {
    struct Case {
        const char* what;
        TGuiSettings gui;
        // The screen's available area. The cases keep the size between 400 x 500 and 970 wide. A
        // stored rectangle wholly off this area is centred: (1920 - 800) / 2 = 560 and (1080 -
        // 600) / 2 = 240.
        TWindowRect screen;
        // The expected rectangle and maximized flag. Centring rounds down: (1920 - 791) / 2 =
        // 564.5 gives 564, and on the second screen (1280 - 791) / 2 = 244.5 gives 1920 + 244.
        TWindowPlacement expected;
    } cases[] = {
        {"first start: centred at the designed size", TGuiSettings{}, kScreen, {{564, 196, 791, 688}, false}},
        {"centred on a second screen's area", TGuiSettings{}, {1920, 0, 1280, 1024}, {{1920 + 244, 168, 791, 688}, false}},
        {"all stored", Gui(10, 20, 800, 600), kScreen, {{10, 20, 800, 600}, false}},
        {"only the size stored keeps the designed position", Gui(-1, -1, 700, 650), kScreen, {{100, 80, 700, 650}, false}},
        {"only Left stored", Gui(300, -1, -1, -1), kScreen, {{300, 80, 791, 688}, false}},
        {"maximized", Gui(10, 20, 800, 600, true), kScreen, {{10, 20, 800, 600}, true}},
        {"too wide and too small are held to the limits", Gui(10, 20, 3000, 100), kScreen, {{10, 20, 970, 500}, false}},
        {"too narrow", Gui(10, 20, 50, 900), kScreen, {{10, 20, 400, 900}, false}},
        {"on a screen that is gone: brought back", Gui(4000, 2000, 800, 600), kScreen, {{560, 240, 800, 600}, false}},
        {"partly outside stays where it was", Gui(1800, 900, 800, 600), kScreen, {{1800, 900, 800, 600}, false}},
        {"first start on a screen shorter than the window: as high as the screen, the title bar on it",
         TGuiSettings{},
         {0, 0, 1024, 600},
         {{116, 0, 791, 600}, false}},
        {"never below the smallest size", TGuiSettings{}, {0, 0, 800, 400}, {{4, 0, 791, 500}, false}},
        {"first start on a screen narrower than the window (200 % on 1280 x 1024): centred at the width it gets",
         TGuiSettings{},
         {0, 0, 640, 512},
         {{0, 0, 640, 512}, false}},
        {"a stored top above the screen comes down to it",
         Gui(10, -300, 800, 600),
         {0, 24, 1920, 1056},
         {{10, 24, 800, 600}, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RestorePlacement(c.gui, kDesigned, c.screen), c.expected) << c.what;
    }
}

// A capture while maximized sets the flag but keeps the last normal rectangle, so restoring gives
// 10, 20, 800 x 600 rather than the maximized frame. A later normal capture takes the new
// rectangle.
TEST(WindowPlacement, MaximizedWindowKeepsItsLastNormalPlacement) {
    TGuiSettings gui = Gui(10, 20, 800, 600);
    CapturePlacement(gui, true, {0, 0, 1920, 1080});
    EXPECT_TRUE(gui.Maximized);
    EXPECT_EQ(RestorePlacement(gui, kDesigned, kScreen), (TWindowPlacement{{10, 20, 800, 600}, true}));
    CapturePlacement(gui, false, {30, 40, 700, 640});
    EXPECT_EQ(RestorePlacement(gui, kDesigned, kScreen), (TWindowPlacement{{30, 40, 700, 640}, false}));
}

// Every window opens whole on its screen: the main window and the capture window on a
// 1600 x 1200 screen at 200 % (800 x 600 in the windows' units), and the other usual cases.
TEST(WindowPlacement, AWindowIsFittedWholeOntoItsScreen) {
    const TWindowRect halfScale{0, 0, 800, 600};
    const TWindowRect second{1920, 0, 1280, 1024};  // a second screen right of the first
    struct Case {
        const char* name;
        TWindowRect outer, available;
        // The least size the result may take, even when the area is smaller than it.
        int minWidth, minHeight;
        // The window is shifted and keeps its size where it fits. For the capture window, 498 +
        // 359 = 857 passes 800, so Left becomes 800 - 359 = 441. On the second screen, 3400 passes
        // 3200 and 1200 passes 1024, which gives 2800 and 724.
        TWindowRect fitted;
    };
    const Case cases[] = {
        {"fits: stays", {10, 20, 300, 200}, halfScale, 0, 0, {10, 20, 300, 200}},
        {"the main window's title bar and status bar at 200 %", {4, 0, 791, 620}, halfScale, 400, 520, {4, 0, 791, 600}},
        {"the capture window past the right edge", {498, 258, 359, 283}, halfScale, 0, 0, {441, 258, 359, 283}},
        {"past the bottom", {100, 500, 300, 200}, halfScale, 0, 0, {100, 400, 300, 200}},
        {"above and left of the area", {-50, -30, 300, 200}, {0, 24, 800, 576}, 0, 0, {0, 24, 300, 200}},
        {"larger both ways: the area's size", {0, 0, 1000, 900}, halfScale, 400, 500, {0, 0, 800, 600}},
        {"the area smaller than the least size: the corner on it",
         {300, 300, 500, 520},
         {0, 0, 450, 480},
         500,
         520,
         {0, 0, 500, 520}},
        {"on a second screen", {3000, 900, 400, 300}, second, 0, 0, {2800, 724, 400, 300}},
        {"no area known: as it was", {5000, 5000, 10, 10}, {0, 0, 0, 0}, 0, 0, {5000, 5000, 10, 10}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitWholeOnScreen(c.outer, c.available, c.minWidth, c.minHeight), c.fitted) << c.name;
        const TWindowRect r = FitWholeOnScreen(c.outer, c.available, c.minWidth, c.minHeight);
        // Whenever a known area can hold the result, the result must lie wholly inside it. Results
        // larger than the area are exempt, since only their corner is put on the area.
        if (c.available.Width > 0 && r.Width <= c.available.Width && r.Height <= c.available.Height) {
            EXPECT_GE(r.Left, c.available.Left) << c.name;
            EXPECT_GE(r.Top, c.available.Top) << c.name;
            EXPECT_LE(r.Left + r.Width, c.available.Left + c.available.Width) << c.name;
            EXPECT_LE(r.Top + r.Height, c.available.Top + c.available.Height) << c.name;
        }
    }
}

}  // namespace
}  // namespace kelpics
