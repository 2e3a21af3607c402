#include "capture/cameraRules.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kelpics::camera {

namespace {
// Two acting arrows further apart than this start the repeat count again.
constexpr int64_t kRepeatGapMs = 100;
// More counted repeats than this give the fast step.
constexpr int kRepeatsBeforeFastStep = 50;
constexpr int kFastStep = 5;
}  // namespace

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TRect ToDevicePixels(const TRect& r, double scale) {
    const auto edge = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
    const int left = edge(r.Left), top = edge(r.Top);
    return {left, top, edge(r.Left + r.Width) - left, edge(r.Top + r.Height) - top};
}

TCameraLayout LayOut(int clientWidth, int clientHeight, int maxShotWidth, int maxShotHeight, double scale) {
    TCameraLayout l;
    // The capture area keeps 16 pixels to the left and right of it, 14 above and the button
    // row (37 pixels besides the button) below; a window too small for that has none.
    const int width = std::max(clientWidth - 32, 0);
    const int height = std::max(clientHeight - kShootButtonHeight - 37, 0);
    l.Image = {17, 14, width, height};
    l.Shape = {15, 12, width + 4, height + 4};
    l.Shoot = {16, clientHeight - 43, 75, kShootButtonHeight};
    l.TimerLabel = {120, clientHeight - 39, 49, 16};
    l.Timer = {168, clientHeight - 41, 49, 21};
    l.CountDown = {168, clientHeight - 41, 32, 20};
    const TRect device = ToDevicePixels(l.Image, scale);
    l.Caption = std::to_string(device.Width) + "x" + std::to_string(device.Height);
    if (device.Width > maxShotWidth || device.Height > maxShotHeight) l.Caption += " - will be resized";
    return l;
}

void TShotLimits::SetMaxSize(int width, int height) {
    if (width > 16 && width <= 800) maxWidth_ = width;
    if (height > 16 && height <= 800) maxHeight_ = height;
}

void TCameraKeys::SetMinimumWindow(int width, int height) {
    minWidth_ = std::max(width, 16);
    minHeight_ = std::max(height, 16);
}

TKeyOutcome TCameraKeys::Key(TCameraKey key, bool shift, bool ctrl, const TRect& window, const TRect& screen,
                             int64_t nowMs) {
    TKeyOutcome out{window};
    TRect& w = out.Window;
    if (nowMs - lastMs_ > kRepeatGapMs) repeats_ = 0;
    const int step = repeats_ > kRepeatsBeforeFastStep ? kFastStep : 1;
    // Moves stop at the screen's edge; a shrinking window stops at its minimum.
    const auto shrink = [](int size, int by, int minimum) { return size > minimum ? std::max(size - by, minimum) : size; };
    switch (key) {
        case TCameraKey::Escape: out.Close = true; break;
        case TCameraKey::Home:
            w.Left = screen.Left;
            if (ctrl) w.Top = screen.Top;
            break;
        case TCameraKey::End:
            w.Left = screen.Right() - w.Width;
            if (ctrl) w.Top = screen.Bottom() - w.Height;
            break;
        case TCameraKey::PageUp: w.Top = screen.Top; break;
        case TCameraKey::PageDown: w.Top = screen.Bottom() - w.Height; break;
        case TCameraKey::Left:
            if (const int room = w.Left - screen.Left; room > 0) {
                if (shift)
                    w.Width = shrink(w.Width, step, minWidth_);
                else
                    w.Left -= std::min(step, room);
            }
            break;
        case TCameraKey::Up:
            if (const int room = w.Top - screen.Top; room > 0) {
                if (shift)
                    w.Height = shrink(w.Height, step, minHeight_);
                else
                    w.Top -= std::min(step, room);
            }
            break;
        case TCameraKey::Right:
            if (const int room = screen.Right() - w.Right(); room > 0) {
                if (shift)
                    w.Width += std::min(step, room);
                else
                    w.Left += std::min(step, room);
            }
            break;
        case TCameraKey::Down:
            if (const int room = screen.Bottom() - w.Bottom(); room > 0) {
                if (shift)
                    w.Height += std::min(step, room);
                else
                    w.Top += std::min(step, room);
            }
            break;
        default: break;
    }
    const bool arrow = key == TCameraKey::Left || key == TCameraKey::Up || key == TCameraKey::Right ||
                       key == TCameraKey::Down;
    if (arrow && w != window) {
        ++repeats_;
        lastMs_ = nowMs;
        out.PassOn = false;
    }
    return out;
}

