#pragma once
// The publish flow of the window's logic: the destination page, the native service's sign-in,
// the publish form, the publication of the open article with its publishing page and "Cancel",
// its result page and "Try again". It reaches the window through the panel's preview menu, the
// messages and the login form only; the profiles through the settings flow; the rest of the
// window's logic through IFlowHost.
#include <string>

#include "editor/editorViews.h"
#include "editor/flowHost.h"
#include "editor/kelPicsConsts.h"
#include "editor/pageUpdates.h"
#include "editor/settingsFlow.h"
#include "platform/mainThread.h"
#include "projects/projects.h"
#include "settings/settings.h"

namespace kelpics {

class TPublishFlow {
public:
    TPublishFlow(IFlowHost& host, TSettingsFlow& profiles, TKelPicsSettings& settings, TKelPicsProjectList& projects,
                 IEditorPanel& panel, TPageUpdates& updates, IUserMessages& messages, IUserDialogs& dialogs,
                 IMainThread& mainThread);
    TPublishFlow(const TPublishFlow&) = delete;
    TPublishFlow& operator=(const TPublishFlow&) = delete;

    // "Publish": the current screen stored (refused while it is empty), the article's profile
    // checked (the sign-in page or the profile dialog when it needs one), then the publish form.
    void ContinuePublish();
    void ShowDestinationPage();
    void SubmitDestinationForm(const TCommandQuery& query);
    void ShowSignInPage();
    // The account of the article's profile: true when it has one now.
    bool SetAccount(const std::string& user, const std::string& password);
    void ClearAccount();
    // The publish form's "Next" (the publication starts), "Back", and "Cancel" of the
    // publishing page.
    void SubmitPublishForm(const TCommandQuery& query);
    // The open article published (a draft or not), asking first while a screen is marked to be
    // checked, and for the login when the profile has no account; refused while it runs.
    void RunPublish(bool draft);
    // "Try again" of a result page: publishes the article the page reports on again, opening
    // it first when another article is open.
    void RetryPublish(bool draft);

private:
    // The open article's profile, the current one bound when it has none.
    TPublisherInfo* ArticleProfile();
    void CheckProfile(bool draft, bool toForm);
    void ShowPublishForm();
    bool EnsureLogin();
    void ShowPublishingPage();
    // "Cancel" of the publishing page: the running publication's transfer ends at once (its
    // result page says so); the article and its post's record stay as they were.
    void CancelPublish();
    void PublishDone(TKelPicsProject* article);

    IFlowHost& host_;
    TSettingsFlow& profiles_;
    TKelPicsSettings& settings_;
    TKelPicsProjectList& projects_;
    IEditorPanel& panel_;
    TPageUpdates& updates_;
    IUserMessages& messages_;
    IUserDialogs& dialogs_;
    IMainThread& mainThread_;
    // The publish form's choice: a new post though the article has one on that blog.
    bool publishAsNewPost_ = false;
    // The project file of the article whose publishing page shows (its Cancel stops it).
    std::string publishingFile_;
    // The project file of the article the last result page reports on.
    std::string resultProject_;
};

}  // namespace kelpics
