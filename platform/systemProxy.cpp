#include "platform/systemProxy.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/environment.h"
#include "platform/text.h"

namespace kelpics::sysproxy {

namespace {

Source& CurrentSource() {
    static Source source;
    return source;
}

constexpr std::chrono::milliseconds kGsettingsTimeout{2000};
constexpr size_t kMaxProgramOutput = 64 * 1024;

// A host that fits into one "http=host:port" entry.
bool IsUsableHost(std::string_view host) {
    if (host.empty() || host.size() > 255) return false;
    for (unsigned char c : host) {
        if (c <= 0x20 || c >= 0x7F) return false;
        if (c == ';' || c == '=' || c == '/' || c == '@') return false;
    }
    // A colon, a bracket only in an IPv6 literal ("[::1]").
    if (host.find_first_of(":[]") == std::string_view::npos) return true;
    return host.front() == '[' && host.back() == ']' && text::IsIpv6Literal(host);
}

std::optional<int> ParsePort(std::string_view s) {
    if (s.empty() || s.size() > 5) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    const auto port = text::ParseInt32(s);
    if (!port || *port < 1 || *port > 65535) return std::nullopt;
    return *port;
}

std::string Entry(std::string_view host, std::optional<int> port) {
    std::string entry = "http=";
    entry += host;
    if (port) entry += ":" + std::to_string(*port);
    return entry;
}

// A text as `gsettings get` prints it: 'text' or "text" with backslash escapes.
std::string Unquote(std::string_view printed) {
    std::string s = text::Trim(printed);
    if (s.size() < 2 || (s.front() != '\'' && s.front() != '"') || s.back() != s.front()) return s;
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] == '\\' && i + 2 < s.size()) ++i;
        out += s[i];
    }
    return out;
}

std::string FindOnPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = environment::Raw(environment::TVariable::Path);
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (true) {
        const size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + program;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace

SystemProxy Current() {
    const Source& source = CurrentSource();
    return source ? source() : ReadDesktopProxy();
}

void SetSource(Source source) { CurrentSource() = std::move(source); }

std::string EntryFromProxyUrl(std::string_view url) {
    std::string s = text::Trim(url);
    std::string_view rest = s;
    if (const size_t scheme = rest.find("://"); scheme != std::string_view::npos) {
        if (!text::EqualsIgnoreAsciiCase(rest.substr(0, scheme), "http")) return {};
        rest.remove_prefix(scheme + 3);
    }
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // The user name and password of the variable stay out of the proposal.
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string host, portText;
    text::SplitHostPort(rest, host, portText);
    std::optional<int> port;
    if (!portText.empty()) {
        port = ParsePort(portText);
        if (!port) return {};
    }
    if (!IsUsableHost(host)) return {};
    return Entry(host, port);
}

std::optional<std::string> EntryFromGnome(std::string_view mode, std::string_view host, std::string_view port) {
    if (Unquote(mode) != "manual") return std::nullopt;
    const std::string hostText = text::UrlHost(Unquote(host));
    if (!IsUsableHost(hostText)) return std::nullopt;
    // A number, possibly after its type ("uint32 8080").
    std::string portText = text::Trim(port);
    if (const size_t blank = portText.rfind(' '); blank != std::string::npos) portText.erase(0, blank + 1);
    return Entry(hostText, ParsePort(portText));
}

SystemProxy ReadDesktopProxy() {
    if (auto mode = RunProgram("gsettings", {"get", "org.gnome.system.proxy", "mode"}, kGsettingsTimeout);
        mode && Unquote(*mode) == "manual") {
        const auto host = RunProgram("gsettings", {"get", "org.gnome.system.proxy.http", "host"}, kGsettingsTimeout);
        const auto port = RunProgram("gsettings", {"get", "org.gnome.system.proxy.http", "port"}, kGsettingsTimeout);
        if (host && port)
            if (auto entry = EntryFromGnome(*mode, *host, *port)) return {true, *entry};
    }
    for (const environment::TVariable name :
         {environment::TVariable::HttpProxyLower, environment::TVariable::HttpProxyUpper}) {
        const char* value = environment::Raw(name);
        if (value && *value) return {true, EntryFromProxyUrl(value)};
    }
    return {};
}

std::optional<std::string> RunProgram(const std::string& program, const std::vector<std::string>& args,
                                      std::chrono::milliseconds timeout) {
    const std::string path = FindOnPath(program);
    if (path.empty()) return std::nullopt;
    // Everything the child needs is made before the fork: after it, only calls that are safe
    // in the child of a threaded process.
    std::vector<std::string> argStore;
    argStore.push_back(program);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) {
        close(fds[0]);
        close(fds[1]);
        return std::nullopt;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(devNull, STDIN_FILENO);
        dup2(fds[1], STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    close(devNull);
    if (pid < 0) {
        close(fds[0]);
        return std::nullopt;
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    auto remainingMs = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return static_cast<int>(std::max<long long>(0, left.count()));
    };
    std::string output;
    bool ok = true;
    while (true) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, remainingMs());
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            ok = false;  // time-out or failure
            break;
        }
        char buf[4096];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of output
        if (output.size() + static_cast<size_t>(n) > kMaxProgramOutput) {
            ok = false;
            break;
        }
        output.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);

    int status = 0;
    pid_t done = 0;
    while (ok) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return std::nullopt;  // already reaped elsewhere
        if (remainingMs() == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (done != pid) {
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

}  // namespace kelpics::sysproxy
