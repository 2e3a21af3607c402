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
constexpr const char* kUnit = "uEditor";

bool IsWebAddress(const std::string& url) {
    return text::StartsWithIgnoreAsciiCase(url, "http://") || text::StartsWithIgnoreAsciiCase(url, "https://");
}

// The hourglass for the life of the object, also when a failure ends the operation.
class TBusy {
public:
    explicit TBusy(IEditorPanel& panel) : panel_(panel) { panel_.SetBusy(true); }
    ~TBusy() { panel_.SetBusy(false); }

private:
    IEditorPanel& panel_;
};
}  // namespace

TEditor::TEditor(TKelPicsSettings& settings, TKelPicsProjectList& projects, IHtmlView& page, IHtmlView& header,
                 IEditorPanel& panel, IUserDialogs& dialogs, IDesktop& desktop, IMainThread& mainThread)
    : settings_(settings),
      projects_(projects),
      page_(page),
      header_(header),
      panel_(panel),
      dialogs_(dialogs),
      desktop_(desktop),
      view_(settings.MaxWidth()),
      mainThread_(mainThread) {}

TEditor::~TEditor() {
    for (int i = 0; i < projects_.Count(); ++i) {
        projects_[i]->OnError = nullptr;
        projects_[i]->OnProgress = nullptr;
        projects_[i]->OnFinished = nullptr;
    }
    // A category load still running reports to this editor: it is told to stop, and the
    // window keeps its main thread turning until TTransferThread::Running() is 0 before it
    // destroys the editor.
    for (auto& loader : loaders_) loader->Cancel();
}

// ---- Dispatch -------------------------------------------------------------------------------

bool TEditor::BeforeNavigate(const std::string& url, TViewSource source, bool byUser) {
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
        RunCommand(command, query);
    } catch (const std::exception& e) {
        dialogs_.ShowError(e.what());
    }
    return false;
}

void TEditor::RunCommand(int command, const TCommandQuery& query) {
    switch (command) {
        case kcWebOpen: OpenInBrowser(query.Value("url")); break;
        case kcStart: CloseArticle(); break;
        case kcLogin:
            if (query.Has("btnLogin")) {
                if (SetAccount(query.Value("edUsername"), query.Value("edPassword"))) ContinuePublish();
            } else {
                GoBack(query.Value("hdnBack"));
            }
            break;
        case kcLogout:
            ClearAccount();
            ContinuePublish();
            break;
        case kcSignup: OpenInBrowser(MakerAddresses().Signup); break;
        case kcProjectDestination: SubmitDestinationForm(query); break;
        case kcPublish: ContinuePublish(); break;
        case kcPublishStart: SubmitPublishForm(query); break;
        case kcPublishRetry: RetryPublish(query.Has("chkDraft")); break;
        case kcProfileChoose: ShowDestinationPage(); break;
        case kcSettings: ShowSettingsPage(); break;
        case kcSaveSettings: SaveSettingsForm(query); break;
        case kcNew: NewArticle(); break;
        case kcProject: SubmitArticleForm(query); break;
        case kcProjectRename: RenameArticle(); break;
        case kcShow: OpenArticle(UrlPathToPath(query.Value("file"))); break;
        case kcDeleteProject: DeleteArticle(UrlPathToPath(query.Value("file"))); break;
        case kcPreview: ShowPreview(); break;
        case kcHidePreview: HidePreview(); break;
        case kcClipboard: desktop_.CopyToClipboard(query.Value("str")); break;
        case kcLayoutChanged: ChangeLayout(query.Value("id")); break;
        case kcProfileChanged: ProfileChanged(query.Number("id")); break;
        case kcProfileEdit: EditProfile(query.Number("id")); break;
        case kcProfileDelete: DeleteProfile(query.Number("id")); break;
        case kcProfileCategoryNew: AddCategory(query.Number("id")); break;
        case kcProfileCategoriesLoad: LoadCategories(query.Number("id")); break;
        default: break;  // 0 (no command) and 20 ("profile_new") do nothing
    }
}

void TEditor::OpenInBrowser(const std::string& url) {
    if (IsWebAddress(url)) desktop_.OpenInBrowser(url);
}

// ---- Start and close ------------------------------------------------------------------------

void TEditor::Start() {
    if (settings_.IsInitial()) settings_.Proxy().DetectSystemProxy();
    ShowStartPage();
}

