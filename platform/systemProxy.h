#pragma once
// The desktop's HTTP proxy, in the "ProxyServer" text form of the classic Internet settings:
// entries "protocol=host:port" separated by ";", or one "host:port" for every protocol.
//
// Where it comes from: GNOME's settings (org.gnome.system.proxy, mode 'manual', with the
// http host and port) read through the `gsettings` program when that is installed and says
// 'manual'; otherwise the http_proxy (or HTTP_PROXY) environment variable. Either becomes
// one "http=host:port" entry. Nothing here contacts the network.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpics::sysproxy {

struct SystemProxy {
    // The desktop switches a proxy on.
    bool enabled = false;
    // The "ProxyServer" text; may be empty even when enabled.
    std::string proxyServer;
};

// What the desktop says now, through the current source.
SystemProxy Current();

// The source of Current(): the desktop reader below unless replaced. Replacing it is for
// start-up and tests, on the main thread; an empty function restores the desktop reader.
using Source = std::function<SystemProxy()>;
void SetSource(Source source);

// The desktop reader: GNOME, else the environment.
SystemProxy ReadDesktopProxy();

// The entry for a proxy variable's value ("http://user:pass@host:port/", "host:port", ...):
// "http=host:port" or "http=host"; the user name and password are never taken over. Empty
// for an empty value, a scheme other than http, or a host that the entry cannot hold (an
// IPv6 literal, blanks, ";" or "=").
std::string EntryFromProxyUrl(std::string_view url);
// GNOME's answers as `gsettings get` prints them (quoted texts, a number): the entry, or
// none when the mode is not 'manual' or there is no usable host.
std::optional<std::string> EntryFromGnome(std::string_view mode, std::string_view host, std::string_view port);

// Runs a program (found on PATH when the name has no "/") with the arguments, without a
// shell, stdin and stderr on /dev/null, and gives what it wrote to stdout; none when it
// cannot be started, exits with a failure or does not finish within `timeout` (then it is
// killed).
std::optional<std::string> RunProgram(const std::string& program, const std::vector<std::string>& args,
                                      std::chrono::milliseconds timeout);

}  // namespace kelpics::sysproxy
