// The profile and settings flow of the window's logic: the settings page, the site profiles
// and their categories.
#include "editor/settingsFlow.h"

#include "editor/settingsPages.h"
#include "editor/stripPages.h"
#include "platform/text.h"
#include "render/kelPicsUtils.h"

namespace kelpics {

// Holds references only; every object passed in must outlive the flow.
TSettingsFlow::TSettingsFlow(IFlowHost& host, TKelPicsSettings& settings, TKelPicsProjectList& projects, IHtmlView& page,
                             TPageUpdates& updates, IUserMessages& messages, IUserDialogs& dialogs, IMainThread& mainThread)
    : host_(host), settings_(settings), projects_(projects), page_(page), updates_(updates), messages_(messages),
      dialogs_(dialogs), mainThread_(mainThread) {}

TSettingsFlow::~TSettingsFlow() {
    // A category load still running reports to this flow: it is told to stop, and the window
    // keeps its main thread turning until TTransferThread::Running() is 0 before it destroys
    // the editor and its flows.
    CancelLoads();
}

// Cancel only asks each loader to stop; a loader leaves loaders_ when CategoriesLoaded runs for
// it.
void TSettingsFlow::CancelLoads() {
    for (auto& loader : loaders_) loader->Cancel();
}

// ---- The settings page -----------------------------------------------------------------------

void TSettingsFlow::ShowSettingsPage() {
    host_.SetHeader(std::string(kSettingsTitle));
    host_.ShowPage(SettingsPage(settings_.Publishers(), settings_.Proxy(), "welcome"));
}

// The pressed button decides. Save makes the chosen profile current when its id exists, stores the
// proxy fields and settings, and goes back. Add New opens the profile dialog and stays. Any other
// button goes back with nothing saved.
void TSettingsFlow::SaveSettingsForm(const TCommandQuery& query) {
    if (query.Has("btnSave")) {
        if (TPublisherInfo* profile = settings_.Publishers().FindById(query.Number("lbProfiles")))
            settings_.Publishers().SetCurrent(profile);
        SaveProxyFields(query, settings_.Proxy());
        settings_.Save();
        host_.GoBack(query.Value("hdnBack"));
    } else if (query.Has("btnNew")) {
        AddProfile();
    } else {
        host_.GoBack(query.Value("hdnBack"));
    }
}

// ---- Site profiles and categories -----------------------------------------------------------

bool TSettingsFlow::RefuseProfileInUse(int id) {
    bool inUse = false;
    // A profile is in use while a category load holds it or a publishing project's publisher is
    // bound to its id.
    for (const auto& loader : loaders_) inUse = inUse || loader->ProfileId() == id;
    for (int i = 0; i < projects_.Count(); ++i) {
        const TKelPicsProject* p = projects_[i];
        inUse = inUse || (p->Publishing() && p->Publisher() && p->Publisher()->ProfileId() == id);
    }
    if (inUse) host_.Refuse("The site profile is in use by a running transfer; try again when it has ended.");
    return inUse;
}

void TSettingsFlow::RebindProfiles(const TPublisherInfo* old, int id) {
    TPublisherInfo* now = settings_.Publishers().FindById(id);
    for (int i = 0; i < projects_.Count(); ++i) {
        TProjectSettings& record = projects_[i]->Settings();
        // Pointers are compared, so only projects bound to the replaced object move; now is null
        // once the id is gone.
        if (record.Profile() == old) record.SetProfile(now);
    }
}

void TSettingsFlow::AddProfile() {
    // A null profile asks the dialog for a new one; nothing is saved or redrawn when it is not
    // confirmed.
    if (!dialogs_.ProfileDialog(settings_.Publishers(), nullptr)) return;
    settings_.Save();
    RefreshProfiles(settings_.Publishers().GetCurrent());
}

bool TSettingsFlow::EditProfile(int id) {
    TPublisherInfo* profile = settings_.Publishers().FindById(id);
    if (!profile) return false;
    if (RefuseProfileInUse(id)) return false;
    const TPublisherInfo* before = profile;
    if (!dialogs_.ProfileDialog(settings_.Publishers(), profile)) return false;
    // The dialog may have put a new object in the profile's place.
    RebindProfiles(before, id);
    settings_.Save();
    // Redrawn with the object looked up by id again, not the pointer from before the dialog.
    RefreshProfiles(settings_.Publishers().FindById(id));
    return true;
}

void TSettingsFlow::DeleteProfile(int id) {
    TPublisherInfo* profile = settings_.Publishers().FindById(id);
    if (!profile) return;
    if (RefuseProfileInUse(id)) return;
    if (!messages_.AskYesNo("Do you want to delete the \"" + profile->Title() + "\" site profile?",
                            "Warning: Deleting site profile."))
        return;
    // Removed before rebinding, so FindById finds nothing and bound projects are left with no
    // profile.
    settings_.Publishers().Remove(profile);
    RebindProfiles(profile, id);  // the pointer is only compared, never used
    settings_.Save();
    RefreshProfiles(settings_.Publishers().GetCurrent());
}

void TSettingsFlow::ProfileChanged(int id) {
    const TPublisherInfo* profile = settings_.Publishers().FindById(id);
    if (!profile) return;
    page_.ReplaceDiv("profile_details", "<div id=\"profile_details\">" + ProfileDetails(profile) + "</div>");
    // The layouts block shows only for profiles of the kWordPressType type.
    page_.SetDisplay("idLayouts", profile->Type() == kWordPressType);
}

void TSettingsFlow::RefreshProfiles(const TPublisherInfo* profile) {
    if (!profile) return;
    page_.ReplaceDiv("profiles", "<div id=\"profiles\">" + ProfilesBox(settings_.Publishers(), profile) + "</div>");
}

void TSettingsFlow::RefreshCategories(const TPublisherInfo* profile) {
    if (!profile) return;
    page_.ReplaceDiv("categories", CategoriesBox(profile));
}

// Only blog profiles take categories; the name is trimmed, and a blank one is dropped without a
// message.
void TSettingsFlow::AddCategory(int id) {
    updates_.ClearErrorBox();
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

void TSettingsFlow::LoadCategories(int id) {
    auto* blog = dynamic_cast<TWordPressPublisherInfo*>(settings_.Publishers().FindById(id));
    if (!blog) return;
    // loaders_ owns the transfer while the thread and the done callback use it through a raw
    // pointer; it lives until CategoriesLoaded erases it.
    auto transfer = std::make_unique<TWordPressTransfer>(blog);
    transfer->AssignProxy(&settings_.Proxy());
    TWordPressTransfer* loader = transfer.get();
    loaders_.push_back(std::move(transfer));
    auto thread = std::make_unique<TTransferThread>(loader, mainThread_);
    // These callbacks capture this, which is why the destructor cancels every load still running.
    thread->OnError = [this](TTransferThread*, const std::string& text) { updates_.ShowError(text); };
    thread->OnProgress = [this](TTransferThread*, const std::string& text) { updates_.AddStatus(text); };
    thread->OnDone = [this, loader](TTransferThread*) { CategoriesLoaded(loader); };
    updates_.ShowProgress(true);
    TTransferThread::Start(std::move(thread));
}

// The profile is looked up by id again, so a profile deleted meanwhile is skipped; a failed load
// changes no categories but still redraws the box.
void TSettingsFlow::CategoriesLoaded(TWordPressTransfer* transfer) {
    updates_.ShowProgress(false);
    auto* blog = dynamic_cast<TWordPressPublisherInfo*>(settings_.Publishers().FindById(transfer->ProfileId()));
    if (blog) {
        if (!transfer->GetResponse().Failed()) blog->Categories().AddStrings(transfer->Categories().Items());
        RefreshCategories(blog);
    }
    // Erasing destroys the transfer; it must not be touched after this loop.
    for (auto it = loaders_.begin(); it != loaders_.end(); ++it) {
        if (it->get() == transfer) {
            loaders_.erase(it);
            break;
        }
    }
    // The host is told last, once the loader is gone, so LoadsRunning already counts one less.
    host_.TransferEnded();
}

}  // namespace kelpics
