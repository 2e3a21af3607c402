/*
 * Keeps the program's settings as one XML root with GUI, publisher and proxy children, and binds
 * project records to the account, profiles and layouts held here. The constructor reads no file;
 * it seeds a blank profile when none is current and adds the built-in layouts. Load reads the file
 * only when it exists. Save makes a private data folder first, then SaveToFile writes. Every load
 * reports damage to a shared guard, which SaveToFile consults before writing over the file.
 */
#include "settings/settings.h"

#include <sys/stat.h>

#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "settings/passPhrases.h"

namespace kelpics {

namespace {

// The fallback covers both a missing attribute and text that does not parse, so Width="abc" reads
// as -1.
int IntAttribute(const xml::Element& el, const char* name, int fallback) {
    const auto value = el.Attribute(name);
    return (value ? text::ParseInt32(*value) : std::nullopt).value_or(fallback);
}

}  // namespace

// ---- TGuiSettings ------------------------------------------------------------------------

void TGuiSettings::Reset() {
    Maximized = false;
    Left = Top = Width = Height = -1;
    RecordWholeScreen = false;
}

xml::Element TGuiSettings::WriteXml(xml::Document& doc) const {
    xml::Element el = doc.CreateElement("gui_settings");
    // Flags are written only when true; ReadXml reads an absent flag as false, so a save and
    // reload give the same values.
    if (Maximized) el.SetAttribute("Maximized", "1");
    el.SetAttribute("Left", static_cast<long long>(Left));
    el.SetAttribute("Top", static_cast<long long>(Top));
    el.SetAttribute("Width", static_cast<long long>(Width));
    el.SetAttribute("Height", static_cast<long long>(Height));
    if (RecordWholeScreen) el.SetAttribute("RecordWholeScreen", "1");
    return el;
}

void TGuiSettings::ReadXml(const xml::Element& el) {
    // Resetting first means a null or foreign element leaves defaults, not earlier values.
    Reset();
    if (el.IsNull() || el.Name() != "gui_settings") return;
    // Only the exact text "1" counts as true; "true" reads false.
    Maximized = el.Attribute("Maximized") == std::optional<std::string>("1");
    Left = IntAttribute(el, "Left", -1);
    Top = IntAttribute(el, "Top", -1);
    Width = IntAttribute(el, "Width", -1);
    Height = IntAttribute(el, "Height", -1);
    RecordWholeScreen = el.Attribute("RecordWholeScreen") == std::optional<std::string>("1");
}

// ---- TKelPicsSettings --------------------------------------------------------------------

TKelPicsSettings::TKelPicsSettings(const std::string& dataFolder)
    : dataFolder_(folders::IncludeTrailingSeparator(dataFolder.empty() ? folders::DataFolder() : dataFolder)),
      settingsFile_(dataFolder_ + "settings.xml"), user_(std::make_unique<TKelPicsUser>()),
      publishers_(std::make_unique<TPublisherLibrary>()), proxy_(std::make_unique<TProxySettings>()),
      gui_(std::make_unique<TGuiSettings>()), layouts_(std::make_unique<TLayoutCollection>()) {
    EnsureProfile();
    AddBuiltInLayouts(*layouts_);
}

TKelPicsSettings::~TKelPicsSettings() {
    layouts_.reset();
    publishers_.reset();
    proxy_.reset();
    gui_.reset();
    user_.reset();
}

void TKelPicsSettings::EnsureProfile() {
    if (!publishers_->GetCurrent()) publishers_->Add(publishers_->NewProfile(kWordPressType));
}

void TKelPicsSettings::Load() {
    if (folders::FileExists(settingsFile_)) LoadFromFile(settingsFile_);
    // Called again because the file's publishers may leave no current profile.
    EnsureProfile();
}

void TKelPicsSettings::Save() {
    // A failure throws before any file is touched.
    if (!folders::ForcePrivateDirectory(dataFolder_))
        throw Exception(FormatMessage("Cannot create directory \"%s\"", dataFolder_));
    SaveToFile(settingsFile_);
}

void TKelPicsSettings::LoadFromFile(const std::string& path) {
    if (path.empty()) return;
    xml::Document doc;
    const xml::LoadState state = doc.LoadOrRecover(path);
    // Damage is recorded on every load, so the guard can set a damaged file aside before the first
    // save replaces it.
    damage_.Loaded(path, xml::IsDamaged(doc, state, "kel_pics_settings"));
    // A recovered document still reaches ReadXml; only missing or unreadable files change nothing.
    if (state == xml::LoadState::Missing || state == xml::LoadState::Unreadable) return;
    // Another element: nothing of it is taken (and the guard keeps the file from being written over).
    ReadXml(doc.Root());
}

void TKelPicsSettings::SaveToFile(const std::string& path) const {
    if (path.empty()) return;
    xml::Document doc;
    doc.SetRoot(WriteXml(doc));
    // Must precede doc.Save so that a damaged original is kept aside first.
    damage_.BeforeSave(path);
    doc.Save(path, files::SaveOptions{true});
}

xml::Element TKelPicsSettings::WriteXml(xml::Document& doc) const {
    xml::Element root = doc.CreateElement("kel_pics_settings");
    root.SetAttribute("LastProject", lastProject_);
    root.SetAttribute("User", LoginForFile(userSecretRef_, "KelPics Editor account password", user_->UserName(),
                                           user_->Password(), user_->EncodedText(), user_->Key()));
    // Written after LoginForFile, so the attribute reflects userSecretRef_ as it stands once that
    // call returns.
    if (!userSecretRef_.empty()) root.SetAttribute("UserSecretRef", userSecretRef_);
    // ReadXml tests only the presence of "Initial", so any file saved here clears isInitial_ on
    // the next load.
    root.SetAttribute("Initial", "0");
    root.SetAttribute("MaxWidth", static_cast<long long>(maxWidth_));
    root.AppendLineFeed();
    root.AppendChild(gui_->WriteXml(doc));
    root.AppendLineFeed();
    root.AppendChild(publishers_->WriteXml(doc));
    root.AppendLineFeed();
    root.AppendChild(proxy_->WriteXml(doc));
    root.AppendLineFeed();
    return root;
}

void TKelPicsSettings::ReadXml(const xml::Element& el) {
    // Only the last project is cleared before the root check; a foreign root leaves every other
    // field unchanged.
    lastProject_.clear();
    if (el.IsNull() || el.Name() != "kel_pics_settings") return;
    lastProject_ = el.Attribute("LastProject").value_or("");
    user_->SetEncodedText(el.Attribute("User").value_or(""));
    userSecretRef_ = el.Attribute("UserSecretRef").value_or("");
    // A password found in the store replaces the decoded one, keeping the decoded user name;
    // SetCredentials re-encodes, so the encoded text changes. The local copy is then zeroed.
    if (std::optional<std::string> secret = SecretFromStore(userSecretRef_)) {
        const std::string name = user_->UserName();
        user_->SetCredentials(name, *secret);
        std::fill(secret->begin(), secret->end(), '\0');
    }
    if (el.Attribute("Initial")) isInitial_ = false;
    maxWidth_ = IntAttribute(el, "MaxWidth", kDefaultMaxWidth);

    // A missing gui element keeps the current placement, whereas a missing proxy element resets
    // the proxy.
    if (const xml::Element gui = el.SelectSingle("gui_settings")) gui_->ReadXml(gui);
    if (const xml::Element proxy = el.SelectSingle("proxy_settings"))
        proxy_->ReadXml(proxy);
    else
        proxy_->Reset();
    // Passed even when null, leaving the empty case to the library.
    publishers_->ReadXml(el.SelectSingle("publishers"));
}

// ---- Binding a project's record ----------------------------------------------------------

void ResolveAgainst(TProjectSettings& record, TKelPicsSettings& settings) {
    // IsEmpty is true when either the name or the password is empty.
    if (record.User().IsEmpty()) record.AssignUser(&settings.User());
    TPublisherLibrary& publishers = settings.Publishers();
    // An id of 0 or below means none; a positive id that no profile has leaves the record with no
    // profile.
    if (record.PubInfo() <= 0)
        record.SetProfile(publishers.GetCurrent());
    else
        record.SetProfile(publishers.FindById(record.PubInfo()));
    if (!record.Layout().empty())
        record.SetLayout(settings.Layouts().FindById(record.Layout()));
    else
        record.SetLayout(settings.Layouts().First());
}

void BindOpenedRecord(TProjectSettings& record, TKelPicsSettings& settings) {
    // A record that already has a profile is left unchanged. Unknown ids here fall back to the
    // current profile and first layout, and the account is never touched.
    if (record.Profile()) return;
    TPublisherInfo* profile = settings.Publishers().FindById(record.PubInfo());
    record.SetProfile(profile ? profile : settings.Publishers().GetCurrent());
    TXslLayout* layout = settings.Layouts().FindById(record.Layout());
    record.SetLayout(layout ? layout : settings.Layouts().First());
}

}  // namespace kelpics
