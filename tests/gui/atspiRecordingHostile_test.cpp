// Recording a real GTK sign-in dialog beside a lying program on the accessibility bus
// (tests/gui/atspiSignIn.h), clicked with real pointer events (XTest): every step is captioned
// by the dialog and its password field redacted; a step whose dialog did not answer is marked to
// be checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "recorder/atspiLookup.h"
#include "recorder/stepRecorder.h"
#include "editor/recordedSteps.h"
#include "tests/gui/atspiSignIn.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kelpics {
namespace {

class AtspiRecordingBesideALiar : public ::testing::Test {
protected:
    void SetUp() override {
        if (camera::TAtspiLookup::FindBusAddress(1000).isEmpty())
            GTEST_SKIP()
                << "no accessibility bus here: run under scripts/with-a11y.sh (the CTest test GuiAccessibilityLookup)";
        std::string failure;
        ASSERT_TRUE(Programs.Start(failure)) << failure;
    }

    // Records a click at each point (`between`: called after each click's release).
    std::vector<TRecordedStep> Record(const std::vector<QPoint>& points, const std::function<void(size_t)>& before = {},
                                      const std::function<void(size_t)>& after = {}) {
        camera::TStepRecorder recorder;
        // The dialog is not scaled: the bus's units are the screen's pixels.
        recorder.Scale = 1.0;
        EXPECT_TRUE(recorder.Start()) << recorder.Error();
        Display* dpy = XOpenDisplay(nullptr);
        EXPECT_NE(dpy, nullptr);
        if (!dpy) return {};
        usleep(300000);
        for (size_t i = 0; i < points.size(); ++i) {
            XTestFakeMotionEvent(dpy, -1, points[i].x(), points[i].y(), 0);
            XSync(dpy, False);
            usleep(300000);
            if (before) before(i);
            XTestFakeButtonEvent(dpy, 1, True, 0);
            XSync(dpy, False);
            usleep(120000);
            XTestFakeButtonEvent(dpy, 1, False, 0);
            XSync(dpy, False);
            if (after) after(i);
            usleep(600000);
        }
        XCloseDisplay(dpy);
        guitest::WaitFor([&] { return recorder.Count() == int(points.size()); }, 10000);
        recorder.Stop();
        return recorder.TakeSteps();
    }

    // Whether a redaction area of the step's screen covers the dialog's password field.
    bool PasswordCovered(const TRecordedStep& step, const TBitmap32& shot, QPoint shotOnScreen) {
        const TScreenMarks marks = StepMarks(step, shot.Width(), shot.Height());
        const QRect field = Programs.Password.translated(-shotOnScreen);
        for (const TMark& m : marks.Others.Items()) {
            const QRectF area(m.X * shot.Width(), m.Y * shot.Height(), m.W * shot.Width(), m.H * shot.Height());
            if (m.Kind == TMarkKind::Redact && area.adjusted(-1, -1, 1, 1).contains(field)) return true;
        }
        return false;
    }

    guitest::TSignInBesideALiar Programs;
};

TEST_F(AtspiRecordingBesideALiar, EveryStepIsCaptionedByTheDialogAndItsPasswordFieldRedactedOnce) {
    const std::vector<QPoint> clicks{Programs.Name.center(), Programs.Password.center(),
                                     Programs.Name.center() + QPoint(0, 2)};
    const std::vector<TRecordedStep> steps = Record(clicks);
    ASSERT_EQ(steps.size(), clicks.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const TRecordedStep& step = steps[i];
        EXPECT_EQ(step.Caption, "Click in \"Sign in\"");
        EXPECT_EQ(step.Caption.find("1337"), std::string::npos);
        const TBitmap32 shot = StepShot(step);
        ASSERT_FALSE(shot.Empty());
        // The shot is the dialog's window: where it lies is where the click was in it.
        const QPoint onScreen = clicks[i] - QPoint(int(step.ClickX), int(step.ClickY));
        const QRect field = Programs.Password.translated(-onScreen);
        ASSERT_TRUE(QRect(0, 0, shot.Width(), shot.Height()).contains(field));
        int dots = 0;
        for (int y = field.top() + 2; y < field.bottom() - 2; ++y)
            for (int x = field.left() + 2; x < field.right() - 2; ++x) dots += (shot.Pixel(x, y) & 0xFF) < 90;
        EXPECT_GT(dots, 0) << "the shot shows the password's dots";
        EXPECT_TRUE(PasswordCovered(step, shot, onScreen)) << "the password field is not redacted";
        EXPECT_EQ(StepMarks(step, shot.Width(), shot.Height()).Others.Count(), 1) << "one area for the one password field";
        EXPECT_FALSE(step.Review);
    }
}

// The dialog stopped at the press (it answers nothing): the step cannot know the dialog's
// password fields from the bus, so it is marked to be checked.
TEST_F(AtspiRecordingBesideALiar, AStepWhoseDialogDidNotAnswerIsMarkedForReview) {
    const pid_t dialog = pid_t(Programs.Dialog.processId());
    const std::vector<TRecordedStep> steps = Record(
        {Programs.Password.center()}, [&](size_t) { ::kill(dialog, SIGSTOP); },
        [&](size_t) {
            // Long enough for the lookup to give up on it.
            usleep(3000000);
            ::kill(dialog, SIGCONT);
        });
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].Caption, "Click");
    EXPECT_TRUE(steps[0].Review) << "a step whose password search did not finish is published silently";
}

