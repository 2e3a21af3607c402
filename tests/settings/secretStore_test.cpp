// Passwords in the desktop's secret store: the real GNOME Keyring on a session bus of the
// test's own, and the settings file with and without it.
#include "platform/secretStore.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "settings/passPhrases.h"
#include "settings/settings.h"
#include "tests/support/cliRunner.h"
#include "tests/support/privateKeyring.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using testutil::PrivateKeyringSession;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// Each value is distinct, so each can be searched for on its own in the settings file and in the
// keyring's files.
constexpr const char* kProfilePassword = "Blog-Pass-7f3a9c";
constexpr const char* kAppPassword = "AbCdEfGhIjKlMnOpQrStUvWx";
constexpr const char* kProxyPassword = "Proxy-Pass-51d0e2";
constexpr const char* kAccountPassword = "Account-Pass-88b4c1";

// A settings file with one blog profile (password and application password), a proxy login
// and a default account, saved in `folder`.
void SaveSettingsWithSecrets(const std::string& folder) {
    // Settings built for a folder already hold a current blog profile, which the static_cast
    // relies on.
    TKelPicsSettings s(folder);
    TPublisherLibrary& list = s.Publishers();
    auto* blog = static_cast<TWordPressPublisherInfo*>(list.GetCurrent());
    blog->SetTitle("My blog");
    blog->SetHomePage("https://blog.example/");
    blog->Account().SetCredentials("writer", kProfilePassword);
    blog->SetAppPassword(kAppPassword);
    s.Proxy().SetProxyServer("127.0.0.1");
    s.Proxy().SetProxyUsername("proxyuser");
    s.Proxy().SetProxyPassword(kProxyPassword);
    s.User().SetCredentials("member", kAccountPassword);
    // Save writes settings.xml in the folder; where each password ends up depends on whether a
    // desktop secret store is in use.
    s.Save();
}

// Holds every user name and password one settings load exposes, so a whole load can be compared at
// once.
struct Secrets {
    std::string profileUser, profilePassword, appUser, appPassword, proxyUser, proxyPassword, accountUser, accountPassword;
};

Secrets LoadSecrets(const std::string& folder) {
    // A fresh settings object means every value comes only from what Load reads from disk and from
    // the store.
    TKelPicsSettings s(folder);
    s.Load();
    const auto* blog = static_cast<TWordPressPublisherInfo*>(s.Publishers().GetCurrent());
    // ExpectAllSecrets expects the application login's user to be the profile's user, "writer".
    return {blog->Account().UserName(), blog->Account().Password(), blog->AppLogin().UserName(), blog->AppPassword(),
            s.Proxy().ProxyUsername(),  s.Proxy().ProxyPassword(),  s.User().UserName(),         s.User().Password()};
}

void ExpectAllSecrets(const Secrets& got) {
    EXPECT_EQ(got.profileUser, "writer");
    EXPECT_EQ(got.profilePassword, kProfilePassword);
    EXPECT_EQ(got.appUser, "writer");
    EXPECT_EQ(got.appPassword, kAppPassword);
    EXPECT_EQ(got.proxyUser, "proxyuser");
    EXPECT_EQ(got.proxyPassword, kProxyPassword);
    EXPECT_EQ(got.accountUser, "member");
    EXPECT_EQ(got.accountPassword, kAccountPassword);
}

// The element's attribute (the first one in the file of that element name).
std::string AttributeOf(const std::string& file, const char* element, const char* attribute) {
    xml::Document doc;
    EXPECT_TRUE(doc.Parse(ReadFile(file)));
    xml::Element root = doc.Root();
    // Looks for the element as the root, then as a child of the root, then inside publishers,
    // where pubInfo lives.
    xml::Element el = std::string(element) == root.Name() ? root : root.SelectSingle(element);
    if (!el) {
        const xml::Element publishers = root.SelectSingle("publishers");
        if (publishers) el = publishers.SelectSingle(element);
    }
    // "(no element)" differs from the empty string returned for a missing attribute, so the two
    // cases can be told apart.
    if (!el) return "(no element)";
    return el.Attribute(attribute).value_or("");
}

// Where each secret's encoded pair and reference are, and the key of the pair.
struct Place {
    // Each entry names the element, the attribute holding the encoded user and password pair, the
    // attribute holding the store reference, and the values expected in them.
    const char* element;
    const char* login;
    const char* reference;
    const char* user;
    const char* password;
    // True only for the proxy, whose pair is encoded with a key derived from the proxy pass phrase
    // instead of the account one.
    bool proxyKey;
};
const Place kPlaces[] = {
    {"pubInfo", "Login", "SecretRef", "writer", kProfilePassword, false},
    {"pubInfo", "AppPassword", "AppSecretRef", "writer", kAppPassword, false},
    {"proxy_settings", "Login", "SecretRef", "proxyuser", kProxyPassword, true},
    {"kel_pics_settings", "User", "UserSecretRef", "member", kAccountPassword, false},
};

