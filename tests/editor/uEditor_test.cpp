// The window's logic driven headless, its own part: the dispatch of the pages' commands, the
// start and the close, the articles, the preview and the export. The fakes of tests/support
// record what was shown and asked; the settings, project list, files and images are real.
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

TEST_F(EditorFlow, StartPageThenTheEditorOfAListedArticle) {
    editor->ShowStartPage();
    EXPECT_EQ(header.html, HeaderPage("KelPics Editor"));
    EXPECT_EQ(page.html, StartPage(projects, true));
    EXPECT_FALSE(panel.shown);
    EXPECT_FALSE(panel.menus);

    Open();
    ASSERT_NE(editor->Project(), nullptr);
    EXPECT_EQ(editor->Project()->ProjectFile(), projectFile);
    EXPECT_TRUE(panel.shown);
    EXPECT_TRUE(page.blank);
    EXPECT_FALSE(page.enabled);
    EXPECT_EQ(header.html, ArticleHeaderPage("How to crop", false));
    EXPECT_TRUE(panel.menus);
    EXPECT_EQ(panel.navigation, (TNavigationState{"Screen #1. Caption", "Add screen >>", "Add screen", false, false}));
    ASSERT_EQ(panel.screens.size(), 1u);
    EXPECT_EQ(panel.screens[0], (TScreensMenuItem{"Screen 1.  ", true}));
}

TEST_F(EditorFlow, PreviewLayoutsAndTheArticlesOwnLinks) {
    Open();
    panel.caption = "Shot";
    panel.annotation = "See <a href=\"kelpics://delete_project/?file=x\">this</a>";
    editor->SetScreenImage(Picture(300, 200, Color32(20, 120, 220)));
    Click("kelpics://preview/", TViewSource::Header);
    ASSERT_TRUE(editor->PreviewShown());
    EXPECT_EQ(page.html, editor->Project()->BuildPreview());
    EXPECT_NE(page.html.find(FileUrl(editor->Project()->Folder())), std::string::npos);
    EXPECT_EQ(header.html, PreviewHeaderPage(settings.Layouts(), settings.Layouts().First()));
    EXPECT_TRUE(panel.previewMenu);
    EXPECT_FALSE(panel.shown);

    // The layout selector of the strip rebuilds the preview.
    Click("kelpics://layout_changed?id=article-left", TViewSource::Header);
    EXPECT_EQ(editor->Project()->Settings().LayoutAs<TXslLayout>(), settings.Layouts().FindById("article-left"));
    EXPECT_EQ(page.html, editor->Project()->BuildPreview());

    // Links inside the article run no command; web addresses open in the browser.
    Click("kelpics://delete_project/?file=" + UrlEncode(PathToUrlPath(projectFile)));
    Click("kelpics://start/");
    Click("file:///etc/passwd");
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_TRUE(editor->PreviewShown());
    // A navigation the article starts by itself (a script, a refresh) opens nothing.
    EXPECT_FALSE(editor->BeforeNavigate("https://example.org/pushed", TViewSource::Page, false));
    EXPECT_TRUE(desktop.opened.empty());
    Click("https://example.org/help");
    EXPECT_EQ(desktop.opened, std::vector<std::string>{"https://example.org/help"});

    Click("kelpics://hide_preview/", TViewSource::Header);
    EXPECT_FALSE(editor->PreviewShown());
    EXPECT_TRUE(panel.shown);
    EXPECT_EQ(header.html, ArticleHeaderPage("How to crop", false));
    // Outside the preview a layout change is ignored.
    Click("kelpics://layout_changed?id=article-right", TViewSource::Header);
    EXPECT_EQ(editor->Project()->Settings().LayoutAs<TXslLayout>(), settings.Layouts().FindById("article-left"));
}

TEST_F(EditorFlow, ExportStoresTheScreenFirstAndSaysWhere) {
    TempDir out;
    EXPECT_EQ(editor->ExportArticle(out / "none", TExportFormat::Markdown), "");
    EXPECT_FALSE(fs::exists(out / "none"));

    Open();
    panel.caption = "Crop it";
    panel.annotation = "Drag the <b>corner</b>\r\nthen release";
    editor->SetScreenImage(Picture(300, 200, Color32(20, 120, 220)));
    const std::string md = editor->ExportArticle(out / "md", TExportFormat::Markdown);
    EXPECT_EQ(md, out / "md/index.md");
    EXPECT_EQ(panel.status, "Exported to " + md);
    const std::string image = editor->CurrentScreen()->Pic().WebImage();
    ASSERT_FALSE(image.empty());
    EXPECT_TRUE(fs::exists(out / ("md/" + image)));

    // The page is that of the article as stored: read back, it exports the same.
    TKelPicsProjectList stored(data.Path());
    stored.Load();
    TKelPicsProject* again = stored.OpenProject(projectFile);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->Instruction().Screens().Count(), 1);
    EXPECT_EQ(again->Instruction().Screens()[0]->Caption(), "Crop it");
    EXPECT_EQ(testutil::ReadFile(md), testutil::ReadFile(ExportArticle(*again, out / "again", TExportFormat::Markdown)));

    const std::string html = editor->ExportArticle(out / "html", TExportFormat::Html);
    EXPECT_EQ(html, out / "html/index.html");
    EXPECT_NE(testutil::ReadFile(html).find("src=\"" + image + "\""), std::string::npos);
}