// A program of our own with a window on the X server (tests/support/a11yLiar.cpp, "owner")
// whose text field "Name" answers at once but whose pane of 200 objects answers each call after
// 1 s: the search of its window never finishes in time. The step clicked on it covers every text
// field of it that was seen and is marked to be checked.
TEST(AtspiSlowOwner, AStepWhoseWindowWasNotSearchedThroughCoversItsTextFieldsAndIsMarked) {
    if (camera::TAtspiLookup::FindBusAddress(1000).isEmpty())
        GTEST_SKIP() << "no accessibility bus here: run under scripts/with-a11y.sh (the CTest test GuiAccessibilityLookup)";
    QProcess owner;
    owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    owner.start(KELPICS_A11Y_LIAR, {"owner"});
    ASSERT_TRUE(owner.waitForReadyRead(10000)) << "the program did not start";
    ASSERT_EQ(owner.readLine().trimmed(), "ready");
    const QRect window(100, 100, 400, 200), name(120, 130, 200, 24);
    const QString service = guitest::TBusProbe(camera::TAtspiLookup::FindBusAddress(1000)).ServiceOf(owner.processId());
    ASSERT_FALSE(service.isEmpty());
    {
        const camera::TAtspiLookup lookup;
        const camera::TFieldSearch search = lookup.PasswordFields(window, {}, service);
        EXPECT_FALSE(search.OwnerFinished);
        EXPECT_EQ(search.OwnerTextFields, std::vector<QRect>{name});
    }

    camera::TStepRecorder recorder;
    recorder.Scale = 1.0;
    ASSERT_TRUE(recorder.Start()) << recorder.Error();
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    usleep(300000);
    XTestFakeMotionEvent(dpy, -1, name.center().x(), name.center().y(), 0);
    XSync(dpy, False);
    usleep(200000);
    XTestFakeButtonEvent(dpy, 1, True, 0);
    XSync(dpy, False);
    usleep(120000);
    XTestFakeButtonEvent(dpy, 1, False, 0);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    ASSERT_TRUE(guitest::WaitFor([&] { return recorder.Count() == 1; }, 10000));
    recorder.Stop();
    const std::vector<TRecordedStep> steps = recorder.TakeSteps();
    ASSERT_EQ(steps.size(), 1u);
    const TRecordedStep& step = steps[0];
    EXPECT_EQ(step.Caption, "Click in \"Name\"");
    EXPECT_TRUE(step.Review);
    const TBitmap32 shot = StepShot(step);
    ASSERT_EQ(shot.Width(), window.width());
    const QRect field = name.translated(-window.topLeft());
    bool covered = false;
    const TScreenMarks marks = StepMarks(step, shot.Width(), shot.Height());
    for (const TMark& m : marks.Others.Items()) {
        const QRectF area(m.X * shot.Width(), m.Y * shot.Height(), m.W * shot.Width(), m.H * shot.Height());
        covered = covered || (m.Kind == TMarkKind::Redact && area.adjusted(-1, -1, 1, 1).contains(field));
    }
    EXPECT_TRUE(covered) << "the text field seen is not covered";
    owner.write("quit\n");
    EXPECT_TRUE(owner.waitForFinished(5000));
}

}  // namespace
}  // namespace kelpics
