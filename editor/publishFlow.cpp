// The publish flow of the window's logic: destination, sign-in, the publish form, the
// publication and its result.
#include "editor/publishFlow.h"

#include "editor/makerAddresses.h"
#include "editor/publishPages.h"
#include "editor/settingsPages.h"
#include "editor/stripPages.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace kelpics {

// Only references are stored; the flow owns none of these objects, so each must outlive it.
TPublishFlow::TPublishFlow(IFlowHost& host, TSettingsFlow& profiles, TKelPicsSettings& settings,
                           TKelPicsProjectList& projects, IEditorPanel& panel, TPageUpdates& updates,
                           IUserMessages& messages, IUserDialogs& dialogs, IMainThread& mainThread)
    : host_(host), profiles_(profiles), settings_(settings), projects_(projects), panel_(panel), updates_(updates),
      messages_(messages), dialogs_(dialogs), mainThread_(mainThread) {}

// ---- Destination, sign-in and publishing ----------------------------------------------------

TPublisherInfo* TPublishFlow::ArticleProfile() {
    // Without an open article there is no profile; each caller treats nullptr as "do nothing".
    if (!host_.Project()) return nullptr;
    TProjectSettings& record = host_.Project()->Settings();
    // An article without a profile gets the current publisher profile bound to its settings, so
    // later calls return that same profile even after the current one changes.
    if (!record.Profile()) record.SetProfile(settings_.Publishers().GetCurrent());
    return record.ProfileAs<TPublisherInfo>();
}

void TPublishFlow::ShowDestinationPage() {
    TPublisherInfo* profile = ArticleProfile();
    if (!profile) return;
    // An invalid profile opens the profile editor; when that returns false the page is not shown.
    if (!profile->IsValid() && !profiles_.EditProfile(profile->Id())) return;
    // Read again after the edit, so the page shows the profile the article now records.
    profile = ArticleProfile();
    host_.SetHeader(std::string(kDestinationTitle));
    // The proxy fields show when either the program's own proxy is in use or a system proxy is
    // enabled.
    const bool withProxy = settings_.Proxy().IsInUse() || TProxySettings::SystemProxyEnabled();
    host_.ShowPage(DestinationPage(settings_.Publishers(), profile, settings_.Proxy(), withProxy, "hideHtml"));
}

void TPublishFlow::SubmitDestinationForm(const TCommandQuery& query) {
    // Save binds the profile chosen in the list to the article, stores the proxy fields and
    // continues publishing. An unknown id or no open article leaves everything as it was.
    if (query.Has("btnSave")) {
        TPublisherInfo* profile = settings_.Publishers().FindById(query.Number("lbProfiles"));
        if (!profile || !host_.Project()) return;
        host_.Project()->Settings().SetProfile(profile);
        SaveProxyFields(query, settings_.Proxy());
        ContinuePublish();
    } else if (query.Has("btnNew")) {
        profiles_.AddProfile();
    } else {
        // Any other submit returns to the page named in the hidden field hdnBack.
        host_.GoBack(query.Value("hdnBack"));
    }
}

void TPublishFlow::ShowSignInPage() {
    if (!host_.CurrentScreen()) return;
    host_.SetHeader(std::string(kSignInTitle));
    host_.ShowPage(SignInPage("hideHtml"));
}

// The result is true only when the account is not empty after the credentials are set.
bool TPublishFlow::SetAccount(const std::string& user, const std::string& password) {
    TPublisherInfo* profile = ArticleProfile();
    if (!profile) return false;
    profile->Account().SetCredentials(user, password);
    return !profile->Account().IsEmpty();
}

void TPublishFlow::ClearAccount() {
    if (TPublisherInfo* profile = ArticleProfile()) profile->Account().ClearCredentials();
}

void TPublishFlow::ContinuePublish() {
    if (!host_.Project()) return;
    // An empty screen is refused before anything is stored.
    if (host_.CurrentScreenIsEmpty()) {
        host_.Refuse(
            "There is nothing to publish on this screen yet: give it a caption, an annotation or a "
            "picture first.");
        return;
    }
    // The screen is stored before the profile check, so the form and the publication see the
    // current edits.
    host_.StoreCurrentScreen(true);
    CheckProfile(false, true);
}