bool TEditor::Close() {
    try {
        CloseProject();
    } catch (const std::exception& e) {
        // The article could not be stored (a full disk, a folder gone): the window stays
        // unless the user chooses to close without it.
        if (!dialogs_.AskYesNo(std::string(e.what()) +
                                   "\r\n\r\nThe open article could not be stored. Close the program anyway? "
                                   "Its changes since the last store are then lost.",
                               "KelPics Editor"))
            return false;
        project_ = nullptr;
        screen_ = nullptr;
        preview_ = false;
    }
    settings_.Save();
    return true;
}

bool TEditor::TransfersRunning() const {
    if (!loaders_.empty()) return true;
    for (int i = 0; i < projects_.Count(); ++i)
        if (projects_[i]->Publishing()) return true;
    return false;
}

bool TEditor::QueryClose() {
    if (!TransfersRunning()) return true;
    if (closing_) return false;
    if (!dialogs_.AskYesNo("A publication is still running. Do you want to stop it and close the program?",
                           "KelPics Editor"))
        return false;
    // The transfers may have ended while the question was open: then Yes closes at once.
    if (!TransfersRunning()) return true;
    closing_ = true;
    for (auto& loader : loaders_) loader->Cancel();
    for (int i = 0; i < projects_.Count(); ++i)
        if (projects_[i]->Publishing() && projects_[i]->Publisher()) projects_[i]->Publisher()->Cancel();
    return false;
}

void TEditor::TransferEnded() {
    if (closing_ && !TransfersRunning() && OnReadyToClose) OnReadyToClose();
}

// ---- Pages and modes ------------------------------------------------------------------------

void TEditor::ShowPage(const std::string& html) {
    editorShown_ = false;
    pageHasErrorBox_ = html.find("<div id=\"error\"") != std::string::npos;
    page_.SetEnabled(true);
    panel_.ShowPanel(false);
    panel_.SetStatusText("");
    page_.WriteHtml(html);
}

void TEditor::Refuse(const std::string& text) {
    if (pageHasErrorBox_ && !editorShown_ && !preview_)
        ShowError(text);
    else
        dialogs_.ShowMessage(text);
}

void TEditor::SetHeader(const std::string& title, const std::string& subtitle) {
    header_.WriteHtml(HeaderPage(title, subtitle));
}

void TEditor::ShowStartPage() {
    if (project_ && project_->IsBlank()) {
        projects_.Remove(project_);
        project_ = nullptr;
        screen_ = nullptr;
    }
    RebuildScreensMenu();
    SetHeader(std::string(kStartPageTitle));
    ShowPage(StartPage(projects_, settings_.IsInitial() || !settings_.Publishers().GetCurrent()));
}

void TEditor::CloseArticle() {
    CloseProject();
    ShowStartPage();
}

void TEditor::OpenArticle(const std::string& path) {
    CloseProject();
    // Only a project of the list opens: a crafted address names nothing else.
    TKelPicsProject* project = projects_.OpenProject(path);
    if (!project) {
        dialogs_.ShowMessage("Cannot open requested article.");
        return;
    }
    project_ = project;
    BindOpenedRecord(project_->Settings(), settings_);
    preview_ = false;
    EnterScreenEditor();
}

void TEditor::DeleteArticle(const std::string& path) {
    if (!dialogs_.AskYesNo("Do you really want to permanently delete this article?", "Warning")) return;
    try {
        projects_.DeleteByFile(path);
    } catch (const Exception& e) {
        dialogs_.ShowMessage(e.what());
    }
    projects_.Save();
    project_ = nullptr;
    screen_ = nullptr;
    ShowStartPage();
}

void TEditor::NewArticle() {
    CloseProject();
    project_ = projects_.NewProject();
    project_->Settings().SetProfile(settings_.Publishers().GetCurrent());
    preview_ = false;
    SetHeader(std::string(kNewArticleTitle));
    ShowPage(ArticleFormPage("", "Create New Article", "start", settings_, project_));
}

void TEditor::RenameArticle() {
    if (!project_) return;
    if (project_->Publishing()) {
        Refuse("The article is being published; try again when it has ended.");
        return;
    }
    StoreCurrentScreen(true);
    if (!screen_) return;
    SetHeader(std::string(kRenameTitle));
    ShowPage(ArticleFormPage(project_->Title(), "Save", "hideHtml", settings_, project_));
}

void TEditor::SubmitArticleForm(const TCommandQuery& query) {
    if (query.Has("btnSubmit")) {
        if (!project_) return;
        const std::string title = query.Value("edTitle");
        if (text::Trim(title).empty()) {
            dialogs_.ShowMessage("Please, enter the title.");
            return;
        }
        project_->SetTitle(title);
        preview_ = false;
        if (TPublisherInfo* profile = settings_.Publishers().FindById(query.Number("lbProfiles"))) {
            project_->Settings().SetProfile(profile);
            if (profile->Type() == kWordPressType) {
                if (TXslLayout* layout = settings_.Layouts().FindById(query.Value("lbLayouts")))
                    project_->Settings().SetLayout(layout);
            }
        }
        EnterScreenEditor();
    } else if (query.Has("btnNew")) {
        AddProfile();
    } else {
        GoBack(query.Value("hdnBack"));
    }
}

