// The window's logic, its publishing flow: destination, sign-in, the publish form, the
// publication and its result, and the page updates a transfer makes.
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
    publishAsNewPost_ = false;
    // The categories of the post's last publication come ticked.
    const TPublishedPost& post = project_->PublishedPost();
    if (project_->Categories().Count() == 0 && post.IsOn(*profile))
        for (const std::string& name : post.Categories) project_->Categories().Add(name);
    SetHeader(std::string(kPublishTitle));
    ShowPage(PublishFormPage(*project_, *profile, "hideHtml"));
}

void TEditor::SubmitPublishForm(const TCommandQuery& query) {
    // "Cancel" of the publishing page.
    if (query.Has("btnStop")) {
        CancelPublish();
        return;
    }
    if (!query.Has("btnNext")) {
        GoBack(query.Value("hdnBack"));
        return;
    }
    if (!project_) return;
    project_->SetTitle(query.Value("edTitle"));
    project_->SetTags(query.Value("edTags"));
    publishAsNewPost_ = query.Value("rdPost") == "new";
    preview_ = false;
    if (auto* blog = dynamic_cast<TWordPressPublisherInfo*>(ArticleProfile())) {
        project_->Categories().Clear();
        for (const auto& [name, value] : query.Items()) {
            if (name.rfind("chkC", 0) != 0) continue;
            const auto position = text::ParseInt32(std::string_view(name).substr(4));
            if (position && *position >= 0 && *position < blog->Categories().Count())
                project_->Categories().Add(blog->Categories()[*position]);
        }
        // Remembered for the profile's next publication.
        const auto featured = text::ParseInt32(text::Trim(query.Value("edFeatured")));
        const int screens = project_->Instruction().Screens().Count();
        blog->SetFeaturedScreen(query.Has("chkFeatured") && featured && *featured >= 1 && *featured <= screens ? *featured : 0);
    }
    CheckProfile(query.Has("chkDraft"), false);
}

void TEditor::RunPublish(bool draft) {
    if (!project_) return;
    if (project_->Publishing()) {
        Refuse("A publication of this article is still running; try again when it has ended.");
        return;
    }
    if (!ScreensCheckedForPublishing()) return;
    if (!EnsureLogin()) return;
    ShowPublishingPage();
    TKelPicsProject* article = project_;
    publishingFile_ = article->ProjectFile();
    article->OnError = [this](const std::string& text) { ShowError(text); };
    article->OnProgress = [this](const std::string& text) { AddStatus(text); };
    article->OnFinished = [this, article] { PublishDone(article); };
    article->Publish(settings_, draft, mainThread_, publishAsNewPost_);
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

void TEditor::CancelPublish() {
    TKelPicsProject* article = publishingFile_.empty() ? nullptr : projects_.Find(publishingFile_);
    if (!article || !article->Publishing() || !article->Publisher()) return;
    article->Publisher()->Cancel();
    AddStatus("Cancelling ...");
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
    // The record of the post goes to the article's file, whichever article is open.
    if (article != project_ || !screen_ || CurrentScreenIsEmpty()) {
        try {
            article->Save();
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
    TKelPicsProject* article = resultProject_.empty() ? nullptr : projects_.Find(resultProject_);
    if (!article) {
        // Never another article in its place.
        dialogs_.ShowMessage("The article of this page is no longer in the list of articles.");
        return;
    }
    if (article != project_) {
        // The result page was another article's: it is opened (the open one stored) before
        // it is published again.
        CloseProject();
        TakeArticle(article);
        ShowArticleScreen();
    }
    CheckProfile(draft, false);
}

}  // namespace kelpics