// Validate signals problems by exceptions. A missing login on the native service shows the sign-in
// page and stops; on other services it is passed over, and EnsureLogin asks later. An invalid
// profile opens the editor and stops if that is declined. Other exceptions go to the caller.
// toForm chooses between the publish form and publishing at once with draft.
void TPublishFlow::CheckProfile(bool draft, bool toForm) {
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
        if (!profiles_.EditProfile(profile->Id())) return;
    }
    if (toForm)
        ShowPublishForm();
    else
        RunPublish(draft);
}

void TPublishFlow::ShowPublishForm() {
    TPublisherInfo* profile = ArticleProfile();
    if (!host_.CurrentScreen() || !profile) return;
    // Reset on each showing, so an earlier "new post" choice does not carry over; Next sets it
    // again from rdPost.
    publishAsNewPost_ = false;
    // The categories of the post's last publication come ticked.
    const TPublishedPost& post = host_.Project()->PublishedPost();
    // Ticked categories are filled from the record only when the article has none and its post is
    // recorded on this profile. For example, a post recorded with "News" and "Tips" adds both to
    // an empty list.
    if (host_.Project()->Categories().Count() == 0 && post.IsOn(*profile))
        for (const std::string& name : post.Categories) host_.Project()->Categories().Add(name);
    host_.SetHeader(std::string(kPublishTitle));
    host_.ShowPage(PublishFormPage(*host_.Project(), *profile, "hideHtml"));
}

void TPublishFlow::SubmitPublishForm(const TCommandQuery& query) {
    // "Cancel" of the publishing page.
    if (query.Has("btnStop")) {
        CancelPublish();
        return;
    }
    if (!query.Has("btnNext")) {
        host_.GoBack(query.Value("hdnBack"));
        return;
    }
    if (!host_.Project()) return;
    host_.Project()->SetTitle(query.Value("edTitle"));
    host_.Project()->SetTags(query.Value("edTags"));
    // Only the exact value "new" chooses a new post; "update" or a missing field keeps updating.
    publishAsNewPost_ = query.Value("rdPost") == "new";
    host_.LeavePreview();
    if (auto* blog = dynamic_cast<TWordPressPublisherInfo*>(ArticleProfile())) {
        host_.Project()->Categories().Clear();
        // The list is rebuilt from the ticked boxes named chkC<n>, where n indexes the blog's
        // categories. chkC2 adds category 2; a box whose suffix is not a number, or is out of
        // range, is skipped. Unticked boxes are absent from the query, so the Clear drops them.
        for (const auto& [name, value] : query.Items()) {
            if (name.rfind("chkC", 0) != 0) continue;
            const auto position = text::ParseInt32(std::string_view(name).substr(4));
            if (position && *position >= 0 && *position < blog->Categories().Count())
                host_.Project()->Categories().Add(blog->Categories()[*position]);
        }
        // Remembered for the profile's next publication.
        const auto featured = text::ParseInt32(text::Trim(query.Value("edFeatured")));
        const int screens = host_.Project()->Instruction().Screens().Count();
        // The featured screen is kept only when its box is ticked and the number lies in
        // 1..screens. With 3 screens, 5 is stored as 0, which means none.
        blog->SetFeaturedScreen(query.Has("chkFeatured") && featured && *featured >= 1 && *featured <= screens ? *featured
                                                                                                               : 0);
    }
    // With toForm false the validated profile goes straight to RunPublish, with the draft box's
    // presence as draft.
    CheckProfile(query.Has("chkDraft"), false);
}

