// The window's logic driven headless: fake views, panel, dialogs and desktop record what was
// shown and asked; the settings, project list, files and images are real.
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
#include "platform/folders.h"
#include "render/kelPicsUtils.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using testing::TempDir;
using testing::WriteFile;
namespace fs = std::filesystem;

struct FakeView : IHtmlView {
    std::string html;
    bool blank = false;
    bool enabled = true;
    int focused = 0;
    void WriteHtml(const std::string& h) override {
        html = h;
        blank = false;
    }
    void BlankView() override {
        html.clear();
        blank = true;
    }
    void SetEnabled(bool e) override { enabled = e; }
    void FocusView() override { ++focused; }
    std::vector<std::pair<std::string, std::string>> replaced, appended;
    std::vector<std::pair<std::string, bool>> displays;
    void ReplaceDiv(const std::string& id, const std::string& h) override { replaced.emplace_back(id, h); }
    void AppendToDiv(const std::string& id, const std::string& h) override { appended.emplace_back(id, h); }
    void SetDisplay(const std::string& id, bool shown) override { displays.emplace_back(id, shown); }
};

struct FakePanel : IEditorPanel {
    std::string caption, annotation, status;
    TNavigationState navigation;
    bool menus = false;
    std::vector<TScreensMenuItem> screens;
    bool previewMenu = false, shown = false, busy = false;
    int imageChanges = 0;
    std::string Caption() const override { return caption; }
    void SetCaption(const std::string& t) override { caption = t; }
    std::string Annotation() const override { return annotation; }
    void SetAnnotation(const std::string& t) override { annotation = t; }
    void ImageChanged() override { ++imageChanges; }
    void SetNavigation(const TNavigationState& s) override { navigation = s; }
    void SetArticleMenus(bool visible, const std::vector<TScreensMenuItem>& items) override {
        menus = visible;
        screens = items;
    }
    void SetPreviewMenu(bool p) override { previewMenu = p; }
    void ShowPanel(bool s) override { shown = s; }
    TEditorPart focusedPart = TEditorPart::None;
    std::vector<TEditorPart> focused;  // each part the logic put the focus into
    TEditorPart FocusedPart() const override { return focusedPart; }
    void FocusPart(TEditorPart part) override {
        focused.push_back(part);
        focusedPart = part;
    }
    void SetBusy(bool b) override { busy = b; }
    void SetStatusText(const std::string& t) override { status = t; }
    bool shootVisible = false, pasteEnabled = false;
    void SetShootButtonVisible(bool v) override { shootVisible = v; }
    void SetPasteEnabled(bool e) override { pasteEnabled = e; }
    std::string review;
    void SetReviewNote(const std::string& t) override { review = t; }
};

struct FakeDialogs : IUserDialogs {
    std::vector<std::string> messages, errors, questions;
    bool answer = true;
    void ShowMessage(const std::string& t) override { messages.push_back(t); }
    void ShowError(const std::string& t) override { errors.push_back(t); }
    // Runs while a question is open (what the event loop may do meanwhile).
    std::function<void()> whileAsking;
    bool AskYesNo(const std::string& t, const std::string& c) override {
        questions.push_back(c + ": " + t);
        if (whileAsking) whileAsking();
        return answer;
    }
    std::function<bool(TPublisherLibrary&, TPublisherInfo*)> profileDialog;
    bool ProfileDialog(TPublisherLibrary& l, TPublisherInfo* p) override { return profileDialog && profileDialog(l, p); }
    std::string categoryName;
    bool categoryConfirmed = false;
    bool NewCategoryDialog(std::string& name) override {
        name = categoryName;
        return categoryConfirmed;
    }
    std::optional<TBitmap32> shot;
    std::vector<std::pair<int, int>> captures;
    std::optional<TBitmap32> CaptureScreenShot(int w, int h) override {
        captures.emplace_back(w, h);
        return shot;
    }
    TStepRecording recording;
    std::vector<bool> recordings;  // the whole-screen choice each recording started with
    TStepRecording RecordSteps(bool wholeScreen) override {
        recordings.push_back(wholeScreen);
        return recording;
    }
    int logins = 0;
    bool LoginDialog(TKelPicsUser& account, const std::string&, bool& save) override {
        ++logins;
        account.SetCredentials("editor", "pw");
        save = false;
        return true;
    }
};

struct FakeDesktop : IDesktop {
    std::vector<std::string> opened;
    std::string clipboard;
    void OpenInBrowser(const std::string& url) override { opened.push_back(url); }
    void CopyToClipboard(const std::string& t) override { clipboard = t; }
    std::optional<TBitmap32> clipboardImage;
    std::optional<TBitmap32> ClipboardImage() override { return clipboardImage; }
    bool ClipboardHasImage() override { return clipboardImage.has_value(); }
};

TBitmap32 Picture(int w, int h, TColor32 color) {
    TBitmap32 b(w, h, color);
    for (int x = 0; x < w; ++x) b.SetPixel(x, (x * 7) % h, Color32(0, 0, 0));
    return b;
}

class EditorFlow : public ::testing::Test {
protected:
    TempDir data;
    TKelPicsSettings settings{data.Path()};
    TKelPicsProjectList projects{data.Path()};
    FakeView page, header;
    FakePanel panel;
    FakeDialogs dialogs;
    FakeDesktop desktop;
    TMainThreadQueue mainThread;
    std::unique_ptr<TEditor> editor;
    std::string projectFile;

