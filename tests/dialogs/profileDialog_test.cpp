/*
 * Tests the site-profile dialog working on a publisher library. Execute fills TProfileEntries
 * either from the given profile or from defaults, then runs a callback that stands in for the
 * user, and applies the entries to the list only when the callback returns true. Check validates
 * the title, then the home page, then the application password, and reports a message and the
 * field to focus. A new profile takes the place of the list's blank placeholder. A profile whose
 * kind is not in TypeItems shows with nothing selected and its fields disabled.
 */
#include "dialogs/profileDialog.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelpics {
namespace {

// Builds a WordPress profile with the given id, title and home page and returns it as the base
// type that list.Add takes.
std::unique_ptr<TPublisherInfo> Blog(int id, const char* title, const char* home) {
    auto p = std::make_unique<TWordPressPublisherInfo>(id);
    p->SetTitle(title);
    p->SetHomePage(home);
    return p;
}

// A list holding only the blank profile that every empty list gets.
struct PlaceholderList {
    TPublisherLibrary list;
    PlaceholderList() { list.EnsureDefault(); }
};

TEST(ProfileDialog, NewProfileShowsDefaultsAndCancelLeavesTheListAlone) {
    PlaceholderList l;
    // The placeholder pointer and the next id are kept so the test can prove that cancelling
    // neither replaces the placeholder nor uses up an id.
    TPublisherInfo* placeholder = l.list.Items(0);
    const int nextId = l.list.NextId();
    TProfileDialog dlg;
    // Only one profile kind is offered, so index 0 is the WordPress type.
    ASSERT_EQ(dlg.TypeItems().size(), 1u);
    EXPECT_EQ(dlg.TypeItems()[0].Text, "WordPress Blog");
    EXPECT_EQ(dlg.TypeItems()[0].Type, kWordPressType);

    TProfileEntries shown;
    bool shownEnabled = false;
    const bool result = dlg.Execute(nullptr, &l.list, true, [&] {
        shown = dlg.Entries();
        shownEnabled = dlg.SiteFieldsEnabled() && dlg.AccountEnabled();
        EXPECT_EQ(dlg.Caption(), "New Site Profile");
        // This edit is made and then cancelled, so it must never reach the list.
        dlg.Entries().Title = "Typed and thrown away";
        return false;
    });

    EXPECT_FALSE(result);
    EXPECT_EQ(shown.TypeIndex, 0);
    // The entries hold edit text, so the default width is the string "480", not a number.
    EXPECT_EQ(shown.MaxWidth, "480");
    EXPECT_EQ(shown.Title + shown.HomePage + shown.XmlRpc + shown.UserName + shown.Password, "");
    EXPECT_TRUE(shown.SaveUserData);
    EXPECT_TRUE(shownEnabled);
    ASSERT_EQ(l.list.Count(), 1);
    EXPECT_EQ(l.list.Items(0), placeholder);
    EXPECT_EQ(l.list.NextId(), nextId);
}

// With a null list, Execute returns false without running the callback.
TEST(ProfileDialog, WithoutAListNothingIsShown) {
    TProfileDialog dlg;
    bool shown = false;
    EXPECT_FALSE(dlg.Execute(nullptr, nullptr, true, [&] { return shown = true; }));
    EXPECT_FALSE(shown);
}

// Blanks and tabs count as empty. Title is checked before the home page, so the first case, where
// both are empty, reports the title. An empty XmlRpc still passes in the last case. A passing
// result has Focus None and an empty Message.
TEST(ProfileDialog, CheckRefusesBlankTitleThenBlankHomePage) {
    struct Case {
        const char* title;
        const char* home;
        const char* xmlRpc;
        TProfileField focus;
        const char* message;
    } cases[] = {
        {"", "", "", TProfileField::Title, "Please specify the site profile title"},
        {"  \t ", "http://127.0.0.1/", "", TProfileField::Title, "Please specify the site profile title"},
        {"Blog", "   ", "http://127.0.0.1/xmlrpc.php", TProfileField::HomePage, "Please specify home page"},
        {" Blog ", "http://127.0.0.1/", "", TProfileField::None, ""},
    };
    // One list and one dialog serve every case; each callback returns false, so the list never
    // changes between cases.
    PlaceholderList l;
    TProfileDialog dlg;
    for (const auto& c : cases) {
        dlg.Execute(nullptr, &l.list, true, [&] {
            dlg.Entries().Title = c.title;
            dlg.Entries().HomePage = c.home;
            dlg.Entries().XmlRpc = c.xmlRpc;
            const TProfileCheck check = dlg.Check();
            EXPECT_EQ(check.Message, c.message) << c.title << "|" << c.home;
            EXPECT_EQ(check.Focus, c.focus) << c.title << "|" << c.home;
            EXPECT_EQ(check.Passed(), c.focus == TProfileField::None);
            return false;
        });
    }
}

TEST(ProfileDialog, OkOnNewProfileTrimsSiteFieldsAndReplacesThePlaceholder) {
    PlaceholderList l;
    // The new profile is expected to get the id one above what NextId reports beforehand: if
    // NextId gives 5, the profile gets 6.
    const int expectedId = l.list.NextId() + 1;
    TProfileDialog dlg;
    std::string firstRefusal;
    const bool result = dlg.Execute(nullptr, &l.list, true, [&] {
        // The first OK is refused and the dialog stays; the second one closes it.
        firstRefusal = dlg.Check().Message;
        TProfileEntries& e = dlg.Entries();
        e.Title = "  My blog ";
        e.HomePage = "\thttp://127.0.0.1/blog/ ";
        e.XmlRpc = " http://127.0.0.1/blog/xmlrpc.php  ";
        // A width of "5" is below the range and is stored as 16, as SpinValue clamps it.
        e.MaxWidth = "5";
        // Title, home page and XmlRpc are trimmed, but the account fields keep their blanks.
        e.UserName = " joe ";
        e.Password = "  secret ";
        e.SaveUserData = false;
        return dlg.Check().Passed();
    });

    ASSERT_TRUE(result);
    EXPECT_EQ(firstRefusal, "Please specify the site profile title");
    // The count stays at 1 because the placeholder is replaced, not added to.
    ASSERT_EQ(l.list.Count(), 1);
    const TPublisherInfo* p = l.list.Items(0);
    EXPECT_EQ(p->Id(), expectedId);
    EXPECT_EQ(p->Type(), kWordPressType);
    EXPECT_EQ(p->Title(), "My blog");
    EXPECT_EQ(p->HomePage(), "http://127.0.0.1/blog/");
    EXPECT_EQ(p->PublishUrl(), "http://127.0.0.1/blog/xmlrpc.php");
    EXPECT_EQ(p->MaxWidth(), 16);
    EXPECT_EQ(p->Account().UserName(), " joe ");
    EXPECT_EQ(p->Account().Password(), "  secret ");
    EXPECT_FALSE(p->SaveUserData());
    // The new profile also becomes the list's current one.
    EXPECT_EQ(l.list.GetCurrent(), p);
}

// SpinValue keeps whole numbers from 16 to 800 and raises or lowers others to those bounds: "15"
// becomes 16 and "801" becomes 800. Empty text, text that is not a number, a number with trailing
// letters such as "12px", and "99999999999", which is too big for an int, all give 16, not the
// upper bound.
TEST(ProfileDialog, SpinValueKeepsTheWidthInRange) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"640", 640}, {"16", 16}, {"800", 800}, {"15", 16},   {"801", 800},
        {"-3", 16},   {"", 16},   {"abc", 16},  {"12px", 16}, {"99999999999", 16},
    };
    for (const auto& c : cases) EXPECT_EQ(TProfileDialog::SpinValue(c.text), c.value) << c.text;
}