void TEditor::GoBack(const std::string& back) {
    preview_ = false;
    if (back == "hideHtml" && project_)
        ReturnToEditor();
    else
        ShowStartPage();
}

void TEditor::ShowSettingsPage() {
    SetHeader(std::string(kSettingsTitle));
    ShowPage(SettingsPage(settings_.Publishers(), settings_.Proxy(), "welcome"));
}

void TEditor::SaveSettingsForm(const TCommandQuery& query) {
    if (query.Has("btnSave")) {
        if (TPublisherInfo* profile = settings_.Publishers().FindById(query.Number("lbProfiles")))
            settings_.Publishers().SetCurrent(profile);
        SaveProxyFields(query, settings_.Proxy());
        settings_.Save();
        GoBack(query.Value("hdnBack"));
    } else if (query.Has("btnNew")) {
        AddProfile();
    } else {
        GoBack(query.Value("hdnBack"));
    }
}

// ---- Site profiles and categories -----------------------------------------------------------

bool TEditor::RefuseProfileInUse(int id) {
    bool inUse = false;
    for (const auto& loader : loaders_) inUse = inUse || loader->ProfileId() == id;
    for (int i = 0; i < projects_.Count(); ++i) {
        const TKelPicsProject* p = projects_[i];
        inUse = inUse || (p->Publishing() && p->Publisher() && p->Publisher()->ProfileId() == id);
    }
    if (inUse) Refuse("The site profile is in use by a running transfer; try again when it has ended.");
    return inUse;
}

void TEditor::RebindProfiles(const TPublisherInfo* old, int id) {
    TPublisherInfo* now = settings_.Publishers().FindById(id);
    for (int i = 0; i < projects_.Count(); ++i) {
        TProjectSettings& record = projects_[i]->Settings();
        if (record.Profile() == old) record.SetProfile(now);
    }
}

void TEditor::AddProfile() {
    if (!dialogs_.ProfileDialog(settings_.Publishers(), nullptr)) return;
    settings_.Save();
    RefreshProfiles(settings_.Publishers().GetCurrent());
}

bool TEditor::EditProfile(int id) {
    TPublisherInfo* profile = settings_.Publishers().FindById(id);
    if (!profile) return false;
    if (RefuseProfileInUse(id)) return false;
    const TPublisherInfo* before = profile;
    if (!dialogs_.ProfileDialog(settings_.Publishers(), profile)) return false;
    // The dialog may have put a new object in the profile's place.
    RebindProfiles(before, id);
    settings_.Save();
    RefreshProfiles(settings_.Publishers().FindById(id));
    return true;
}

void TEditor::DeleteProfile(int id) {
    TPublisherInfo* profile = settings_.Publishers().FindById(id);
    if (!profile) return;
    if (RefuseProfileInUse(id)) return;
    if (!dialogs_.AskYesNo("Do you want to delete the \"" + profile->Title() + "\" site profile?",
                           "Warning: Deleting site profile."))
        return;
    settings_.Publishers().Remove(profile);
    RebindProfiles(profile, id);  // the pointer is only compared, never used
    settings_.Save();
    RefreshProfiles(settings_.Publishers().GetCurrent());
}

void TEditor::ProfileChanged(int id) {
    const TPublisherInfo* profile = settings_.Publishers().FindById(id);
    if (!profile) return;
    page_.ReplaceDiv("profile_details", "<div id=\"profile_details\">" + ProfileDetails(profile) + "</div>");
    page_.SetDisplay("idLayouts", profile->Type() == kWordPressType);
}

void TEditor::RefreshProfiles(const TPublisherInfo* profile) {
    if (!profile) return;
    page_.ReplaceDiv("profiles", "<div id=\"profiles\">" + ProfilesBox(settings_.Publishers(), profile) + "</div>");
}

void TEditor::RefreshCategories(const TPublisherInfo* profile) {
    if (!profile) return;
    page_.ReplaceDiv("categories", CategoriesBox(profile));
}