TEST_F(EditorFlow, CommandsActOnlyOnListedArticlesAndWebAddresses) {
    TempDir outside;
    WriteFile(outside / "index.xml", "<project Title=\"not listed\"/>");
    editor->ShowStartPage();
    Click(ShowUrl(outside / "index.xml"));
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Cannot open requested article."});
    EXPECT_EQ(editor->Project(), nullptr);
    Click("kelpics://delete_project/?file=" + UrlEncode(PathToUrlPath(outside / "index.xml")));
    EXPECT_TRUE(folders::FileExists(outside / "index.xml"));
    EXPECT_EQ(projects.Count(), 1);

    Click("kelpics://web_open/?url=" + UrlEncode("file:///etc/passwd"));
    Click("kelpics://web_open/?url=" + UrlEncode("/usr/bin/xterm"));
    Click("kelpics://web_open/?url=" + UrlEncode("http://example.org/a b"));
    EXPECT_EQ(desktop.opened, std::vector<std::string>{"http://example.org/a b"});
    Click("kelpics://clipboard/?str=a%2Bb+c");
    EXPECT_EQ(desktop.clipboard, "a+b c");
    EXPECT_TRUE(editor->BeforeNavigate("about:blank", TViewSource::Page));
}

TEST_F(EditorFlow, DeletingAnArticleAsksAndCloseReopenKeepsTheScreens) {
    Open();
    panel.caption = "Kept";
    Click("kelpics://start/", TViewSource::Header);
    EXPECT_EQ(editor->Project(), nullptr);
    EXPECT_FALSE(panel.menus);
    EXPECT_EQ(page.html, StartPage(projects, true));
    Open();
    EXPECT_EQ(panel.caption, "Kept");
    editor->CloseArticle();

    const std::string link = "kelpics://delete_project/?file=" + UrlEncode(PathToUrlPath(projectFile));
    dialogs.answer = false;
    Click(link);
    EXPECT_EQ(dialogs.questions.back(), "Warning: Do you really want to permanently delete this article?");
    EXPECT_TRUE(folders::FileExists(projectFile));
    dialogs.answer = true;
    Click(link);
    EXPECT_FALSE(folders::FileExists(projectFile));
    EXPECT_EQ(projects.Count(), 0);
    TKelPicsProjectList reread(data.Path());
    reread.Load();
    EXPECT_EQ(reread.Count(), 0);
}