TRect TCameraKeys::KeyReleased(TCameraKey key, const TRect& window, const TRect& screen) {
    repeats_ = 0;
    lastMs_ = 0;
    TRect w = window;
    if (key == TCameraKey::KeypadPlus) {
        w.Width = std::min(2 * w.Width, screen.Width);
        if (w.Right() > screen.Right()) w.Left = screen.Right() - w.Width;
        w.Height = std::min(2 * w.Height, screen.Height);
        if (w.Bottom() > screen.Bottom()) w.Top = screen.Bottom() - w.Height;
    } else if (key == TCameraKey::KeypadMinus) {
        w.Width = std::max(w.Width / 2, minWidth_);
        w.Height = std::max(w.Height / 2, minHeight_);
    }
    return w;
}

TRect PushAreaOnScreen(const TRect& window, const TRect& area, const TRect& screen) {
    int dx = 0;
    int dy = 0;
    if (area.Left < screen.Left) dx = screen.Left - area.Left;
    if (area.Top < screen.Top) dy = screen.Top - area.Top;
    if (area.Bottom() + dy > screen.Bottom()) dy = screen.Bottom() - area.Bottom();
    if (area.Right() + dx > screen.Right()) dx = screen.Right() - area.Right();
    return {window.Left + dx, window.Top + dy, window.Width, window.Height};
}

TRect ClampToScreen(const TRect& area, const TRect& screen) {
    const int left = std::max(area.Left, screen.Left);
    const int top = std::max(area.Top, screen.Top);
    const int right = std::min(area.Right(), screen.Right());
    const int bottom = std::min(area.Bottom(), screen.Bottom());
    if (right <= left || bottom <= top) return {left, top, 0, 0};
    return {left, top, right - left, bottom - top};
}

TCountdown::TStep TCountdown::Start(int seconds) {
    delayMs_ = unsigned(std::max(seconds, 0)) * 1000u;
    running_ = delayMs_ > 0;
    return running_ ? TStep::Show : TStep::Shoot;
}

TCountdown::TStep TCountdown::Tick() {
    if (running_ && delayMs_ > 0) {
        // The delay is whole seconds, but never let it wrap below 0.
        delayMs_ -= std::min(delayMs_, unsigned(kTimerIntervalMs));
        return TStep::Show;
    }
    running_ = false;
    return TStep::Shoot;
}

void DrawPointer(TBitmap32& shot, const uint32_t* pixels, int width, int height, int left, int top) {
    const int y0 = std::max(0, -top);
    const int y1 = std::min(height, shot.Height() - top);
    const int x0 = std::max(0, -left);
    const int x1 = std::min(width, shot.Width() - left);
    for (int y = y0; y < y1; ++y) {
        const uint32_t* src = pixels + size_t(y) * size_t(width);
        TColor32* dst = shot.ScanLine(top + y) + left;
        for (int x = x0; x < x1; ++x) {
            const uint32_t s = src[x];
            const uint32_t a = s >> 24;
            if (s == 0) continue;
            const TColor32 d = dst[x];
            // Premultiplied "over": the pointer's colour plus what its coverage leaves of the shot.
            const auto over = [a](uint32_t sc, uint32_t dc) {
                return std::min<uint32_t>(sc + (dc * (255 - a) + 127) / 255, 255);
            };
            dst[x] = (over(a, AlphaOf(d)) << 24) | (over((s >> 16) & 0xFF, RedOf(d)) << 16) |
                     (over((s >> 8) & 0xFF, GreenOf(d)) << 8) | over(s & 0xFF, BlueOf(d));
        }
    }
}

}  // namespace kelpics::camera