Credentials Decode(const std::string& encoded, bool proxyKey) {
    // Decodes a pair with the key from the pass phrase chosen by proxyKey, so tests can see what
    // the file itself holds.
    return DecodeCredentials(encoded, DeriveKey(proxyKey ? ProxyPassPhrase() : AccountPassPhrase()));
}

class SecretStoreKeyring : public ::testing::Test {
protected:
    // Each test gets its own keyring on a private session bus and its own temporary folder; if the
    // keyring is not ready, the test stops here.
    void SetUp() override { ASSERT_TRUE(session_.Keyring().Ready()) << "GNOME Keyring did not come up on the private bus"; }
    PrivateKeyringSession session_;
    TempDir tmp_;
};

TEST_F(SecretStoreKeyring, KeepsFindsReplacesAndForgetsItems) {
    secrets::ISecretStore* store = secrets::DesktopSecretStore();
    ASSERT_NE(store, nullptr);
    // Two new references must differ, so the items they name are independent.
    const std::string ref = secrets::NewSecretReference(), other = secrets::NewSecretReference();
    EXPECT_TRUE(secrets::IsSecretReference(ref));
    EXPECT_NE(ref, other);
    EXPECT_FALSE(store->Lookup(ref).has_value());
    ASSERT_TRUE(store->Store(ref, "KelPics Editor test", "first value"));
    ASSERT_TRUE(store->Store(other, "KelPics Editor test", "other value"));
    EXPECT_EQ(store->Lookup(ref).value_or("(none)"), "first value");
    // Storing under an existing reference replaces its value and leaves the other item alone, and
    // Remove deletes only its own item.
    ASSERT_TRUE(store->Store(ref, "KelPics Editor test", "second value"));
    EXPECT_EQ(store->Lookup(ref).value_or("(none)"), "second value");
    EXPECT_EQ(store->Lookup(other).value_or("(none)"), "other value");
    EXPECT_TRUE(store->Remove(ref));
    EXPECT_FALSE(store->Lookup(ref).has_value());
    EXPECT_EQ(store->Lookup(other).value_or("(none)"), "other value");
    // What is not one of our references never reaches the store.
    for (const char* bad : {"", "short", "00000000000000000000000000000000x", "ABCDEF0123456789ABCDEF0123456789"}) {
        EXPECT_FALSE(store->Store(bad, "x", "v")) << bad;
        EXPECT_FALSE(store->Lookup(bad).has_value()) << bad;
    }
}

TEST_F(SecretStoreKeyring, PasswordsGoToTheKeyringAndOnlyReferencesToTheFile) {
    const std::string folder = tmp_ / "KelPics/";
    SaveSettingsWithSecrets(folder);
    const std::string file = ReadFile(folder + "settings.xml");
    // No password appears in clear, either in settings.xml or in the keyring's own files.
    for (const char* secret : {kProfilePassword, kAppPassword, kProxyPassword, kAccountPassword}) {
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
        EXPECT_EQ(session_.Keyring().KeyringFiles().find(secret), std::string::npos)
            << "in clear in the keyring: " << secret;
    }
    secrets::ISecretStore* store = secrets::DesktopSecretStore();
    ASSERT_NE(store, nullptr);
    std::vector<std::string> refs;
    for (const Place& p : kPlaces) {
        SCOPED_TRACE(std::string(p.element) + " " + p.login);
        const std::string ref = AttributeOf(folder + "settings.xml", p.element, p.reference);
        // Each place holds a reference the store resolves to its password, while the pair
        // attribute still decodes to the user name with an empty password.
        EXPECT_TRUE(secrets::IsSecretReference(ref)) << ref;
        EXPECT_EQ(store->Lookup(ref).value_or("(none)"), p.password);
        // Older versions read the user name and an empty password, and ask for it.
        const Credentials pair = Decode(AttributeOf(folder + "settings.xml", p.element, p.login), p.proxyKey);
        EXPECT_EQ(pair.userName, p.user);
        EXPECT_EQ(pair.password, "");
        refs.push_back(ref);
    }
    // Sorting and then std::unique checks that no two places share a reference; the sorted list is
    // reused by binary_search below.
    std::sort(refs.begin(), refs.end());
    EXPECT_EQ(std::unique(refs.begin(), refs.end()), refs.end()) << "two secrets share an item";
    ExpectAllSecrets(LoadSecrets(folder));

    // Saved again: the same items, not new ones.
    {
        // A load followed by a save with the same store must reuse the existing references rather
        // than create new items.
        TKelPicsSettings s(folder);
        s.Load();
        s.Save();
    }
    for (const Place& p : kPlaces)
        EXPECT_TRUE(
            std::binary_search(refs.begin(), refs.end(), AttributeOf(folder + "settings.xml", p.element, p.reference)));
}

