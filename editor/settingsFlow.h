#pragma once
// The profile and settings flow of the window's logic: the settings page and its form, the site
// profiles added, edited and deleted through the profile dialog, and their categories added by
// hand or loaded from the blog. It reaches the window through the page, the messages and the
// forms only; the rest of the window's logic through IFlowHost.
#include <memory>
#include <string>
#include <vector>

#include "editor/editorViews.h"
#include "editor/flowHost.h"
#include "editor/kelPicsConsts.h"
#include "editor/pageUpdates.h"
#include "platform/mainThread.h"
#include "projects/projects.h"
#include "publish/WordPressPublisher.h"
#include "settings/settings.h"

namespace kelpics {

class TSettingsFlow {
public:
    TSettingsFlow(IFlowHost& host, TKelPicsSettings& settings, TKelPicsProjectList& projects, IHtmlView& page,
                  TPageUpdates& updates, IUserMessages& messages, IUserDialogs& dialogs, IMainThread& mainThread);
    ~TSettingsFlow();
    TSettingsFlow(const TSettingsFlow&) = delete;
    TSettingsFlow& operator=(const TSettingsFlow&) = delete;

    // ---- The settings page ---------------------------------------------------------------
    void ShowSettingsPage();
    void SaveSettingsForm(const TCommandQuery& query);

    // ---- Site profiles and categories ----------------------------------------------------
    void AddProfile();
    // The profile dialog for the profile of that id; false when there is none, it is in use by
    // a running transfer (said in words) or the dialog was not confirmed.
    bool EditProfile(int id);
    void DeleteProfile(int id);
    void ProfileChanged(int id);
    void AddCategory(int id);
    void LoadCategories(int id);
    // Category loads still running.
    int LoadsRunning() const { return static_cast<int>(loaders_.size()); }
    // Every category load still running is told to stop.
    void CancelLoads();

private:
    void RefreshProfiles(const TPublisherInfo* profile);
    void RefreshCategories(const TPublisherInfo* profile);
    void CategoriesLoaded(TWordPressTransfer* transfer);
    // True, with the reason in the page's error box, while a running category load or
    // publication reads this profile.
    bool RefuseProfileInUse(int id);
    // Projects bound to a profile object that was replaced or freed take the list's profile
    // of that id now (none when it is gone).
    void RebindProfiles(const TPublisherInfo* old, int id);

    IFlowHost& host_;
    TKelPicsSettings& settings_;
    TKelPicsProjectList& projects_;
    IHtmlView& page_;
    TPageUpdates& updates_;
    IUserMessages& messages_;
    IUserDialogs& dialogs_;
    IMainThread& mainThread_;
    std::vector<std::unique_ptr<TWordPressTransfer>> loaders_;
};

}  // namespace kelpics
