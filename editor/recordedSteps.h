#pragma once
// Steps recorded by clicking through a task: each a shot taken at the press, where the click
// was in it, the caption proposed from what was clicked, and the password fields it shows.
// The editor makes a screen of each (the shot, place mark 1 at the click, a redaction area over
// each password field, the caption).
#include <string>
#include <vector>

#include "model/markDrawing.h"
#include "platform/bitmap.h"

namespace kelpics {

struct TRecordedStep {
    TBitmap32 Shot;
    std::string ShotPng;            // the shot as a PNG instead (Shot empty): a recording keeps
                                    // its steps so while it goes on
    double ClickX = 0, ClickY = 0;  // in the shot's pixels
    std::string Caption;
    std::vector<TPixelRect> Redactions;  // in the shot's pixels
    // Not every password field of the clicked window could be known (its program did not
    // answer in time): the screen is marked to be checked before it is published.
    bool Review = false;
};

// What a recording gave.
struct TStepRecording {
    std::vector<TRecordedStep> Steps;  // in the clicks' order
    bool WholeScreen = false;          // as the recording bar's choice was left
    bool AccessibilityBus = false;     // whether the bus answered (captions are "Click" without)
    std::string Failure;               // why recording could not start; empty when it ran
};

// Told once when recording finds no accessibility bus.
extern const char* const kNoAccessibilityText;
// The mark of a screen to be checked (TKelScreen::NeedsReview).
extern const char* const kReviewText;

// The step's shot, from whichever form it holds; empty when it holds none (or a broken PNG).
TBitmap32 StepShot(const TRecordedStep& step);

// The marks of a recorded step's screen: place mark 1 at the click, a redaction area over each
// password field (held to the shot, `width` x `height`; an area outside it is left out).
TScreenMarks StepMarks(const TRecordedStep& step, int width, int height);

}  // namespace kelpics
