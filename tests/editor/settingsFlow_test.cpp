// The profile and settings flow driven through the window's logic: site profiles added, edited
// and deleted through the profile dialog, their categories added and loaded from a blog.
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

TEST_F(EditorFlow, ProfilesAddEditDeleteAndCategories) {
    testutil::TestServer blogServer;
    blogServer.Enqueue(testutil::Reply::Ok(testutil::Answer(
        "<value><array><data><value><struct><member><name>categoryName</name><value>Linux</value></member></struct>"
        "</value><value><struct><member><name>categoryName</name><value>Howto</value></member></struct></value>"
        "</data></array></value>")));
    Open();
    TKelPicsProject* article = editor->Project();
    // Add: the dialog adds a profile; the box is shown again with the current one.
    dialogs.profileDialog = [&](TPublisherLibrary& list, TPublisherInfo* p) {
        if (p) {
            // Edit by replacing the object, as the dialog may.
            auto copy = list.NewUnsavedProfile(kWordPressType);
            copy->Assign(*p);
            copy->SetTitle("Edited");
            copy->SetIdIfUnset(p->Id());
            return list.Replace(std::move(copy)) != nullptr;
        }
        auto fresh = list.NewProfile(kWordPressType);
        fresh->SetTitle("Blog");
        fresh->SetHomePage(blogServer.Url("/"));
        fresh->Account().SetCredentials("me", "pw");
        list.SetCurrent(list.Add(std::move(fresh)));
        return true;
    };
    Click("kelpics://settings/");
    Click("kelpics://save_settings/?hdnBack=welcome&btnNew=Add+New");
    TPublisherInfo* blog = settings.Publishers().GetCurrent();
    ASSERT_EQ(blog->Title(), "Blog");
    ASSERT_FALSE(page.replaced.empty());
    EXPECT_EQ(page.replaced.back().first, "profiles");
    EXPECT_EQ(page.replaced.back().second, "<div id=\"profiles\">" + ProfilesBox(settings.Publishers(), blog) + "</div>");
    const int id = blog->Id();
    const std::string sid = std::to_string(id);

    // The article bound to the profile follows the object the dialog put in its place.
    article->Settings().SetProfile(blog);
    Click("kelpics://profile_edit/?id=" + sid);
    EXPECT_EQ(settings.Publishers().FindById(id)->Title(), "Edited");
    EXPECT_EQ(article->Settings().ProfileAs<TPublisherInfo>(), settings.Publishers().FindById(id));
    Click("kelpics://profile_edit/?id=x");  // names no profile: nothing

    // A profile chosen in the selector: its details, the layout selector shown for a blog.
    Click("kelpics://profile_changed/?id=" + sid);
    EXPECT_EQ(page.replaced.back().first, "profile_details");
    EXPECT_EQ(page.displays.back(), (std::pair<std::string, bool>{"idLayouts", true}));

    // Categories: added through the dialog (trimmed), loaded from the blog in the background.
    dialogs.categoryName = "  Tips  ";
    dialogs.categoryConfirmed = true;
    Click("kelpics://profile_category_new/?id=" + sid);
    auto* wp = dynamic_cast<TWordPressPublisherInfo*>(settings.Publishers().FindById(id));
    ASSERT_NE(wp, nullptr);
    EXPECT_GE(wp->Categories().IndexOf("Tips"), 0);
    EXPECT_EQ(page.replaced.back().first, "categories");
    Click("kelpics://profile_categories_load/?id=" + sid);
    EXPECT_EQ(page.displays.back(), (std::pair<std::string, bool>{"progress", true}));
    // While the load runs the profile can be neither edited nor deleted.
    Click("kelpics://profile_delete/?id=" + sid);
    EXPECT_TRUE(dialogs.questions.empty());
    // The settings page has no error box: the refusal comes in a message.
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_NE(dialogs.messages.back().find("in use by a running transfer"), std::string::npos);
    ASSERT_TRUE(mainThread.PumpUntil([&] { return editor->Profiles().LoadsRunning() == 0; }, 30000));
    ASSERT_TRUE(TTransferThread::WaitForAll(30000));
    EXPECT_EQ(page.displays.back(), (std::pair<std::string, bool>{"progress", false}));
    EXPECT_EQ(wp->Categories().Items(), (std::vector<std::string>{"Howto", "Linux", "Tips"}));
    EXPECT_FALSE(page.appended.empty());

    // Delete asks; the article bound to it no longer points at the freed profile.
    dialogs.answer = false;
    Click("kelpics://profile_delete/?id=" + sid);
    EXPECT_NE(settings.Publishers().FindById(id), nullptr);
    dialogs.answer = true;
    Click("kelpics://profile_delete/?id=" + sid);
    EXPECT_EQ(dialogs.questions.back(),
              "Warning: Deleting site profile.: Do you want to delete the \"Edited\" site profile?");
    EXPECT_EQ(settings.Publishers().FindById(id), nullptr);
    EXPECT_EQ(article->Settings().Profile(), nullptr);
    // Deleting the last profile leaves one new profile.
    while (settings.Publishers().Count() > 1) settings.Publishers().Remove(settings.Publishers().Items(1));
    Click("kelpics://profile_delete/?id=" + std::to_string(settings.Publishers().Items(0)->Id()));
    EXPECT_EQ(settings.Publishers().Count(), 1);
}

TEST_F(EditorFlow, AFailedCategoryLoadStillRedrawsItsBox) {
    testutil::TestServer refusing;
    refusing.SetHandler(
        [](const testutil::RecordedRequest&) { return testutil::Reply::Status(500, "Internal Server Error"); });
    auto fresh = settings.Publishers().NewProfile(kWordPressType);
    fresh->SetTitle("Refusing");
    fresh->SetHomePage(refusing.Url("/"));
    fresh->Account().SetCredentials("me", "pw");
    TPublisherInfo* blog = settings.Publishers().Add(std::move(fresh));
    editor->ShowSettingsPage();
    page.replaced.clear();
    Click("kelpics://profile_categories_load/?id=" + std::to_string(blog->Id()));
    ASSERT_TRUE(mainThread.PumpUntil([&] { return editor->Profiles().LoadsRunning() == 0; }, 30000));
    ASSERT_TRUE(TTransferThread::WaitForAll(30000));
    EXPECT_TRUE(dynamic_cast<TWordPressPublisherInfo*>(blog)->Categories().Items().empty());
    bool redrawn = false;
    for (const auto& [id, html] : page.replaced) redrawn = redrawn || id == "categories";
    EXPECT_TRUE(redrawn);
}

}  // namespace
}  // namespace kelpics