void TEditor::AddCategory(int id) {
    ClearErrorBox();
    auto* blog = dynamic_cast<TWordPressPublisherInfo*>(settings_.Publishers().FindById(id));
    if (!blog) return;
    std::string name;
    if (!dialogs_.NewCategoryDialog(name)) return;
    name = text::Trim(name);
    if (name.empty()) return;
    blog->Categories().Add(name);
    settings_.Save();
    RefreshCategories(blog);
}

void TEditor::LoadCategories(int id) {
    auto* blog = dynamic_cast<TWordPressPublisherInfo*>(settings_.Publishers().FindById(id));
    if (!blog) return;
    auto transfer = std::make_unique<TWordPressTransfer>(blog);
    transfer->AssignProxy(&settings_.Proxy());
    TWordPressTransfer* loader = transfer.get();
    loaders_.push_back(std::move(transfer));
    auto thread = std::make_unique<TTransferThread>(loader, mainThread_);
    thread->OnError = [this](TTransferThread*, const std::string& text) { ShowError(text); };
    thread->OnProgress = [this](TTransferThread*, const std::string& text) { AddStatus(text); };
    thread->OnDone = [this, loader](TTransferThread*) { CategoriesLoaded(loader); };
    ShowProgress(true);
    TTransferThread::Start(std::move(thread));
}

void TEditor::CategoriesLoaded(TWordPressTransfer* transfer) {
    ShowProgress(false);
    auto* blog = dynamic_cast<TWordPressPublisherInfo*>(settings_.Publishers().FindById(transfer->ProfileId()));
    if (blog) {
        if (!transfer->GetResponse().Failed()) blog->Categories().AddStrings(transfer->Categories().Items());
        RefreshCategories(blog);
    }
    for (auto it = loaders_.begin(); it != loaders_.end(); ++it) {
        if (it->get() == transfer) {
            loaders_.erase(it);
            break;
        }
    }
    TransferEnded();
}

// ---- Destination, sign-in and publishing ----------------------------------------------------

TPublisherInfo* TEditor::ArticleProfile() {
    if (!project_) return nullptr;
    TProjectSettings& record = project_->Settings();
    if (!record.Profile()) record.SetProfile(settings_.Publishers().GetCurrent());
    return record.ProfileAs<TPublisherInfo>();
}

void TEditor::ShowDestinationPage() {
    TPublisherInfo* profile = ArticleProfile();
    if (!profile) return;
    if (!profile->IsValid() && !EditProfile(profile->Id())) return;
    profile = ArticleProfile();
    SetHeader(std::string(kDestinationTitle));
    const bool withProxy = settings_.Proxy().IsInUse() || TProxySettings::SystemProxyEnabled();
    ShowPage(DestinationPage(settings_.Publishers(), profile, settings_.Proxy(), withProxy, "hideHtml"));
}

void TEditor::SubmitDestinationForm(const TCommandQuery& query) {
    if (query.Has("btnSave")) {
        TPublisherInfo* profile = settings_.Publishers().FindById(query.Number("lbProfiles"));
        if (!profile || !project_) return;
        project_->Settings().SetProfile(profile);
        SaveProxyFields(query, settings_.Proxy());
        ContinuePublish();
    } else if (query.Has("btnNew")) {
        AddProfile();
    } else {
        GoBack(query.Value("hdnBack"));
    }
}

void TEditor::ShowSignInPage() {
    if (!screen_) return;
    SetHeader(std::string(kSignInTitle));
    ShowPage(SignInPage("hideHtml"));
}

bool TEditor::SetAccount(const std::string& user, const std::string& password) {
    TPublisherInfo* profile = ArticleProfile();
    if (!profile) return false;
    profile->Account().SetCredentials(user, password);
    return !profile->Account().IsEmpty();
}

void TEditor::ClearAccount() {
    if (TPublisherInfo* profile = ArticleProfile()) profile->Account().ClearCredentials();
}

void TEditor::ContinuePublish() {
    if (!project_) return;
    if (CurrentScreenIsEmpty()) {
        Refuse("There is nothing to publish on this screen yet: give it a caption, an annotation or a picture "
               "first.");
        return;
    }
    StoreCurrentScreen(true);
    CheckProfile(false, true);
}

void TEditor::CheckProfile(bool draft, bool toForm) {
    TPublisherInfo* profile = ArticleProfile();
    if (!profile) return;
    try {
        profile->Validate();
    } catch (const ELoginRequired&) {
        if (profile->Type() == kNativeServiceType) {
            ShowSignInPage();
            return;
        }
    } catch (const EInvalidPublisherInfo&) {
        if (!EditProfile(profile->Id())) return;
    }
    if (toForm)
        ShowPublishForm();
    else
        RunPublish(draft);
}

