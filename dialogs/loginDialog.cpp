#include "dialogs/loginDialog.h"

#include "platform/text.h"

namespace kelpics {

bool TLoginDialog::OkEnabled() const { return !text::IsBlank(userName_) && !text::IsBlank(password_); }

void TLoginDialog::Execute(TKelPicsUser* account, const std::string& profileTitle, bool& saveUserData,
                           const std::function<bool()>& showModal) {
    accepted_ = false;
    userName_.clear();
    password_.clear();
    profileCaption_ = " " + profileTitle;
    if (!account) return;

    userName_ = account->UserName();
    password_ = account->Password();
    saveUserData_ = saveUserData;

    // The OK rule also holds when the form is closed with OK some other way.
    if (!showModal || !showModal() || !OkEnabled()) return;
    account->SetCredentials(userName_, password_);
    saveUserData = saveUserData_;
    accepted_ = true;
}

}  // namespace kelpics