TEST(ProfileDialog, EditingAListedProfileChangesItInPlaceOnlyOnOk) {
    TPublisherLibrary list;
    TPublisherInfo* blog = list.Add(Blog(0, "Blog", "http://127.0.0.1/"));
    ASSERT_NE(blog, nullptr);
    const int id = blog->Id();
    blog->Account().SetCredentials("joe", "pw");
    // A width and a save flag that differ from the defaults prove the shown values come from the
    // profile itself.
    blog->SetMaxWidth(600);
    blog->SetSaveUserData(false);
    TProfileDialog dlg;

    TProfileEntries shown;
    // While the profile is shown, the callback edits it and then cancels; the profile must keep
    // its values.
    dlg.Execute(blog, &list, false, [&] {
        shown = dlg.Entries();
        EXPECT_EQ(dlg.Caption(), "Edit Site Profile");
        dlg.Entries().Title = "Cancelled";
        dlg.Entries().Password = "";
        return false;
    });
    EXPECT_EQ(shown.Title, "Blog");
    EXPECT_EQ(shown.HomePage, "http://127.0.0.1/");
    EXPECT_EQ(shown.MaxWidth, "600");
    EXPECT_EQ(shown.UserName, "joe");
    EXPECT_EQ(shown.Password, "pw");
    EXPECT_FALSE(shown.SaveUserData);
    EXPECT_EQ(blog->Title(), "Blog");
    EXPECT_EQ(blog->Account().Password(), "pw");

    // On OK, the same object is changed: the count stays at 1, FindById returns the same pointer,
    // and the user name, left as it was, stays joe.
    ASSERT_TRUE(dlg.Execute(blog, &list, false, [&] {
        dlg.Entries().Title = "Renamed";
        dlg.Entries().Password = "new";
        return true;
    }));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.FindById(id), blog);
    EXPECT_EQ(blog->Title(), "Renamed");
    EXPECT_EQ(blog->Account().UserName(), "joe");
    EXPECT_EQ(blog->Account().Password(), "new");
}

