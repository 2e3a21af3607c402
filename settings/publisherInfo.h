#pragma once
// Site profiles: where an article goes when it is published, and the list of them.
//
// Two kinds, told apart by Type: 0 the native article service (TKelPicsPublisherInfo),
// 1 a WordPress blog (TWordPressPublisherInfo). The kind table (PublisherKind) answers the
// questions a dialog asks of a kind before any profile exists, and makes the profile of a kind
// read from a file. The list is the "publishers" element of "settings.xml":
//
//   <publishers NextId="3" Current="2"><pubInfo Id="2" MaxWidth="480" Type="1" Title=".."
//     HomePage=".." PublishUrl=".." Message=".." Login=".."><categories><cat Name=".."/>
//     </categories></pubInfo>\n</publishers>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/xmlStrings.h"
#include "platform/errors.h"
#include "platform/xml.h"
#include "settings/projectSettings.h"
#include "settings/users.h"

namespace kelpics {

// ---- Address of the native service -------------------------------------------------------

// The absolute base address of the native article service, ending in "/". The service
// receives the account's password, so the built-in value is an https address.
inline constexpr std::string_view kDefaultNativeServiceBase = "https://kelpics.com/";
const std::string& NativeServiceBase();
// For start-up and tests, on the main thread: an "http://" or "https://" address (any letter
// case, blanks around ignored); a "/" is added when it does not end in one. Anything else
// throws kelpics::Exception and leaves the value unchanged.
void SetNativeServiceBase(std::string_view base);

// ---- Errors ------------------------------------------------------------------------------

class EInvalidPublisherInfo : public Exception {
public:
    EInvalidPublisherInfo(const std::string& message, std::string fieldName)
        : Exception(message), fieldName_(std::move(fieldName)) {}
    // "title" or "homepage".
    const std::string& FieldName() const { return fieldName_; }

private:
    std::string fieldName_;
};

// A login is missing. Raised by the callers that validate a profile before publishing.
class ELoginRequired : public EInvalidPublisherInfo {
public:
    using EInvalidPublisherInfo::EInvalidPublisherInfo;
};

// ---- Profiles ----------------------------------------------------------------------------

inline constexpr uint8_t kNativeServiceType = 0;
inline constexpr uint8_t kWordPressType = 1;

class TPublisherInfo;

// What is known of a kind without a profile object.
struct TPublisherKind {
    uint8_t type;
    const char* typeTitle;
    bool isUserCreatable;
    bool isEditable;
    bool usesLogin;
    std::unique_ptr<TPublisherInfo> (*create)(int id);
};

// The kind of that Type, or none for a number without a kind.
const TPublisherKind* PublisherKind(int type);
// A new profile of that kind with that id; none for a number without a kind.
std::unique_ptr<TPublisherInfo> CreatePublisherInfo(int type, int id);

class TPublisherInfo : public TProfileIdentity {
public:
    static constexpr int kDefaultMaxWidth = 480;

    ~TPublisherInfo() override;
    TPublisherInfo(const TPublisherInfo&) = delete;
    TPublisherInfo& operator=(const TPublisherInfo&) = delete;

    int ProfileId() const override { return id_; }

    int Id() const { return id_; }
    const std::string& Title() const { return title_; }
    const std::string& HomePage() const { return homePage_; }
    const std::string& PublishUrl() const { return publishUrl_; }
    const std::string& Message() const { return message_; }
    TKelPicsUser& Account() { return account_; }
    const TKelPicsUser& Account() const { return account_; }
    bool SaveUserData() const { return saveUserData_; }
    void SetSaveUserData(bool save) { saveUserData_ = save; }
    int MaxWidth() const { return maxWidth_; }
    uint8_t Type() const { return type_; }
    const TPublisherKind& Kind() const { return *PublisherKind(type_); }

    // Each stores its value only when the kind is editable. The width is not limited here.
    void SetTitle(std::string_view title);
    void SetHomePage(std::string_view homePage);
    void SetPublishUrl(std::string_view url);
    void SetMessage(std::string_view message);
    void SetMaxWidth(int width);

