// A recorded step to be checked, in the real window: its mark shows under the screen's caption
// and goes with "Checked".
#include <QTest>

#include <gtest/gtest.h>

#include "editor/recordedSteps.h"
#include "tests/gui/editorWindowFixture.h"

namespace kelpics {
namespace {

using namespace guitest;

class RecordedStepReview : public EditorWindow {};

TEST_F(RecordedStepReview, TheMarkShowsOnItsScreenAndGoesWhenChecked) {
    NewArticle("Recorded steps");
    std::vector<TRecordedStep> steps(2);
    for (TRecordedStep& step : steps) {
        step.Shot = TBitmap32(320, 200, Color32(240, 240, 240));
        step.Caption = "Click";
    }
    steps[0].Review = true;
    Editor().AddRecordedSteps(steps);
    Settle(200);
    ASSERT_TRUE(Panel()->pnlReview->isVisible());
    EXPECT_EQ(Panel()->lblReview->text().toStdString(), kReviewText);
    Screenshot(window.get(), "28-recorded-step-to-check", 200);
    // Not on the other step's screen.
    QTest::mouseClick(Panel()->btnNext, Qt::LeftButton);
    Settle(200);
    EXPECT_FALSE(Panel()->pnlReview->isVisible());
    QTest::mouseClick(Panel()->btnPrevious, Qt::LeftButton);
    Settle(200);
    ASSERT_TRUE(Panel()->pnlReview->isVisible());
    QTest::mouseClick(Panel()->btnReviewed, Qt::LeftButton);
    Settle(200);
    EXPECT_FALSE(Panel()->pnlReview->isVisible());
    EXPECT_FALSE(Editor().CurrentScreen()->NeedsReview());
}

}  // namespace
}  // namespace kelpics
