// Recording steps driven through the window's logic: recorded steps become screens, the screens
// to check stay marked until checked, and publishing asks first while one is.
#include "editor/uEditor.h"
#include "editor/recordedSteps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <tuple>

#include "editor/articlePages.h"
#include "editor/stripPages.h"
#include "editor/makerAddresses.h"
#include "editor/publishPages.h"
#include "editor/settingsPages.h"
#include "model/kelPicsImages.h"
#include "platform/codecs.h"
#include "platform/systemProxy.h"
#include "tests/support/secretShot.h"
#include "tests/support/testServer.h"
#include "tests/editor/editorFixture.h"
#include "platform/folders.h"
#include "render/kelPicsUtils.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using testutil::TempDir;
using testutil::WriteFile;
namespace fs = std::filesystem;

// Recorded steps become screens after the current one, each stored at once with its shot, place
// mark 1 at the click, a redaction area over each password field and the proposed caption; an
// empty current screen takes the first; the editor shows the first step.
TEST_F(EditorFlow, RecordedStepsBecomeScreensAfterTheCurrentOne) {
    Open();
    panel.caption = "Before the recording";
    editor->SetScreenImage(Picture(200, 100, Color32(0, 120, 0)));
    std::vector<TRecordedStep> steps(3);
    const char* captions[] = {"Click \"Save\"", "Check \"Remember me\"", "Click in \"Password\""};
    for (int i = 0; i < 3; ++i) {
        steps[size_t(i)].Shot = Picture(400, 300, Color32(uint8_t(60 * i), 0, 200));
        steps[size_t(i)].ClickX = 100 + 50 * i;
        steps[size_t(i)].ClickY = 150;
        steps[size_t(i)].Caption = captions[i];
    }
    steps[2].Redactions = {{40, 200, 240, 230}, {500, 500, 600, 600}};
    std::vector<TBitmap32> shots;
    for (const TRecordedStep& step : steps) shots.push_back(step.Shot);
    // A recording keeps its finished steps' shots as PNGs.
    steps[1].ShotPng = codecs::EncodePng(steps[1].Shot, 1);
    steps[1].Shot = TBitmap32();
    steps.push_back({});  // a step without a shot makes no screen
    steps.push_back({});
    steps.back().ShotPng = "\x89PNG broken";  // nor one whose shot does not decode
    editor->AddRecordedSteps(steps);

    const TKelScreens& screens = editor->Project()->Instruction().Screens();
    ASSERT_EQ(screens.Count(), 4);
    EXPECT_EQ(screens[0]->Caption(), "Before the recording");
    EXPECT_EQ(editor->CurrentScreen(), screens[1]) << "the editor shows the first step";
    EXPECT_EQ(panel.caption, "Click \"Save\"");
    const std::string folder = editor->Project()->Folder();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TKelPic& pic = screens[i + 1]->Pic();
        EXPECT_EQ(screens[i + 1]->Caption(), captions[i]);
        EXPECT_EQ(*LoadImageFile(folder + pic.ImageFileName()), shots[size_t(i)]) << "the shot kept as captured";
        EXPECT_FALSE(ExistingScreenFile(folder, pic.WebImageFileName()).empty());
        ASSERT_EQ(pic.PlaceMarks().Count(), 1);
        EXPECT_NEAR(pic.PlaceMarks()[0]->XRatio(), (100 + 50 * i) / 400.0, 0.005);
        EXPECT_NEAR(pic.PlaceMarks()[0]->YRatio(), 0.5, 0.005);
    }
    const TMarks& redacted = screens[3]->Pic().Marks();
    ASSERT_EQ(redacted.Count(), 1) << "the area outside the shot is left out";
    EXPECT_EQ(redacted[0].Kind, TMarkKind::Redact);
    EXPECT_DOUBLE_EQ(redacted[0].X, 0.1);
    EXPECT_DOUBLE_EQ(redacted[0].W, 0.5);
    // The project file has them (each was stored at once).
    TKelPicsProject saved;
    saved.SetProjectFile(projectFile);
    saved.Open();
    EXPECT_EQ(saved.Instruction().Screens().Count(), 4);

    // From an empty screen: it takes the first step.
    editor->GoToScreen(3);
    editor->GoNextScreen();
    ASSERT_EQ(screens.Count(), 5);
    editor->AddRecordedSteps({steps[0]});
    EXPECT_EQ(screens.Count(), 5);
    EXPECT_EQ(screens[4]->Caption(), "Click \"Save\"");
}

