#include "dialogs/profileDialog.h"

#include <algorithm>

#include "platform/text.h"
#include "publish/WordPressAuthorization.h"

namespace kelpics {

TProfileDialog::TProfileDialog() : entries_{}, caption_(kNewCaption) {
    entries_.MaxWidth = std::to_string(kDesignedWidth);
    for (int type = 0; const TPublisherKind* kind = PublisherKind(type); ++type)
        if (kind->isUserCreatable) typeItems_.push_back({kind->typeTitle, type});
}

int TProfileDialog::SpinValue(std::string_view text) {
    const std::optional<int32_t> n = text::ParseInt32(text);
    return n ? std::clamp<int>(*n, kMinWidth, kMaxWidth) : kMinWidth;
}

const TPublisherKind* TProfileDialog::SelectedKind() const {
    const int i = entries_.TypeIndex;
    if (i < 0 || i >= static_cast<int>(typeItems_.size())) return nullptr;
    return PublisherKind(typeItems_[static_cast<size_t>(i)].Type);
}

TProfileCheck TProfileDialog::Check() const {
    const TPublisherKind* kind = SelectedKind();
    if (!kind || !kind->isEditable) return {};
    if (text::IsBlank(entries_.Title)) return {TProfileField::Title, std::string(kNoTitle)};
    if (text::IsBlank(entries_.HomePage)) return {TProfileField::HomePage, std::string(kNoHomePage)};
    std::string normalized;
    if (kind->type == kWordPressType && !entries_.AppPassword.empty() &&
        !wpauth::NormalizeApplicationPassword(entries_.AppPassword, normalized))
        return {TProfileField::AppPassword, std::string(kBadAppPassword)};
    return {};
}

void TProfileDialog::SignedIn(const std::string& userLogin, const std::string& appPassword) {
    // Shown as it will be kept: the blog's user name, and its application password as the
    // password too.
    entries_.UserName = userLogin;
    entries_.Password = appPassword;
    entries_.AppPassword = appPassword;
}

bool TProfileDialog::SignInEnabled() const {
    const TPublisherKind* kind = SelectedKind();
    return kind && kind->type == kWordPressType && !text::IsBlank(entries_.HomePage);
}

bool TProfileDialog::Execute(TPublisherInfo* profile, TPublisherLibrary* list, bool isNew,
                             const std::function<bool()>& showModal) {
    if (!list) return false;
    // A new profile belongs to the dialog until the list takes it; leaving this function
    // without handing it over frees it.
    std::unique_ptr<TPublisherInfo> unsaved;
    if (!profile)
        unsaved = list->NewUnsavedProfile(kWordPressType);
    else if (profile->IsUnsaved())
        unsaved.reset(profile);
    profile_ = unsaved ? unsaved.get() : profile;

    // The profile is only known while the dialog runs, also when showing it fails.
    struct TForget {
        TPublisherInfo*& profile;
        ~TForget() { profile = nullptr; }
    } forget{profile_};

    Fill(isNew);
    const bool confirmed = showModal && showModal();
    if (confirmed) Apply(*list, std::move(unsaved));
    return confirmed;
}

void TProfileDialog::Fill(bool isNew) {
    const TPublisherInfo& p = *profile_;
    const bool editable = p.IsEditable();
    const bool withLogin = p.UsesLogin();

    // Each showing starts from the profile it edits: a kind that the list does not offer
    // (the native service's) selects nothing, so neither the check nor OK treat the profile
    // as the kind an earlier showing left selected.
    entries_.TypeIndex = -1;
    kindTitle_ = p.Kind().typeTitle;
    for (size_t i = 0; i < typeItems_.size(); ++i) {
        if (typeItems_[i].Type == p.Type()) {
            entries_.TypeIndex = static_cast<int>(i);
            break;
        }
    }
    caption_ = isNew ? kNewCaption : kEditCaption;

    siteFieldsEnabled_ = editable;
    entries_.MaxWidth = std::to_string(std::clamp(p.MaxWidth(), kMinWidth, kMaxWidth));
    entries_.Title = p.Title();
    entries_.HomePage = p.HomePage();
    entries_.XmlRpc = p.PublishUrl();

    accountEnabled_ = editable && withLogin;
    entries_.UserName = accountEnabled_ ? p.Account().UserName() : std::string();
    entries_.Password = accountEnabled_ ? p.Account().Password() : std::string();
    const auto* blog = dynamic_cast<const TWordPressPublisherInfo*>(&p);
    entries_.AppPassword = accountEnabled_ && blog ? blog->AppPassword() : std::string();
    // A disabled check box keeps whatever it showed before.
    if (accountEnabled_) entries_.SaveUserData = p.SaveUserData();
}

void TProfileDialog::Apply(TPublisherLibrary& list, std::unique_ptr<TPublisherInfo> unsaved) {
    const TPublisherKind* kind = SelectedKind();
    if (!kind || !profile_) return;

    // Another kind chosen: a new object of that kind takes the profile's id.
    std::unique_ptr<TPublisherInfo> other;
    if (profile_->Type() != kind->type) other = kind->create(profile_->Id());
    TPublisherInfo& target = other ? *other : *profile_;

    if (kind->isEditable) {
        target.SetTitle(text::Trim(entries_.Title));
        target.SetHomePage(text::Trim(entries_.HomePage));
        target.SetPublishUrl(text::Trim(entries_.XmlRpc));
        target.SetMaxWidth(SpinValue(entries_.MaxWidth));
        // The account is stored exactly as typed: blanks may belong to a password.
        if (kind->usesLogin)
            target.Account().SetCredentials(entries_.UserName, entries_.Password);
        else
            target.Account().ClearCredentials();
        target.SetSaveUserData(entries_.SaveUserData);
        // An application password belongs to the user name beside it. A new one (signed in
        // or pasted) becomes the account's password as well: WordPress takes it over XML-RPC
        // too, and on a blog that refuses password logins it is the one that works.
        if (auto* blog = dynamic_cast<TWordPressPublisherInfo*>(&target)) {
            const auto* before = dynamic_cast<const TWordPressPublisherInfo*>(profile_);
            std::string app;
            if (wpauth::NormalizeApplicationPassword(entries_.AppPassword, app)) {
                const bool isNew = !before || before->AppPassword() != app ||
                                   before->AppLogin().UserName() != entries_.UserName;
                if (isNew || entries_.Password.empty()) blog->Account().SetCredentials(entries_.UserName, app);
                blog->SetAppPassword(app);
            } else if (entries_.AppPassword.empty()) {
                blog->SetAppPassword({});
            }
        }
    }

    if (target.IsUnsaved()) {
        // The list gives it a fresh id. An unsaved profile of another kind is freed with
        // `unsaved` when this function ends.
        list.Add(other ? std::move(other) : std::move(unsaved));
    } else if (other) {
        // The new object takes the old one's place; the old one is freed.
        list.Replace(std::move(other));
    }
}

}  // namespace kelpics
