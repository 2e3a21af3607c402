/*
 * Tests the login dialog. Execute fills the form from an account and runs a callback that plays
 * the user's part; the callback returns true for OK and false for cancel. The edits are written
 * back only when OK was returned while it was enabled. OK is enabled only when both the user name
 * and the password hold a non-blank character, and the stored values keep their blanks. With a
 * null account the form is only reset.
 */
#include "dialogs/loginDialog.h"

#include <gtest/gtest.h>

#include "settings/passPhrases.h"

namespace kelpics {
namespace {

// Tabs count as blanks, so " \t" disables OK, while padding around real text, as in " joe ", still
// enables it.
TEST(LoginDialog, OkNeedsMoreThanBlanksInBothEdits) {
    struct Case {
        const char* user;
        const char* password;
        bool enabled;
    } cases[] = {
        {"joe", "pw", true},   {" joe ", " pw", true}, {"   ", "pw", false},
        {"joe", " \t", false}, {"", "pw", false},      {"joe", "", false},
    };
    // One dialog serves every case, so each result must depend only on the two edits just set.
    TLoginDialog dlg;
    for (const auto& c : cases) {
        dlg.SetUserName(c.user);
        dlg.SetPassword(c.password);
        EXPECT_EQ(dlg.OkEnabled(), c.enabled) << "'" << c.user << "' '" << c.password << "'";
    }
}

TEST(LoginDialog, FillsFromTheAccountAndStoresTheEditsUntrimmedOnOk) {
    TKelPicsUser account;
    account.SetCredentials("joe", "");
    bool save = false;
    TLoginDialog dlg;
    dlg.Execute(&account, "My blog", save, [&] {
        // The caption is the profile name with a leading space: "My blog" shows as " My blog".
        EXPECT_EQ(dlg.ProfileCaption(), " My blog");
        EXPECT_EQ(dlg.UserName(), "joe");
        EXPECT_EQ(dlg.Password(), "");
        // The check box starts from the save flag passed in, which is false here.
        EXPECT_FALSE(dlg.SaveUserData());
        EXPECT_FALSE(dlg.OkEnabled());
        dlg.SetUserName(" joe ");
        dlg.SetPassword("pw ");
        dlg.SetSaveUserData(true);
        return true;
    });

    EXPECT_TRUE(dlg.Accepted());
    // save is written from the check box only on an accepted OK.
    EXPECT_TRUE(save);
    EXPECT_EQ(account.UserName(), " joe ");
    EXPECT_EQ(account.Password(), "pw ");
    // Decoding the encoded text with the key from the account pass phrase shows that the stored
    // form also keeps the blanks.
    const Credentials stored = DecodeCredentials(account.EncodedText(), DeriveKey(AccountPassPhrase()));
    EXPECT_EQ(stored.userName, " joe ");
    EXPECT_EQ(stored.password, "pw ");
}

TEST(LoginDialog, NothingChangesUnlessConfirmedWithOkEnabled) {
    struct Case {
        const char* name;
        const char* password;
        bool closedWithOk;
    } cases[] = {
        {"cancelled", "pw", false},
        {"closed with OK while OK was disabled", "  ", true},
    };
    for (const auto& c : cases) {
        TKelPicsUser account;
        account.SetCredentials("joe", "");
        const std::string encoded = account.EncodedText();
        // save starts true and the callback unchecks the box, so save staying true shows that it
        // was never written.
        bool save = true;
        TLoginDialog dlg;
        dlg.Execute(&account, "Blog", save, [&] {
            dlg.SetPassword(c.password);
            dlg.SetSaveUserData(false);
            // The second case returns OK with a blank password, which left OK disabled, so it must
            // count as a cancel.
            return c.closedWithOk;
        });
        EXPECT_FALSE(dlg.Accepted()) << c.name;
        EXPECT_TRUE(save) << c.name;
        // The account has the user joe but an empty password, and it still reports itself empty.
        EXPECT_TRUE(account.IsEmpty()) << c.name;
        // Comparing the encoded text catches a rewrite of the stored form even when the values are
        // the same.
        EXPECT_EQ(account.EncodedText(), encoded) << c.name;
    }
}

TEST(LoginDialog, WithoutAnAccountOnlyTheFormIsReset) {
    TLoginDialog dlg;
    dlg.SetUserName("left over");
    dlg.SetPassword("left over");
    bool save = false;
    bool shown = false;
    dlg.Execute(nullptr, "Blog", save, [&] { return shown = true; });
    EXPECT_FALSE(shown);
    EXPECT_FALSE(dlg.Accepted());
    EXPECT_EQ(dlg.ProfileCaption(), " Blog");
    // Joining the two edits checks that both are empty in a single comparison.
    EXPECT_EQ(dlg.UserName() + dlg.Password(), "");
}

}  // namespace
}  // namespace kelpics
