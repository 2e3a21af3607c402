#pragma once
// The HTTP proxy that publishing uses, its element "proxy_settings" in "settings.xml":
//   <proxy_settings UseProxy="-1" Login="(encoded user name and password)" Server=".." Port="8080"/>
// The user name and password reach the file only encoded, under the proxy pass phrase's key;
// where the desktop's secret store answers, the password is kept there and the file holds the
// user name encoded alone and the item's reference ("SecretRef", settings/passPhrases.h).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xml.h"
#include "settings/users.h"

namespace kelpics {

// The values handed to the HTTP client.
struct TProxyParams {
    std::string ProxyServer;
    int32_t ProxyPort = 0;
    std::string ProxyUsername;
    std::string ProxyPassword;
    bool BasicAuthentication = true;
};

class TProxySettings {
public:
    static constexpr int32_t kDefaultPort = 8080;

    // Key from ProxyPassPhrase(), derived now.
    TProxySettings();
    ~TProxySettings();
    // Transfers take their copy through Assign.
    TProxySettings(const TProxySettings&) = delete;
    TProxySettings& operator=(const TProxySettings&) = delete;

    const TProxyParams& Params() const { return params_; }
    const std::string& ProxyServer() const { return params_.ProxyServer; }
    int32_t ProxyPort() const { return params_.ProxyPort; }
    const std::string& ProxyUsername() const { return params_.ProxyUsername; }
    const std::string& ProxyPassword() const { return params_.ProxyPassword; }
    bool BasicAuthentication() const { return params_.BasicAuthentication; }
    bool UseProxy() const { return useProxy_; }
    void SetProxyServer(std::string_view server) { params_.ProxyServer = server; }
    void SetProxyPort(int32_t port) { params_.ProxyPort = port; }
    void SetProxyUsername(std::string_view name) { params_.ProxyUsername = name; }
    void SetProxyPassword(std::string_view password) { params_.ProxyPassword = password; }
    void SetBasicAuthentication(bool on) { params_.BasicAuthentication = on; }
    void SetUseProxy(bool on) { useProxy_ = on; }

    // The switch is on and a server is named: the only test of whether requests go through
    // the proxy.
    bool IsInUse() const { return useProxy_ && !params_.ProxyServer.empty(); }
    bool HasNoServer() const { return params_.ProxyServer.empty(); }

    // Server, user name and password emptied, port 0; the switch and BasicAuthentication stay.
    void Reset();
    // Reset, then, when one is given: the switch takes the other's IsInUse, and server, port,
    // user name, password and BasicAuthentication are copied.
    void Assign(const TProxySettings* other);

    xml::Element WriteXml(xml::Document& doc) const;
    // Reset, then the element's values; an element of another name leaves the switch as is.
    void ReadXml(const xml::Element& el);

    // When no server is set and the switch is off, proposes the desktop's HTTP proxy (server
    // and port); the switch stays off for the user to turn on.
    void DetectSystemProxy();
    // Whether the desktop switches a proxy on.
    static bool SystemProxyEnabled();
    // The desktop's HTTP proxy as "host" or "host:port"; empty when there is none.
    static std::string SystemHttpProxy();

private:
    TProxyParams params_;
    bool useProxy_ = false;
    CredentialKey key_;
    mutable std::string secretRef_;
};

// The HTTP entry of a "ProxyServer" text: empty unless the text has an "=" and an "http="
// entry; then what follows the first "http=" up to the next ";".
std::string HttpProxyFromServerText(std::string_view proxyServer);

}  // namespace kelpics