void TEditor::ShowPublishForm() {
    TPublisherInfo* profile = ArticleProfile();
    if (!screen_ || !profile) return;
    SetHeader(std::string(kPublishTitle));
    ShowPage(PublishFormPage(*project_, *profile, "hideHtml"));
}

void TEditor::SubmitPublishForm(const TCommandQuery& query) {
    if (!query.Has("btnNext")) {
        GoBack(query.Value("hdnBack"));
        return;
    }
    if (!project_) return;
    project_->SetTitle(query.Value("edTitle"));
    project_->SetTags(query.Value("edTags"));
    preview_ = false;
    if (auto* blog = dynamic_cast<TWordPressPublisherInfo*>(ArticleProfile())) {
        project_->Categories().Clear();
        for (const auto& [name, value] : query.Items()) {
            if (name.rfind("chkC", 0) != 0) continue;
            const auto position = text::ParseInt32(std::string_view(name).substr(4));
            if (position && *position >= 0 && *position < blog->Categories().Count())
                project_->Categories().Add(blog->Categories()[*position]);
        }
    }
    CheckProfile(query.Has("chkDraft"), false);
}

void TEditor::RunPublish(bool draft) {
    if (!project_) return;
    if (project_->Publishing()) {
        Refuse("A publication of this article is still running; try again when it has ended.");
        return;
    }
    if (!EnsureLogin()) return;
    ShowPublishingPage();
    TKelPicsProject* article = project_;
    article->OnError = [this](const std::string& text) { ShowError(text); };
    article->OnProgress = [this](const std::string& text) { AddStatus(text); };
    article->OnFinished = [this, article] { PublishDone(article); };
    article->Publish(settings_, draft, mainThread_);
}

bool TEditor::EnsureLogin() {
    TPublisherInfo* profile = ArticleProfile();
    if (!profile) return false;
    if (!profile->Account().IsEmpty()) return true;
    bool save = profile->SaveUserData();
    dialogs_.LoginDialog(profile->Account(), profile->Title(), save);
    profile->SetSaveUserData(save);
    return !profile->Account().IsEmpty();
}

void TEditor::ShowPublishingPage() {
    if (!screen_) return;
    SetHeader(std::string(kPublishingTitle));
    ShowPage(PublishingPage());
}

void TEditor::PublishDone(TKelPicsProject* article) {
    // The user may have gone to the preview meanwhile: the result page is a page of the
    // program again, whose links run.
    if (preview_) {
        preview_ = false;
        panel_.SetPreviewMenu(false);
    }
    // The result page replaces whatever shows: the open article's edits are stored first
    // (it may be another article than the one published). A failure to store them is said,
    // and the result page still comes.
    if (project_ && screen_) {
        try {
            if (!CurrentScreenIsEmpty()) StoreCurrentScreen(true);
        } catch (const std::exception& e) {
            dialogs_.ShowError(e.what());
        }
    }
    // The page's links ("Try again") act on the article it reports on.
    resultProject_ = article->ProjectFile();
    const bool failed = PublicationFailed(*article);
    SetHeader(std::string(kResultTitle), failed ? std::string(kResultErrorsSubtitle) : std::string());
    ShowPage(ResultPage(*article));
    TransferEnded();
}

// ---- Page updates during a transfer ---------------------------------------------------------

void TEditor::ShowError(const std::string& text) {
    page_.ReplaceDiv("error", "<div id=\"error\" style=\"padding: 10px; border: 2px solid #C00; color: #C00;\">" +
                                  HtmlEscape(text) + "</div>");
}

void TEditor::ClearErrorBox() { page_.ReplaceDiv("error", "<div id=\"error\"></div>"); }

void TEditor::AddStatus(const std::string& text) { page_.AppendToDiv("status", HtmlEscape(text) + "<br/>"); }

void TEditor::ClearStatus() {
    page_.ReplaceDiv("status", "<div id=\"status\" style=\"padding: 10px; color: #333; font-size: x-small;\"></div>");
}

void TEditor::ShowProgress(bool shown) {
    if (shown) {
        ClearErrorBox();
        ClearStatus();
    }
    page_.SetDisplay("progress", shown);
}

void TEditor::RetryPublish(bool draft) {
    TKelPicsProject* article = project_;
    for (int i = 0; i < projects_.Count(); ++i)
        if (!resultProject_.empty() && projects_[i]->ProjectFile() == resultProject_) article = projects_[i];
    if (!article) return;
    if (article != project_) {
        // The result page was another article's: it is opened (the open one stored) before
        // it is published again.
        CloseProject();
        project_ = article;
        BindOpenedRecord(project_->Settings(), settings_);
        TKelScreens& screens = project_->Instruction().Screens();
        screen_ = screens.Count() == 0 ? screens.Add() : screens.First();
        ApplyArticleLimits();
        ShowCurrentScreen();
    }
    CheckProfile(draft, false);
}

