/*
 * Implements the image view's zoom as either a fixed percent or a fit mode. In and Out step
 * through kSteps from the factor shown now and leave fit mode. Wheel adds up angle deltas and runs
 * In or Out once per whole notch, while Actual and Fit clear the leftover.
 */
#include "editor/viewZoom.h"

#include <algorithm>
#include <cmath>

namespace kelpics {

namespace {
constexpr int kLeast = TViewZoom::kSteps[0];
constexpr int kMost = TViewZoom::kSteps[std::size(TViewZoom::kSteps) - 1];
}  // namespace

double TViewZoom::Factor(TSize picture, TSize view) const {
    if (!fit_) return percent_ / 100.0;
    if (picture.Width <= 0 || picture.Height <= 0 || view.Width <= 0 || view.Height <= 0) return 1.0;
    // For example, a 800x600 picture in a 400x600 view gives min(0.5, 1.0) = 0.5.
    const double f = std::min(double(view.Width) / picture.Width, double(view.Height) / picture.Height);
    return std::clamp(f, kLeast / 100.0, kMost / 100.0);
}

bool TViewZoom::In(TSize picture, TSize view) {
    // From what is shown now: the first step above it.
    const double now = Factor(picture, view) * 100.0;
    for (int step : kSteps)
        if (step > now + 1e-9) {
            percent_ = step;
            fit_ = false;
            return true;
        }
    return false;
}

bool TViewZoom::Out(TSize picture, TSize view) {
    const double now = Factor(picture, view) * 100.0;
    for (size_t i = std::size(kSteps); i-- > 0;)
        if (kSteps[i] < now - 1e-9) {
            percent_ = kSteps[i];
            fit_ = false;
            return true;
        }
    return false;
}

void TViewZoom::Actual() {
    percent_ = 100;
    fit_ = false;
    wheel_ = 0;
}

void TViewZoom::Fit() {
    fit_ = true;
    wheel_ = 0;
}

void TViewZoom::Hold(TSize picture, TSize view) {
    if (!fit_) return;
    // Rounded, so a held fit such as 0.666 becomes 67, which need not be a step.
    percent_ = int(std::lround(Factor(picture, view) * 100.0));
    fit_ = false;
}

bool TViewZoom::Wheel(int angleDelta, TSize picture, TSize view) {
    // A turn the other way starts afresh.
    if ((wheel_ > 0 && angleDelta < 0) || (wheel_ < 0 && angleDelta > 0)) wheel_ = 0;
    wheel_ += angleDelta;
    bool changed = false;
    while (wheel_ >= kWheelNotch) {
        wheel_ -= kWheelNotch;
        // In is called first, so each notch steps even after an earlier change.
        changed = In(picture, view) || changed;
    }
    while (wheel_ <= -kWheelNotch) {
        wheel_ += kWheelNotch;
        changed = Out(picture, view) || changed;
    }
    return changed;
}

std::string TViewZoom::Text() const { return fit_ ? std::string("Fit") : std::to_string(percent_) + " %"; }

}  // namespace kelpics