    // Id -1: made for the dialog and not yet given to a list.
    bool IsUnsaved() const { return id_ == -1; }
    // Takes `id` when no id has been given yet (Id 0 or below).
    void SetIdIfUnset(int id);

    // The profile of a "pubInfo" element, or none: no element, another name, a kind number
    // without a kind (the low 8 bits of "Type", 1 when absent), or no positive "Id".
    static std::unique_ptr<TPublisherInfo> CreateFromXml(const xml::Element& el);

    // True when Validate raises nothing.
    virtual bool IsValid() const;
    virtual bool SupportsDraft() const = 0;
    std::string TypeTitle() const { return Kind().typeTitle; }
    bool IsUserCreatable() const { return Kind().isUserCreatable; }
    bool IsEditable() const { return Kind().isEditable; }
    bool UsesLogin() const { return Kind().usesLogin; }

    virtual void ReadXml(const xml::Element& el);
    virtual void ReadExtraXml(const xml::Element& el);
    virtual xml::Element WriteXml(xml::Document& doc) const;
    virtual void WriteAttributes(xml::Element& el) const;
    virtual void WriteExtraXml(xml::Document& doc, xml::Element& el) const;
    // From a profile of the same kind: title, home page, publish address, message and the
    // account's user name and password. Nothing happens for another kind.
    virtual void Assign(const TPublisherInfo& other);
    // Throws EInvalidPublisherInfo for the first field at fault.
    virtual void Validate() const;

protected:
    TPublisherInfo(int id, uint8_t type);

    std::string homePage_;
    std::string publishUrl_;

private:
    int id_;
    std::string title_;
    std::string message_;
    TKelPicsUser account_;
    // The account's password in the desktop's secret store ("SecretRef"); set by reading and
    // by writing, so it is mutable.
    mutable std::string secretRef_;
    bool saveUserData_ = true;
    int maxWidth_ = kDefaultMaxWidth;
    uint8_t type_;
};

// The native article service. Its addresses come from NativeServiceBase; nothing of it is
// editable, and its element holds only its kind, so it is not kept across a save.
class TKelPicsPublisherInfo : public TPublisherInfo {
public:
    explicit TKelPicsPublisherInfo(int id);
    static const TPublisherKind kKind;

    bool SupportsDraft() const override { return false; }
    void ReadXml(const xml::Element& el) override;
    xml::Element WriteXml(xml::Document& doc) const override;
};

// How a WordPress profile reaches its blog. Automatic: the REST API when the blog offers
// application passwords and the profile has one, else XML-RPC.
enum class TBlogConnection { Automatic, Rest, XmlRpc };
// "automatic", "rest", "xmlrpc"; an unknown name reads as Automatic.
const char* BlogConnectionName(TBlogConnection connection);
TBlogConnection BlogConnectionFromName(std::string_view name);

class TWordPressPublisherInfo : public TPublisherInfo {
public:
    explicit TWordPressPublisherInfo(int id);
    static const TPublisherKind kKind;

    // The blog's category names: sorted, each once whatever its letter case.
    TXmlStringList& Categories() { return categories_; }
    const TXmlStringList& Categories() const { return categories_; }

    // A certificate file to trust besides the system's, for a blog on a private certificate;
    // empty for none. Stored as "CaFile" after the other attributes, only when set.
    const std::string& CaFile() const { return caFile_; }
    void SetCaFile(std::string_view path) { caFile_ = path; }

    // Stored as "Connection" ("rest", "xmlrpc") when not Automatic; readers that do not know
    // the attribute skip it.
    TBlogConnection Connection() const { return connection_; }
    void SetConnection(TBlogConnection connection) { connection_ = connection; }
    // The application password the blog made for the account's user (REST API); stored as
    // "AppPassword" in the same encoded form as the account, when the user data is saved, or,
    // where the desktop's secret store answers, there ("AppSecretRef").
    const std::string& AppPassword() const { return appLogin_.Password(); }
    void SetAppPassword(std::string_view password);
    // The user name and application password as they are kept.
    const TKelPicsUser& AppLogin() const { return appLogin_; }
    // The layout id a new article for this blog takes; empty: the first layout. A profile made
    // now has the block editor's layout; one read from a file without "DefaultLayout", none.
    const std::string& DefaultLayout() const { return defaultLayout_; }
    void SetDefaultLayout(std::string_view id) { defaultLayout_ = id; }
    // The screen (1-based; 0 none) last chosen on the publish form for the featured image,
    // stored as "FeaturedScreen" when set.
    int FeaturedScreen() const { return featuredScreen_; }
    void SetFeaturedScreen(int screen);
    // How many pictures a publication uploads at once, 1 to kMaxParallelUploads (1 for blogs
    // that refuse more); stored as "ParallelUploads" when not the default.
    static constexpr int kDefaultParallelUploads = 4;
    static constexpr int kMaxParallelUploads = 4;
    int ParallelUploads() const { return parallelUploads_; }
    void SetParallelUploads(int count);

