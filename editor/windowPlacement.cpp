#include "editor/windowPlacement.h"

#include <algorithm>

namespace kelpics {

TWindowPlacement RestorePlacement(const TGuiSettings& gui, const TWindowRect& designed, const TWindowRect& available) {
    TWindowPlacement placement;
    TWindowRect& r = placement.Rect;
    r = designed;
    const bool firstStart = gui.Left == -1 && gui.Top == -1 && gui.Height == -1 && gui.Width == -1;
    if (!firstStart) {
        if (gui.Left != -1) r.Left = gui.Left;
        if (gui.Top != -1) r.Top = gui.Top;
        if (gui.Height != -1) r.Height = gui.Height;
        if (gui.Width != -1) r.Width = gui.Width;
    }
    r.Width = std::clamp(r.Width, kEditorMinWidth, kEditorMaxWidth);
    r.Height = std::max(r.Height, kEditorMinHeight);
    // No larger than the available area (a smaller screen than the one it was made for),
    // down to the window's smallest size.
    if (available.Width > 0 && available.Height > 0) {
        r.Width = std::max(kEditorMinWidth, std::min(r.Width, available.Width));
        r.Height = std::max(kEditorMinHeight, std::min(r.Height, available.Height));
    }
    // The first start is centred at the size the window gets (a narrow screen's width, not the
    // designed one, or it would stand partly off the screen's left edge).
    if (firstStart) {
        r.Left = available.Left + (available.Width - r.Width) / 2;
        r.Top = available.Top + (available.Height - r.Height) / 2;
    }
    const bool outside = r.Left >= available.Left + available.Width || r.Top >= available.Top + available.Height ||
                         r.Left + r.Width <= available.Left || r.Top + r.Height <= available.Top;
    if (outside && available.Width > 0 && available.Height > 0) {
        r.Left = std::max(available.Left, available.Left + (available.Width - r.Width) / 2);
        r.Top = std::max(available.Top, available.Top + (available.Height - r.Height) / 2);
    }
    // The title bar is where the window is taken and moved: never above the top of the
    // available area (a screen shorter than the window would put it there).
    if (available.Width > 0 && available.Height > 0) r.Top = std::max(r.Top, available.Top);
    placement.Maximized = gui.Maximized;
    return placement;
}

TWindowRect FitWholeOnScreen(const TWindowRect& outer, const TWindowRect& available, int minWidth, int minHeight) {
    if (available.Width <= 0 || available.Height <= 0) return outer;
    TWindowRect r = outer;
    r.Width = std::max(std::min(r.Width, available.Width), std::min(minWidth, r.Width));
    r.Height = std::max(std::min(r.Height, available.Height), std::min(minHeight, r.Height));
    // Into the area from the right and the bottom first, then from the left and the top, so
    // that a window larger than the area keeps its title bar's corner on it.
    r.Left = std::min(r.Left, available.Left + available.Width - r.Width);
    r.Top = std::min(r.Top, available.Top + available.Height - r.Height);
    r.Left = std::max(r.Left, available.Left);
    r.Top = std::max(r.Top, available.Top);
    return r;
}

void CapturePlacement(TGuiSettings& gui, bool maximized, const TWindowRect& normal) {
    gui.Maximized = maximized;
    if (maximized) return;
    gui.Left = normal.Left;
    gui.Top = normal.Top;
    gui.Width = normal.Width;
    gui.Height = normal.Height;
}

}  // namespace kelpics
