// The publish flow driven through the window's logic: destination, sign-in, the publish form,
// the publication against a real blog on 127.0.0.1, its result, "Try again" and "Cancel".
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

// The publish form with categories at positions 0 and 2 ticked, a draft, the login asked for,
// the progress page, and the result page; then a failing blog and "Try again" keeping the draft.
TEST_F(EditorFlow, PublishingThroughTheFormsToTheResult) {
    bool failPost = false;
    testutil::TestServer blogServer;
    blogServer.SetHandler([&](const testutil::RecordedRequest& r) {
        if (r.body.find("metaWeblog.getCategories") != std::string::npos)
            return testutil::Reply::Ok(testutil::Answer(
                "<value><array><data>"
                "<value><struct><member><name>categoryName</name><value>Alpha</value></member></struct></value>"
                "<value><struct><member><name>categoryName</name><value>Beta</value></member></struct></value>"
                "<value><struct><member><name>categoryName</name><value>Gamma</value></member></struct></value>"
                "</data></array></value>"));
        if (r.body.find("metaWeblog.getPost") != std::string::npos)
            return testutil::Reply::Ok(
                testutil::Answer("<value><struct><member><name>post_status</name><value>draft"
                                 "</value></member></struct></value>"));
        // "Try again" updates the post the first publication made.
        if (r.body.find("metaWeblog.newPost") != std::string::npos ||
            r.body.find("metaWeblog.editPost") != std::string::npos) {
            if (failPost)
                return testutil::Reply::Ok(
                    "<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>"
                    "faultCode</name><value><int>500</int></value></member><member><name>faultString"
                    "</name><value><string>No way</string></value></member></struct></value></fault>"
                    "</methodResponse>");
            return testutil::Reply::Ok(testutil::Answer("<value><string>42</string></value>"));
        }
        return testutil::Reply::Ok(testutil::Answer(
            "<value><struct><member><name>url</name><value>http://127.0.0.1/a.png</value></member></struct></value>"));
    });
    auto fresh = settings.Publishers().NewProfile(kWordPressType);
    fresh->SetTitle("Test blog");
    fresh->SetHomePage(blogServer.Url("/"));
    TPublisherInfo* blog = settings.Publishers().Add(std::move(fresh));
    settings.Publishers().SetCurrent(blog);
    auto* wp = dynamic_cast<TWordPressPublisherInfo*>(blog);
    for (const char* c : {"Alpha", "Beta", "Gamma"}) wp->Categories().Add(c);

    Open();
    editor->Project()->Settings().SetProfile(blog);
    // An empty screen: "Publish" says why nothing happens.
    Click("kelpics://publish/", TViewSource::Header);
    EXPECT_TRUE(panel.shown);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].find("nothing to publish"), std::string::npos);
    panel.caption = "Step one";
    editor->SetScreenImage(Picture(200, 100, Color32(10, 200, 10)));
    Click("kelpics://publish/", TViewSource::Header);
    EXPECT_EQ(header.html, HeaderPage("Publish"));
    EXPECT_EQ(page.html, PublishFormPage(*editor->Project(), *blog, "hideHtml"));
    EXPECT_NE(page.html.find("name=\"chkDraft\""), std::string::npos);

    Click(
        "kelpics://publish_start/?hdnBack=hideHtml&edTitle=Posted+%26+done&chkDraft=on&btnNext=Post+%3E%3E"
        "&edTags=a%2C+b&chkC0=on&chkC2=on&chkCx=on&chkC9=on");
    EXPECT_EQ(dialogs.logins, 1);
    EXPECT_EQ(header.html, HeaderPage("Publishing ..."));
    TKelPicsProject* article = editor->Project();
    // The user looks at the preview meanwhile: the result page still comes as a page of the
    // program, whose links run.
    Click("kelpics://preview/", TViewSource::Header);
    ASSERT_TRUE(mainThread.PumpUntil([&] { return !article->Publishing(); }, 30000));
    ASSERT_TRUE(TTransferThread::WaitForAll(30000));
    EXPECT_FALSE(editor->PreviewShown());
    EXPECT_FALSE(panel.previewMenu);
    EXPECT_EQ(article->Title(), "Posted & done");
    EXPECT_EQ(header.html, HeaderPage("Operation completed"));
    EXPECT_EQ(page.html, ResultPage(*article));
    EXPECT_NE(page.html.find("Your draft "), std::string::npos);
    EXPECT_NE(page.html.find(">Edit Online</a>"), std::string::npos);
    std::string post;
    for (const auto& r : blogServer.Requests())
        if (r.body.find("metaWeblog.newPost") != std::string::npos) post = r.body;
    EXPECT_NE(post.find("<string>Alpha</string>"), std::string::npos);
    EXPECT_NE(post.find("<string>Gamma</string>"), std::string::npos);
    EXPECT_EQ(post.find("<string>Beta</string>"), std::string::npos);
    EXPECT_NE(post.find("<value><boolean>0</boolean></value>"), std::string::npos) << "a draft";
    EXPECT_FALSE(page.appended.empty()) << "progress lines reached the page";

    // A failing blog: "with errors", the error, and "Try again" that keeps the draft.
    failPost = true;
    Click("kelpics://publish_retry/?chkDraft=1");
    ASSERT_TRUE(mainThread.PumpUntil([&] { return !article->Publishing(); }, 30000));
    ASSERT_TRUE(TTransferThread::WaitForAll(30000));
    EXPECT_EQ(header.html, HeaderPage("Operation completed", "with errors"));
    EXPECT_NE(page.html.find("No way"), std::string::npos);
    EXPECT_NE(page.html.find("<a href=\"kelpics://publish_retry/?chkDraft=1\" >Try again</a>"), std::string::npos);
    EXPECT_EQ(dialogs.logins, 1) << "the account kept its login";
    EXPECT_EQ(article->PublishedPost().PostId, "42") << "a failed update keeps the post's record";
    EXPECT_NE(blogServer.Requests().back().body.find("metaWeblog.editPost"), std::string::npos);
}

