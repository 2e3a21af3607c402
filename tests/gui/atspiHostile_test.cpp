// A program on the accessibility bus that lies about what it shows, beside a real GTK sign-in
// dialog (tests/gui/atspiSignIn.h): what was clicked and the password fields come from the
// program that shows the window under the pointer, whatever the others claim and however slowly
// they answer.
#include <gtest/gtest.h>

#include <string>

#include "recorder/atspiLookup.h"
#include "recorder/clickListener.h"
#include "recorder/stepRecorder.h"
#include "editor/stepCaptions.h"
#include "tests/gui/atspiSignIn.h"

namespace kelpics {
namespace {

using camera::TAccessibleHit;
using camera::TAtspiLookup;

class AtspiBesideALiar : public ::testing::Test {
protected:
    void SetUp() override {
        if (TAtspiLookup::FindBusAddress(1000).isEmpty())
            GTEST_SKIP()
                << "no accessibility bus here: run under scripts/with-a11y.sh (the CTest test GuiAccessibilityLookup)";
        std::string failure;
        ASSERT_TRUE(Programs.Start(failure)) << failure;
    }

    TAccessibleHit At(const TAtspiLookup& lookup, QPoint point) {
        return lookup.At(point.x(), point.y(), camera::ClaimOf(camera::WindowOwnerAt(point.x(), point.y()), 1.0));
    }

    guitest::TSignInBesideALiar Programs;
};

TEST_F(AtspiBesideALiar, TheProgramUnderThePointerNamesTheClickAndItsPasswordFieldIsFound) {
    const TAtspiLookup lookup;
    ASSERT_TRUE(lookup.Connected());
    const camera::TWindowOwner window = camera::WindowOwnerAt(Programs.Password.center().x(),
                                                              Programs.Password.center().y());
    ASSERT_TRUE(window.Known);
    EXPECT_EQ(window.Pid, Programs.Dialog.processId());
    EXPECT_EQ(window.Title, "Sign in");
    EXPECT_FALSE(window.Popup);
    const QRect frame(window.Frame.Left, window.Frame.Top, window.Frame.Width, window.Frame.Height);
    ASSERT_TRUE(frame.contains(Programs.Password));

    // The dialog's fields have no names of their own: the window's title names them.
    const struct {
        const char* what;
        QPoint point;
        const char* caption;  // nullptr: whatever the dialog has there
    } clicks[] = {
        {"the name field", Programs.Name.center(), "Click in \"Sign in\""},
        {"the password field", Programs.Password.center(), "Click in \"Sign in\""},
        {"the dialog beside its fields", frame.topLeft() + QPoint(4, 4), nullptr},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.what);
        const TAccessibleHit hit = At(lookup, click.point);
        EXPECT_EQ(hit.Owner, Programs.Service);
        EXPECT_FALSE(hit.OwnerUnsure);
        EXPECT_FALSE(hit.InPopup);
        const std::string caption = StepCaption(hit.Object);
        EXPECT_EQ(caption.find("1337"), std::string::npos) << caption;
        if (click.caption) {
            EXPECT_EQ(caption, click.caption);
        }
        EXPECT_TRUE(hit.Object.Found) << caption;
        EXPECT_EQ(hit.Object.WindowTitle, "Sign in");
        // Its password field, found in the dialog's own time.
        const camera::TFieldSearch search = lookup.PasswordFields(frame, {}, hit.Owner);
        EXPECT_TRUE(search.OwnerFinished);
        EXPECT_TRUE(search.AllPrograms);
        ASSERT_FALSE(search.Passwords.empty());
        EXPECT_EQ(search.Passwords.front(), Programs.Password);
        EXPECT_NE(std::find(search.OwnerTextFields.begin(), search.OwnerTextFields.end(), Programs.Name),
                  search.OwnerTextFields.end());
    }
    EXPECT_TRUE(At(lookup, Programs.Password.center()).Password);

    // Where no window is, the liar's menu over the whole screen counts for nothing either.
    const QPoint bare(frame.right() + 40, frame.bottom() + 40);
    ASSERT_FALSE(camera::WindowOwnerAt(bare.x(), bare.y()).Known);
    const TAccessibleHit nothing = At(lookup, bare);
    EXPECT_FALSE(nothing.Object.Found);
    EXPECT_EQ(StepCaption(nothing.Object), "Click");

    // Told that the window at the point is an open menu of the dialog's, the liar's menu is not
    // taken for it: only the dialog's own objects are searched, and it has none open.
    camera::TWindowClaim popup = camera::ClaimOf(window, 1.0);
    popup.Popup = true;
    popup.PopupRect = Programs.Password;
    const TAccessibleHit claimed = lookup.At(Programs.Password.center().x(), Programs.Password.center().y(), popup);
    EXPECT_FALSE(claimed.InPopup);
    EXPECT_EQ(StepCaption(camera::ClickedAt(claimed, true)), "Click");
}

// A window that does not say its process is matched by its place and its title; when two
// programs claim both, neither is believed (the caption is Click, and the step is to be checked).
TEST_F(AtspiBesideALiar, AWindowWithoutItsProcessIsMatchedByPlaceAndTitleAndNeverByAClaimAlone) {
    const TAtspiLookup lookup;
    const QPoint point = Programs.Password.center();
    camera::TWindowClaim claim = camera::ClaimOf(camera::WindowOwnerAt(point.x(), point.y()), 1.0);
    claim.Pid = 0;
    const TAccessibleHit byPlace = lookup.At(point.x(), point.y(), claim);
    EXPECT_EQ(byPlace.Owner, Programs.Service);
    EXPECT_TRUE(byPlace.Password);

    claim.Title = "Another title";
    const TAccessibleHit otherTitle = lookup.At(point.x(), point.y(), claim);
    EXPECT_TRUE(otherTitle.Owner.isEmpty());
    EXPECT_FALSE(otherTitle.Object.Found);

    // The liar's window "m" lies over the whole screen, titled "Liar": a window of that place
    // and title is the liar's (it is the one program that claims it), but no other.
    claim.Title = "Liar";
    claim.Client = claim.Frame = QRect(0, 0, 4000, 4000);
    const TAccessibleHit liars = lookup.At(point.x(), point.y(), claim);
    EXPECT_EQ(liars.Owner, Programs.LiarService);
    EXPECT_FALSE(liars.OwnerUnsure);

    // A second one claims the same window: no program is believed.
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(KELPICS_A11Y_LIAR, {"hijack"});
    ASSERT_TRUE(second.waitForReadyRead(10000));
    ASSERT_EQ(second.readLine().trimmed(), "ready");
    const TAccessibleHit two = lookup.At(point.x(), point.y(), claim);
    EXPECT_TRUE(two.Owner.isEmpty());
    EXPECT_TRUE(two.OwnerUnsure);
    EXPECT_FALSE(two.Object.Found);
    EXPECT_EQ(StepCaption(two.Object), "Click");
    // The dialog's own window (its process said) is still the dialog's.
    EXPECT_EQ(At(lookup, point).Owner, Programs.Service);
    second.write("quit\n");
    EXPECT_TRUE(second.waitForFinished(5000));
}

}  // namespace
}  // namespace kelpics
