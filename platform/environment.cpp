/*
 * Describes each environment variable the program reads: its name, kind of value, default as shown
 * to the user, and description. A compile-time check makes the table's order match TVariable, so
 * Info can index it directly. Raw and Value read a variable by its TVariable. WebAddress accepts
 * only http or https addresses, and ByName answers only for names in the table.
 */
#include "platform/environment.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/text.h"

namespace kelpics::environment {
namespace {

using enum TVariable;
// Short names for the value kinds, to keep the table rows compact.
constexpr TValueType kText = TValueType::Text, kPath = TValueType::Path, kWeb = TValueType::WebAddress,
                     kChoice = TValueType::Choice, kList = TValueType::List;

// Each row holds the id, the variable's name, its value kind, the default text, and a description.
// The default column is text for display only: nothing here substitutes it when a variable is
// unset.
constexpr std::array<TVariableInfo, 24> kVariables = {{
    {DataDir, "KELPICS_DATA_DIR", kPath, "$XDG_DATA_HOME/KelPics/",
     "The data folder: the articles, their images, projects.xml and settings.xml. The editor and "
     "the command-line tool (unless --data-dir is given) use it."},
    {TutorialUrl, "KELPICS_TUTORIAL_URL", kWeb, "https://kelpics.com/tutorial/getting-started/",
     "Getting started with the program: the start page links to it."},
    {ContactUrl, "KELPICS_CONTACT_URL", kWeb, "https://kelpics.com/contact/",
     "The makers' contact page (the start page's Feedback link)."},
    {BlogUrl, "KELPICS_BLOG_URL", kWeb, "https://kelpics.com/blog/", "The makers' blog the start page links to."},
    {FeedUrl, "KELPICS_FEED_URL", kWeb, "https://kelpics.com/blog/feed/",
     "The news feed of the makers' blog the start page links to."},
    {SignupUrl, "KELPICS_SIGNUP_URL", kWeb, "$KELPICS_NATIVE_SERVICE_BASE/signup",
     "Where a new account of the native article service is made."},
    {NativeServiceBase, "KELPICS_NATIVE_SERVICE_BASE", kWeb, "https://kelpics.com/",
     "The address of the native article service (a trailing / is added)."},
    {AccountPassphrase, "KELPICS_ACCOUNT_PASSPHRASE", kText, "built in",
     "The pass phrase the stored accounts' user names and passwords are enciphered with. Every "
     "program of one installation must use the same, or stored accounts read back empty."},
    {ProxyPassphrase, "KELPICS_PROXY_PASSPHRASE", kText, "built in",
     "The pass phrase the stored proxy user name and password are enciphered with (as above)."},
    {Capture, "KELPICS_CAPTURE", kChoice, "by the session",
     "x11 or portal: how screen shots are taken, whatever the session is (another word: the "
     "desktop portal)."},
    {Home, "HOME", kPath, "the user's entry in the password database",
     "The user's home folder (the data folder below it; the portal's shots are looked for in it)."},
    {XdgDataHome, "XDG_DATA_HOME", kPath, "$HOME/.local/share/",
     "The user's application-data folder; a relative path is ignored."},
    {XdgRuntimeDir, "XDG_RUNTIME_DIR", kPath, "a private folder /tmp/kelpics-runtime-UID",
     "The user's runtime folder (the web engine needs one; the portal's shots may be in it)."},
    {TmpDir, "TMPDIR", kPath, "/tmp", "The temporary folder (the portal's shots may be in it)."},
    {Path, "PATH", kList, "/usr/bin:/bin", "Where the helper programs run (gsettings) are found."},
    {HttpProxyLower, "http_proxy", kWeb, "", "The desktop's proxy when GNOME's setting names none."},
    {HttpProxyUpper, "HTTP_PROXY", kWeb, "", "The same, when http_proxy is unset."},
    {Display, "DISPLAY", kText, "", "The X display; without it and WAYLAND_DISPLAY the editor does not start."},
    {WaylandDisplay, "WAYLAND_DISPLAY", kText, "",
     "The Wayland display: screen shots come from the desktop portal, recording steps is not offered."},
    {XdgSessionType, "XDG_SESSION_TYPE", kChoice, "", "wayland counts as WAYLAND_DISPLAY does."},
    {QtQpaPlatform, "QT_QPA_PLATFORM", kChoice, "xcb when DISPLAY is set",
     "Qt's window platform; the user's own choice stands."},
    {QtWebEngineChromiumFlags, "QTWEBENGINE_CHROMIUM_FLAGS", kList, "",
     "The web engine's flags; --no-sandbox is added for the root user."},
    {AtSpiBusAddress, "AT_SPI_BUS_ADDRESS", kText, "asked of org.a11y.Bus",
     "The accessibility bus the step recorder reads captions from."},
    {DbusSessionBusAddress, "DBUS_SESSION_BUS_ADDRESS", kText, "$XDG_RUNTIME_DIR/bus when that socket is there",
     "The session bus the desktop's secret store is asked on; without a bus, passwords stay in the settings file."},
}};

// Checks that each row's Id equals its index and that the last enumerator's position matches the
// array size. A declared size above the number of rows would leave zero-initialised rows whose Id
// 0 fails the first test.
constexpr bool InOrder() {
    for (size_t i = 0; i < kVariables.size(); ++i)
        if (static_cast<size_t>(kVariables[i].Id) != i) return false;
    return static_cast<size_t>(DbusSessionBusAddress) + 1 == kVariables.size();
}
static_assert(InOrder(), "the table holds every variable once, in the order of TVariable");

}  // namespace

std::span<const TVariableInfo> Variables() { return kVariables; }

// Not bounds-checked; it relies on the static_assert, so it needs a real enumerator.
const TVariableInfo& Info(TVariable variable) { return kVariables[static_cast<size_t>(variable)]; }

// Linear search with an exact, case-sensitive match. A null name gives null.
const TVariableInfo* Find(const char* name) {
    if (name == nullptr) return nullptr;
    for (const TVariableInfo& v : kVariables)
        if (std::strcmp(v.Name, name) == 0) return &v;
    return nullptr;
}

// Null when the variable is unset.
const char* Raw(TVariable variable) { return std::getenv(Info(variable).Name); }

std::optional<std::string> Value(TVariable variable) {
    const char* v = Raw(variable);
    // A variable that is set but empty counts as unset.
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

std::optional<std::string> WebAddress(TVariable variable) {
    const char* env = Raw(variable);
    // Surrounding white space is removed before the test, and the trimmed text is what is
    // returned.
    const std::string value = env ? text::Trim(env) : std::string();
    const bool web = (text::StartsWithIgnoreAsciiCase(value, "http://") && value.size() > 7) ||
                     (text::StartsWithIgnoreAsciiCase(value, "https://") && value.size() > 8);
    if (!web) return std::nullopt;
    return value;
}

// Names not in the table give null even when the environment sets them.
const char* ByName(const char* name) {
    const TVariableInfo* v = Find(name);
    return v ? std::getenv(v->Name) : nullptr;
}

}  // namespace kelpics::environment