TEST_F(EditorFlow, FirstRunNewArticleRenameAndSettings) {
    // A first run proposes the desktop's proxy.
    sysproxy::SetSource([] { return sysproxy::SystemProxy{true, "http=127.0.0.1:3128"}; });
    editor->Start();
    sysproxy::SetSource(nullptr);
    EXPECT_EQ(settings.Proxy().ProxyServer(), "127.0.0.1");
    EXPECT_EQ(settings.Proxy().ProxyPort(), 3128);
    EXPECT_NE(page.html.find("Initial Settings."), std::string::npos);

    // "Back" on the new-article form drops the blank article.
    Click("kelpics://new/");
    EXPECT_EQ(header.html, HeaderPage("New Article"));
    ASSERT_NE(editor->Project(), nullptr);
    EXPECT_EQ(page.html, ArticleFormPage("", "Create New Article", "start", settings, editor->Project()));
    EXPECT_NE(page.html.find("value=\"How to ... ?\""), std::string::npos);
    EXPECT_EQ(projects.Count(), 2);
    Click("kelpics://project/?hdnBack=start&edTitle=x&btnCancel=Back");
    EXPECT_EQ(editor->Project(), nullptr);
    EXPECT_EQ(projects.Count(), 1);
    EXPECT_EQ(header.html, HeaderPage("KelPics Editor"));

    // A blank title is refused; " x " is taken with its blanks, with the chosen layout.
    Click("kelpics://new/");
    const std::string profileId = std::to_string(settings.Publishers().GetCurrent()->Id());
    Click("kelpics://project/?hdnBack=start&edTitle=+++&lbProfiles=" + profileId + "&btnSubmit=Create+New+Article");
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Please, enter the title."});
    EXPECT_FALSE(panel.shown);
    Click("kelpics://project/?hdnBack=start&edTitle=+x+&lbProfiles=" + profileId +
          "&lbLayouts=article-right&btnSubmit=Create+New+Article");
    ASSERT_NE(editor->Project(), nullptr);
    EXPECT_EQ(editor->Project()->Title(), " x ");
    EXPECT_EQ(editor->Project()->Settings().LayoutAs<TXslLayout>(), settings.Layouts().FindById("article-right"));
    EXPECT_TRUE(panel.shown);
    EXPECT_EQ(header.html, ArticleHeaderPage(" x ", false));

    // Rename: the form with the title, "Save" back to the editor.
    panel.caption = "First";
    Click("kelpics://project_rename/", TViewSource::Header);
    EXPECT_EQ(header.html, HeaderPage("Change Article Title"));
    EXPECT_NE(page.html.find("name=\"edTitle\" value=\" x \""), std::string::npos);
    EXPECT_NE(page.html.find("value=\"hideHtml\""), std::string::npos);
    Click("kelpics://project/?hdnBack=hideHtml&edTitle=Renamed&btnSubmit=Save");
    EXPECT_EQ(editor->Project()->Title(), "Renamed");
    EXPECT_TRUE(panel.shown);
    EXPECT_EQ(panel.caption, "First");

    // Settings: a port of "80a" stores 8080; the page goes back to the start page.
    Click("kelpics://settings/");
    EXPECT_EQ(header.html, HeaderPage("KelPics Settings"));
    EXPECT_EQ(page.html, SettingsPage(settings.Publishers(), settings.Proxy(), "welcome"));
    Click("kelpics://save_settings/?hdnBack=welcome&lbProfiles=" + profileId +
          "&hdnProxy=1&chkProxy=on&edProxyServer=proxy.lan&edProxyPort=80a&edProxyUser=&edProxyPassword=&btnSave=Save");
    EXPECT_TRUE(settings.Proxy().IsInUse());
    EXPECT_EQ(settings.Proxy().ProxyPort(), 8080);
    EXPECT_EQ(header.html, HeaderPage("KelPics Editor"));
    TKelPicsSettings reread(data.Path());
    reread.Load();
    EXPECT_EQ(reread.Proxy().ProxyServer(), "proxy.lan");
    EXPECT_FALSE(reread.IsInitial());

    // Closing the window stores the open article and saves the settings.
    editor->Close();
    EXPECT_EQ(editor->Project(), nullptr);
}

// Closing while a publication runs: No keeps the window; Yes stops the transfer and closes
// once it has ended, the article stored.
TEST_F(EditorFlow, ClosingWhileAPublicationRunsAsksAndWaits) {
    testutil::TestServer slowBlog;
    slowBlog.SetHandler([](const testutil::RecordedRequest&) {
        testutil::Reply r = testutil::Reply::Ok(testutil::Answer("<value><array><data></data></array></value>"));
        r.delayMs = 400;
        return r;
    });
    auto fresh = settings.Publishers().NewProfile(kWordPressType);
    fresh->SetTitle("Slow");
    fresh->SetHomePage(slowBlog.Url("/"));
    fresh->Account().SetCredentials("me", "pw");
    TPublisherInfo* blog = settings.Publishers().Add(std::move(fresh));
    Open();
    editor->Project()->Settings().SetProfile(blog);
    panel.caption = "Kept on close";
    editor->Publishing().RunPublish(false);
    ASSERT_TRUE(editor->TransfersRunning());
    bool ready = false;
    editor->OnReadyToClose = [&] { ready = true; };
    dialogs.answer = false;
    EXPECT_FALSE(editor->QueryClose());
    EXPECT_EQ(dialogs.questions.size(), 1u);
    EXPECT_TRUE(editor->TransfersRunning());
    dialogs.answer = true;
    EXPECT_FALSE(editor->QueryClose());
    ASSERT_TRUE(mainThread.PumpUntil([&] { return ready; }, 30000));
    ASSERT_TRUE(TTransferThread::WaitForAll(30000));
    EXPECT_FALSE(editor->TransfersRunning());
    EXPECT_TRUE(editor->QueryClose());
    editor->Close();
    TKelPicsProject reread(data.Path());
    reread.SetProjectFile(projectFile);
    reread.Open();
    ASSERT_EQ(reread.Instruction().Screens().Count(), 1);
    EXPECT_EQ(reread.Instruction().Screens()[0]->Caption(), "Kept on close");
}

TEST_F(EditorFlow, ClosingWhenTheArticleCannotBeStoredAsksFirst) {
    Open();
    panel.caption = "Unstorable";
    editor->SetScreenImage(Picture(300, 200, Color32(200, 10, 10)));
    editor->StoreCurrentScreen(true);
    // The article's folder turns into a file: nothing can be stored there any more.
    const std::string folder = editor->Project()->Folder();
    fs::remove_all(folder);
    WriteFile(folder.substr(0, folder.size() - 1), "in the way");
    dialogs.answer = false;
    EXPECT_FALSE(editor->Close());
    EXPECT_EQ(dialogs.questions.size(), 1u);
    EXPECT_NE(editor->Project(), nullptr) << "the window stays with the article";
    dialogs.answer = true;
    EXPECT_TRUE(editor->Close());
    EXPECT_EQ(editor->Project(), nullptr);
}