    bool SupportsDraft() const override { return true; }
    void ReadExtraXml(const xml::Element& el) override;
    void WriteAttributes(xml::Element& el) const override;
    void WriteExtraXml(xml::Document& doc, xml::Element& el) const override;
    void Assign(const TPublisherInfo& other) override;
    void Validate() const override;

private:
    TXmlStringList categories_;
    std::string caFile_;
    TBlogConnection connection_ = TBlogConnection::Automatic;
    TKelPicsUser appLogin_;
    mutable std::string appSecretRef_;
    std::string defaultLayout_{"blocks"};
    int parallelUploads_ = kDefaultParallelUploads;
    int featuredScreen_ = 0;
};

// The default layout id of a profile: a WordPress profile's DefaultLayout, else empty.
std::string ProfileDefaultLayout(const TPublisherInfo* profile);

// ---- The list ----------------------------------------------------------------------------

// The site profiles, owned, with unique positive ids, and the current one. Never empty after
// a removal or a reading.
class TPublisherLibrary {
public:
    TPublisherLibrary() = default;
    TPublisherLibrary(const TPublisherLibrary&) = delete;
    TPublisherLibrary& operator=(const TPublisherLibrary&) = delete;

    int NextId() const { return nextId_; }

    // A new profile of that kind with a fresh id, not listed; none for a number without a kind.
    std::unique_ptr<TPublisherInfo> NewProfile(int type);
    // The same with id -1, for the dialog.
    std::unique_ptr<TPublisherInfo> NewUnsavedProfile(int type);

    int Count() const { return static_cast<int>(items_.size()); }
    TPublisherInfo* Items(int i) const { return items_.at(static_cast<size_t>(i)).get(); }

    // Current; the first profile becomes current when none is and the list is not empty.
    TPublisherInfo* GetCurrent();
    // Only a listed profile becomes current.
    void SetCurrent(TPublisherInfo* profile);
    // The profile of that id, else the first one, becomes current.
    void SelectById(int id);
    TPublisherInfo* FindById(int id) const;

    // Lists the profile (one without an id gets a fresh one) unless its id is already listed;
    // with two profiles listed afterwards, the first invalid one is removed. Returns the
    // profile when it is listed afterwards, else none (a refused profile is freed).
    TPublisherInfo* Add(std::unique_ptr<TPublisherInfo> profile);
    // Puts the profile in the place of the listed one with the same id (which is freed),
    // current when that one was. Returns the profile, or none (and frees it) when no listed
    // profile has its id.
    TPublisherInfo* Replace(std::unique_ptr<TPublisherInfo> profile);
    // Takes a listed profile out and frees it; the list is never left empty.
    void Remove(TPublisherInfo* profile);
    // An empty list gets a blank WordPress profile, which becomes current.
    void EnsureDefault();
    // Removes the first profile that is not valid, if any.
    void RemoveFirstInvalid();

    // A fresh id: one above the last given out, past any id in use.
    int TakeNextId();
    bool IsIdFree(int id) const { return ids_.count(id) == 0; }

    // Empties the list, then reads the "publishers" element; ends with EnsureDefault.
    void ReadXml(const xml::Element& el);
    xml::Element WriteXml(xml::Document& doc) const;

private:
    void Clear();

    std::vector<std::unique_ptr<TPublisherInfo>> items_;
    std::unordered_set<int> ids_;
    int nextId_ = 1;
    TPublisherInfo* current_ = nullptr;
};

}  // namespace kelpics