TEST(ProfileDialog, ProfileOfAKindNotOfferedSelectsNothingWhateverAnEarlierShowingLeft) {
    TPublisherLibrary list;
    // Three profiles, so that adding the invalid one removes nothing.
    list.Add(Blog(3, "Blog", "http://127.0.0.1/"));
    list.Add(Blog(4, "Other", "http://127.0.0.1/other/"));
    // The native kind is not in TypeItems, which is why this profile shows with nothing selected.
    TPublisherInfo* native = list.Add(std::make_unique<TKelPicsPublisherInfo>(7));
    ASSERT_NE(native, nullptr);
    native->Account().SetCredentials("joe", "pw");
    TProfileDialog dlg;
    // What the native profile's showing must be, each time: nothing selected, every field
    // disabled, OK accepted and applying nothing.
    auto showNative = [&](const char* when) {
        SCOPED_TRACE(when);
        // Even when OK is returned, nothing is applied: the type, the id and the password all stay
        // the same.
        ASSERT_TRUE(dlg.Execute(native, &list, false, [&] {
            EXPECT_EQ(dlg.Caption(), "Edit Site Profile");
            EXPECT_EQ(dlg.Entries().TypeIndex, -1);
            EXPECT_EQ(dlg.KindTitle(), "KelPics");
            EXPECT_FALSE(dlg.SiteFieldsEnabled());
            EXPECT_FALSE(dlg.AccountEnabled());
            EXPECT_EQ(dlg.Entries().HomePage, native->HomePage());
            EXPECT_EQ(dlg.Entries().Title + dlg.Entries().UserName + dlg.Entries().Password, "");
            // Check passes with an empty title, so the title rule is not applied while no kind is
            // selected.
            EXPECT_TRUE(dlg.Check().Passed()) << dlg.Check().Message;
            return true;
        }));
        EXPECT_EQ(list.FindById(7), native);
        EXPECT_EQ(native->Type(), kNativeServiceType);
        EXPECT_EQ(native->Account().Password(), "pw");
    };
    showNative("a fresh dialog");

    // A blog edited and confirmed, a new blog begun and cancelled: neither leaves its kind
    // selected for the native profile.
    ASSERT_TRUE(dlg.Execute(list.FindById(3), &list, false, [&] {
        // A blog shows its own kind selected; confirming it leaves the dialog at index 0 and the
        // save box unchecked.
        EXPECT_EQ(dlg.Entries().TypeIndex, 0);
        dlg.Entries().SaveUserData = false;
        return true;
    }));
    showNative("after a blog was edited");
    // A disabled check box keeps what it showed before.
    EXPECT_FALSE(dlg.Entries().SaveUserData);
    // A new profile starts at TypeIndex 0, so the native showing that follows must reset it to -1.
    dlg.Execute(nullptr, &list, true, [] { return false; });
    showNative("after a new blog was cancelled");

    // The blog again: its own kind, fields and values.
    dlg.Execute(list.FindById(4), &list, false, [&] {
        EXPECT_EQ(dlg.Entries().TypeIndex, 0);
        EXPECT_TRUE(dlg.SiteFieldsEnabled() && dlg.AccountEnabled());
        EXPECT_EQ(dlg.Entries().Title, "Other");
        return false;
    });

    // Choosing "WordPress Blog" for the native profile makes it a blog that takes its id and
    // place.
    ASSERT_TRUE(dlg.Execute(native, &list, false, [&] {
        // Selecting the blog kind enables its fields, and Check then asks for a title.
        dlg.Entries().TypeIndex = 0;
        EXPECT_EQ(dlg.Check().Message, "Please specify the site profile title");
        dlg.Entries().Title = "Now a blog";
        dlg.Entries().HomePage = "http://127.0.0.1/other/";
        return true;
    }));
    // The count stays at 3: the new blog sits at index 2 with id 7, and no credentials carry over
    // from the native profile.
    ASSERT_EQ(list.Count(), 3);
    const TPublisherInfo* replaced = list.Items(2);
    EXPECT_EQ(replaced->Id(), 7);
    EXPECT_EQ(replaced->Type(), kWordPressType);
    EXPECT_EQ(replaced->Title(), "Now a blog");
    EXPECT_EQ(replaced->Account().UserName(), "");
}