TEST_F(SecretStoreKeyring, OlderSettingsReadAndMoveIntoTheKeyringAtTheNextSave) {
    const std::string folder = tmp_ / "KelPics/";
    // A file of today's encoded form, as an older version (or a run without a store) wrote it.
    secrets::UseSecretStoreForProcess(nullptr);
    SaveSettingsWithSecrets(folder);
    // ForgetDesktopSecretStore drops that choice, so DesktopSecretStore finds the private keyring
    // again, as the next line asserts.
    secrets::ForgetDesktopSecretStore();
    ASSERT_NE(secrets::DesktopSecretStore(), nullptr);
    for (const Place& p : kPlaces)
        ASSERT_EQ(AttributeOf(folder + "settings.xml", p.element, p.reference), "") << p.reference;

    // The old form reads back whole. The save that follows moves each password into the keyring,
    // adds references and leaves the passwords in the pairs empty.
    ExpectAllSecrets(LoadSecrets(folder));
    {
        TKelPicsSettings s(folder);
        s.Load();
        s.Save();
    }
    const std::string file = ReadFile(folder + "settings.xml");
    for (const Place& p : kPlaces) {
        SCOPED_TRACE(p.reference);
        EXPECT_TRUE(secrets::IsSecretReference(AttributeOf(folder + "settings.xml", p.element, p.reference)));
        EXPECT_EQ(Decode(AttributeOf(folder + "settings.xml", p.element, p.login), p.proxyKey).password, "");
    }
    ExpectAllSecrets(LoadSecrets(folder));
}

TEST_F(SecretStoreKeyring, AStoreAwayForARunKeepsTheReferences) {
    const std::string folder = tmp_ / "KelPics/";
    SaveSettingsWithSecrets(folder);
    const std::string before = ReadFile(folder + "settings.xml");

    // A run without the store: user names read, passwords unknown, and a save keeps the
    // references so that the next run with the store finds the passwords again.
    secrets::UseSecretStoreForProcess(nullptr);
    {
        const Secrets got = LoadSecrets(folder);
        EXPECT_EQ(got.profileUser, "writer");
        EXPECT_EQ(got.profilePassword, "");
        EXPECT_EQ(got.proxyPassword, "");
        TKelPicsSettings s(folder);
        s.Load();
        s.Save();
    }
    // The save left the file byte for byte as it was, references included.
    EXPECT_EQ(ReadFile(folder + "settings.xml"), before);
    secrets::ForgetDesktopSecretStore();
    // With the store back, every password is found again through the references that were kept.
    ExpectAllSecrets(LoadSecrets(folder));
}

TEST_F(SecretStoreKeyring, AProfileThatKeepsNoLoginLeavesNoItem) {
    const std::string folder = tmp_ / "KelPics/";
    SaveSettingsWithSecrets(folder);
    const std::string ref = AttributeOf(folder + "settings.xml", "pubInfo", "SecretRef");
    const std::string appRef = AttributeOf(folder + "settings.xml", "pubInfo", "AppSecretRef");
    ASSERT_NE(secrets::DesktopSecretStore(), nullptr);
    ASSERT_EQ(secrets::DesktopSecretStore()->Lookup(ref).value_or("(none)"), kProfilePassword);
    ASSERT_EQ(secrets::DesktopSecretStore()->Lookup(appRef).value_or("(none)"), kAppPassword);
    {
        TKelPicsSettings s(folder);
        s.Load();
        // Turning off SaveUserData removes both the login item and the application-password item
        // from the store and drops the reference from the file.
        s.Publishers().GetCurrent()->SetSaveUserData(false);
        s.Save();
    }
    secrets::ISecretStore* store = secrets::DesktopSecretStore();
    ASSERT_NE(store, nullptr);
    EXPECT_FALSE(store->Lookup(ref).has_value());
    EXPECT_FALSE(store->Lookup(appRef).has_value());
    EXPECT_EQ(AttributeOf(folder + "settings.xml", "pubInfo", "SecretRef"), "");
    EXPECT_EQ(ReadFile(folder + "settings.xml").find(kProfilePassword), std::string::npos);
}

