// The marks of a recorded step's screen: place mark 1 at the click, one redaction area per
// password field however often the recorder found it.
#include "editor/recordedSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kelpics {
namespace {

// The marks are converted back to pixels. X, Y, W and H are fractions of w and h: X = 0.1 and W =
// 0.5 at w = 400 give left 40 and right lround(0.6 × 400) = 240. Every mark must be a redaction.
std::vector<TPixelRect> Areas(const TScreenMarks& marks, int w, int h) {
    std::vector<TPixelRect> areas;
    for (int i = 0; i < marks.Others.Count(); ++i) {
        const TMark& m = marks.Others[i];
        EXPECT_EQ(m.Kind, TMarkKind::Redact);
        areas.push_back({int(std::lround(m.X * w)), int(std::lround(m.Y * h)), int(std::lround((m.X + m.W) * w)),
                         int(std::lround((m.Y + m.H) * h))});
    }
    return areas;
}

// Duplicates collapse and areas inside others are dropped. Areas out of the 400 × 300 shot are
// dropped or clipped, so {350..500} becomes {350..400} and then equals the third one. Overlapping
// areas stay.
TEST(RecordedStepMarks, OneRedactionAreaPerField) {
    const TPixelRect field{40, 200, 240, 230}, other{300, 20, 380, 40};
    struct Case {
        const char* what;
        std::vector<TPixelRect> found;
        std::vector<TPixelRect> areas;
    } cases[] = {
        {"one field once", {field}, {field}},
        {"found twice", {field, field}, {field}},
        {"found three times between two others", {field, other, field, field}, {field, other}},
        {"alike once held to the shot", {{350, 20, 500, 40}, field, {350, 20, 400, 40}}, {{350, 20, 400, 40}, field}},
        {"inside another area", {{50, 205, 100, 225}, field}, {field}},
        {"around another area", {field, {30, 190, 250, 240}}, {{30, 190, 250, 240}}},
        {"overlapping fields are both kept", {field, {200, 210, 260, 235}}, {field, {200, 210, 260, 235}}},
        {"outside the shot", {{500, 500, 600, 600}, field}, {field}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TRecordedStep step;
        step.ClickX = 100, step.ClickY = 150;
        step.Redactions = c.found;
        const TScreenMarks marks = StepMarks(step, 400, 300);
        // The click always gives exactly one place mark, whatever the redactions.
        ASSERT_EQ(marks.Places.size(), 1u);
        EXPECT_EQ(Areas(marks, 400, 300), c.areas);
    }
}

}  // namespace
}  // namespace kelpics
