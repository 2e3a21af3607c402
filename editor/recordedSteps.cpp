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

const char* const kReviewText = "Check this screen: it may show a password field";

TBitmap32 StepShot(const TRecordedStep& step) {
    if (!step.Shot.Empty()) return step.Shot;
    if (step.ShotPng.empty()) return {};
    return codecs::DecodePng(step.ShotPng).value_or(TBitmap32());
}

TScreenMarks StepMarks(const TRecordedStep& step, int w, int h) {
    TScreenMarks marks;
    if (w <= 0 || h <= 0) return marks;
    marks.Places.push_back({std::clamp(step.ClickX / w, 0.0, 1.0), std::clamp(step.ClickY / h, 0.0, 1.0)});
    // A field is found more than once (at the press, by the search of the shot's windows, in
    // the look at the screen before the press): one area each. An area that another one holds
    // whole covers nothing of its own and is left out too; deleting it would change nothing.
    std::vector<TPixelRect> areas;
    for (const TPixelRect& r : step.Redactions) {
        const TPixelRect held{std::clamp(r.Left, 0, w), std::clamp(r.Top, 0, h), std::clamp(r.Right, 0, w),
                              std::clamp(r.Bottom, 0, h)};
        if (held.Right <= held.Left || held.Bottom <= held.Top) continue;
        areas.push_back(held);
    }
    const auto holds = [](const TPixelRect& outer, const TPixelRect& inner) {
        return outer.Left <= inner.Left && outer.Top <= inner.Top && outer.Right >= inner.Right &&
               outer.Bottom >= inner.Bottom;
    };
    std::vector<TPixelRect> kept;
    for (size_t i = 0; i < areas.size(); ++i) {
        const TPixelRect& r = areas[i];
        bool covered = false;
        for (size_t j = 0; j < areas.size() && !covered; ++j) {
            // Of two alike, the first is kept.
            if (j != i && holds(areas[j], r) && (!holds(r, areas[j]) || j < i)) covered = true;
        }
        if (!covered) kept.push_back(r);
    }
    // A screen keeps at most kMaxMarks marks (a project file is read up to them): past that, one
    // area over all the rest, so that none of them is left out when the screen is read again.
    if (kept.size() > size_t(kMaxMarks)) {
        TPixelRect rest = kept[size_t(kMaxMarks) - 1];
        for (size_t i = size_t(kMaxMarks); i < kept.size(); ++i) {
            rest.Left = std::min(rest.Left, kept[i].Left), rest.Top = std::min(rest.Top, kept[i].Top);
            rest.Right = std::max(rest.Right, kept[i].Right), rest.Bottom = std::max(rest.Bottom, kept[i].Bottom);
        }
        kept.resize(size_t(kMaxMarks) - 1);
        kept.push_back(rest);
    }
    for (const TPixelRect& r : kept)
        marks.Others.Add(TMark::Area(TMarkKind::Redact, double(r.Left) / w, double(r.Top) / h, double(r.Right - r.Left) / w,
                                     double(r.Bottom - r.Top) / h));
    return marks;
}

void TEditor::RecordSteps() {
    if (!project_ || !screen_) return;
    TGuiSettings& gui = settings_.Gui();
    const TStepRecording recording = capture_.RecordSteps(gui.RecordWholeScreen);
    if (!recording.Failure.empty()) {
        messages_.ShowError(recording.Failure);
        return;
    }
    gui.RecordWholeScreen = recording.WholeScreen;
    AddRecordedSteps(recording.Steps);
    if (!recording.AccessibilityBus && !recording.Steps.empty() && !toldNoAccessibility_) {
        toldNoAccessibility_ = true;
        messages_.ShowMessage(kNoAccessibilityText);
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
        screen_->SetNeedsReview(step->Review);
        StoreCurrentScreen(true);
    }
    if (first) screen_ = first;
    ShowCurrentScreen();
}

void TEditor::ScreenChecked() {
    if (!project_ || !screen_ || !screen_->NeedsReview()) return;
    screen_->SetNeedsReview(false);
    panel_.SetReviewNote("");
    project_->Save();
}

bool TEditor::ScreensCheckedForPublishing() {
    if (!project_) return true;
    const TKelScreens& screens = project_->Instruction().Screens();
    std::string numbers;
    int marked = 0;
    for (int i = 0; i < screens.Count(); ++i) {
        if (!screens[i]->NeedsReview()) continue;
        numbers += (marked++ ? ", " : "") + std::to_string(i + 1);
    }
    if (marked == 0) return true;
    const std::string which = marked == 1 ? "Screen " + numbers + " is" : "Screens " + numbers + " are";
    return messages_.AskYesNo(which + " marked \"" + kReviewText +
                                  "\": a recorded step could not tell every password field of the window it shows. "
                                  "Check the picture (add a redaction area where a password shows), then press \"Checked\" "
                                  "beside the mark.\n\nPublish all the same?",
                              "Publish");
}

}  // namespace kelpics