// Application passwords: one pasted as the blog shows it, one a sign-in brought, and what
// each leaves in the profile; a malformed one keeps the dialog open.
TEST(ProfileDialog, ApplicationPasswordsPastedOrSignedIn) {
    // A 24-letter application password; the pasted form in the first case is the same letters in
    // blank-separated groups of four.
    constexpr const char* kApp = "AbCdEfGhIjKlMnOpQrStUvWx";
    struct Case {
        const char* what;
        std::function<void(TProfileDialog&)> edit;
        // The last four fields are what the profile must hold afterwards: the application login,
        // the application password, and the account's user name and password.
        const char* appUser;
        const char* appPassword;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"pasted with blanks", [](TProfileDialog& d) { d.Entries().AppPassword = "AbCd EfGh IjKl MnOp QrSt UvWx"; },
         "writer", kApp, "writer", kApp},
        {"signed in as another login", [](TProfileDialog& d) { d.SignedIn("blog-login", kApp); }, "blog-login", kApp,
         "blog-login", kApp},
        {"nothing given", [](TProfileDialog&) {}, "", "", "writer", "typed"},
        {"signed in over a typed password", [](TProfileDialog& d) { d.SignedIn("writer", kApp); }, "writer", kApp, "writer",
         kApp},
        {"a pasted password that is not one", [](TProfileDialog& d) { d.Entries().AppPassword = ""; }, "", "", "writer",
         "typed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPublisherLibrary list;
        TPublisherInfo* blog = list.Add(Blog(0, "Blog", "https://blog.example/"));
        blog->Account().SetCredentials("writer", "typed");
        TProfileDialog dlg;
        ASSERT_TRUE(dlg.Execute(blog, &list, false, [&] {
            EXPECT_TRUE(dlg.SignInEnabled());
            c.edit(dlg);
            EXPECT_TRUE(dlg.Check().Passed()) << dlg.Check().Message;
            return true;
        }));
        // The static_cast holds because Blog builds WordPress profiles, and the profile is looked
        // up again by id.
        const auto* after = static_cast<TWordPressPublisherInfo*>(list.FindById(blog->Id()));
        // The application login is checked only in cases that expect an application password.
        if (*c.appPassword) {
            EXPECT_EQ(after->AppLogin().UserName(), c.appUser);
        }
        EXPECT_EQ(after->AppPassword(), c.appPassword);
        EXPECT_EQ(after->Account().UserName(), c.user);
        EXPECT_EQ(after->Account().Password(), c.password);
    }
    // Each of these is refused: too few groups, dashes as separators, and too many letters. Check
    // points to the AppPassword field, and its message must not repeat what was typed.
    for (const char* bad : {"AbCd EfGh", "AbCd-EfGh-IjKl-MnOp-QrSt-UvWx", "AbCdEfGhIjKlMnOpQrStUvWxYz"}) {
        TPublisherLibrary list;
        TPublisherInfo* blog = list.Add(Blog(0, "Blog", "https://blog.example/"));
        TProfileDialog dlg;
        dlg.Execute(blog, &list, false, [&] {
            dlg.Entries().AppPassword = bad;
            const TProfileCheck check = dlg.Check();
            EXPECT_EQ(check.Focus, TProfileField::AppPassword) << bad;
            EXPECT_EQ(check.Message.find(bad), std::string::npos);
            return false;
        });
    }
}

