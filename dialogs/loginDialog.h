#pragma once
// The login dialog without its window: the band's caption, the two edits, the check box and
// when OK may be pressed. The publish flow opens it when the profile's account is incomplete.
#include <functional>
#include <string>

#include "settings/users.h"

namespace kelpics {

class TLoginDialog {
public:
    TLoginDialog() = default;
    TLoginDialog(const TLoginDialog&) = delete;
    TLoginDialog& operator=(const TLoginDialog&) = delete;

    // lblProfile: a blank followed by the profile's title.
    const std::string& ProfileCaption() const { return profileCaption_; }
    // edUsername, edPassword and chbSaveUserData, exactly as typed.
    const std::string& UserName() const { return userName_; }
    const std::string& Password() const { return password_; }
    bool SaveUserData() const { return saveUserData_; }
    void SetUserName(std::string text) { userName_ = std::move(text); }
    void SetPassword(std::string text) { password_ = std::move(text); }
    void SetSaveUserData(bool save) { saveUserData_ = save; }

    // btnOK: both the user name and the password hold more than blanks.
    bool OkEnabled() const;
    // True when the last run closed with OK and the account was set.
    bool Accepted() const { return accepted_; }

    // Without an account nothing is shown. Otherwise fills the edits from the account and
    // the check box from `saveUserData`, and calls showModal, which returns true when the
    // dialog closed with OK. On OK (and only while OkEnabled) the account gets the two
    // edits unchanged (not trimmed) and `saveUserData` the check box; otherwise neither
    // changes.
    void Execute(TKelPicsUser* account, const std::string& profileTitle, bool& saveUserData,
                 const std::function<bool()>& showModal);

private:
    std::string profileCaption_;
    std::string userName_;
    std::string password_;
    bool saveUserData_ = false;
    bool accepted_ = false;
};

}  // namespace kelpics
