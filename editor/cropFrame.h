#pragma once
// The crop tool's frame, without a window: a drag on the picture draws it, its corners are
// handles (taken as a mark's are), a drag inside it moves it, and Enter crops the picture to
// it (TScreenShotView::Crop), Esc drops it. Points are ratios of the picture as shown, as the
// mark editor takes them; a frame never leaves the picture.
#include <optional>
#include <vector>

#include "editor/cropping.h"
#include "editor/markEditing.h"

namespace kelpics {

struct TCropRect {
    double Left = 0, Top = 0, Right = 0, Bottom = 0;  // ratios
    bool operator==(const TCropRect&) const = default;
};

class TCropFrame {
public:
    // A press of the left button on a picture of `size` pixels (as shown), a move while it is
    // held, and its release: a frame smaller than kLeastMarkDrag pixels either way is none.
    void Press(double x, double y, TSize size);
    void Move(double x, double y);
    void Release();
    bool Dragging() const { return drag_ != TDrag::None; }
    const std::optional<TCropRect>& Frame() const { return frame_; }
    // Its corners (top left, top right, bottom left, bottom right).
    std::vector<TMarkPoint> Handles() const;
    void Reset() {
        frame_.reset();
        drag_ = TDrag::None;
    }
    // The area of a full-size picture of width x height the frame chooses (CropAreaOf).
    std::optional<TCropArea> Area(int width, int height) const;

private:
    enum class TDrag { None, New, Move, Corner };
    std::optional<TCropRect> frame_;
    TCropRect before_;
    TDrag drag_ = TDrag::None;
    int corner_ = -1;
    TMarkPoint start_;
    TSize size_;
};

}  // namespace kelpics