void TEditor::ShowPreview() {
    if (!project_) return;
    StoreCurrentScreen(true);
    preview_ = true;
    header_.WriteHtml(PreviewHeaderPage(settings_.Layouts(), project_->Settings().LayoutAs<TXslLayout>()));
    ShowPage(project_->BuildPreview());
    page_.FocusView();
    panel_.SetPreviewMenu(true);
}

void TEditor::HidePreview() {
    preview_ = false;
    if (project_) ReturnToEditor();
    panel_.SetPreviewMenu(false);
}

void TEditor::ChangeLayout(const std::string& id) {
    TXslLayout* layout = settings_.Layouts().FindById(id);
    if (!preview_ || !project_) return;
    project_->Settings().SetLayout(layout);
    ShowPage(project_->BuildPreview());
}

void TEditor::ReturnToEditor() {
    // The article's profile or its width may have changed on the pages meanwhile.
    ApplyArticleLimits();
    editorShown_ = true;
    panel_.SetStatusText("");
    panel_.ShowPanel(true);
    page_.BlankView();
    page_.SetEnabled(false);
    ShowArticleHeader();
}

void TEditor::ShowArticleHeader() {
    if (project_) header_.WriteHtml(ArticleHeaderPage(project_->Title(), preview_));
}

// ---- Screen editor --------------------------------------------------------------------------

void TEditor::EnterScreenEditor() {
    if (!project_) throw EAssertionFailed("No active project", kUnit);
    ShowArticleHeader();
    TKelScreens& screens = project_->Instruction().Screens();
    if (!screen_) screen_ = screens.Count() == 0 ? screens.Add() : screens.First();
    page_.BlankView();
    page_.SetEnabled(false);
    ApplyArticleLimits();
    ShowCurrentScreen();
    editorShown_ = true;
    panel_.ShowPanel(true);
    panel_.FocusAnnotation();
}

void TEditor::ApplyArticleLimits() {
    if (!project_) return;
    auto* profile = project_->Settings().ProfileAs<TPublisherInfo>();
    view_.SetMaxWidth(profile ? profile->MaxWidth() : settings_.MaxWidth());
}

void TEditor::ShowCurrentScreen() {
    if (!screen_) throw EAssertionFailed("Internal error: Screen is not defined.", kUnit);
    RebuildScreensMenu();
    panel_.SetAnnotation(screen_->Annotation());
    panel_.SetCaption(screen_->Caption());
    view_.InfoBar().SetText("");
    const std::string file = project_ ? ExistingScreenFile(project_->Folder(), screen_->Pic().ImageFileName()) : "";
    std::optional<TBitmap32> picture;
    std::string failure;
    try {
        if (!file.empty()) picture = LoadImageFile(file);
    } catch (const std::exception& e) {
        // A bitmap that cannot be shown (too large, unreadable) leaves the view empty, so
        // the previous screen's picture is never stored as this screen's.
        failure = e.what();
    }
    fullSize_ = TBitmap32();
    if (picture && !picture->Empty()) {
        view_.ShowImageAtSize(*picture, screen_->Pic().Width(), screen_->Pic().Height());
    } else {
        view_.ClearView();
    }
    // What the screen's files hold: a store writes them again only after a change.
    shownSize_ = view_.DisplaySize();
    panel_.SetStatusText("");
    panel_.ImageChanged();
    panel_.SetShootButtonVisible(!view_.HasImage());
    UpdateNavigation();
    if (!failure.empty()) dialogs_.ShowError(failure);
}

void TEditor::StoreCurrentScreen(bool withImage) {
    if (!project_) return;
    if (project_->Instruction().Screens().Count() == 0 || !screen_) {
        if (!project_->IsBlank()) project_->Save();
        return;
    }
    TBusy busy(panel_);
    project_->EnsureFolder();
    if (withImage && view_.HasImage() && ImageNeedsStoring()) {
        const std::string path = project_->PathInFolder(screen_->Pic().ImageFileName());
        screen_->Pic().SetWidth(view_.DisplaySize().Width);
        screen_->Pic().SetHeight(view_.DisplaySize().Height);
        if (!fullSize_.Empty()) {
            SaveBitmapFile(fullSize_, path);
            fullSize_ = TBitmap32();
        }
        const std::string written = view_.RenderDisplay(path.substr(0, path.size() - 4), false);
        if (!written.empty()) screen_->Pic().SetWebImage(folders::ExtractFileName(written));
        shownSize_ = view_.DisplaySize();
    }
    screen_->SetAnnotation(panel_.Annotation());
    screen_->SetCaption(panel_.Caption());
    project_->Save();
    projects_.Save();
    settings_.SetLastProject(project_->ProjectFile());
    settings_.Save();
}

