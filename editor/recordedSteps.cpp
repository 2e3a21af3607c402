// The window's logic, its recorded steps: a screen of each, after the current one.
#include "editor/recordedSteps.h"

#include <algorithm>

#include "editor/uEditor.h"
#include "model/kelPicsImages.h"
#include "platform/codecs.h"
#include "settings/settings.h"

namespace kelpics {

const char* const kNoAccessibilityText =
    "No accessibility bus answers on this desktop, so the recorded steps are captioned \"Click\" only. "
    "Turn on the desktop's assistive technologies (accessibility) to have captions that name what was "
    "clicked, such as \"Click \"Save\"\".";

TBitmap32 StepShot(const TRecordedStep& step) {
    if (!step.Shot.Empty()) return step.Shot;
    if (step.ShotPng.empty()) return {};
    return codecs::DecodePng(step.ShotPng).value_or(TBitmap32());
}

TScreenMarks StepMarks(const TRecordedStep& step, int w, int h) {
    TScreenMarks marks;
    if (w <= 0 || h <= 0) return marks;
    marks.Places.push_back({std::clamp(step.ClickX / w, 0.0, 1.0), std::clamp(step.ClickY / h, 0.0, 1.0)});
    for (const TPixelRect& r : step.Redactions) {
        const int left = std::clamp(r.Left, 0, w), right = std::clamp(r.Right, 0, w);
        const int top = std::clamp(r.Top, 0, h), bottom = std::clamp(r.Bottom, 0, h);
        if (right <= left || bottom <= top) continue;
        marks.Others.Add(TMark::Area(TMarkKind::Redact, double(left) / w, double(top) / h, double(right - left) / w,
                                     double(bottom - top) / h));
    }
    return marks;
}

void TEditor::RecordSteps() {
    if (!project_ || !screen_) return;
    TGuiSettings& gui = settings_.Gui();
    const TStepRecording recording = dialogs_.RecordSteps(gui.RecordWholeScreen);
    if (!recording.Failure.empty()) {
        dialogs_.ShowError(recording.Failure);
        return;
    }
    gui.RecordWholeScreen = recording.WholeScreen;
    AddRecordedSteps(recording.Steps);
    if (!recording.AccessibilityBus && !recording.Steps.empty() && !toldNoAccessibility_) {
        toldNoAccessibility_ = true;
        dialogs_.ShowMessage(kNoAccessibilityText);
    }
}

void TEditor::AddRecordedSteps(const std::vector<TRecordedStep>& steps) {
    if (!project_ || !screen_) return;
    std::vector<const TRecordedStep*> shots;
    for (const TRecordedStep& step : steps)
        if (!step.Shot.Empty() || !step.ShotPng.empty()) shots.push_back(&step);
    if (shots.empty()) return;
    TKelScreens& screens = project_->Instruction().Screens();
    // An empty current screen takes the first step; otherwise the steps follow it.
    const bool takeCurrent = CurrentScreenIsEmpty();
    if (!takeCurrent) StoreCurrentScreen(true);
    TKelScreen* first = nullptr;
    TKelScreen* last = screen_;
    for (const TRecordedStep* step : shots) {
        TBitmap32 shot = StepShot(*step);
        if (shot.Empty()) continue;
        screen_ = (takeCurrent && !first) ? screen_ : screens.InsertAfter(last);
        if (!first) first = screen_;
        last = screen_;
        // Stored as a screen with a new picture is stored: the capture, its web image with the
        // marks, the caption.
        fullSize_ = std::move(shot);
        view_.ShowImage(fullSize_, StepMarks(*step, fullSize_.Width(), fullSize_.Height()));
        panel_.SetCaption(step->Caption);
        panel_.SetAnnotation("");
        StoreCurrentScreen(true);
    }
    if (first) screen_ = first;
    ShowCurrentScreen();
}

}  // namespace kelpics
