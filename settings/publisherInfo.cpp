/*
 * Implements site profiles, their kind table, the list that owns them, and the address of the
 * native service. A profile is made through the kind table: fresh from the library with a new id,
 * or from a "pubInfo" element by CreateFromXml, which dispatches to the kind's ReadXml. The base
 * ReadXml reads the common attributes and then calls the ReadExtraXml hook; WriteXml mirrors it
 * with WriteAttributes and WriteExtraXml. ReadLogin and WriteLogin pair an encoded login attribute
 * with a reference into the desktop's secret store.
 */
#include "settings/publisherInfo.h"

#include <cstdlib>

#include <algorithm>
#include <climits>

#include "platform/environment.h"
#include "platform/text.h"
#include "settings/passPhrases.h"

namespace kelpics {

// ---- Address of the native service -------------------------------------------------------

namespace {

std::string& NativeServiceBaseValue() {
    // An installation can point the program at another address of the service.
    static std::string value = [] {
        std::optional<std::string> address = environment::WebAddress(environment::TVariable::NativeServiceBase);
        if (!address) return std::string(kDefaultNativeServiceBase);
        std::string v = *address;
        // A trailing "/" is added so that paths can be appended directly, as the native profile's
        // constructor does.
        if (v.back() != '/') v += '/';
        return v;
    }();
    return value;
}

std::optional<int32_t> IntAttribute(const xml::Element& el, const char* name) {
    const auto value = el.Attribute(name);
    return value ? text::ParseInt32(*value) : std::nullopt;
}

// Reads a login from its encoded attribute and, when the file names one, its password from
// the desktop's secret store.
void ReadLogin(const xml::Element& el, const char* loginName, const char* refName, TKelPicsUser& user,
               std::string& reference) {
    user.SetEncodedText(el.Attribute(loginName).value_or(""));
    reference = el.Attribute(refName).value_or("");
    if (reference.empty()) return;
    if (std::optional<std::string> secret = SecretFromStore(reference)) {
        // The user name is taken from the decoded text before SetCredentials replaces the pair, so
        // only the password changes.
        const std::string name = user.UserName();
        user.SetCredentials(name, *secret);
        std::fill(secret->begin(), secret->end(), '\0');
    }
}

// Writes a login: the password into the desktop's secret store when one takes it.
void WriteLogin(xml::Element& el, const char* loginName, const char* refName, const TKelPicsUser& user,
                std::string& reference, const std::string& label) {
    el.SetAttribute(loginName,
                    LoginForFile(reference, label, user.UserName(), user.Password(), user.EncodedText(), user.Key()));
    if (!reference.empty()) el.SetAttribute(refName, reference);
}

std::string SecretLabel(const TPublisherInfo& p, const char* what) {
    // For example, title "Blog" and home page "H" give "KelPics Editor password: Blog (H)".
    return "KelPics Editor " + std::string(what) + ": " + p.Title() + " (" + p.HomePage() + ")";
}

}  // namespace

const std::string& NativeServiceBase() { return NativeServiceBaseValue(); }

void SetNativeServiceBase(std::string_view base) {
    std::string value = text::Trim(base);
    const bool http = text::StartsWithIgnoreAsciiCase(value, "http://") && value.size() > 7;
    const bool https = text::StartsWithIgnoreAsciiCase(value, "https://") && value.size() > 8;
    if (!http && !https)
        throw Exception(FormatMessage("The native service address \"%s\" is not an http or https address", value));
    if (value.back() != '/') value += '/';
    NativeServiceBaseValue() = std::move(value);
}

// ---- Kinds -------------------------------------------------------------------------------

const TPublisherKind TKelPicsPublisherInfo::kKind = {
    kNativeServiceType, "KelPics", false, false, true, [](int id) -> std::unique_ptr<TPublisherInfo> {
        return std::make_unique<TKelPicsPublisherInfo>(id);
    }};

// Fields follow TPublisherKind: type, title, user-creatable, editable, uses login, factory. The
// native kind above is neither user-creatable nor editable; the WordPress kind is all three.
const TPublisherKind TWordPressPublisherInfo::kKind = {kWordPressType,
                                                       "WordPress Blog",
                                                       true,
                                                       true,
                                                       true,
                                                       [](int id) -> std::unique_ptr<TPublisherInfo> { return std::make_unique<TWordPressPublisherInfo>(id); }};

const TPublisherKind* PublisherKind(int type) {
    switch (type) {
        case kNativeServiceType: return &TKelPicsPublisherInfo::kKind;
        case kWordPressType: return &TWordPressPublisherInfo::kKind;
        default: return nullptr;
    }
}

std::unique_ptr<TPublisherInfo> CreatePublisherInfo(int type, int id) {
    const TPublisherKind* kind = PublisherKind(type);
    return kind ? kind->create(id) : nullptr;
}

// ---- TPublisherInfo ----------------------------------------------------------------------

TPublisherInfo::TPublisherInfo(int id, uint8_t type) : id_(id), type_(type) {}

TPublisherInfo::~TPublisherInfo() = default;

void TPublisherInfo::SetTitle(std::string_view title) {
    // The native kind is not editable, so on its profiles each of these setters does nothing.
    if (IsEditable()) title_ = title;
}
void TPublisherInfo::SetHomePage(std::string_view homePage) {
    if (IsEditable()) homePage_ = homePage;
}
void TPublisherInfo::SetPublishUrl(std::string_view url) {
    if (IsEditable()) publishUrl_ = url;
}
void TPublisherInfo::SetMessage(std::string_view message) {
    if (IsEditable()) message_ = message;
}
void TPublisherInfo::SetMaxWidth(int width) {
    if (IsEditable()) maxWidth_ = width;
}

void TPublisherInfo::SetIdIfUnset(int id) {
    if (id_ <= 0) id_ = id;
}

std::unique_ptr<TPublisherInfo> TPublisherInfo::CreateFromXml(const xml::Element& el) {
    if (el.IsNull() || el.Name() != "pubInfo") return nullptr;
    // An absent "Type" means WordPress. A present one keeps its low 8 bits, so 257 reads as 1, and
    // an unreadable one reads as 0, the native kind.
    int type = kWordPressType;
    if (el.Attribute("Type")) type = static_cast<uint8_t>(IntAttribute(el, "Type").value_or(0));
    const int id = IntAttribute(el, "Id").value_or(0);
    // A native profile's own element holds no "Id", so its element is refused here when it is read
    // back.
    if (id <= 0) return nullptr;
    std::unique_ptr<TPublisherInfo> profile = CreatePublisherInfo(type, id);
    if (profile) profile->ReadXml(el);
    return profile;
}

bool TPublisherInfo::IsValid() const {
    try {
        Validate();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TPublisherInfo::ReadXml(const xml::Element& el) {
    if (el.IsNull() || el.Name() != "pubInfo") return;
    id_ = IntAttribute(el, "Id").value_or(0);
    // Absent gives 480; a width outside 16 to 800 is pulled to the nearer end, so 1000 gives 800
    // and 5 gives 16.
    maxWidth_ = std::clamp(IntAttribute(el, "MaxWidth").value_or(kDefaultMaxWidth), 16, 800);
    SetTitle(el.Attribute("Title").value_or(""));
    SetHomePage(el.Attribute("HomePage").value_or(""));
    SetPublishUrl(el.Attribute("PublishUrl").value_or(""));
    SetMessage(el.Attribute("Message").value_or(""));
    // Only an attribute equal to "0" turns saving off; an absent one leaves it on.
    saveUserData_ = el.Attribute("SaveUserData") != std::optional<std::string>("0");
    if (UsesLogin())
        ReadLogin(el, "Login", "SecretRef", account_, secretRef_);
    else
        account_.SetEncodedText({});
    // The kind's extra attributes are read last, after the common ones and the login.
    ReadExtraXml(el);
}

void TPublisherInfo::ReadExtraXml(const xml::Element&) {}

xml::Element TPublisherInfo::WriteXml(xml::Document& doc) const {
    xml::Element el = doc.CreateElement("pubInfo");
    WriteAttributes(el);
    WriteExtraXml(doc, el);
    return el;
}

void TPublisherInfo::WriteAttributes(xml::Element& el) const {
    el.SetAttribute("Id", static_cast<long long>(id_));
    el.SetAttribute("MaxWidth", static_cast<long long>(maxWidth_));
    el.SetAttribute("Type", static_cast<long long>(type_));
    el.SetAttribute("Title", title_);
    el.SetAttribute("HomePage", homePage_);
    el.SetAttribute("PublishUrl", publishUrl_);
    el.SetAttribute("Message", message_);
    // With saving off, the login is left out and any password kept in the store for it is
    // forgotten, so switching SaveUserData off clears the store item at the next write.
    if (UsesLogin() && saveUserData_)
        WriteLogin(el, "Login", "SecretRef", account_, secretRef_, SecretLabel(*this, "password"));
    else
        ForgetInSecretStore(secretRef_);
    if (!saveUserData_) el.SetAttribute("SaveUserData", "0");
}

void TPublisherInfo::WriteExtraXml(xml::Document&, xml::Element&) const {}

void TPublisherInfo::Assign(const TPublisherInfo& other) {
    // Id, width, SaveUserData and the store reference stay the target's own, so it keeps its place
    // in a list.
    if (&other == this || other.type_ != type_) return;
    title_ = other.title_;
    homePage_ = other.homePage_;
    publishUrl_ = other.publishUrl_;
    message_ = other.message_;
    account_.SetCredentials(other.account_.UserName(), other.account_.Password());
}

void TPublisherInfo::Validate() const {
    if (text::Trim(title_).empty()) throw EInvalidPublisherInfo("Site title is not specified", "title");
}

// ---- The two kinds -----------------------------------------------------------------------

TKelPicsPublisherInfo::TKelPicsPublisherInfo(int id) : TPublisherInfo(id, kNativeServiceType) {
    // Both addresses copy NativeServiceBase as it is when the profile is made; a later
    // SetNativeServiceBase does not change existing profiles.
    homePage_ = NativeServiceBase();
    publishUrl_ = NativeServiceBase() + "%s/instructions/new.xml;post";
}

void TKelPicsPublisherInfo::ReadXml(const xml::Element&) {}

xml::Element TKelPicsPublisherInfo::WriteXml(xml::Document& doc) const {
    xml::Element el = doc.CreateElement("pubInfo");
    // Overriding both ReadXml and WriteXml keeps the base login handling, and with it the secret
    // store, out of play for this kind.
    el.SetAttribute("Type", static_cast<long long>(kNativeServiceType));
    return el;
}

TWordPressPublisherInfo::TWordPressPublisherInfo(int id)
    : TPublisherInfo(id, kWordPressType), categories_("categories", "cat") {
    publishUrl_.clear();
    categories_.SetCaseSensitive(false);
    categories_.SetDuplicates(TDuplicates::dupIgnore);
    categories_.SetSorted(true);
}

const char* BlogConnectionName(TBlogConnection connection) {
    switch (connection) {
        case TBlogConnection::Rest: return "rest";
        case TBlogConnection::XmlRpc: return "xmlrpc";
        case TBlogConnection::Automatic: break;
    }
    return "automatic";
}

TBlogConnection BlogConnectionFromName(std::string_view name) {
    if (text::EqualsIgnoreAsciiCase(name, "rest")) return TBlogConnection::Rest;
    if (text::EqualsIgnoreAsciiCase(name, "xmlrpc")) return TBlogConnection::XmlRpc;
    return TBlogConnection::Automatic;
}

void TWordPressPublisherInfo::SetAppPassword(std::string_view password) {
    // The application password is paired with the account's user name as it is now; a later change
    // of that name does not reach appLogin_ until the password is set again.
    appLogin_.SetCredentials(Account().UserName(), password);
}

std::string ProfileDefaultLayout(const TPublisherInfo* profile) {
    const auto* blog = dynamic_cast<const TWordPressPublisherInfo*>(profile);
    return blog ? blog->DefaultLayout() : std::string();
}

void TWordPressPublisherInfo::SetFeaturedScreen(int screen) { featuredScreen_ = std::max(0, screen); }

// For example, 0 gives 1 and 9 gives 4.
void TWordPressPublisherInfo::SetParallelUploads(int count) { parallelUploads_ = std::clamp(count, 1, kMaxParallelUploads); }

void TWordPressPublisherInfo::ReadExtraXml(const xml::Element& el) {
    caFile_ = el.Attribute("CaFile").value_or("");
    connection_ = BlogConnectionFromName(el.Attribute("Connection").value_or(""));
    ReadLogin(el, "AppPassword", "AppSecretRef", appLogin_, appSecretRef_);
    // A profile written before profiles had a default layout keeps the first layout.
    defaultLayout_ = el.Attribute("DefaultLayout").value_or("");
    const auto featured = text::ParseInt32(el.Attribute("FeaturedScreen").value_or(""));
    featuredScreen_ = featured && *featured > 0 ? *featured : 0;
    const auto parallel = text::ParseInt32(el.Attribute("ParallelUploads").value_or(""));
    // Absent or unreadable: the default; out of range: the nearest allowed.
    SetParallelUploads(parallel ? *parallel : kDefaultParallelUploads);
    const xml::Element list = el.SelectSingle("categories");
    // Without a "categories" child, the list keeps what it holds.
    if (list) categories_.ReadXml(list);
}

// Base attributes come first, including the account login. The application password follows the
// same save rule, except that an empty one, while the store answers, forgets its item.
void TWordPressPublisherInfo::WriteAttributes(xml::Element& el) const {
    TPublisherInfo::WriteAttributes(el);
    if (!caFile_.empty()) el.SetAttribute("CaFile", caFile_);
    // Each optional attribute is written only when it differs from its default, so a profile with
    // default values reads back the same without them.
    if (connection_ != TBlogConnection::Automatic) el.SetAttribute("Connection", BlogConnectionName(connection_));
    if (!defaultLayout_.empty()) el.SetAttribute("DefaultLayout", defaultLayout_);
    if (featuredScreen_ > 0) el.SetAttribute("FeaturedScreen", static_cast<long long>(featuredScreen_));
    if (parallelUploads_ != kDefaultParallelUploads)
        el.SetAttribute("ParallelUploads", static_cast<long long>(parallelUploads_));
    // A password kept in a store that is away for now stays referred to.
    if (!SaveUserData())
        ForgetInSecretStore(appSecretRef_);
    else if (!AppPassword().empty() || (!appSecretRef_.empty() && !SecretStoreAnswers()))
        WriteLogin(el, "AppPassword", "AppSecretRef", appLogin_, appSecretRef_, SecretLabel(*this, "application password"));
    else
        ForgetInSecretStore(appSecretRef_);
}

void TWordPressPublisherInfo::Assign(const TPublisherInfo& other) {
    TPublisherInfo::Assign(other);
    // Categories are not copied, and the cast leaves the extra fields alone when other is another
    // kind.
    if (const auto* blog = dynamic_cast<const TWordPressPublisherInfo*>(&other); blog && blog != this) {
        caFile_ = blog->caFile_;
        connection_ = blog->connection_;
        appLogin_.Assign(blog->appLogin_);
        defaultLayout_ = blog->defaultLayout_;
        featuredScreen_ = blog->featuredScreen_;
        parallelUploads_ = blog->parallelUploads_;
    }
}

void TWordPressPublisherInfo::WriteExtraXml(xml::Document& doc, xml::Element& el) const {
    if (!categories_.Empty()) el.AppendChild(categories_.WriteXml(doc));
}

void TWordPressPublisherInfo::Validate() const {
    // The home page is checked before the title, so a profile missing both reports "homepage".
    if (text::Trim(homePage_).empty()) throw EInvalidPublisherInfo("Home page is not specified", "homepage");
    TPublisherInfo::Validate();
}

// ---- TPublisherLibrary -------------------------------------------------------------------

std::unique_ptr<TPublisherInfo> TPublisherLibrary::NewProfile(int type) {
    // The kind is checked before TakeNextId, so an unknown type uses up no id.
    if (!PublisherKind(type)) return nullptr;
    return CreatePublisherInfo(type, TakeNextId());
}

std::unique_ptr<TPublisherInfo> TPublisherLibrary::NewUnsavedProfile(int type) { return CreatePublisherInfo(type, -1); }

TPublisherInfo* TPublisherLibrary::GetCurrent() {
    if (!current_ && !items_.empty()) current_ = items_.front().get();
    return current_;
}

void TPublisherLibrary::SetCurrent(TPublisherInfo* profile) {
    // An unlisted pointer, null included, leaves current as it was.
    for (const auto& p : items_)
        if (p.get() == profile) current_ = profile;
}

void TPublisherLibrary::SelectById(int id) {
    current_ = FindById(id);
    if (!current_ && !items_.empty()) current_ = items_.front().get();
}

TPublisherInfo* TPublisherLibrary::FindById(int id) const {
    // The id set answers for unlisted ids, including 0 and -1, without scanning the items.
    if (IsIdFree(id)) return nullptr;
    for (const auto& p : items_)
        if (p->Id() == id) return p.get();
    return nullptr;
}

int TPublisherLibrary::TakeNextId() {
    // Ids above every id given out or read; at the top of the range, the lowest free one.
    while (nextId_ < INT_MAX) {
        ++nextId_;
        if (IsIdFree(nextId_)) return nextId_;
    }
    // Once nextId_ reaches INT_MAX, every later call scans from 1 for the lowest free id.
    int id = 1;
    while (!IsIdFree(id)) ++id;
    return id;
}

TPublisherInfo* TPublisherLibrary::Add(std::unique_ptr<TPublisherInfo> profile) {
    if (!profile) return nullptr;
    // A profile without an id (0 or -1) gets a fresh one. A listed id refuses the profile, which
    // is freed when the unique_ptr leaves scope.
    if (profile->Id() <= 0)
        profile->SetIdIfUnset(TakeNextId());
    else if (!IsIdFree(profile->Id()))
        return nullptr;
    TPublisherInfo* added = profile.get();
    // The id goes into ids_ before the item is listed, so the two stay in step.
    ids_.insert(added->Id());
    items_.push_back(std::move(profile));
    // A blank WordPress profile from EnsureDefault has an empty home page and fails Validate, so
    // adding a second profile removes it. The check runs only when the count is exactly 2.
    if (items_.size() == 2) RemoveFirstInvalid();
    // The new profile itself may have been the invalid one.
    for (const auto& p : items_)
        if (p.get() == added) return added;
    return nullptr;
}

TPublisherInfo* TPublisherLibrary::Replace(std::unique_ptr<TPublisherInfo> profile) {
    if (!profile) return nullptr;
    for (auto& p : items_) {
        if (p->Id() != profile->Id()) continue;
        if (current_ == p.get()) current_ = profile.get();
        p = std::move(profile);
        return p.get();
    }
    return nullptr;
}

void TPublisherLibrary::Remove(TPublisherInfo* profile) {
    const auto it = std::find_if(items_.begin(), items_.end(), [profile](const auto& p) { return p.get() == profile; });
    if (it != items_.end()) {
        // A removed current profile leaves current null, and GetCurrent then picks the first.
        if (current_ == profile) current_ = nullptr;
        ids_.erase(profile->Id());
        items_.erase(it);
    }
    // Runs even when the profile was not listed, so an empty list is refilled.
    EnsureDefault();
}

void TPublisherLibrary::EnsureDefault() {
    if (!items_.empty()) return;
    Add(NewProfile(kWordPressType));
    current_ = items_.empty() ? nullptr : items_.front().get();
}

void TPublisherLibrary::RemoveFirstInvalid() {
    for (const auto& p : items_) {
        if (!p->IsValid()) {
            // Returning at once matters: Remove erases from items_, which invalidates the loop's
            // iterators.
            Remove(p.get());
            return;
        }
    }
}

void TPublisherLibrary::Clear() {
    current_ = nullptr;
    items_.clear();
    ids_.clear();
}

void TPublisherLibrary::ReadXml(const xml::Element& el) {
    Clear();
    if (el && el.Name() == "publishers") {
        // nextId_ never moves down: the larger of its value and the file's "NextId" (1 when
        // absent) is kept.
        nextId_ = std::max(nextId_, IntAttribute(el, "NextId").value_or(1));
        const int current = IntAttribute(el, "Current").value_or(0);
        int largestId = 0;
        for (const auto& child : el.SelectChildren("pubInfo")) {
            std::unique_ptr<TPublisherInfo> profile = TPublisherInfo::CreateFromXml(child);
            if (!profile) continue;
            largestId = std::max(largestId, profile->Id());
            // Add applies its rules here too: a duplicate id is refused, and when the second
            // profile is listed, the first invalid one is dropped.
            Add(std::move(profile));
        }
        // Ids found in the file count as given out, so a new profile never collides with one.
        nextId_ = std::max(nextId_, largestId);
        // A missing or unmatched "Current" (0 by default) selects the first profile.
        SelectById(current);
    }
    EnsureDefault();
}

xml::Element TPublisherLibrary::WriteXml(xml::Document& doc) const {
    xml::Element el = doc.CreateElement("publishers");
    el.SetAttribute("NextId", static_cast<long long>(nextId_));
    // current_ is written as it is. A list whose current was never chosen writes no "Current", and
    // reading then selects the first profile.
    if (current_) el.SetAttribute("Current", static_cast<long long>(current_->Id()));
    for (const auto& p : items_) {
        el.AppendChild(p->WriteXml(doc));
        el.AppendLineFeed();
    }
    return el;
}

}  // namespace kelpics
