/*
 * Turns navigations of the program's HTML page into commands and moves the window between the
 * start page, the article form, the preview and the screen editor. BeforeNavigate filters every
 * navigation and hands the user's own ones to RunCommand, which calls the methods below or the
 * settings and publish flows; both flows hold a reference to the editor. The state they share is
 * the open project and screen, whether the preview or the editor is shown, whether the page has an
 * error box, and whether a close is waiting. QueryClose, TransferEnded and OnReadyToClose work
 * together so that the window closes only after cancelled transfers have stopped.
 */
#include "editor/uEditor.h"

#include "editor/articlePages.h"
#include "editor/makerAddresses.h"
#include "editor/publishPages.h"
#include "editor/settingsPages.h"
#include "editor/stripPages.h"
#include "model/kelPicsImages.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "render/kelPicsUtils.h"

namespace kelpics {

namespace {

bool IsWebAddress(const std::string& url) {
    return text::StartsWithIgnoreAsciiCase(url, "http://") || text::StartsWithIgnoreAsciiCase(url, "https://");
}

}  // namespace

// The flows receive pageUpdates_ by reference, and the publish flow also receives settingsFlow_;
// the view takes its width from the settings' MaxWidth.
TEditor::TEditor(TKelPicsSettings& settings, TKelPicsProjectList& projects, IHtmlView& page, IHtmlView& header,
                 IEditorPanel& panel, IUserMessages& messages, IUserDialogs& dialogs, ICaptureViews& capture,
                 IDesktop& desktop, IMainThread& mainThread)
    : settings_(settings), projects_(projects), page_(page), header_(header), panel_(panel), messages_(messages),
      dialogs_(dialogs), capture_(capture), desktop_(desktop), view_(settings.MaxWidth()), mainThread_(mainThread),
      pageUpdates_(page), settingsFlow_(*this, settings, projects, page, pageUpdates_, messages, dialogs, mainThread),
      publishFlow_(*this, settingsFlow_, settings, projects, panel, pageUpdates_, messages, dialogs, mainThread) {}

TEditor::~TEditor() {
    // The project list is held by reference and outlives the editor, so every project's callbacks
    // are cleared here and none of them reaches the editor after its destruction.
    for (int i = 0; i < projects_.Count(); ++i) {
        projects_[i]->OnError = nullptr;
        projects_[i]->OnProgress = nullptr;
        projects_[i]->OnFinished = nullptr;
    }
    // A category load still running is told to stop by the settings flow, destroyed next.
}

// ---- Dispatch -------------------------------------------------------------------------------

bool TEditor::BeforeNavigate(const std::string& url, TViewSource source, bool byUser) {
    // A load the program started goes ahead (true). Every other navigation is cancelled (false)
    // and at most runs a command or opens the browser.
    if (IsOwnLoad(url)) return true;
    if (preview_ && source == TViewSource::Page) {
        // A link of the article itself: never a command of the program.
        if (byUser) OpenInBrowser(url);
        return false;
    }
    // A command runs only for the user's own click, submit or choice on a page the program
    // wrote: a dropped or typed address, a script's or a refresh's navigation runs nothing.
    if (!byUser) return false;
    TCommandQuery query;
    const int command = ParseCommandUrl(url, query);
    try {
        // An exception from a command is shown to the user, and the navigation is still cancelled.
        RunCommand(command, query);
    } catch (const std::exception& e) {
        messages_.ShowError(e.what());
    }
    return false;
}

void TEditor::RunCommand(int command, const TCommandQuery& query) {
    switch (command) {
        case kcWebOpen: OpenInBrowser(query.Value("url")); break;
        case kcStart: CloseArticle(); break;
        case kcLogin:
            if (query.Has("btnLogin")) {
                // The publication continues only when SetAccount accepts the name and password.
                if (publishFlow_.SetAccount(query.Value("edUsername"), query.Value("edPassword")))
                    publishFlow_.ContinuePublish();
            } else {
                // Without the login button, the form goes back to the page named by hdnBack.
                GoBack(query.Value("hdnBack"));
            }
            break;
        case kcLogout:
            publishFlow_.ClearAccount();
            publishFlow_.ContinuePublish();
            break;
        case kcSignup: OpenInBrowser(MakerAddresses().Signup); break;
        case kcProjectDestination: publishFlow_.SubmitDestinationForm(query); break;
        case kcPublish: publishFlow_.ContinuePublish(); break;
        case kcPublishStart: publishFlow_.SubmitPublishForm(query); break;
        case kcPublishRetry: publishFlow_.RetryPublish(query.Has("chkDraft")); break;
        case kcProfileChoose: publishFlow_.ShowDestinationPage(); break;
        case kcSettings: settingsFlow_.ShowSettingsPage(); break;
        case kcSaveSettings: settingsFlow_.SaveSettingsForm(query); break;
        case kcNew: NewArticle(); break;
        case kcProject: SubmitArticleForm(query); break;
        case kcProjectRename: RenameArticle(); break;
        // The file arrives as a URL path and is turned into a file path before the open or delete.
        case kcShow: OpenArticle(UrlPathToPath(query.Value("file"))); break;
        case kcDeleteProject: DeleteArticle(UrlPathToPath(query.Value("file"))); break;
        case kcPreview: ShowPreview(); break;
        case kcHidePreview: HidePreview(); break;
        case kcClipboard: desktop_.CopyToClipboard(query.Value("str")); break;
        case kcLayoutChanged: ChangeLayout(query.Value("id")); break;
        case kcProfileChanged: settingsFlow_.ProfileChanged(query.Number("id")); break;
        case kcProfileEdit: settingsFlow_.EditProfile(query.Number("id")); break;
        case kcProfileDelete: settingsFlow_.DeleteProfile(query.Number("id")); break;
        case kcProfileCategoryNew: settingsFlow_.AddCategory(query.Number("id")); break;
        case kcProfileCategoriesLoad: settingsFlow_.LoadCategories(query.Number("id")); break;
        default: break;  // 0 (no command) and 20 ("profile_new") do nothing
    }
}

void TEditor::OpenInBrowser(const std::string& url) {
    if (IsWebAddress(url)) desktop_.OpenInBrowser(url);
}

// ---- Start and close ------------------------------------------------------------------------

void TEditor::Start() {
    // The system proxy is detected only while the settings are still initial.
    if (settings_.IsInitial()) settings_.Proxy().DetectSystemProxy();
    ShowStartPage();
}

bool TEditor::Close() {
    try {
        // May throw when the article cannot be stored; the catch below decides whether the close
        // goes ahead.
        CloseProject();
    } catch (const std::exception& e) {
        // The article could not be stored (a full disk, a folder gone): the window stays
        // unless the user chooses to close without it.
        if (!messages_.AskYesNo(std::string(e.what()) +
                                    "\r\n\r\nThe open article could not be stored. Close the program anyway? "
                                    "Its changes since the last store are then lost.",
                                "KelPics Editor"))
            return false;
        // On Yes, the project and screen are let go without storing, and the settings are still
        // saved below.
        project_ = nullptr;
        screen_ = nullptr;
        preview_ = false;
    }
    settings_.Save();
    return true;
}

bool TEditor::TransfersRunning() const {
    // A running category load counts as a transfer, just as a publishing project does.
    if (settingsFlow_.LoadsRunning() > 0) return true;
    for (int i = 0; i < projects_.Count(); ++i)
        if (projects_[i]->Publishing()) return true;
    return false;
}

bool TEditor::QueryClose() {
    if (!TransfersRunning()) return true;
    // While a close is already waiting for cancelled transfers, the user is not asked again and
    // the window stays until OnReadyToClose.
    if (closing_) return false;
    if (!messages_.AskYesNo("A publication is still running. Do you want to stop it and close the program?",
                            "KelPics Editor"))
        return false;
    // The transfers may have ended while the question was open: then Yes closes at once.
    if (!TransfersRunning()) return true;
    // The flag is set before the cancels, so any TransferEnded that follows them finds it.
    closing_ = true;
    settingsFlow_.CancelLoads();
    for (int i = 0; i < projects_.Count(); ++i)
        if (projects_[i]->Publishing() && projects_[i]->Publisher()) projects_[i]->Publisher()->Cancel();
    // False keeps the window open; TransferEnded calls OnReadyToClose once every transfer has
    // stopped.
    return false;
}

void TEditor::TransferEnded() {
    // Acts only during a close that QueryClose began, and only once no transfer is left.
    if (closing_ && !TransfersRunning() && OnReadyToClose) OnReadyToClose();
}

// ---- Pages and modes ------------------------------------------------------------------------

void TEditor::ShowPage(const std::string& html) {
    if (editorShown_ && project_) {
        // Coming back to the editor puts the focus there again.
        leftPart_ = panel_.FocusedPart();
        leftPartProject_ = project_->ProjectFile();
    }
    editorShown_ = false;
    // Refuse reads this flag: when the page contains this literal tag, errors go into its error
    // box.
    pageHasErrorBox_ = html.find("<div id=\"error\"") != std::string::npos;
    page_.SetEnabled(true);
    panel_.ShowPanel(false);
    panel_.SetStatusText("");
    page_.WriteHtml(html);
}

void TEditor::Refuse(const std::string& text) {
    // In the editor, in the preview, or on a page without the box, a message box is shown instead.
    if (pageHasErrorBox_ && !editorShown_ && !preview_)
        pageUpdates_.ShowError(text);
    else
        messages_.ShowMessage(text);
}

void TEditor::SetHeader(const std::string& title, const std::string& subtitle) {
    header_.WriteHtml(HeaderPage(title, subtitle));
}

void TEditor::ShowStartPage() {
    // A project left blank is taken out of the list on the way to the start page, and the pointers
    // to it are dropped.
    if (project_ && project_->IsBlank()) {
        projects_.Remove(project_);
        project_ = nullptr;
        screen_ = nullptr;
    }
    RebuildScreensMenu();
    SetHeader(std::string(kStartPageTitle));
    // The start page is told whether the settings are initial or no publisher is current.
    ShowPage(StartPage(projects_, settings_.IsInitial() || !settings_.Publishers().GetCurrent()));
}

void TEditor::CloseArticle() {
    CloseProject();
    ShowStartPage();
}

void TEditor::OpenArticle(const std::string& path) {
    // The open article is closed before the lookup, so a failed open leaves no article open.
    CloseProject();
    // Only a project of the list opens: a crafted address names nothing else.
    TKelPicsProject* project = projects_.OpenProject(path);
    if (!project) {
        messages_.ShowMessage("Cannot open requested article.");
        return;
    }
    TakeArticle(project);
    EnterScreenEditor();
}

void TEditor::ShowArticle(TKelPicsProject* article) {
    CloseProject();
    TakeArticle(article);
    ShowArticleScreen();
}

void TEditor::TakeArticle(TKelPicsProject* project) {
    project_ = project;
    // The project's settings are bound to the program's, and the newly taken article starts
    // outside the preview.
    BindOpenedRecord(project_->Settings(), settings_);
    preview_ = false;
}

void TEditor::DeleteArticle(const std::string& path) {
    if (!messages_.AskYesNo("Do you really want to permanently delete this article?", "Warning")) return;
    try {
        // Only Exception is caught and shown here. The list is then saved, the pointers are
        // dropped and the start page is shown, whether or not the delete succeeded.
        projects_.DeleteByFile(path);
    } catch (const Exception& e) {
        messages_.ShowMessage(e.what());
    }
    projects_.Save();
    project_ = nullptr;
    screen_ = nullptr;
    ShowStartPage();
}

void TEditor::NewArticle() {
    CloseProject();
    project_ = projects_.NewProject();
    TPublisherInfo* profile = settings_.Publishers().GetCurrent();
    project_->Settings().SetProfile(profile);
    // The form shows the profile's default layout chosen.
    project_->Settings().SetLayout(settings_.Layouts().FindOrFirst(ProfileDefaultLayout(profile)));
    preview_ = false;
    SetHeader(std::string(kNewArticleTitle));
    // "start" is the form's back target, which GoBack follows to the start page.
    ShowPage(ArticleFormPage("", "Create New Article", "start", settings_, project_));
}

void TEditor::RenameArticle() {
    if (!project_) return;
    if (project_->Publishing()) {
        Refuse("The article is being published; try again when it has ended.");
        return;
    }
    // The current screen is stored first; if no screen remains afterwards, no form is shown.
    StoreCurrentScreen(true);
    if (!screen_) return;
    SetHeader(std::string(kRenameTitle));
    // "hideHtml" as the back target makes a cancel return to the editor.
    ShowPage(ArticleFormPage(project_->Title(), "Save", "hideHtml", settings_, project_));
}

void TEditor::SubmitArticleForm(const TCommandQuery& query) {
    if (query.Has("btnSubmit")) {
        if (!project_) return;
        const std::string title = query.Value("edTitle");
        // A title of only spaces is refused, while an accepted title is stored untrimmed.
        if (text::Trim(title).empty()) {
            messages_.ShowMessage("Please, enter the title.");
            return;
        }
        project_->SetTitle(title);
        preview_ = false;
        // An unknown profile id leaves the project's profile as it was. A layout is taken only for
        // a WordPress profile with a known layout id.
        if (TPublisherInfo* profile = settings_.Publishers().FindById(query.Number("lbProfiles"))) {
            project_->Settings().SetProfile(profile);
            if (profile->Type() == kWordPressType) {
                if (TXslLayout* layout = settings_.Layouts().FindById(query.Value("lbLayouts")))
                    project_->Settings().SetLayout(layout);
            }
        }
        EnterScreenEditor();
    } else if (query.Has("btnNew")) {
        settingsFlow_.AddProfile();
    } else {
        GoBack(query.Value("hdnBack"));
    }
}

void TEditor::GoBack(const std::string& back) {
    preview_ = false;
    // Returns to the editor only for "hideHtml" with a project open; anything else shows the start
    // page.
    if (back == "hideHtml" && project_)
        ReturnToEditor();
    else
        ShowStartPage();
}

void TEditor::ShowSettingsPage() { settingsFlow_.ShowSettingsPage(); }

void TEditor::ShowPreview() {
    if (!project_) return;
    // The screen is stored before the preview is built, so the preview shows the latest edits.
    StoreCurrentScreen(true);
    // Set before ShowPage, so that Refuse uses a message box while the preview is shown.
    preview_ = true;
    header_.WriteHtml(PreviewHeaderPage(settings_.Layouts(), project_->Settings().LayoutAs<TXslLayout>()));
    ShowPage(project_->BuildPreview());
    page_.FocusView();
    panel_.SetPreviewMenu(true);
}

std::string TEditor::ExportArticle(const std::string& folder, TExportFormat format) {
    if (!project_) return {};
    if (project_->Publishing()) {
        Refuse("The article is being published; try again when it has ended.");
        return {};
    }
    // The screen is stored first, so the export holds the latest edits; the path is both shown in
    // the status bar and returned.
    StoreCurrentScreen(true);
    std::string path = kelpics::ExportArticle(*project_, folder, format);
    panel_.SetStatusText("Exported to " + path);
    return path;
}

void TEditor::HidePreview() {
    preview_ = false;
    if (project_) ReturnToEditor();
    // The preview menu is reset even when no project is open.
    panel_.SetPreviewMenu(false);
}

void TEditor::ChangeLayout(const std::string& id) {
    TXslLayout* layout = settings_.Layouts().FindById(id);
    // Acts only while a project's preview is shown, and then builds the preview again with the new
    // layout.
    if (!preview_ || !project_) return;
    project_->Settings().SetLayout(layout);
    ShowPage(project_->BuildPreview());
}

void TEditor::ReturnToEditor() {
    // The article's profile or its width may have changed on the pages meanwhile.
    ApplyArticleLimits();
    // Set so that the next ShowPage records the focused part before leaving the editor.
    editorShown_ = true;
    panel_.SetStatusText("");
    panel_.ShowPanel(true);
    // The page view is blanked and disabled while the editor panel is shown.
    page_.BlankView();
    page_.SetEnabled(false);
    ShowArticleHeader();
    FocusEditor();
}

void TEditor::ShowArticleHeader() {
    // No header is written when no project is open.
    if (project_) header_.WriteHtml(ArticleHeaderPage(project_->Title(), preview_));
}

}  // namespace kelpics