bool TEditor::ImageNeedsStoring() const {
    // A new picture, another size, or a web image that is not there.
    if (!fullSize_.Empty() || !(view_.DisplaySize() == shownSize_)) return true;
    return !project_ || !screen_ || screen_->Pic().WebImage().empty() ||
           ExistingScreenFile(project_->Folder(), screen_->Pic().WebImage()).empty();
}

bool TEditor::ScreenHasFiles() const {
    if (!project_ || !screen_) return false;
    const TKelPic& pic = screen_->Pic();
    return !ExistingScreenFile(project_->Folder(), pic.ImageFileName()).empty() ||
           (!pic.WebImage().empty() && !ExistingScreenFile(project_->Folder(), pic.WebImage()).empty());
}

bool TEditor::CurrentScreenIsEmpty() const {
    // A screen whose picture cannot be shown but whose files are there is not empty: it is
    // never removed without the question.
    return text::Trim(panel_.Caption()).empty() && text::Trim(panel_.Annotation()).empty() && !view_.HasImage() &&
           !ScreenHasFiles();
}

void TEditor::UpdateNavigation() {
    if (!project_ || !screen_) return;
    const TKelScreens& screens = project_->Instruction().Screens();
    const int i = screens.IndexOf(screen_);
    const int n = screens.Count();
    TNavigationState state;
    state.ScreenLabel = "Screen #" + std::to_string(i + 1) + ". Caption";
    const bool more = i < n - 1;
    state.NextCaption = more ? "Next screen >>" : "Add screen >>";
    state.NextMenuCaption = more ? "Next screen" : "Add screen";
    state.PreviousVisible = i > 0;
    state.NextEnabled = !CurrentScreenIsEmpty();
    panel_.SetNavigation(state);
}

void TEditor::GoNextScreen() {
    if (!project_ || !screen_) return;
    StoreCurrentScreen(true);
    TKelScreens& screens = project_->Instruction().Screens();
    screen_ = screens.IsLast(screen_) ? screens.Add() : screens.Next(screen_);
    ShowCurrentScreen();
}

void TEditor::GoPreviousScreen() {
    if (!project_ || !screen_) return;
    TKelScreens& screens = project_->Instruction().Screens();
    TKelScreen* previous = screens.Previous(screen_);
    if (!previous) return;
    if (CurrentScreenIsEmpty())
        screens.Remove(screen_);  // never stored: no files to touch
    else
        StoreCurrentScreen(true);
    screen_ = previous;
    ShowCurrentScreen();
}

void TEditor::GoToScreen(int index) {
    if (!project_) return;
    TKelScreens& screens = project_->Instruction().Screens();
    if (index < 0 || index >= screens.Count()) return;
    StoreCurrentScreen(true);
    screen_ = screens[index];
    ShowCurrentScreen();
}

void TEditor::InsertScreenBefore() {
    if (!project_ || !screen_ || CurrentScreenIsEmpty()) return;
    StoreCurrentScreen(true);
    screen_ = project_->Instruction().Screens().InsertBefore(screen_);
    ShowCurrentScreen();
}

void TEditor::InsertScreenAfter() {
    if (!project_ || !screen_ || CurrentScreenIsEmpty()) return;
    StoreCurrentScreen(true);
    screen_ = project_->Instruction().Screens().InsertAfter(screen_);
    ShowCurrentScreen();
}

void TEditor::DeleteCurrentScreen() {
    if (!project_ || !screen_ || CurrentScreenIsEmpty()) return;
    if (!dialogs_.AskYesNo("Do you want to delete current screen?\r\n\r\n" + screen_->Caption(), "Deleting screen"))
        return;
    TKelScreens& screens = project_->Instruction().Screens();
    TKelScreen* next = screens.Previous(screen_);
    if (!next) next = screens.Next(screen_);
    if (!next) next = screens.Add();
    if (!next) throw EAssertionFailed("Internal error: Cannot remove screen.", kUnit);
    project_->RemoveScreen(screen_);
    if (!project_->IsBlank()) project_->Save();
    screen_ = next;
    ShowCurrentScreen();
}