// A dropped or typed link, a script's navigation and a refresh run no command in either view;
// the same address clicked by the user does.
TEST_F(EditorFaults, CommandsRunOnlyFromTheUsersOwnAction) {
    editor->ShowStartPage();
    const std::string start = page.html;
    const std::string proxy =
        "kelpics://save_settings/?hdnProxy=1&chkProxy=on&edProxyServer=127.0.0.66&edProxyPort=3128&btnSave=1";
    for (const TViewSource source : {TViewSource::Page, TViewSource::Header}) {
        for (const std::string& url : {proxy, std::string("kelpics://settings/"), std::string("kelpics://new/"),
                                       std::string("kelpics://publish_retry/"), ShowUrl(projectFile)}) {
            EXPECT_FALSE(editor->BeforeNavigate(url, source, false)) << url;
            EXPECT_FALSE(settings.Proxy().IsInUse()) << url;
            EXPECT_EQ(page.html, start) << url;
            EXPECT_EQ(editor->Project(), nullptr) << url;
        }
    }
    // In the editor too: nothing is published, the editor stays.
    Open();
    panel.caption = "Private draft";
    AddBlog("http://127.0.0.1:9/");
    EXPECT_FALSE(editor->BeforeNavigate("kelpics://publish_retry/", TViewSource::Header, false));
    EXPECT_FALSE(editor->Project()->Publishing());
    EXPECT_TRUE(panel.shown);
    // The user's own click on the settings form does run.
    EXPECT_FALSE(editor->BeforeNavigate(proxy, TViewSource::Page, true));
    EXPECT_TRUE(settings.Proxy().IsInUse());
}

// Yes to the close question closes, also when the publication ended while it was open.
TEST_F(EditorFaults, YesClosesWhenThePublicationEndedDuringTheQuestion) {
    SlowBlog blog;
    TPublisherInfo* profile = AddBlog(blog.server.Url("/"));
    Open();
    editor->Project()->Settings().SetProfile(profile);
    panel.caption = "Closing";
    editor->Publishing().RunPublish(false);
    ASSERT_TRUE(editor->TransfersRunning());
    TKelPicsProject* article = editor->Project();
    dialogs.whileAsking = [&] { Wait([&] { return !article->Publishing(); }); };
    dialogs.answer = true;
    EXPECT_TRUE(editor->QueryClose());
    dialogs.whileAsking = nullptr;
    EXPECT_TRUE(editor->Close());
}

// Refusals and failures reach the user in words, wherever they happen.
TEST_F(EditorFaults, RefusalsAreSaidInWords) {
    SlowBlog blog;
    blog.delayMs = 600;
    TPublisherInfo* profile = AddBlog(blog.server.Url("/"));
    Open();
    editor->Project()->Settings().SetProfile(profile);
    panel.caption = "Busy";
    editor->Publishing().RunPublish(false);
    // Back in the editor while it runs: rename is refused in a message.
    Click("kelpics://preview/", TViewSource::Header);
    Click("kelpics://hide_preview/", TViewSource::Header);
    Click("kelpics://project_rename/", TViewSource::Header);
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_NE(dialogs.messages.back().find("being published"), std::string::npos);
    // The settings page has no error box: editing or deleting the profile in use is refused
    // in a message.
    Click("kelpics://settings/", TViewSource::Header);
    const size_t before = dialogs.messages.size();
    Click("kelpics://profile_edit/?id=" + std::to_string(profile->Id()));
    Click("kelpics://profile_delete/?id=" + std::to_string(profile->Id()));
    ASSERT_EQ(dialogs.messages.size(), before + 2);
    EXPECT_NE(dialogs.messages.back().find("in use"), std::string::npos);
    EXPECT_NE(settings.Publishers().FindById(profile->Id()), nullptr);
    Wait([&] { return !editor->TransfersRunning(); });

    // A picture file that claims ".png" and is not one.
    TempDir files;
    const std::string fake = files / "shot.png";
    WriteFile(fake, "not a picture at all");
    Open();
    editor->GoNextScreen();
    // NOLINTNEXTLINE(performance-no-automatic-move)
    SetFileDialogs([&](const std::string&, const std::string&) { return fake; }, nullptr);
    editor->LoadImage();
    SetFileDialogs(nullptr, nullptr);
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_NE(dialogs.messages.back().find("shot.png"), std::string::npos);
    EXPECT_FALSE(editor->View().HasImage());
}

}  // namespace
}  // namespace kelpics
