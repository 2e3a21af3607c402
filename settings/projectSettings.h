#pragma once
// The publishing choices an article carries in its project file: site profile, layout and
// an account record of its own.
#include <string>

#include "platform/xml.h"
#include "settings/users.h"

namespace kelpics {

// What the record needs of a site profile and of a layout: their ids. The site profile and
// the layout classes derive from these; the objects belong to the application settings.
class TProfileIdentity {
public:
    virtual ~TProfileIdentity() = default;
    virtual int ProfileId() const = 0;
};

class TLayoutIdentity {
public:
    virtual ~TLayoutIdentity() = default;
    virtual std::string LayoutId() const = 0;
};

class TProjectSettings {
public:
    TProjectSettings() = default;

    TKelPicsUser& User() { return user_; }
    const TKelPicsUser& User() const { return user_; }
    // The profile in use (not owned, not stored) and its id; -1 = none.
    TProfileIdentity* Profile() const { return profile_; }
    int PubInfo() const { return pubInfo_; }
    // The layout in use (not owned, not stored) and its id; empty = none.
    TLayoutIdentity* LayoutItem() const { return layoutItem_; }
    const std::string& Layout() const { return layout_; }

    template <typename T>
    T* ProfileAs() const {
        return static_cast<T*>(profile_);
    }
    template <typename T>
    T* LayoutAs() const {
        return static_cast<T*>(layoutItem_);
    }

    // Login and password emptied (the encoded text stays), no profile, no layout.
    void Reset();
    // Takes over the encoded text of another account record; nothing when none is given.
    void AssignUser(const TKelPicsUser* user);
    void SetProfile(TProfileIdentity* profile);
    void SetLayout(TLayoutIdentity* layout);
    // The stored ids alone, as read from a file (the references are bound later).
    void SetPubInfo(int id) { pubInfo_ = id; }
    void SetLayoutId(const std::string& id) { layout_ = id; }

    xml::Element WriteXml(xml::Document& doc) const;
    void ReadXml(const xml::Element& el);

private:
    TKelPicsUser user_;
    TProfileIdentity* profile_ = nullptr;
    int pubInfo_ = -1;
    TLayoutIdentity* layoutItem_ = nullptr;
    std::string layout_;
};

}  // namespace kelpics
