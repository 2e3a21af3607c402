/*
 * Keeps one optional crop rectangle in fractions of the picture (0..1 on each axis) and edits it
 * through a press, move and release sequence. Press decides what the drag does: pull a corner
 * handle, move the whole frame, or draw a new frame. Move reshapes the frame, and Release drops or
 * undoes a result too small to be meant. Move and Release do nothing without a preceding Press.
 * Area turns the frame into pixels of the size it is given.
 */
#include "editor/cropFrame.h"

#include <algorithm>
#include <cmath>

namespace kelpics {

namespace {
// NaN and infinite values count as 0, so a bad pointer value cannot push the frame outside the
// picture.
double Clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }
}  // namespace

// The order is top-left, top-right, bottom-left, bottom-right. corner_ stores an index into this
// order.
std::vector<TMarkPoint> TCropFrame::Handles() const {
    if (!frame_) return {};
    const TCropRect& f = *frame_;
    return {{f.Left, f.Top}, {f.Right, f.Top}, {f.Left, f.Bottom}, {f.Right, f.Bottom}};
}

// The size is kept for Release's pixel test. An empty picture starts no drag and leaves the frame
// unchanged.
void TCropFrame::Press(double x, double y, TSize size) {
    size_ = size;
    drag_ = TDrag::None;
    if (size.Width <= 0 || size.Height <= 0) return;
    // Handle distances are measured in pixels, so the grab area does not scale with the picture.
    // The first handle in range wins.
    const double px = x * size.Width, py = y * size.Height;
    const std::vector<TMarkPoint> handles = Handles();
    for (size_t i = 0; i < handles.size(); ++i)
        if (std::abs(handles[i].X * size.Width - px) <= kMarkHandleGrab &&
            std::abs(handles[i].Y * size.Height - py) <= kMarkHandleGrab) {
            corner_ = int(i);
            drag_ = TDrag::Corner;
            before_ = *frame_;
            return;
        }
    start_ = {Clamp01(x), Clamp01(y)};
    // Only a press strictly inside the frame moves it. A press on an edge outside any handle's
    // reach starts a new frame instead.
    if (frame_ && start_.X > frame_->Left && start_.X < frame_->Right && start_.Y > frame_->Top &&
        start_.Y < frame_->Bottom) {
        drag_ = TDrag::Move;
        before_ = *frame_;
        return;
    }
    // Beside the picture as far as a mark's drag may start; farther, nothing.
    if (px < -kMarkDragReach || px > size.Width - 1 + kMarkDragReach || py < -kMarkDragReach ||
        py > size.Height - 1 + kMarkDragReach)
        return;
    drag_ = TDrag::New;
    // The new frame replaces any old one at once, as a zero-size rectangle at the press point.
    frame_ = TCropRect{start_.X, start_.Y, start_.X, start_.Y};
}

void TCropFrame::Move(double x, double y) {
    if (drag_ == TDrag::None || !frame_) return;
    const TMarkPoint now{Clamp01(x), Clamp01(y)};
    TCropRect& f = *frame_;
    if (drag_ == TDrag::New) {
        // Taking min and max keeps Left <= Right and Top <= Bottom whichever way the pointer goes
        // from the start point.
        f = {std::min(start_.X, now.X), std::min(start_.Y, now.Y), std::max(start_.X, now.X), std::max(start_.Y, now.Y)};
    } else if (drag_ == TDrag::Move) {
        // Moved whole, within the picture.
        const double dx = std::clamp(Clamp01(x) - start_.X, -before_.Left, 1 - before_.Right);
        const double dy = std::clamp(Clamp01(y) - start_.Y, -before_.Top, 1 - before_.Bottom);
        f = {before_.Left + dx, before_.Top + dy, before_.Right + dx, before_.Bottom + dy};
    } else {
        // The corner follows the pointer, the opposite one stays.
        double left = before_.Left, top = before_.Top, right = before_.Right, bottom = before_.Bottom;
        // Corners 0 and 2 own the left edge, and corners 0 and 1 own the top edge. Pulling past
        // the opposite corner flips the rectangle through min and max.
        if (corner_ == 0 || corner_ == 2)
            left = now.X;
        else
            right = now.X;
        if (corner_ == 0 || corner_ == 1)
            top = now.Y;
        else
            bottom = now.Y;
        f = {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    }
}

void TCropFrame::Release() {
    const TDrag drag = drag_;
    drag_ = TDrag::None;
    if (drag == TDrag::None || !frame_) return;
    // For example, a frame from 0.100 to 0.102 on a 500-pixel-wide picture is 1 pixel wide. Below
    // kLeastMarkDrag, a new frame is dropped and a moved or pulled one returns to before_.
    const double w = (frame_->Right - frame_->Left) * size_.Width, h = (frame_->Bottom - frame_->Top) * size_.Height;
    if (w < kLeastMarkDrag || h < kLeastMarkDrag) {
        // Too small to be meant: a new frame is none; a pulled one goes back.
        if (drag == TDrag::New)
            frame_.reset();
        else
            frame_ = before_;
    }
}

// Uses the size passed here, not the size the last press saw.
std::optional<TCropArea> TCropFrame::Area(int width, int height) const {
    if (!frame_) return std::nullopt;
    return CropAreaOf(frame_->Left, frame_->Top, frame_->Right, frame_->Bottom, width, height);
}

}  // namespace kelpics
