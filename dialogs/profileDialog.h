#pragma once
// The site-profile dialog without its window: what its controls hold, which of them are
// enabled, the check of the OK button, and what OK and Cancel do to the profile list.
//
// The form (TfrmProfile) shows this state, writes the user's edits into Entries() and asks
// Check() when OK is pressed; Execute fills the state, lets the form run modally and then
// applies the entries to the profile or throws a new profile away. Saving the settings
// afterwards is the caller's business.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/publisherInfo.h"

namespace kelpics {

// One item of the type list: the kind's title and its Type number.
struct TProfileTypeItem {
    std::string Text;
    int Type = 0;
};

// The field that takes the focus when the check fails.
enum class TProfileField { None, Title, HomePage, AppPassword };

// The outcome of the OK button's check: an empty message means that the dialog may close.
struct TProfileCheck {
    TProfileField Focus = TProfileField::None;
    std::string Message;
    bool Passed() const { return Message.empty(); }
};

// What the controls hold. Texts are UTF-8, exactly as typed.
struct TProfileEntries {
    int TypeIndex = -1;         // cbType; -1 when nothing is selected
    std::string Title;          // edTitle
    std::string HomePage;       // edHomepage
    std::string MaxWidth;       // sedMaxWidth's text
    std::string XmlRpc;         // edXmlRpc
    std::string UserName;       // edUsername
    std::string Password;       // edPassword
    bool SaveUserData = false;  // chbSaveUserData
    // edAppPassword: an application password made on the blog (blanks allowed), or the one
    // "Sign in through the blog ..." brought.
    std::string AppPassword;
};

class TProfileDialog {
public:
    static constexpr int kMinWidth = 16;
    static constexpr int kMaxWidth = 800;
    static constexpr int kDesignedWidth = 500;

    static constexpr std::string_view kNewCaption = "New Site Profile";
    static constexpr std::string_view kEditCaption = "Edit Site Profile";
    static constexpr std::string_view kNoTitle = "Please specify the site profile title";
    static constexpr std::string_view kNoHomePage = "Please specify home page";
    static constexpr std::string_view kBadAppPassword =
        "An application password is 24 letters and digits, as the blog's profile page shows it";

    // The type list holds the kinds a user may create, in the order of the kind table.
    TProfileDialog();
    TProfileDialog(const TProfileDialog&) = delete;
    TProfileDialog& operator=(const TProfileDialog&) = delete;

    const std::vector<TProfileTypeItem>& TypeItems() const { return typeItems_; }
    TProfileEntries& Entries() { return entries_; }
    const TProfileEntries& Entries() const { return entries_; }
    const std::string& Caption() const { return caption_; }
    // The title of the edited profile's kind: shown in the type list when the list does not
    // offer that kind (nothing is selected then).
    const std::string& KindTitle() const { return kindTitle_; }
    // edTitle, edHomepage, sedMaxWidth and edXmlRpc.
    bool SiteFieldsEnabled() const { return siteFieldsEnabled_; }
    // edUsername, edPassword and chbSaveUserData.
    bool AccountEnabled() const { return accountEnabled_; }

    // The OK button's check, for the kind selected in the type list: a blank title, then a
    // blank home page, are refused when that kind's site fields are editable.
    TProfileCheck Check() const;

    // "Sign in through the blog ..." approved: the blog's user name and the application
    // password it made (as the password too) go into the entries, applied on OK like typed
    // ones. Nothing else changes; a refused or closed sign-in does not call this.
    void SignedIn(const std::string& userLogin, const std::string& appPassword);
    // The blog's sign-in is offered for a WordPress blog with a home page.
    bool SignInEnabled() const;

    // Without a list: false, and nothing is shown. Otherwise fills the controls from the
    // profile (a new WordPress-blog profile when none is given), calls showModal, which
    // returns true when the dialog closed with OK, and then applies the entries (true) or
    // discards (false). Returns what showModal returned.
    //
    // `profile` is one of the list's profiles, or none. A profile not yet in any list
    // (IsUnsaved) becomes the dialog's: it is added to the list on OK and freed otherwise.
    // After true the edited profile may have been replaced by a new object of another kind
    // with the same id: look it up again by its id.
    bool Execute(TPublisherInfo* profile, TPublisherLibrary* list, bool isNew, const std::function<bool()>& showModal);

    // The value of the spin edit's text: a number brought into 16..800; anything that is
    // not a number counts as 16.
    static int SpinValue(std::string_view text);

private:
    const TPublisherKind* SelectedKind() const;
    void Fill(bool isNew);
    void Apply(TPublisherLibrary& list, std::unique_ptr<TPublisherInfo> unsaved);

    std::vector<TProfileTypeItem> typeItems_;
    TProfileEntries entries_;
    std::string caption_;
    std::string kindTitle_;
    bool siteFieldsEnabled_ = true;
    bool accountEnabled_ = true;
    // Only while Execute runs.
    TPublisherInfo* profile_ = nullptr;
};

}  // namespace kelpics