// The native service's sign-in page: Login sets the account of the article's profile and goes
// on with publishing, Back returns to the editor, Sign Up opens the service's page.
TEST_F(EditorFlow, NativeServiceSignIn) {
    TPublisherInfo* native = settings.Publishers().Add(settings.Publishers().NewProfile(kNativeServiceType));
    ASSERT_NE(native, nullptr);
    Open();
    editor->Project()->Settings().SetProfile(native);
    panel.caption = "Screen";
    editor->Publishing().ShowSignInPage();
    EXPECT_EQ(header.html, HeaderPage("Please sign in"));
    EXPECT_EQ(page.html, SignInPage("hideHtml"));

    Click("kelpics://signup/?btnSignup=Sign+Up");
    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_EQ(desktop.opened[0], MakerAddresses().Signup);
    EXPECT_EQ(desktop.opened[0], NativeServiceBase() + "signup");

    // "Back" sends only hdnBack: back to the editor.
    Click("kelpics://login/?hdnBack=hideHtml&btnBack=%3C%3C+Back");
    EXPECT_TRUE(panel.shown);
    // "Login": the account takes the name and password; publishing goes on to the profile
    // check, whose dialog (for the profile without a title) is cancelled here.
    int dialogsShown = 0;
    dialogs.profileDialog = [&](TPublisherLibrary&, TPublisherInfo* p) {
        ++dialogsShown;
        EXPECT_EQ(p, native);
        return false;
    };
    editor->Publishing().ShowSignInPage();
    Click("kelpics://login/?edUsername=ann&edPassword=pw&btnLogin=Login");
    EXPECT_EQ(native->Account().UserName(), "ann");
    EXPECT_EQ(native->Account().Password(), "pw");
    EXPECT_EQ(dialogsShown, 1);
    // "logout" clears the name and password.
    Click("kelpics://logout/");
    EXPECT_TRUE(native->Account().IsEmpty());
}

// X's failure arrives while Y is open: Y's edits are stored first, and "Try again" publishes X.
TEST_F(EditorFaults, TryAgainPublishesTheArticleItsResultPageReportsOn) {
    SlowBlog blog;
    TPublisherInfo* profile = AddBlog(blog.server.Url("/"));
    Open();
    TKelPicsProject* x = editor->Project();
    x->Settings().SetProfile(profile);
    panel.caption = "X screen";
    editor->SetScreenImage(Picture(120, 80, Color32(200, 0, 0)));
    editor->Publishing().RunPublish(false);
    ASSERT_TRUE(x->Publishing());

    const std::string yFile = SecondArticle("Private draft Y");
    Click(ShowUrl(yFile));
    TKelPicsProject* y = editor->Project();
    ASSERT_NE(y, x);
    y->Settings().SetProfile(profile);
    panel.caption = "Y edit not yet stored";
    Wait([&] { return !x->Publishing(); });
    EXPECT_EQ(header.html, HeaderPage("Operation completed", "with errors"));
    EXPECT_EQ(page.html, ResultPage(*x));
    {
        TKelPicsProject reread(data.Path());
        reread.SetProjectFile(yFile);
        reread.Open();
        ASSERT_EQ(reread.Instruction().Screens().Count(), 1);
        EXPECT_EQ(reread.Instruction().Screens()[0]->Caption(), "Y edit not yet stored");
    }

    blog.failPost = false;
    Click("kelpics://publish_retry/");
    EXPECT_EQ(editor->Project(), x);
    EXPECT_FALSE(y->Publishing());
    Wait([&] { return !x->Publishing(); });
    EXPECT_EQ(page.html, ResultPage(*x));
    EXPECT_EQ(header.html, HeaderPage("Operation completed"));
    const auto titles = blog.PostTitles();
    ASSERT_EQ(titles.size(), 2u);
    for (const auto& t : titles) {
        EXPECT_NE(t.find("How to crop"), std::string::npos) << t;
        EXPECT_EQ(t.find("Private draft Y"), std::string::npos) << t;
    }
    EXPECT_EQ(panel.caption, "X screen") << "the panel holds X's screen, so its store keeps X's caption";
}