// Shown again, a stored application password is the field's text, and keeping it unchanged
// while the user types a new password keeps the typed one.
TEST(ProfileDialog, StoredApplicationPasswordShownAndKept) {
    TPublisherLibrary list;
    auto* blog = static_cast<TWordPressPublisherInfo*>(list.Add(Blog(0, "Blog", "https://blog.example/")));
    // The stored application password is also the account password, as a sign-in leaves it.
    blog->Account().SetCredentials("writer", "AbCdEfGhIjKlMnOpQrStUvWx");
    blog->SetAppPassword("AbCdEfGhIjKlMnOpQrStUvWx");
    TProfileDialog dlg;
    ASSERT_TRUE(dlg.Execute(blog, &list, false, [&] {
        EXPECT_EQ(dlg.Entries().AppPassword, "AbCdEfGhIjKlMnOpQrStUvWx");
        // The application password is left as it was stored, so the typed password wins instead of
        // being overwritten.
        dlg.Entries().Password = "a typed password";
        return true;
    }));
    EXPECT_EQ(blog->Account().Password(), "a typed password");
    EXPECT_EQ(blog->AppPassword(), "AbCdEfGhIjKlMnOpQrStUvWx");
    // Emptied: the profile no longer has one.
    ASSERT_TRUE(dlg.Execute(blog, &list, false, [&] {
        // Clearing the field removes the stored application password when OK is pressed.
        dlg.Entries().AppPassword.clear();
        return true;
    }));
    EXPECT_EQ(blog->AppPassword(), "");
    // No home page: no sign-in offered.
    dlg.Execute(blog, &list, false, [&] {
        // A home page of only blanks turns sign-in off, so SignInEnabled follows the current
        // entries, not the saved profile.
        dlg.Entries().HomePage = "  ";
        EXPECT_FALSE(dlg.SignInEnabled());
        return false;
    });
}

}  // namespace
}  // namespace kelpics