// The tool's profile-add with the private keyring named: the password goes to the keyring.
TEST_F(SecretStoreKeyring, TheToolKeepsTheProfilePasswordInTheKeyring) {
    REQUIRE_KELPICS_BINARY();
    // Points the tool at a data folder inside the temporary directory through KELPICS_DATA_DIR.
    testutil::ScopedEnv data("KELPICS_DATA_DIR", (tmp_ / "tool/").c_str());
    // The password goes on standard input, not on the command line, and must reach neither the
    // file nor stderr.
    const testutil::CliResult added = testutil::RunKelpics({"profile-add", "--title", "Blog", "--home",
                                                            "https://blog.example/", "--user", "writer", "--password-stdin"},
                                                           std::string(kProfilePassword) + "\n");
    ASSERT_EQ(added.status, 0) << added.err;
    const std::string file = tmp_ / "tool/settings.xml";
    EXPECT_EQ(ReadFile(file).find(kProfilePassword), std::string::npos);
    EXPECT_EQ(added.err.find(kProfilePassword), std::string::npos);
    const std::string ref = AttributeOf(file, "pubInfo", "SecretRef");
    ASSERT_TRUE(secrets::IsSecretReference(ref)) << ReadFile(file);
    ASSERT_NE(secrets::DesktopSecretStore(), nullptr);
    EXPECT_EQ(secrets::DesktopSecretStore()->Lookup(ref).value_or("(none)"), kProfilePassword);
}

// Without a Secret Service: today's encoded form, which reads back whole. In this program
// (no bus named, and the store switched off), and in the tool with a bus address where no bus
// answers and with none at all.
TEST(SecretStoreAbsent, TodaysEncodedFormWithoutAStore) {
    TempDir tmp;
    {
        // With no session bus address and the runtime folder set to a temporary directory, no
        // store is found; calling Forget first makes DesktopSecretStore look again under these
        // settings.
        testutil::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
        testutil::ScopedEnv runtime("XDG_RUNTIME_DIR", tmp.Path().c_str());
        secrets::ForgetDesktopSecretStore();
        EXPECT_EQ(secrets::DesktopSecretStore(), nullptr);
    }
    // Switched off explicitly for the rest of this test, so the save below writes no references.
    secrets::UseSecretStoreForProcess(nullptr);
    const std::string folder = tmp / "KelPics/";
    SaveSettingsWithSecrets(folder);
    for (const Place& p : kPlaces) {
        SCOPED_TRACE(p.login);
        EXPECT_EQ(AttributeOf(folder + "settings.xml", p.element, p.reference), "");
        const Credentials pair = Decode(AttributeOf(folder + "settings.xml", p.element, p.login), p.proxyKey);
        EXPECT_EQ(pair.userName, p.user);
        // Without a store, the pairs hold the full passwords.
        EXPECT_EQ(pair.password, p.password);
    }
    ExpectAllSecrets(LoadSecrets(folder));
    // Clears the switch so that later tests look for a store again.
    secrets::ForgetDesktopSecretStore();

    // The tool part runs only when the binary is present.
    if (testutil::KelpicsBinary().empty()) return;
    // One address names a socket path that does not exist, and the empty string unsets the
    // variable; each run uses its own data folder, tool1 or tool2.
    for (const char* address : {"unix:path=/nonexistent/kelpics-test-bus", ""}) {
        SCOPED_TRACE(address);
        testutil::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", *address ? address : nullptr);
        testutil::ScopedEnv runtime("XDG_RUNTIME_DIR", tmp.Path().c_str());
        const std::string data = tmp / (std::string("tool") + (*address ? "1" : "2") + "/");
        testutil::ScopedEnv dataDir("KELPICS_DATA_DIR", data.c_str());
        const testutil::CliResult added = testutil::RunKelpics({"profile-add", "--title", "Blog", "--home",
                                                                "https://blog.example/", "--user", "writer",
                                                                "--password-stdin"},
                                                               std::string(kProfilePassword) + "\n");
        ASSERT_EQ(added.status, 0) << added.err;
        // Both runs write no reference and fall back to the encoded pair with the password inside.
        EXPECT_EQ(AttributeOf(data + "settings.xml", "pubInfo", "SecretRef"), "");
        EXPECT_EQ(Decode(AttributeOf(data + "settings.xml", "pubInfo", "Login"), false).password, kProfilePassword);
    }
}

}  // namespace
}  // namespace kelpics
