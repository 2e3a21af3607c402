#pragma once
// The environment variables the programs read, in one table: each with its name, the type of
// its value, what holds when it is unset and what it means. Code reads the environment only
// through here, so the table (and docs/HACKING.md, which lists it) names every variable.
#include <optional>
#include <span>
#include <string>

namespace kelpics::environment {

enum class TVariable {
    // The program's own.
    DataDir,
    TutorialUrl,
    ContactUrl,
    BlogUrl,
    FeedUrl,
    SignupUrl,
    NativeServiceBase,
    AccountPassphrase,
    ProxyPassphrase,
    Capture,
    // The system's and the desktop's.
    Home,
    XdgDataHome,
    XdgRuntimeDir,
    TmpDir,
    Path,
    HttpProxyLower,
    HttpProxyUpper,
    Display,
    WaylandDisplay,
    XdgSessionType,
    QtQpaPlatform,
    QtWebEngineChromiumFlags,
    AtSpiBusAddress,
    DbusSessionBusAddress,
};

// How a value is read.
enum class TValueType {
    Text,        // taken as it is
    Path,        // a file or folder
    WebAddress,  // http:// or https:// and more; anything else counts as unset
    Choice,      // one of a few words
    List,        // separated by ':' or blanks, as the variable's owner defines
};

struct TVariableInfo {
    TVariable Id;
    const char* Name;
    TValueType Type;
    const char* Default;  // what holds when the variable is unset ("" when nothing does)
    const char* Meaning;
};

// Every variable, in the order of TVariable.
std::span<const TVariableInfo> Variables();
const TVariableInfo& Info(TVariable variable);
// The entry of a name; none for a name the table does not hold.
const TVariableInfo* Find(const char* name);

// The raw value: nullptr when unset.
const char* Raw(TVariable variable);
// The value when set and not empty.
std::optional<std::string> Value(TVariable variable);
// The trimmed value when it is a web address (http:// or https:// followed by something),
// otherwise none.
std::optional<std::string> WebAddress(TVariable variable);
// The raw value of a name of the table (nullptr when unset); nullptr for any other name, so
// rules that take a look-up function read nothing the table leaves out.
const char* ByName(const char* name);

}  // namespace kelpics::environment