void TEditor::CloseProject() {
    if (project_) {
        if (screen_ && CurrentScreenIsEmpty()) {
            project_->Instruction().Screens().Remove(screen_);
            screen_ = nullptr;
        } else {
            StoreCurrentScreen(true);
        }
        if (project_->IsBlank()) projects_.Remove(project_);
    }
    if (settings_.IsInitial()) settings_.Save();
    project_ = nullptr;
    screen_ = nullptr;
    preview_ = false;
    fullSize_ = TBitmap32();
    view_.ClearView();
    RebuildScreensMenu();
}

void TEditor::RebuildScreensMenu() {
    std::vector<TScreensMenuItem> items;
    if (project_) {
        const TKelScreens& screens = project_->Instruction().Screens();
        for (int i = 0; i < screens.Count(); ++i)
            items.push_back({"Screen " + std::to_string(i + 1) + ".  " + screens[i]->Caption(), screens[i] == screen_});
    }
    panel_.SetArticleMenus(project_ != nullptr, items);
}

void TEditor::SetScreenImage(const TBitmap32& picture) {
    if (!project_ || !screen_ || picture.Empty()) return;
    fullSize_ = picture;
    view_.ShowImage(picture);
    panel_.ImageChanged();
    ImageCommandDone();
}

// ---- Image commands -------------------------------------------------------------------------

const char* const TEditor::kLoadImageFilter =
    "Picture files |*.jpg;*.jpeg;*.gif;*.bmp;*.png|Jpeg files (*.jpeg,*.jpg)|*.jpg;*.jpeg;|Gif files "
    "(*.gif)|*.gif;|Bitmap files (*.bmp)|*.bmp;|Png files (*.png)|*.png;|All files (*.*)|*.*";

void TEditor::ImageCommandDone() {
    panel_.SetShootButtonVisible(!view_.HasImage());
    UpdateNavigation();
}

bool TEditor::MayDiscardImage(const char* text, const char* title) {
    return !view_.HasImage() || dialogs_.AskYesNo(text, title);
}

void TEditor::TakeScreenShot() {
    if (!project_ || !screen_) return;
    if (!MayDiscardImage("Do you want to discard current screen shot\r\n and take a new screen shot?",
                         "Take a new screen shot"))
        return;
    auto* profile = project_->Settings().ProfileAs<TPublisherInfo>();
    const int maxWidth = profile ? profile->MaxWidth() : settings_.MaxWidth();
    if (auto shot = dialogs_.CaptureScreenShot(maxWidth, 800); shot && !shot->Empty()) SetScreenImage(*shot);
    ImageCommandDone();
}

void TEditor::PasteImage() {
    if (!project_ || !screen_) return;
    if (!MayDiscardImage("Do you want to discard current screen shot\r\n and paste another image?", "Paste Image"))
        return;
    auto picture = desktop_.ClipboardImage();
    if (picture && !picture->Empty()) {
        SetScreenImage(*picture);
    } else {
        // Nothing to paste: the image is cleared.
        fullSize_ = TBitmap32();
        view_.ClearView();
        panel_.ImageChanged();
    }
    ImageCommandDone();
}

void TEditor::LoadImage() {
    if (!project_ || !screen_) return;
    if (!MayDiscardImage("Do you want to discard current screen shot\r\n and paste another image?", "Paste Image"))
        return;
    const std::string path = AskOpenFileName(kLoadImageFilter, "");
    if (!path.empty()) {
        try {
            auto picture = folders::FileExists(path) ? LoadImageFile(path) : std::nullopt;
            if (picture && !picture->Empty())
                SetScreenImage(*picture);
            else
                dialogs_.ShowMessage(FormatMessage("Cannot load file \"%s\": it is not a picture that can be read.",
                                                   path));
        } catch (const Exception& e) {
            dialogs_.ShowMessage(e.what());
        }
    }
    ImageCommandDone();
}

void TEditor::DeleteScreenShot() {
    if (!project_ || !screen_ || !view_.HasImage()) return;
    if (!dialogs_.AskYesNo("Do you really want to delete this screen shot?", "Warning")) return;
    StoreCurrentScreen(false);
    project_->DeleteScreenFiles(screen_);
    fullSize_ = TBitmap32();
    ShowCurrentScreen();
    ImageCommandDone();
}

void TEditor::SaveScreenShotAs() {
    if (view_.HasImage()) view_.RenderDisplay("", true);
}

TImageMenuState TEditor::ImageMenu() {
    const bool has = view_.HasImage();
    return {!has, has, has, desktop_.ClipboardHasImage(), has};
}

void TEditor::ClipboardChanged() { panel_.SetPasteEnabled(desktop_.ClipboardHasImage()); }

}  // namespace kelpics