// A step with more password fields than a screen keeps marks (a program on the bus can claim
// hundreds): the screen holds no more than a project file is read with, and every field stays
// covered when the file is read again and its web image made again from it.
TEST_F(EditorFlow, ARecordedStepWithMoreFieldsThanAScreenKeepsCoversThemAllWhenReadAgain) {
    Open();
    const testutil::Secret secret = testutil::SecretShot(0);
    TRecordedStep step;
    step.Shot = secret.picture;
    step.ClickX = 20, step.ClickY = 20;
    step.Caption = "Click";
    for (int i = 0; i < kMaxMarks + 100; ++i) {
        const int x = (i % 300) * 3, y = 650 + (i / 300) * 3;
        step.Redactions.push_back({x, y, x + 2, y + 2});
    }
    // The dialog's password field, found after the others.
    step.Redactions.push_back(secret.region);
    editor->AddRecordedSteps({step});

    const int w = secret.picture.Width(), h = secret.picture.Height();
    const auto expectCovered = [&](const TMarks& marks, const std::string& what) {
        SCOPED_TRACE(what);
        EXPECT_LE(marks.Count(), kMaxMarks);
        std::vector<uint8_t> covered(size_t(w) * size_t(h), 0);
        for (const TMark& m : marks.Items()) {
            if (m.Kind != TMarkKind::Redact) continue;
            const TPixelRect r = RedactionRect(m, w, h);
            for (int y = r.Top; y < r.Bottom; ++y)
                for (int x = r.Left; x < r.Right; ++x) covered[size_t(y) * size_t(w) + size_t(x)] = 1;
        }
        int open = 0;
        for (const TPixelRect& f : step.Redactions)
            for (int y = f.Top; y < f.Bottom; ++y)
                for (int x = f.Left; x < f.Right; ++x) open += !covered[size_t(y) * size_t(w) + size_t(x)];
        EXPECT_EQ(open, 0) << "pixels of the fields under no area";
    };
    ASSERT_EQ(editor->Project()->Instruction().Screens().Count(), 1);
    expectCovered(editor->Project()->Instruction().Screens()[0]->Pic().Marks(), "in the editor");

    TKelPicsProject saved;
    saved.SetProjectFile(projectFile);
    saved.Open();
    ASSERT_EQ(saved.Instruction().Screens().Count(), 1);
    expectCovered(saved.Instruction().Screens()[0]->Pic().Marks(), "read from the project file");
    // What leaves the project is made from the file as it was read: the field is black in it.
    saved.MakeWebImagesCurrent();
    const TKelPic& pic = saved.Instruction().Screens()[0]->Pic();
    const auto web = LoadImageFile(ExistingScreenFile(saved.Folder(), pic.WebImageFileName()));
    ASSERT_TRUE(web && !web->Empty());
    const double sx = double(web->Width()) / w, sy = double(web->Height()) / h;
    int shown = 0;
    for (int y = int(secret.region.Top * sy) + 2; y < int(secret.region.Bottom * sy) - 2; ++y)
        for (int x = int(secret.region.Left * sx) + 2; x < int(secret.region.Right * sx) - 2; ++x)
            shown += (web->Pixel(x, y) & 0xFFFFFF) != 0;
    EXPECT_EQ(shown, 0) << "pixels of the password field that are not the area's black";
}

