/*
 * Holds the proxy settings that publishing hands to its HTTP client, saves them to a
 * "proxy_settings" element and reads them back, and can propose the desktop's HTTP proxy. The user
 * name and password are encoded under a key derived at construction from the proxy pass phrase.
 * LoginForFile decides whether the password goes into the desktop's secret store, and secretRef_
 * carries the store reference between reading and writing. Old password and user name text is
 * zeroed with crypto::Cleanse where it is replaced, and at destruction.
 */
#include "settings/proxySettings.h"

#include "platform/crypto.h"
#include "platform/systemProxy.h"
#include "platform/text.h"
#include "settings/passPhrases.h"

namespace kelpics {

namespace {

// Zeroes the old password before it is replaced or dropped.
void ReplacePassword(std::string& target, std::string_view value) {
    // The copy is made before the cleanse, so a value that views the target's own text is still
    // read intact.
    std::string fresh(value);
    crypto::Cleanse(target);
    target.swap(fresh);
}

}  // namespace

TProxySettings::TProxySettings() : key_(DeriveKey(ProxyPassPhrase())) {}

TProxySettings::~TProxySettings() {
    crypto::Cleanse(params_.ProxyPassword);
    crypto::Cleanse(params_.ProxyUsername);
}

void TProxySettings::Reset() {
    params_.ProxyServer.clear();
    params_.ProxyPort = 0;
    ReplacePassword(params_.ProxyUsername, {});
    ReplacePassword(params_.ProxyPassword, {});
}

void TProxySettings::Assign(const TProxySettings* other) {
    if (other == this) return;
    Reset();
    if (!other) return;
    useProxy_ = other->IsInUse();
    params_.ProxyServer = other->params_.ProxyServer;
    params_.ProxyPort = other->params_.ProxyPort;
    params_.ProxyUsername = other->params_.ProxyUsername;
    params_.ProxyPassword = other->params_.ProxyPassword;
    params_.BasicAuthentication = other->params_.BasicAuthentication;
}

xml::Element TProxySettings::WriteXml(xml::Document& doc) const {
    xml::Element el = doc.CreateElement("proxy_settings");
    el.SetAttribute("UseProxy", useProxy_ ? "-1" : "0");
    const std::string encoded = EncodeCredentials(params_.ProxyUsername, params_.ProxyPassword, key_);
    // LoginForFile may set or empty secretRef_ inside this const method, which is why the field is
    // mutable; the attribute below is written only when a reference remains.
    el.SetAttribute("Login", LoginForFile(secretRef_, "KelPics Editor proxy password: " + params_.ProxyServer,
                                          params_.ProxyUsername, params_.ProxyPassword, encoded, key_));
    if (!secretRef_.empty()) el.SetAttribute("SecretRef", secretRef_);
    el.SetAttribute("Server", params_.ProxyServer);
    el.SetAttribute("Port", static_cast<long long>(params_.ProxyPort));
    return el;
}

void TProxySettings::ReadXml(const xml::Element& el) {
    Reset();
    if (el.IsNull() || el.Name() != "proxy_settings") return;
    const auto use = el.Attribute("UseProxy");
    // An absent attribute reads as off; any value other than "0" reads as on.
    useProxy_ = use && *use != "0";
    params_.ProxyServer = el.Attribute("Server").value_or("");
    const auto port = el.Attribute("Port");
    params_.ProxyPort = (port ? text::ParseInt32(*port) : std::nullopt).value_or(kDefaultPort);
    Credentials login = DecodeCredentials(el.Attribute("Login").value_or(""), key_);
    params_.ProxyUsername.swap(login.userName);
    params_.ProxyPassword.swap(login.password);
    crypto::Cleanse(login.password);
    secretRef_ = el.Attribute("SecretRef").value_or("");
    if (secretRef_.empty()) return;
    // A password found in the store replaces the one decoded from "Login". When the store gives
    // nothing, the decoded one stays, and it is empty when the password was written to the store.
    if (std::optional<std::string> secret = SecretFromStore(secretRef_)) {
        ReplacePassword(params_.ProxyPassword, *secret);
        crypto::Cleanse(*secret);
    }
}

bool TProxySettings::SystemProxyEnabled() { return sysproxy::Current().enabled; }

std::string TProxySettings::SystemHttpProxy() { return HttpProxyFromServerText(sysproxy::Current().proxyServer); }

void TProxySettings::DetectSystemProxy() {
    if (!HasNoServer() || useProxy_) return;
    const sysproxy::SystemProxy system = sysproxy::Current();
    if (!system.enabled) return;
    const std::string proxy = HttpProxyFromServerText(system.proxyServer);
    if (proxy.empty()) return;
    std::string host, port;
    text::SplitHostPort(text::Trim(proxy), host, port);
    params_.ProxyServer = host;
    if (!port.empty()) params_.ProxyPort = text::ParseInt32(port).value_or(0);
}

std::string HttpProxyFromServerText(std::string_view proxyServer) {
    if (proxyServer.find('=') == std::string_view::npos) return {};
    const size_t at = proxyServer.find("http=");
    if (at == std::string_view::npos) return {};
    // Example: "http=h:81;https=h:443" gives "h:81"; a plain "h:81" has no "=" and gives an empty
    // result.
    std::string_view rest = proxyServer.substr(at + 5);
    return std::string(rest.substr(0, rest.find(';')));
}

}  // namespace kelpics