// "Cancel" of the publishing page ends a transfer that the blog keeps waiting, at once; the
// result page says so, nothing was posted, and the article's file is as it was.
TEST_F(EditorFaults, CancelOfThePublishingPageEndsTheTransferAtOnce) {
    testutil::TestServer stalled;
    stalled.SetHandler([](const testutil::RecordedRequest&) { return testutil::Reply::Silent(); });
    TPublisherInfo* profile = AddBlog(stalled.Url("/"));
    Open();
    editor->Project()->Settings().SetProfile(profile);
    panel.caption = "Waiting";
    // An earlier publication's record, which Cancel leaves as it is.
    TKelPicsProject* article = editor->Project();
    TPublishedPost& record = article->PublishedPost();
    record.PostId = "42";
    record.ProfileId = profile->Id();
    record.EndPoint = BlogEndPoint(*profile);
    record.Folder = ProjectFolderKey(article->Folder());
    record.Images = {{"A.png", "http://127.0.0.1/a.png", std::string(64, 'a'), "7", {}}};
    const TPublishedPost kept = record;
    editor->Publishing().RunPublish(false);
    ASSERT_TRUE(article->Publishing());
    ASSERT_TRUE(mainThread.PumpUntil([&] { return !stalled.Requests().empty(); }, 10000));
    EXPECT_NE(page.html.find("name=\"btnStop\" value=\"Cancel\""), std::string::npos) << "the page offers Cancel";
    const auto start = std::chrono::steady_clock::now();
    Click("kelpics://publish_start/?btnStop=Cancel");
    ASSERT_TRUE(mainThread.PumpUntil([&] { return !article->Publishing(); }, 3000)) << "still publishing after Cancel";
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.5);
    ASSERT_TRUE(TTransferThread::WaitForAll(5000));
    EXPECT_EQ(header.html, HeaderPage("Operation completed", "with errors"));
    EXPECT_NE(page.html.find("cancelled"), std::string::npos);
    EXPECT_EQ(stalled.Requests().size(), 1u) << "nothing after the stalled call";
    EXPECT_EQ(article->PublishedPost().PostId, kept.PostId);
    EXPECT_EQ(article->PublishedPost().Images, kept.Images);
    TKelPicsProject reread;
    reread.SetProjectFile(article->ProjectFile());
    reread.Open();
    EXPECT_EQ(reread.PublishedPost().PostId, "42");
    EXPECT_EQ(reread.PublishedPost().Images, kept.Images);
}

// "Try again" of a result whose article is gone publishes nothing, not the open article.
TEST_F(EditorFaults, TryAgainOfAnArticleThatIsGoneRefuses) {
    SlowBlog blog;
    blog.delayMs = 0;
    TPublisherInfo* profile = AddBlog(blog.server.Url("/"));
    const std::string xFile = SecondArticle("Gone soon");
    Click(ShowUrl(xFile));
    TKelPicsProject* x = editor->Project();
    x->Settings().SetProfile(profile);
    panel.caption = "X";
    editor->Publishing().RunPublish(false);
    Wait([&] { return !x->Publishing(); });
    // X is gone from the list meanwhile; Y is open.
    Click("kelpics://start/", TViewSource::Header);
    projects.DeleteByFile(xFile);
    Open();
    editor->Project()->Settings().SetProfile(profile);
    panel.caption = "Y";
    const size_t posts = blog.PostTitles().size();
    editor->Publishing().RetryPublish(false);
    EXPECT_FALSE(editor->Project()->Publishing());
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_NE(dialogs.messages.back().find("no longer"), std::string::npos);
    EXPECT_EQ(blog.PostTitles().size(), posts);
}

// The publication reads the article as it was when it started: edits stored meanwhile are not
// what the blog gets, and storing them is safe while it runs.
TEST_F(EditorFaults, APublicationReadsTheArticleAsItWasWhenItStarted) {
    SlowBlog blog;
    blog.failPost = false;
    TPublisherInfo* profile = AddBlog(blog.server.Url("/"));
    Open();
    TKelPicsProject* article = editor->Project();
    article->Settings().SetProfile(profile);
    panel.caption = "Before";
    editor->StoreCurrentScreen(true);
    editor->Publishing().RunPublish(false);
    ASSERT_TRUE(article->Publishing());
    panel.caption = "After";
    editor->StoreCurrentScreen(true);
    article->SetTitle("Retitled meanwhile");
    Wait([&] { return !article->Publishing(); });
    std::string post;
    for (const auto& r : blog.server.Requests())
        if (r.body.find("metaWeblog.newPost") != std::string::npos) post = r.body;
    EXPECT_NE(post.find("Before"), std::string::npos);
    EXPECT_EQ(post.find("After"), std::string::npos);
    EXPECT_EQ(post.find("Retitled meanwhile"), std::string::npos);
    EXPECT_EQ(article->Instruction().Screens()[0]->Caption(), "After");
}

}  // namespace
}  // namespace kelpics