void TPublishFlow::RunPublish(bool draft) {
    if (!host_.Project()) return;
    // Only one publication of an article runs at a time.
    if (host_.Project()->Publishing()) {
        host_.Refuse("A publication of this article is still running; try again when it has ended.");
        return;
    }
    // A false result from this check stops the publication here.
    if (!host_.ScreensCheckedForPublishing()) return;
    if (!EnsureLogin()) return;
    ShowPublishingPage();
    TKelPicsProject* article = host_.Project();
    // Kept by file, so Cancel finds this article even after another one is opened.
    publishingFile_ = article->ProjectFile();
    article->OnError = [this](const std::string& text) { updates_.ShowError(text); };
    article->OnProgress = [this](const std::string& text) { updates_.AddStatus(text); };
    // The callbacks capture this and the article pointer: errors and progress go to the publishing
    // page, and the end goes to PublishDone.
    article->OnFinished = [this, article] { PublishDone(article); };
    article->Publish(settings_, draft, mainThread_, publishAsNewPost_);
}

bool TPublishFlow::EnsureLogin() {
    TPublisherInfo* profile = ArticleProfile();
    if (!profile) return false;
    if (!profile->Account().IsEmpty()) return true;
    // The dialog starts with the profile's save-user-data setting, and whatever the user leaves is
    // stored back. The result is true only if the dialog filled the account.
    bool save = profile->SaveUserData();
    dialogs_.LoginDialog(profile->Account(), profile->Title(), save);
    profile->SetSaveUserData(save);
    return !profile->Account().IsEmpty();
}

void TPublishFlow::CancelPublish() {
    // Looked up by file rather than taken from the open article, which may be another one.
    TKelPicsProject* article = publishingFile_.empty() ? nullptr : projects_.Find(publishingFile_);
    // Does nothing once the publication has ended or has no publisher.
    if (!article || !article->Publishing() || !article->Publisher()) return;
    article->Publisher()->Cancel();
    updates_.AddStatus("Cancelling ...");
}

void TPublishFlow::ShowPublishingPage() {
    if (!host_.CurrentScreen()) return;
    host_.SetHeader(std::string(kPublishingTitle));
    host_.ShowPage(PublishingPage());
}

void TPublishFlow::PublishDone(TKelPicsProject* article) {
    // The user may have gone to the preview meanwhile: the result page is a page of the
    // program again, whose links run.
    if (host_.PreviewShown()) {
        host_.LeavePreview();
        panel_.SetPreviewMenu(false);
    }
    // The result page replaces whatever shows: the open article's edits are stored first
    // (it may be another article than the one published). A failure to store them is said,
    // and the result page still comes.
    if (host_.Project() && host_.CurrentScreen()) {
        try {
            if (!host_.CurrentScreenIsEmpty()) host_.StoreCurrentScreen(true);
        } catch (const std::exception& e) {
            messages_.ShowError(e.what());
        }
    }
    // The record of the post goes to the article's file, whichever article is open.
    if (article != host_.Project() || !host_.CurrentScreen() || host_.CurrentScreenIsEmpty()) {
        try {
            article->Save();
        } catch (const std::exception& e) {
            messages_.ShowError(e.what());
        }
    }
    // The page's links ("Try again") act on the article it reports on.
    resultProject_ = article->ProjectFile();
    const bool failed = PublicationFailed(*article);
    // The error subtitle comes only with a failed publication.
    host_.SetHeader(std::string(kResultTitle), failed ? std::string(kResultErrorsSubtitle) : std::string());
    host_.ShowPage(ResultPage(*article));
    host_.TransferEnded();
}

void TPublishFlow::RetryPublish(bool draft) {
    // An empty or unknown file gives no article, and the user is told.
    TKelPicsProject* article = resultProject_.empty() ? nullptr : projects_.Find(resultProject_);
    if (!article) {
        // Never another article in its place.
        messages_.ShowMessage("The article of this page is no longer in the list of articles.");
        return;
    }
    if (article != host_.Project()) {
        // The result page was another article's: it is opened (the open one stored) before
        // it is published again.
        host_.ShowArticle(article);
    }
    // With toForm false this skips the form and publishes again after the profile check.
    CheckProfile(draft, false);
}

}  // namespace kelpics
