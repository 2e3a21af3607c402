/*
 * Keeps an article's publishing choices and writes them to, or reads them from, a
 * "project_settings" element. Profile and layout are each held twice: as a pointer bound by
 * SetProfile or SetLayout, and as the id that alone reaches the file. ReadXml restores only the
 * ids and leaves both pointers null.
 */
#include "settings/projectSettings.h"

#include "platform/text.h"

namespace kelpics {

void TProjectSettings::Reset() {
    user_.ClearCredentials();
    pubInfo_ = -1;
    profile_ = nullptr;
    layout_.clear();
    layoutItem_ = nullptr;
}

void TProjectSettings::AssignUser(const TKelPicsUser* user) {
    if (user) user_.SetEncodedText(user->EncodedText());
}

void TProjectSettings::SetProfile(TProfileIdentity* profile) {
    profile_ = profile;
    pubInfo_ = profile ? profile->ProfileId() : -1;
}

void TProjectSettings::SetLayout(TLayoutIdentity* layout) {
    layoutItem_ = layout;
    layout_ = layout ? layout->LayoutId() : std::string();
}

xml::Element TProjectSettings::WriteXml(xml::Document& doc) const {
    xml::Element el = doc.CreateElement("project_settings");
    el.SetAttribute("User", user_.EncodedText());
    el.SetAttribute("PubInfo", static_cast<long long>(pubInfo_));
    el.SetAttribute("Layout", layout_);
    return el;
}

void TProjectSettings::ReadXml(const xml::Element& el) {
    Reset();
    if (el.IsNull() || el.Name() != "project_settings") return;
    user_.SetEncodedText(el.Attribute("User").value_or(""));
    const auto pub = el.Attribute("PubInfo");
    // An absent or unreadable "PubInfo" gives -1, the same value as no profile.
    pubInfo_ = (pub ? text::ParseInt32(*pub) : std::nullopt).value_or(-1);
    layout_ = el.Attribute("Layout").value_or("");
}

}  // namespace kelpics