    void SetUp() override {
        settings.Load();
        projects.Load();
        editor = std::make_unique<TEditor>(settings, projects, page, header, panel, dialogs, desktop, mainThread);
        TKelPicsProject* p = projects.NewProject();
        p->SetTitle("How to crop");
        p->Save();
        projects.Save();
        projectFile = p->ProjectFile();
    }
    void Click(const std::string& url, TViewSource source = TViewSource::Page) {
        EXPECT_FALSE(editor->BeforeNavigate(url, source)) << url;
    }
    void Open() { Click(ShowUrl(projectFile)); }
    std::string SecondArticleFile(const std::string& title) {
        TKelPicsProject* p = projects.NewProject();
        p->SetTitle(title);
        p->Save();
        projects.Save();
        return p->ProjectFile();
    }
};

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

TEST_F(EditorFlow, StoringNavigatingInsertingAndDeletingScreens) {
    Open();
    // Screen 1: a caption and a picture.
    panel.caption = "Open the menu";
    editor->UpdateNavigation();
    EXPECT_TRUE(panel.navigation.NextEnabled);
    editor->SetScreenImage(Picture(1024, 700, Color32(200, 30, 30)));
    EXPECT_EQ(editor->View().DisplaySize().Width, 480);
    TKelScreen* first = editor->CurrentScreen();
    editor->GoNextScreen();
    // The first screen was stored: its ".bmp", its web image, the project, the list, the settings.
    const std::string folder = editor->Project()->Folder();
    EXPECT_TRUE(folders::FileExists(folder + first->Id() + ".bmp"));
    ASSERT_FALSE(first->Pic().WebImage().empty());
    EXPECT_TRUE(folders::FileExists(folder + first->Pic().WebImage()));
    EXPECT_EQ(first->Caption(), "Open the menu");
    EXPECT_EQ(first->Pic().Width(), 480);
    EXPECT_EQ(settings.LastProject(), projectFile);
    EXPECT_EQ(panel.navigation.ScreenLabel, "Screen #2. Caption");
    EXPECT_TRUE(panel.navigation.PreviousVisible);
    EXPECT_FALSE(panel.navigation.NextEnabled);  // the new screen is empty
    EXPECT_EQ(panel.caption, "");

    // Back from the empty last screen removes it.
    editor->GoPreviousScreen();
    EXPECT_EQ(editor->Project()->Instruction().Screens().Count(), 1);
    EXPECT_EQ(editor->CurrentScreen(), first);
    EXPECT_EQ(panel.caption, "Open the menu");
    EXPECT_TRUE(editor->View().HasImage()) << "the stored picture is shown again from its file";
    EXPECT_TRUE(editor->FullSizeImage().Empty());

    // Insert before the first: it becomes number 1, the old first number 2.
    editor->InsertScreenBefore();
    EXPECT_EQ(panel.navigation.ScreenLabel, "Screen #1. Caption");
    EXPECT_EQ(editor->Project()->Instruction().Screens().IndexOf(first), 1);
    EXPECT_EQ(panel.screens.size(), 2u);
    EXPECT_EQ(panel.screens[1], (TScreensMenuItem{"Screen 2.  Open the menu", false}));
    EXPECT_TRUE(panel.screens[0].Checked);
    // An empty screen cannot be deleted or inserted around.
    editor->DeleteCurrentScreen();
    EXPECT_TRUE(dialogs.questions.empty());

    // Deleting asks; No keeps it, Yes deletes it with its files.
    editor->GoToScreen(1);
    EXPECT_EQ(editor->CurrentScreen(), first);
    dialogs.answer = false;
    editor->DeleteCurrentScreen();
    EXPECT_EQ(dialogs.questions.back(), "Deleting screen: Do you want to delete current screen?\r\n\r\nOpen the menu");
    EXPECT_EQ(editor->CurrentScreen(), first);
    dialogs.answer = true;
    const std::string bmp = folder + first->Id() + ".bmp";
    editor->DeleteCurrentScreen();
    EXPECT_FALSE(folders::FileExists(bmp));
    EXPECT_EQ(editor->Project()->Instruction().Screens().Count(), 1);
    EXPECT_EQ(panel.navigation.ScreenLabel, "Screen #1. Caption");

    // Deleting the only screen leaves one new empty screen.
    panel.caption = "Only";
    editor->DeleteCurrentScreen();
    EXPECT_EQ(editor->Project()->Instruction().Screens().Count(), 1);
    EXPECT_EQ(panel.caption, "");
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
    EXPECT_EQ(testing::ReadFile(md), testing::ReadFile(ExportArticle(*again, out / "again", TExportFormat::Markdown)));

    const std::string html = editor->ExportArticle(out / "html", TExportFormat::Html);
    EXPECT_EQ(html, out / "html/index.html");
    EXPECT_NE(testing::ReadFile(html).find("src=\"" + image + "\""), std::string::npos);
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

TEST_F(EditorFlow, ProfilesAddEditDeleteAndCategories) {
    testing::TestServer blogServer;
    blogServer.Enqueue(testing::Reply::Ok(testing::Answer(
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
    ASSERT_TRUE(mainThread.PumpUntil([&] { return editor->LoadsRunning() == 0; }, 30000));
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
    EXPECT_EQ(dialogs.questions.back(), "Warning: Deleting site profile.: Do you want to delete the \"Edited\" site profile?");
    EXPECT_EQ(settings.Publishers().FindById(id), nullptr);
    EXPECT_EQ(article->Settings().Profile(), nullptr);
    // Deleting the last profile leaves one new profile.
    while (settings.Publishers().Count() > 1) settings.Publishers().Remove(settings.Publishers().Items(1));
    Click("kelpics://profile_delete/?id=" + std::to_string(settings.Publishers().Items(0)->Id()));
    EXPECT_EQ(settings.Publishers().Count(), 1);
}

// The publish form with categories at positions 0 and 2 ticked, a draft, the login asked for,
// the progress page, and the result page; then a failing blog and "Try again" keeping the draft.
TEST_F(EditorFlow, PublishingThroughTheFormsToTheResult) {
    bool failPost = false;
    testing::TestServer blogServer;
    blogServer.SetHandler([&](const testing::RecordedRequest& r) {
        if (r.body.find("metaWeblog.getCategories") != std::string::npos)
            return testing::Reply::Ok(testing::Answer(
                "<value><array><data>"
                "<value><struct><member><name>categoryName</name><value>Alpha</value></member></struct></value>"
                "<value><struct><member><name>categoryName</name><value>Beta</value></member></struct></value>"
                "<value><struct><member><name>categoryName</name><value>Gamma</value></member></struct></value>"
                "</data></array></value>"));
        if (r.body.find("metaWeblog.getPost") != std::string::npos)
            return testing::Reply::Ok(testing::Answer("<value><struct><member><name>post_status</name><value>draft"
                                                      "</value></member></struct></value>"));
        // "Try again" updates the post the first publication made.
        if (r.body.find("metaWeblog.newPost") != std::string::npos ||
            r.body.find("metaWeblog.editPost") != std::string::npos) {
            if (failPost)
                return testing::Reply::Ok("<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>"
                                          "faultCode</name><value><int>500</int></value></member><member><name>faultString"
                                          "</name><value><string>No way</string></value></member></struct></value></fault>"
                                          "</methodResponse>");
            return testing::Reply::Ok(testing::Answer("<value><string>42</string></value>"));
        }
        return testing::Reply::Ok(testing::Answer(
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

    Click("kelpics://publish_start/?hdnBack=hideHtml&edTitle=Posted+%26+done&chkDraft=on&btnNext=Post+%3E%3E"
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

TEST_F(EditorFlow, ImageCommands) {
    TempDir files;
    Open();
    // An empty screen: take, paste and load offered; no replace, delete or save.
    EXPECT_EQ(editor->ImageMenu(), (TImageMenuState{true, false, false, false, false}));
    desktop.clipboardImage = Picture(64, 48, Color32(1, 2, 3));
    editor->ClipboardChanged();
    EXPECT_TRUE(panel.pasteEnabled);
    desktop.clipboardImage.reset();
    editor->ClipboardChanged();
    EXPECT_FALSE(panel.pasteEnabled);

    // Take: the capture window gets the profile's width and 800; Cancel changes nothing.
    editor->TakeScreenShot();
    EXPECT_EQ(dialogs.captures, (std::vector<std::pair<int, int>>{{480, 800}}));
    EXPECT_FALSE(editor->View().HasImage());
    EXPECT_TRUE(panel.shootVisible);
    dialogs.shot = Picture(800, 600, Color32(200, 0, 0));
    editor->TakeScreenShot();
    EXPECT_TRUE(editor->View().HasImage());
    EXPECT_FALSE(panel.shootVisible);
    EXPECT_TRUE(panel.navigation.NextEnabled);
    EXPECT_EQ(editor->ImageMenu(), (TImageMenuState{false, true, true, false, true}));

    // Replacing asks first; No keeps the picture.
    dialogs.answer = false;
    desktop.clipboardImage = Picture(100, 50, Color32(0, 0, 200));
    editor->PasteImage();
    EXPECT_EQ(dialogs.questions.back(),
              "Paste Image: Do you want to discard current screen shot\r\n and paste another image?");
    EXPECT_EQ(editor->FullSizeImage().Width(), 800);
    dialogs.answer = true;
    editor->PasteImage();
    EXPECT_EQ(editor->FullSizeImage().Width(), 100);

    // Load: the filter as the window offers it; an unsupported type is said; a good file shows.
    std::string askedFilter;
    std::string chosen = files / "notes.txt";
    WriteFile(chosen, "text");
    SetFileDialogs([&](const std::string& filter, const std::string&) {
        askedFilter = filter;
        return chosen;
    }, nullptr);
    editor->LoadImage();
    EXPECT_EQ(askedFilter, TEditor::kLoadImageFilter);
    EXPECT_EQ(dialogs.messages.back(), "File type is not supported");
    EXPECT_EQ(editor->FullSizeImage().Width(), 100);
    chosen = files / "shot.bmp";
    SaveBitmapFile(Picture(300, 200, Color32(0, 90, 0)), chosen);
    editor->LoadImage();
    SetFileDialogs(nullptr, nullptr);
    EXPECT_EQ(editor->FullSizeImage().Width(), 300);

    // Stored with the next screen; deleting the screen shot takes its files away.
    panel.caption = "With picture";
    TKelScreen* screen = editor->CurrentScreen();
    editor->GoNextScreen();
    editor->GoPreviousScreen();
    const std::string folder = editor->Project()->Folder();
    const std::string web = screen->Pic().WebImage();
    ASSERT_TRUE(folders::FileExists(folder + screen->Id() + ".bmp"));
    ASSERT_TRUE(folders::FileExists(folder + web));
    editor->DeleteScreenShot();
    EXPECT_EQ(dialogs.questions.back(), "Warning: Do you really want to delete this screen shot?");
    EXPECT_FALSE(folders::FileExists(folder + screen->Id() + ".bmp"));
    EXPECT_FALSE(folders::FileExists(folder + web));
    EXPECT_FALSE(editor->View().HasImage());
    EXPECT_TRUE(panel.shootVisible);
    EXPECT_EQ(screen->Pic().WebImage(), web) << "the record keeps its name and size";
    EXPECT_EQ(panel.caption, "With picture");
}

// Deleting screens and shots: a run of deletes goes forwards, and each delete comes back with
// its files (byte for byte) where it was, the last first, while the article is open.
class DeletingScreens : public EditorFlow {
protected:
    std::string folder;
    // Screens "One" ... with a picture each, the editor left on a new empty screen after them.
    void MakeScreens(const std::vector<std::string>& captions) {
        Open();
        int shade = 40;
        for (const std::string& caption : captions) {
            panel.caption = caption;
            panel.annotation = "About " + caption;
            editor->SetScreenImage(Picture(640, 400, Color32(shade, 100, 200)));
            shade += 40;
            editor->GoNextScreen();
        }
        folder = editor->Project()->Folder();
    }
    std::vector<std::string> Captions() const {
        std::vector<std::string> out;
        const TKelScreens& screens = editor->Project()->Instruction().Screens();
        for (int i = 0; i < screens.Count(); ++i) out.push_back(screens[i]->Caption());
        return out;
    }
    // The screen's two files and their bytes.
    std::map<std::string, std::string> FilesOf(const TKelScreen& screen) const {
        std::map<std::string, std::string> out;
        for (const std::string& name : {screen.Pic().ImageFileName(), screen.Pic().WebImageFileName()})
            if (auto bytes = folders::ReadFileBytes(folder + name)) out[name] = *bytes;
        return out;
    }
};

TEST_F(DeletingScreens, DeleteGoesToTheNextScreenAndThePreviousOnlyAtTheEnd) {
    MakeScreens({"One", "Two", "Three", "Four"});
    editor->GoToScreen(1);
    editor->DeleteCurrentScreen();
    EXPECT_EQ(panel.caption, "Three") << "the next screen shows, not the one before";
    editor->DeleteCurrentScreen();
    EXPECT_EQ(panel.caption, "Four");
    // The empty screen after "Four" is there too: removing it by going back leaves "Four" last.
    editor->GoToScreen(2);
    editor->GoPreviousScreen();
    editor->GoNextScreen();
    ASSERT_EQ(Captions(), (std::vector<std::string>{"One", "Four", ""}));
    editor->GoPreviousScreen();  // the empty last screen goes
    ASSERT_EQ(Captions(), (std::vector<std::string>{"One", "Four"}));
    editor->DeleteCurrentScreen();
    EXPECT_EQ(panel.caption, "One") << "at the end the previous screen shows";
    EXPECT_EQ(Captions(), (std::vector<std::string>{"One"}));
}

TEST_F(DeletingScreens, UndoBringsBackEachDeletedScreenWithItsFilesWhereItWas) {
    MakeScreens({"One", "Two", "Three"});
    TKelScreens& screens = editor->Project()->Instruction().Screens();
    // "Two" gets a mark before it goes: the mark comes back too.
    editor->GoToScreen(1);
    TScreenMarks marks;
    marks.Places.push_back({0.25, 0.5});
    editor->View().SetMarks(marks);
    editor->GoToScreen(2);
    editor->GoToScreen(1);
    const std::string twoId = screens[1]->Id();
    const auto twoFiles = FilesOf(*screens[1]);
    const auto threeFiles = FilesOf(*screens[2]);
    ASSERT_EQ(twoFiles.size(), 2u);
    EXPECT_FALSE(editor->CanUndoDelete());

    editor->DeleteCurrentScreen();  // "Two"; "Three" shows
    editor->DeleteCurrentScreen();  // "Three"; the empty screen after it shows
    for (const auto& [name, bytes] : twoFiles) EXPECT_FALSE(folders::FileExists(folder + name)) << name;
    ASSERT_EQ(Captions(), (std::vector<std::string>{"One", ""}));

    // The last delete first: "Three" back at its place, the empty screen it left gone.
    EXPECT_TRUE(editor->UndoDelete());
    EXPECT_EQ(Captions(), (std::vector<std::string>{"One", "Three"}));
    EXPECT_EQ(panel.caption, "Three");
    EXPECT_EQ(FilesOf(*editor->CurrentScreen()), threeFiles);
    EXPECT_TRUE(editor->View().HasImage());

    EXPECT_TRUE(editor->UndoDelete());
    EXPECT_EQ(Captions(), (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(editor->CurrentScreen()->Id(), twoId);
    EXPECT_EQ(panel.caption, "Two");
    EXPECT_EQ(panel.annotation, "About Two");
    EXPECT_EQ(FilesOf(*editor->CurrentScreen()), twoFiles) << "the files come back byte for byte";
    EXPECT_EQ(editor->View().Marks(), marks);
    EXPECT_FALSE(editor->CanUndoDelete());
    EXPECT_FALSE(editor->UndoDelete());

    // What came back is in the article file: it is there after closing and opening again.
    editor->CloseArticle();
    Open();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"One", "Two", "Three"}));
}

TEST_F(DeletingScreens, UndoOfTheOnlyScreenLeavesNoEmptyScreenBehind) {
    MakeScreens({"Only"});
    editor->GoToScreen(0);
    editor->GoNextScreen();
    editor->GoPreviousScreen();  // the empty screen after it goes
    ASSERT_EQ(Captions(), (std::vector<std::string>{"Only"}));
    editor->DeleteCurrentScreen();
    ASSERT_EQ(Captions(), (std::vector<std::string>{""}));
    ASSERT_TRUE(editor->UndoDelete());
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Only"}));
    EXPECT_TRUE(editor->View().HasImage());
}

TEST_F(DeletingScreens, UndoBringsBackADeletedShotIntoItsScreen) {
    MakeScreens({"One", "Two"});
    editor->GoToScreen(0);
    TKelScreen* one = editor->CurrentScreen();
    const auto files = FilesOf(*one);
    editor->DeleteScreenShot();
    ASSERT_FALSE(editor->View().HasImage());
    for (const auto& [name, bytes] : files) ASSERT_FALSE(folders::FileExists(folder + name)) << name;

    // From another screen: the editor goes to the shot's screen and shows it again.
    editor->GoToScreen(1);
    ASSERT_TRUE(editor->UndoDelete());
    EXPECT_EQ(editor->CurrentScreen(), one);
    EXPECT_TRUE(editor->View().HasImage());
    EXPECT_EQ(FilesOf(*one), files);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"One", "Two", ""})) << "no screen more or less";

    // A shot whose screen has another picture now is not put over it: said, and kept.
    editor->DeleteScreenShot();
    editor->SetScreenImage(Picture(300, 200, Color32(9, 9, 9)));
    EXPECT_FALSE(editor->UndoDelete());
    EXPECT_EQ(editor->FullSizeImage().Width(), 300);
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_NE(dialogs.messages.back().find("another picture"), std::string::npos);
    EXPECT_TRUE(editor->CanUndoDelete());
}

TEST_F(DeletingScreens, WhatWasDeletedIsForgottenWhenTheArticleCloses) {
    MakeScreens({"One", "Two"});
    editor->GoToScreen(0);
    editor->DeleteCurrentScreen();
    ASSERT_TRUE(editor->CanUndoDelete());
    editor->CloseArticle();
    Open();
    EXPECT_FALSE(editor->CanUndoDelete());
    EXPECT_FALSE(editor->UndoDelete());
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Two", ""}));
}

// The keyboard focus on entering the editor and on coming back to it from a page: where the
// user left it in that article, the caption of a new screen, never the annotation unasked.
TEST_F(EditorFlow, ComingBackToTheEditorPutsTheFocusWhereTheUserLeftIt) {
    Open();
    ASSERT_FALSE(panel.focused.empty());
    EXPECT_EQ(panel.focused.back(), TEditorPart::Caption) << "a new screen starts with its caption";
    panel.caption = "Open the menu";
    editor->SetScreenImage(Picture(640, 400, Color32(10, 120, 10)));

    struct Case {
        const char* name;
        TEditorPart left;
        std::function<void()> away, back;
    };
    const std::vector<Case> cases = {
        {"preview and back", TEditorPart::Image, [&] { editor->ShowPreview(); }, [&] { editor->HidePreview(); }},
        {"rename and back", TEditorPart::Annotation, [&] { editor->RenameArticle(); },
         [&] { editor->GoBack("hideHtml"); }},
        {"a page, then the article opened again (Edit Current)", TEditorPart::Image,
         [&] { editor->ShowSettingsPage(); }, [&] { Open(); }},
        {"preview from the caption", TEditorPart::Caption, [&] { editor->ShowPreview(); },
         [&] { editor->HidePreview(); }},
    };
    for (const Case& c : cases) {
        panel.focusedPart = c.left;
        c.away();
        ASSERT_FALSE(panel.shown) << c.name;
        panel.focusedPart = TEditorPart::None;  // a page had the focus meanwhile
        panel.focused.clear();
        c.back();
        ASSERT_TRUE(panel.shown) << c.name;
        ASSERT_FALSE(panel.focused.empty()) << c.name;
        EXPECT_EQ(panel.focused.back(), c.left) << c.name;
    }

    // Another article knows nothing of it.
    const std::string other = projectFile;
    editor->GoNextScreen();
    editor->GoPreviousScreen();
    panel.focusedPart = TEditorPart::Annotation;
    editor->ShowPreview();
    editor->CloseArticle();
    projectFile = SecondArticleFile("Second");
    Open();
    EXPECT_EQ(panel.focused.back(), TEditorPart::Caption) << "its first screen is new";
    projectFile = other;
    panel.focused.clear();
    Open();
    EXPECT_EQ(panel.focused.back(), TEditorPart::Annotation) << "where it was left in this article";

    // Left in the annotation of a screen that is new: the caption.
    editor->GoNextScreen();
    panel.focusedPart = TEditorPart::Annotation;
    editor->ShowPreview();
    editor->HidePreview();
    EXPECT_EQ(panel.focused.back(), TEditorPart::Caption);
}

// A file dropped on the image view: a picture is taken like "Load image ..."; a folder or a
// file that is no picture is refused in words; a present picture is replaced only after Yes.
TEST_F(EditorFlow, ADroppedPictureFileIsLoaded) {
    TempDir files;
    Open();
    // A real PNG under a name of its own (its type read from its bytes would be the same).
    const std::string picture = files / "dropped.png";
    fs::copy_file(std::string(KELPICS_TEST_DATA_DIR) + "/images/photo-like-plasma-640x480.png", picture);
    const std::string text = files / "notes.txt";
    WriteFile(text, "text");

    struct Case {
        std::string path;
        const char* says;  // in the message; empty: taken
    };
    for (const Case& c : std::vector<Case>{{files.Path(), "only a picture file"},
                                           {files / "missing.png", "only a picture file"},
                                           {text, "not supported"}}) {
        dialogs.messages.clear();
        editor->DropImageFile(c.path);
        EXPECT_FALSE(editor->View().HasImage()) << c.path;
        ASSERT_EQ(dialogs.messages.size(), 1u) << c.path;
        EXPECT_NE(dialogs.messages[0].find(c.says), std::string::npos) << dialogs.messages[0];
    }
    dialogs.messages.clear();
    editor->DropImageFile(picture);
    EXPECT_TRUE(dialogs.messages.empty()) << (dialogs.messages.empty() ? "" : dialogs.messages[0]);
    EXPECT_EQ(editor->FullSizeImage().Width(), 640);
    EXPECT_FALSE(panel.shootVisible);
    EXPECT_TRUE(panel.navigation.NextEnabled);

    const std::string second = files / "second.bmp";
    SaveBitmapFile(Picture(200, 100, Color32(150, 0, 0)), second);
    dialogs.answer = false;
    editor->DropImageFile(second);
    EXPECT_EQ(editor->FullSizeImage().Width(), 640) << "No keeps the picture";
    EXPECT_NE(dialogs.questions.back().find("dropped picture"), std::string::npos);
    dialogs.answer = true;
    editor->DropImageFile(second);
    EXPECT_EQ(editor->FullSizeImage().Width(), 200);

    // Not while a page shows.
    editor->ShowPreview();
    editor->DropImageFile(picture);
    EXPECT_EQ(editor->FullSizeImage().Width(), 0) << "stored, and nothing new taken";
    editor->HidePreview();
    EXPECT_EQ(editor->View().DisplaySize().Width, 200) << "the picture of before the drop";
}

// Closing while a publication runs: No keeps the window; Yes stops the transfer and closes
// once it has ended, the article stored.
TEST_F(EditorFlow, ClosingWhileAPublicationRunsAsksAndWaits) {
    testing::TestServer slowBlog;
    slowBlog.SetHandler([](const testing::RecordedRequest&) {
        testing::Reply r = testing::Reply::Ok(testing::Answer("<value><array><data></data></array></value>"));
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
    editor->RunPublish(false);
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

// The native service's sign-in page: Login sets the account of the article's profile and goes
// on with publishing, Back returns to the editor, Sign Up opens the service's page.
TEST_F(EditorFlow, NativeServiceSignIn) {
    TPublisherInfo* native = settings.Publishers().Add(settings.Publishers().NewProfile(kNativeServiceType));
    ASSERT_NE(native, nullptr);
    Open();
    editor->Project()->Settings().SetProfile(native);
    panel.caption = "Screen";
    editor->ShowSignInPage();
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
    editor->ShowSignInPage();
    Click("kelpics://login/?edUsername=ann&edPassword=pw&btnLogin=Login");
    EXPECT_EQ(native->Account().UserName(), "ann");
    EXPECT_EQ(native->Account().Password(), "pw");
    EXPECT_EQ(dialogsShown, 1);
    // "logout" clears the name and password.
    Click("kelpics://logout/");
    EXPECT_TRUE(native->Account().IsEmpty());
}

}  // namespace
}  // namespace kelpics

namespace kelpics {
namespace {

// A BMP header that claims 20000 x 20000 pixels: more than any picture may have.
std::string HugeBmpHeader() {
    std::string h = "BM";
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) h += char((v >> (8 * i)) & 0xFF); };
    auto put16 = [&](uint16_t v) { h += char(v & 0xFF); h += char(v >> 8); };
    put32(54 + 64);
    put32(0);
    put32(54);
    put32(40);
    put32(20000);
    put32(20000);
    put16(1);
    put16(32);
    for (int i = 0; i < 6; ++i) put32(0);
    h += std::string(64, '\x7f');
    return h;
}

TEST_F(EditorFlow, AnUnshowableBitmapLeavesTheViewEmptyAndIsNeverOverwritten) {
    Open();
    panel.caption = "First";
    editor->SetScreenImage(Picture(300, 200, Color32(200, 10, 10)));
    editor->GoNextScreen();
    panel.caption = "Second";
    editor->SetScreenImage(Picture(320, 240, Color32(10, 10, 200)));
    editor->GoNextScreen();
    const TKelScreen& first = *editor->Project()->Instruction().Screens()[0];
    const std::string bmp = editor->Project()->Folder() + first.Pic().ImageFileName();
    const std::string web = first.Pic().WebImage();
    WriteFile(bmp, HugeBmpHeader());
    editor->GoToScreen(1);
    ASSERT_TRUE(editor->View().HasImage());
    editor->GoToScreen(0);
    EXPECT_FALSE(editor->View().HasImage()) << "the second screen's picture is not shown as the first's";
    EXPECT_EQ(dialogs.errors.size(), 1u);
    editor->GoNextScreen();
    EXPECT_EQ(testing::ReadFile(bmp), HugeBmpHeader());
    EXPECT_EQ(editor->Project()->Instruction().Screens()[0]->Pic().WebImage(), web);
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

}  // namespace
}  // namespace kelpics

namespace kelpics {
namespace {

TEST_F(EditorFlow, AFailedCategoryLoadStillRedrawsItsBox) {
    testing::TestServer refusing;
    refusing.SetHandler([](const testing::RecordedRequest&) { return testing::Reply::Status(500, "Internal Server Error"); });
    auto fresh = settings.Publishers().NewProfile(kWordPressType);
    fresh->SetTitle("Refusing");
    fresh->SetHomePage(refusing.Url("/"));
    fresh->Account().SetCredentials("me", "pw");
    TPublisherInfo* blog = settings.Publishers().Add(std::move(fresh));
    editor->ShowSettingsPage();
    page.replaced.clear();
    Click("kelpics://profile_categories_load/?id=" + std::to_string(blog->Id()));
    ASSERT_TRUE(mainThread.PumpUntil([&] { return editor->LoadsRunning() == 0; }, 30000));
    ASSERT_TRUE(TTransferThread::WaitForAll(30000));
    EXPECT_TRUE(dynamic_cast<TWordPressPublisherInfo*>(blog)->Categories().Items().empty());
    bool redrawn = false;
    for (const auto& [id, html] : page.replaced) redrawn = redrawn || id == "categories";
    EXPECT_TRUE(redrawn);
}

TEST_F(EditorFlow, TheViewTakesTheArticlesWidthLimitOnItsReturnToTheEditor) {
    Open();
    ASSERT_EQ(editor->View().MaxWidth(), settings.MaxWidth());
    auto narrow = settings.Publishers().NewProfile(kWordPressType);
    narrow->SetTitle("Narrow column");
    narrow->SetHomePage("http://127.0.0.1:9/");
    narrow->SetMaxWidth(300);
    TPublisherInfo* profile = settings.Publishers().Add(std::move(narrow));
    panel.caption = "Wide";
    editor->SetScreenImage(Picture(200, 100, Color32(10, 10, 10)));
    // The article moves to the narrow profile on a page (here: between preview and editor).
    editor->Project()->Settings().SetProfile(profile);
    Click("kelpics://preview/", TViewSource::Header);
    Click("kelpics://hide_preview/", TViewSource::Header);
    editor->SetScreenImage(Picture(600, 400, Color32(10, 10, 10)));
    EXPECT_EQ(editor->View().DisplaySize(), (TSize{300, 200}));
}

}  // namespace
}  // namespace kelpics

namespace kelpics {
namespace {

// A blog on 127.0.0.1 that answers every call after a delay, failing newPost when told.
struct SlowBlog {
    testing::TestServer server;
    std::atomic<bool> failPost{true};
    std::atomic<int> delayMs{300};
    SlowBlog() {
        server.SetHandler([this](const testing::RecordedRequest& r) {
            testing::Reply reply = testing::Reply::Ok(testing::Answer("<value><array><data></data></array></value>"));
            if (r.body.find("metaWeblog.newMediaObject") != std::string::npos)
                reply = testing::Reply::Ok(testing::Answer(
                    "<value><struct><member><name>url</name><value>http://127.0.0.1/a.png</value></member></struct></value>"));
            if (r.body.find("metaWeblog.newPost") != std::string::npos)
                reply = failPost ? testing::Reply::Status(500, "Internal Server Error")
                                 : testing::Reply::Ok(testing::Answer("<value><string>42</string></value>"));
            reply.delayMs = delayMs;
            return reply;
        });
    }
    std::vector<std::string> PostTitles() {
        std::vector<std::string> titles;
        for (const auto& r : server.Requests()) {
            if (r.body.find("metaWeblog.newPost") == std::string::npos) continue;
            const auto at = r.body.find("<name>title</name>");
            titles.push_back(at == std::string::npos ? "" : r.body.substr(at, 80));
        }
        return titles;
    }
};

class EditorFaults : public EditorFlow {
protected:
    TPublisherInfo* AddBlog(const std::string& url) {
        auto fresh = settings.Publishers().NewProfile(kWordPressType);
        fresh->SetTitle("Blog");
        fresh->SetHomePage(url);
        fresh->Account().SetCredentials("me", "pw");
        TPublisherInfo* blog = settings.Publishers().Add(std::move(fresh));
        settings.Publishers().SetCurrent(blog);
        return blog;
    }
    std::string SecondArticle(const std::string& title) {
        TKelPicsProject* p = projects.NewProject();
        p->SetTitle(title);
        p->Save();
        projects.Save();
        return p->ProjectFile();
    }
    void Wait(const std::function<bool()>& done) {
        ASSERT_TRUE(mainThread.PumpUntil(done, 30000));
        ASSERT_TRUE(TTransferThread::WaitForAll(30000));
    }
};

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

// X's failure arrives while Y is open: Y's edits are stored first, and "Try again" publishes X.
TEST_F(EditorFaults, TryAgainPublishesTheArticleItsResultPageReportsOn) {
    SlowBlog blog;
    TPublisherInfo* profile = AddBlog(blog.server.Url("/"));
    Open();
    TKelPicsProject* x = editor->Project();
    x->Settings().SetProfile(profile);
    panel.caption = "X screen";
    editor->SetScreenImage(Picture(120, 80, Color32(200, 0, 0)));
    editor->RunPublish(false);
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

// "Take screen shot" shows exactly while the shown screen has no image, however it was shown.
TEST_F(EditorFaults, TheShootButtonFollowsTheShownScreen) {
    Open();
    EXPECT_TRUE(panel.shootVisible);
    panel.caption = "One";
    editor->SetScreenImage(Picture(120, 80, Color32(200, 0, 0)));
    EXPECT_FALSE(panel.shootVisible);
    editor->GoNextScreen();
    EXPECT_TRUE(panel.shootVisible) << "a new empty screen";
    editor->GoPreviousScreen();
    EXPECT_FALSE(panel.shootVisible) << "back from an empty screen";
    editor->InsertScreenAfter();
    EXPECT_TRUE(panel.shootVisible) << "an inserted screen";
    editor->GoToScreen(0);
    EXPECT_FALSE(panel.shootVisible);
    editor->InsertScreenBefore();
    EXPECT_TRUE(panel.shootVisible);
    panel.caption = "Captioned, no image";
    editor->GoNextScreen();  // to "One", with its picture
    panel.shootVisible = true;
    Click("kelpics://project_rename/", TViewSource::Header);
    Click("kelpics://project/?hdnBack=hideHtml&edTitle=Renamed&btnSubmit=Save");
    EXPECT_FALSE(panel.shootVisible) << "after the rename page";
    Click("kelpics://start/", TViewSource::Header);
    panel.shootVisible = false;
    Open();
    EXPECT_TRUE(panel.shootVisible) << "an opened article whose first screen has no picture";
    editor->GoToScreen(1);
    EXPECT_FALSE(panel.shootVisible);
}

// A crafted size neither blows up the view nor rewrites the screen's files; a changed size does.
TEST_F(EditorFaults, StoredSizesAreHeldAndAnUnchangedScreenIsNeverRewritten) {
    Open();
    panel.caption = "Small shot";
    editor->SetScreenImage(Picture(320, 200, Color32(200, 0, 0)));
    editor->GoNextScreen();
    editor->GoPreviousScreen();
    TKelScreen* screen = editor->CurrentScreen();
    const std::string folder = editor->Project()->Folder();
    const std::string bmp = folder + screen->Pic().ImageFileName(), web = folder + screen->Pic().WebImage();
    const std::string bmpBytes = testing::ReadFile(bmp), webBytes = testing::ReadFile(web);
    for (const auto& [w, h, shown] :
         {std::tuple{100000, 100000, TSize{480, 480}}, std::tuple{8000, 8000, TSize{480, 480}}, std::tuple{320, 200, TSize{320, 200}}}) {
        screen->Pic().SetWidth(w);
        screen->Pic().SetHeight(h);
        editor->Project()->Save();
        Click("kelpics://start/", TViewSource::Header);
        fs::last_write_time(web, fs::file_time_type::clock::now() - std::chrono::hours(1));
        const auto stamp = fs::last_write_time(web);
        Open();
        screen = editor->CurrentScreen();
        EXPECT_EQ(editor->View().DisplaySize(), shown) << w;
        EXPECT_EQ(editor->View().ImageLayer()->Location,
                  (TFloatRect{0, 0, float(shown.Width), float(shown.Height)}));
        Click("kelpics://start/", TViewSource::Header);
        EXPECT_EQ(testing::ReadFile(bmp), bmpBytes) << w;
        EXPECT_EQ(testing::ReadFile(web), webBytes) << w;
        EXPECT_EQ(fs::last_write_time(web), stamp) << w;
        Open();
        screen = editor->CurrentScreen();
    }
    // A change of size is stored.
    editor->View().SelectImageLayer();
    editor->View().Resizing({0, 0, 320, 200}, {0, 0, 160, 100}, TDragState::SizeBR, ssLeft, true);
    Click("kelpics://start/", TViewSource::Header);
    EXPECT_NE(testing::ReadFile(web), webBytes);
    EXPECT_EQ(testing::ReadFile(bmp), bmpBytes);
}

// A screen whose ".bmp" is gone but whose web image is there is kept, also with no caption.
TEST_F(EditorFaults, AScreenWithFilesIsNeverRemovedSilently) {
    Open();
    panel.caption = "First";
    editor->GoNextScreen();
    editor->SetScreenImage(Picture(200, 100, Color32(0, 0, 200)));
    const TKelScreen* second = editor->CurrentScreen();
    editor->GoNextScreen();
    editor->GoPreviousScreen();
    const std::string folder = editor->Project()->Folder();
    const std::string id = second->Id();
    fs::remove(folder + second->Pic().ImageFileName());
    ASSERT_TRUE(folders::FileExists(folder + second->Pic().WebImage()));
    Click("kelpics://start/", TViewSource::Header);
    Open();
    editor->GoToScreen(1);
    EXPECT_FALSE(editor->View().HasImage());
    EXPECT_FALSE(editor->CurrentScreenIsEmpty());
    editor->GoPreviousScreen();
    editor->GoNextScreen();
    Click("kelpics://start/", TViewSource::Header);
    TKelPicsProject reread(data.Path());
    reread.SetProjectFile(projectFile);
    reread.Open();
    ASSERT_EQ(reread.Instruction().Screens().Count(), 2);
    EXPECT_EQ(reread.Instruction().Screens()[1]->Id(), id);
}

// "Cancel" of the publishing page ends a transfer that the blog keeps waiting, at once; the
// result page says so, nothing was posted, and the article's file is as it was.
TEST_F(EditorFaults, CancelOfThePublishingPageEndsTheTransferAtOnce) {
    testing::TestServer stalled;
    stalled.SetHandler([](const testing::RecordedRequest&) { return testing::Reply::Silent(); });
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
    record.Images = {{"A.png", "http://127.0.0.1/a.png", std::string(64, 'a'), "7"}};
    const TPublishedPost kept = record;
    editor->RunPublish(false);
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

// Yes to the close question closes, also when the publication ended while it was open.
TEST_F(EditorFaults, YesClosesWhenThePublicationEndedDuringTheQuestion) {
    SlowBlog blog;
    TPublisherInfo* profile = AddBlog(blog.server.Url("/"));
    Open();
    editor->Project()->Settings().SetProfile(profile);
    panel.caption = "Closing";
    editor->RunPublish(false);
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
    editor->RunPublish(false);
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

// A store that fails keeps the new picture: the next store writes it.
TEST_F(EditorFaults, AFailedStoreKeepsTheNewPictureForTheNextOne) {
    Open();
    panel.caption = "Replaced";
    editor->SetScreenImage(Picture(200, 100, Color32(200, 0, 0)));
    editor->StoreCurrentScreen(true);
    TKelScreen* screen = editor->CurrentScreen();
    const std::string folder = editor->Project()->Folder();
    // Every web image name taken by a folder: the next web image cannot be written.
    fs::remove(folder + screen->Pic().WebImage());
    for (const char* ext : {".jpg", ".gif", ".png"}) fs::create_directory(folder + screen->Id() + ext);
    editor->SetScreenImage(Picture(200, 100, Color32(0, 0, 200)));
    EXPECT_ANY_THROW(editor->StoreCurrentScreen(true));
    for (const char* ext : {".jpg", ".gif", ".png"}) fs::remove(folder + screen->Id() + ext);
    editor->StoreCurrentScreen(true);
    const auto web = LoadImageFile(folder + screen->Pic().WebImage());
    ASSERT_TRUE(web && !web->Empty());
    EXPECT_EQ(web->Pixel(100, 50), Color32(0, 0, 200)) << "the web image holds the new picture";
    const auto bmp = LoadImageFile(folder + screen->Pic().ImageFileName());
    ASSERT_TRUE(bmp && !bmp->Empty());
    EXPECT_EQ(bmp->Pixel(100, 50), Color32(0, 0, 200));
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
    editor->RunPublish(false);
    Wait([&] { return !x->Publishing(); });
    // X is gone from the list meanwhile; Y is open.
    Click("kelpics://start/", TViewSource::Header);
    projects.DeleteByFile(xFile);
    Open();
    editor->Project()->Settings().SetProfile(profile);
    panel.caption = "Y";
    const size_t posts = blog.PostTitles().size();
    editor->RetryPublish(false);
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
    editor->RunPublish(false);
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
    const testing::Secret secret = testing::SecretShot(0);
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
    editor->RunPublish(false);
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
    editor->RunPublish(false);
    EXPECT_EQ(dialogs.questions.size(), 1u);
    EXPECT_TRUE(editor->Project()->Publishing());
    Wait([&] { return !editor->Project()->Publishing(); });
    EXPECT_EQ(blog.PostTitles().size(), 1u);
}

}  // namespace
}  // namespace kelpics
