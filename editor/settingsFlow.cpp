// The window's logic, its settings flow: site profiles and their categories.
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
    if (!messages_.AskYesNo("Do you want to delete the \"" + profile->Title() + "\" site profile?",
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

}  // namespace kelpics
