#pragma once
// Where the main window opens and what of its placement is kept in the settings.
#include "settings/settings.h"

namespace kelpics {

struct TWindowRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    friend bool operator==(const TWindowRect&, const TWindowRect&) = default;
};

struct TWindowPlacement {
    TWindowRect Rect;
    bool Maximized = false;
    friend bool operator==(const TWindowPlacement&, const TWindowPlacement&) = default;
};

// The window's size limits.
constexpr int kEditorMaxWidth = 970;
constexpr int kEditorMinWidth = 400;
constexpr int kEditorMinHeight = 500;
constexpr int kEditorDesignedWidth = 791;
constexpr int kEditorDesignedHeight = 688;

// The placement the window opens with: with nothing stored it is centred on the screen's
// available area at its designed size; otherwise it keeps the designed position and takes
// each stored value that is not -1. The size stays within the window's limits, and a window
// that would lie wholly outside the available area (a screen that is gone) is brought back
// onto it.
TWindowPlacement RestorePlacement(const TGuiSettings& gui, const TWindowRect& designed, const TWindowRect& available);

// A window's outer rectangle (its frame included) as it opens: moved, and made smaller where it
// is larger (down to minWidth x minHeight, outer), so that it lies wholly in the available area
// of its screen. A window that fits and lies wholly in it stays as it is; where the area is
// smaller than the window's least size, the title bar's corner stays in it.
TWindowRect FitWholeOnScreen(const TWindowRect& outer, const TWindowRect& available, int minWidth = 0, int minHeight = 0);

// Closing: whether the window is maximized; the normal placement only when it is not, so a
// maximized window keeps the last normal placement.
void CapturePlacement(TGuiSettings& gui, bool maximized, const TWindowRect& normal);

}  // namespace kelpics