// "Record steps ...": the bar's whole-screen choice is kept for the next recording, a recording
// that cannot start says why and changes nothing, and a desktop without an accessibility bus is
// told once.
TEST_F(EditorFlow, RecordingKeepsTheWholeScreenChoiceSaysWhyItCannotStartAndTellsOfNoBusOnce) {
    Open();
    dialogs.recording.Failure = "Recording steps needs an X11 session.";
    editor->RecordSteps();
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{"Recording steps needs an X11 session."});
    EXPECT_EQ(editor->Project()->Instruction().Screens().Count(), 1);

    TRecordedStep step;
    step.Shot = Picture(300, 200, Color32(0, 0, 200));
    step.ClickX = 30, step.ClickY = 20;
    step.Caption = "Click";
    dialogs.recording = {{step, step}, true, false, {}};
    editor->RecordSteps();
    EXPECT_EQ(editor->Project()->Instruction().Screens().Count(), 2) << "the empty screen took the first step";
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], kNoAccessibilityText);
    editor->RecordSteps();
    EXPECT_EQ(editor->Project()->Instruction().Screens().Count(), 4);
    EXPECT_EQ(dialogs.messages.size(), 1u) << "told once";
    EXPECT_EQ(dialogs.recordings, (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(settings.Gui().RecordWholeScreen);
    settings.Save();
    TKelPicsSettings again{data.Path()};
    again.Load();
    EXPECT_TRUE(again.Gui().RecordWholeScreen) << "kept in the settings file";
}

// A recorded step whose password fields could not all be known is marked on its screen (kept in
// the project file) until the user checks it; publishing asks first while a screen is marked.
TEST_F(EditorFaults, AScreenToCheckIsMarkedUntilCheckedAndPublishingAsksFirst) {
    SlowBlog blog;
    blog.delayMs = 0;
    blog.failPost = false;
    TPublisherInfo* profile = AddBlog(blog.server.Url("/"));
    Open();
    editor->Project()->Settings().SetProfile(profile);
    std::vector<TRecordedStep> steps(3);
    for (TRecordedStep& step : steps) {
        step.Shot = Picture(200, 120, Color32(0, 0, 200));
        step.Caption = "Click";
    }
    steps[1].Review = true;
    editor->AddRecordedSteps(steps);
    const TKelScreens& screens = editor->Project()->Instruction().Screens();
    ASSERT_EQ(screens.Count(), 3);
    EXPECT_EQ(panel.review, "") << "the first step's screen is not marked";
    editor->GoNextScreen();
    EXPECT_EQ(panel.review, kReviewText);
    editor->GoNextScreen();
    EXPECT_EQ(panel.review, "");
    {
        TKelPicsProject saved;
        saved.SetProjectFile(projectFile);
        saved.Open();
        ASSERT_EQ(saved.Instruction().Screens().Count(), 3);
        EXPECT_FALSE(saved.Instruction().Screens()[0]->NeedsReview());
        EXPECT_TRUE(saved.Instruction().Screens()[1]->NeedsReview()) << "the mark is kept in the project file";
    }

    // Publishing asks; "No" publishes nothing.
    dialogs.answer = false;
    editor->Publishing().RunPublish(false);
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_NE(dialogs.questions[0].find("Screen 2 is marked \"Check this screen: it may show a password field\""),
              std::string::npos)
        << dialogs.questions[0];
    EXPECT_FALSE(editor->Project()->Publishing());
    EXPECT_TRUE(blog.server.Requests().empty());

    // Checked: the mark goes, from the file too, and publishing no longer asks.
    editor->GoToScreen(1);
    EXPECT_EQ(panel.review, kReviewText);
    editor->ScreenChecked();
    EXPECT_EQ(panel.review, "");
    EXPECT_FALSE(screens[1]->NeedsReview());
    {
        TKelPicsProject saved;
        saved.SetProjectFile(projectFile);
        saved.Open();
        EXPECT_FALSE(saved.Instruction().Screens()[1]->NeedsReview());
    }
    editor->Publishing().RunPublish(false);
    EXPECT_EQ(dialogs.questions.size(), 1u);
    EXPECT_TRUE(editor->Project()->Publishing());
    Wait([&] { return !editor->Project()->Publishing(); });
    EXPECT_EQ(blog.PostTitles().size(), 1u);
}

}  // namespace
}  // namespace kelpics
