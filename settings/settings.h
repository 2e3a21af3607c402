#pragma once
// The application settings: everything the program remembers between runs apart from the
// articles, kept as "settings.xml" in the per-user data folder:
//
//   <?xml version="1.0"?>
//   <kel_pics_settings LastProject=".." User="(encoded)" Initial="0" MaxWidth="480">
//   <gui_settings Maximized="1" Left=".." Top=".." Width=".." Height=".."/>
//   <publishers ...>...</publishers>
//   <proxy_settings .../>
//   </kel_pics_settings>
//
// The file holds encoded credentials: it is written readable by its owner only, and the data
// folder, when this class creates it, is the owner's only too. The layouts are not stored;
// every run starts with the built-in ones.
#include <memory>
#include <string>

#include "platform/atomicFile.h"
#include "platform/xml.h"
#include "settings/publisherInfo.h"
#include "settings/layouts.h"
#include "settings/projectSettings.h"
#include "settings/proxySettings.h"
#include "settings/users.h"

namespace kelpics {

// The main window's placement; -1 stands for no stored value.
class TGuiSettings {
public:
    TGuiSettings() { Reset(); }

    bool Maximized = false;
    int Left = -1;
    int Top = -1;
    int Width = -1;
    int Height = -1;
    // Recorded steps show the whole screen, not the window clicked.
    bool RecordWholeScreen = false;

    void Reset();
    xml::Element WriteXml(xml::Document& doc) const;
    void ReadXml(const xml::Element& el);
};

class TKelPicsSettings {
public:
    static constexpr int kDefaultMaxWidth = 480;

    // dataFolder: the per-user data folder (a trailing "/" is added); the default one when
    // empty. Reads no file.
    explicit TKelPicsSettings(const std::string& dataFolder = {});
    ~TKelPicsSettings();
    TKelPicsSettings(const TKelPicsSettings&) = delete;
    TKelPicsSettings& operator=(const TKelPicsSettings&) = delete;

    const std::string& LastProject() const { return lastProject_; }
    void SetLastProject(const std::string& path) { lastProject_ = path; }
    const std::string& DataFolder() const { return dataFolder_; }
    const std::string& SettingsFile() const { return settingsFile_; }
    // True until a settings file carrying "Initial" has been read.
    bool IsInitial() const { return isInitial_; }
    TKelPicsUser& User() { return *user_; }
    const TKelPicsUser& User() const { return *user_; }
    int MaxWidth() const { return maxWidth_; }
    void SetMaxWidth(int width) { maxWidth_ = width; }
    TPublisherLibrary& Publishers() { return *publishers_; }
    const TPublisherLibrary& Publishers() const { return *publishers_; }
    TProxySettings& Proxy() { return *proxy_; }
    const TProxySettings& Proxy() const { return *proxy_; }
    TGuiSettings& Gui() { return *gui_; }
    const TGuiSettings& Gui() const { return *gui_; }
    TLayoutCollection& Layouts() { return *layouts_; }
    const TLayoutCollection& Layouts() const { return *layouts_; }

    // Reads SettingsFile when it exists; in every case makes sure a profile exists.
    void Load();
    // Creates the data folder when missing, then writes SettingsFile. Throws
    // kelpics::Exception: "Cannot create directory \"...\"", or the save's own message.
    void Save();
    // Nothing for an empty path. A file that is missing or unreadable changes nothing; a
    // damaged one gives what could be read from it, and is kept aside before SaveToFile
    // first writes over it.
    void LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path) const;

    xml::Element WriteXml(xml::Document& doc) const;
    void ReadXml(const xml::Element& el);

    // A blank WordPress profile when the list has none.
    void EnsureProfile();

private:
    std::string lastProject_;
    std::string dataFolder_;
    std::string settingsFile_;
    bool isInitial_ = true;
    std::unique_ptr<TKelPicsUser> user_;
    // The default account's password in the desktop's secret store ("UserSecretRef").
    mutable std::string userSecretRef_;
    int maxWidth_ = kDefaultMaxWidth;
    std::unique_ptr<TPublisherLibrary> publishers_;
    std::unique_ptr<TProxySettings> proxy_;
    std::unique_ptr<TGuiSettings> gui_;
    std::unique_ptr<TLayoutCollection> layouts_;
    mutable files::DamageGuard damage_;
};

// Binds a project's record to the settings before publishing: the record takes the default
// account when its own login is incomplete, the profile of its id (the current one when it
// has none; none when no profile has it) and the layout of its id (the first one when it has
// none; none when no layout has it).
void ResolveAgainst(TProjectSettings& record, TKelPicsSettings& settings);

// Binds the record of an article just opened, when it has no profile yet: the profile of its
// id, else the current one; the layout of its id, else the first one.
void BindOpenedRecord(TProjectSettings& record, TKelPicsSettings& settings);

}  // namespace kelpics
