#pragma once
// The image view's zoom: how large the picture is shown on the screen, apart from its display
// size (which is what is stored and published). A zoom changes nothing stored. It goes in steps
// (Ctrl++ and Ctrl+-, the wheel with Ctrl), back to 100 %, or fits the picture into the view.
#include <string>

#include "render/webPicture.h"

namespace kelpics {

class TViewZoom {
public:
    // The steps, in per cent.
    static constexpr int kSteps[] = {25, 33, 50, 67, 75, 100, 125, 150, 200, 300, 400};
    static constexpr int kWheelNotch = 120;  // a wheel's angle delta per notch

    // The factor for a picture of the display size shown in a view of that size (pixels):
    // the step's, or under Fit the largest that shows the whole picture, within the steps.
    double Factor(TSize picture, TSize view) const;
    bool Fitting() const { return fit_; }
    int Percent() const { return percent_; }
    // The next step up or down from the factor shown now (a fitted zoom leaves Fit); false
    // when at the end of the steps.
    bool In(TSize picture, TSize view);
    bool Out(TSize picture, TSize view);
    void Actual();
    void Fit();
    // A fitted zoom holds the factor it shows now (a drag that resizes the picture must not
    // change the zoom under the pointer).
    void Hold(TSize picture, TSize view);
    // A wheel turned with Ctrl: a step per notch (forward zooms in), the remainder kept for
    // the next turn (touch pads send small deltas). True when the zoom changed.
    bool Wheel(int angleDelta, TSize picture, TSize view);
    // "Fit" or "150 %".
    std::string Text() const;

private:
    int percent_ = 100;
    bool fit_ = false;
    int wheel_ = 0;
};

}  // namespace kelpics
