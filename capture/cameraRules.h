#pragma once
// The capture window without its window: the layout of its client area, the largest shot
// size, the keyboard (moving and sizing with repeat acceleration, keypad plus and minus),
// pushing the capture area back onto the screen, the countdown, and drawing the pointer
// image into a shot. The Qt window (cameraForm) only applies what these say.
#include <cstdint>
#include <string>

#include "platform/bitmap.h"

namespace kelpics::camera {

// A rectangle in pixels: left and top, width and height.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int Right() const { return Left + Width; }
    int Bottom() const { return Top + Height; }
    bool Empty() const { return Width <= 0 || Height <= 0; }
    bool operator==(const TRect&) const = default;
};

// The countdown's tick (tiTimer) and the closed hand's longest show without a drag (tiHand).
constexpr int kTimerIntervalMs = 1000;
constexpr int kHandIntervalMs = 500;

// cbTimer's entries: seconds, then the text shown.
struct TTimerValue {
    uint8_t Seconds;
    const char* Label;
};
inline constexpr TTimerValue kTimerValues[] = {{0, "Off"}, {5, " 5s"}, {10, "10s"}};

// The client area laid out for its size: Shape1 (the dashed frame), imgScreenShot (the
// capture area, 2 pixels inside the frame), the controls anchored left and bottom, and the
// window's caption ("WxH", with " - will be resized" when the shot exceeds the largest size).
struct TCameraLayout {
    TRect Shape;
    TRect Image;
    TRect Shoot;
    TRect TimerLabel;
    TRect Timer;
    TRect CountDown;
    std::string Caption;
};
constexpr int kShootButtonHeight = 25;
// The smallest client area: a capture area of 16 x 16 with the controls under it.
constexpr int kMinClientWidth = 16 + 32;
constexpr int kMinClientHeight = 16 + kShootButtonHeight + 37;
// A steady clock's milliseconds, for the keys' repeat rule.
int64_t NowMs();
// The designed client area (its frame is 329 x 201, its capture area 325 x 197).
constexpr int kDesignedClientWidth = 357;
constexpr int kDesignedClientHeight = 259;
// The layout is in the window's own (logical) pixels; the caption gives the capture area in
// device pixels, `scale` of them to a logical pixel (the desktop's scale factor).
TCameraLayout LayOut(int clientWidth, int clientHeight, int maxShotWidth, int maxShotHeight, double scale = 1.0);
// The device pixels of the logical rectangle `r` of a window scaled by `scale`: each edge
// rounded to the nearest device pixel, as the window's shape is.
TRect ToDevicePixels(const TRect& r, double scale);

// MaxShotWidth and MaxShotHeight: the size above which the editor scales a shot down.
class TShotLimits {
public:
    int MaxShotWidth() const { return maxWidth_; }
    int MaxShotHeight() const { return maxHeight_; }
    // Each value is taken only when above 16 and at most 800; otherwise the old one stays.
    void SetMaxSize(int width, int height);

private:
    int maxWidth_ = 480;
    int maxHeight_ = 800;
};

// The keys the window reacts to; everything else is Other.
enum class TCameraKey { Escape, Home, End, PageUp, PageDown, Left, Up, Right, Down, KeypadPlus, KeypadMinus, Other };

// What a key did: the window's new place and size (the frame, in screen coordinates),
// whether the window closes (Cancel), and whether the key goes on to the window's controls.
struct TKeyOutcome {
    TRect Window;
    bool Close = false;
    bool PassOn = true;
};

// The keyboard while the window is shown. The arrows move the window by a step (with Shift
// they size it), 1 pixel, or 5 once more than 50 acting arrows came within 100 ms of each
// other; they stop at the screen's edges and are swallowed when they acted.
class TCameraKeys {
public:
    // The smallest window the keys size down to (the window's own minimum; 16 x 16 at least).
    void SetMinimumWindow(int width, int height);

    // Every key press and release while the window is shown, whichever control has the focus.
    TKeyOutcome Key(TCameraKey key, bool shift, bool ctrl, const TRect& window, const TRect& screen, int64_t nowMs);
    // A key release that went on to the window: the repeat count starts again, and the
    // keypad plus doubles the window within the screen, the keypad minus halves it.
    TRect KeyReleased(TCameraKey key, const TRect& window, const TRect& screen);

    int Repeats() const { return repeats_; }

private:
    int minWidth_ = 16;
    int minHeight_ = 16;
    int repeats_ = 0;
    int64_t lastMs_ = 0;
};

// The window moved so that the capture area (`area`, inside `window`) lies on the screen:
// left and top edges first, then bottom and right (so with an area larger than the screen
// its bottom-right corner stays on it).
TRect PushAreaOnScreen(const TRect& window, const TRect& area, const TRect& screen);
// The part of the area on the screen (empty when none is).
TRect ClampToScreen(const TRect& area, const TRect& screen);

// The countdown of a delayed shot, in the product's ticks of kTimerIntervalMs.
class TCountdown {
public:
    enum class TStep { Show, Shoot };
    // "Shoot" with the selected entry's seconds: Shoot when the shot is taken at once,
    // Show when a countdown (re)starts at Label().
    TStep Start(int seconds);
    // A tick of the running countdown: Show with the next Label(), or Shoot once it was 0
    // (the countdown then ends).
    TStep Tick();
    void Stop() { running_ = false; }
    bool Running() const { return running_; }
    // The value shown: the remaining delay in whole seconds.
    int Label() const { return int(delayMs_ / 1000); }

private:
    unsigned delayMs_ = 0;
    bool running_ = false;
};

// Draws a pointer image (premultiplied ARGB, one value per pixel, rows top to bottom) over
// the shot with its top-left corner at (left, top) of the shot; what falls outside is cut.
void DrawPointer(TBitmap32& shot, const uint32_t* pixels, int width, int height, int left, int top);

}  // namespace kelpics::camera
