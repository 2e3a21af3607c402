/*
 * Tests turn proxy settings into an "http=host[:port]" entry. One source is an http_proxy style
 * URL, the other the mode, host and port printed by gsettings. `RunProgram` is checked for running
 * a program without a shell and with a time limit. `ReadDesktopProxy` must prefer GNOME's manual
 * mode, then `http_proxy`, then `HTTP_PROXY`. `Current` must follow whatever `SetSource` installs.
 */
#include "platform/systemProxy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/testutil.h"

namespace kelpics::sysproxy {
namespace {

using kelpics::testutil::ScopedEnv;
using kelpics::testutil::TempDir;

// The scheme is matched ignoring case and may be left out. Spaces are trimmed, and user info,
// path, query and an empty port are dropped. Only http is accepted, and brackets around an IPv6
// host are kept. A ';', a space, a bad port or one above 65535 gives an empty entry, so nothing
// like a second "http=" can get in.
TEST(SystemProxy, EntryFromTheProxyVariable) {
    const struct {
        const char* value;
        const char* entry;
    } cases[] = {
        {"http://127.0.0.1:3128/", "http=127.0.0.1:3128"},
        {"HTTP://proxy.lan:8080", "http=proxy.lan:8080"},
        {"proxy.lan:8080", "http=proxy.lan:8080"},
        {" proxy.lan ", "http=proxy.lan"},
        {"http://user:pa:ss@proxy.lan:81/path?q", "http=proxy.lan:81"},
        {"http://proxy.lan:/", "http=proxy.lan"},
        {"", ""},
        {"https://proxy.lan:443", ""},
        {"socks5://proxy.lan:1080", ""},
        {"http://[::1]:3128", "http=[::1]:3128"},
        {"http://[::1]", "http=[::1]"},
        {"http://[evil;x]:1", ""},
        {"proxy.lan:80a", ""},
        {"proxy.lan:70000", ""},
        {"http://a;http=evil:1", ""},
        {"http://a b:1", ""},
    };
    // An empty result means no entry.
    for (const auto& c : cases) EXPECT_EQ(EntryFromProxyUrl(c.value), c.entry) << c.value;
}

// gsettings output is quoted and may end in a newline or carry a "uint32" prefix. Port 0 means no
// port. Any mode but manual, an empty host, or a host with ';' gives nullopt.
TEST(SystemProxy, EntryFromGnomeAnswers) {
    const struct {
        const char *mode, *host, *port;
        std::optional<std::string> entry;
    } cases[] = {
        {"'manual'\n", "'proxy.lan'\n", "3128\n", "http=proxy.lan:3128"},
        {"'manual'", "'proxy.lan'", "0", "http=proxy.lan"},
        {"'manual'", "'proxy.lan'", "uint32 8080", "http=proxy.lan:8080"},
        {"'none'", "'proxy.lan'", "3128", std::nullopt},
        {"'auto'", "'proxy.lan'", "3128", std::nullopt},
        {"'manual'", "''", "8080", std::nullopt},
        {"'manual'", "'a;http=b'", "8080", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(EntryFromGnome(c.mode, c.host, c.port), c.entry) << c.host;
}

TEST(SystemProxy, RunProgramWithoutShell) {
    using namespace std::chrono_literals;
    // Each argument reaches the program as it is, so the space stays inside "a b" and `$HOME;` is
    // printed literally, not expanded.
    EXPECT_EQ(RunProgram("echo", {"a b", "$HOME;"}, 5s), "a b $HOME;\n");
    // A nonzero exit, and a program that cannot be started, both give nullopt.
    EXPECT_EQ(RunProgram("false", {}, 5s), std::nullopt);
    EXPECT_EQ(RunProgram("kelpics-no-such-program", {}, 5s), std::nullopt);
    // A program that does not finish in time is killed.
    EXPECT_EQ(RunProgram("sleep", {"30"}, 100ms), std::nullopt);
}

// A stand-in for `gsettings` on PATH that answers from environment variables.
class FakeDesktop : public ::testing::Test {
protected:
    // The script answers only "gsettings get <schema> <key>" for the three keys read, quoting mode
    // and host. Any other query exits 1.
    void InstallGsettings() {
        testutil::WriteFile(bin_ / "gsettings",
                            "#!/bin/sh\n"
                            "case \"$2 $3\" in\n"
                            "  'org.gnome.system.proxy mode') echo \"'$FAKE_MODE'\" ;;\n"
                            "  'org.gnome.system.proxy.http host') echo \"'$FAKE_HOST'\" ;;\n"
                            "  'org.gnome.system.proxy.http port') echo \"$FAKE_PORT\" ;;\n"
                            "  *) exit 1 ;;\n"
                            "esac\n");
        // The script must be executable for `RunProgram` to start it from PATH.
        chmod((bin_ / "gsettings").c_str(), 0700);
    }
    // Members are built in declaration order, so `bin_` exists before `path_` points PATH at it
    // alone. Both proxy variables are unset for each test.
    TempDir bin_;
    ScopedEnv path_{"PATH", bin_.Path().c_str()};
    ScopedEnv lower_{"http_proxy", nullptr};
    ScopedEnv upper_{"HTTP_PROXY", nullptr};
};

TEST_F(FakeDesktop, GnomeManualModeComesFirstThenTheEnvironment) {
    // With no gsettings on PATH and no variables, the proxy is disabled.
    EXPECT_FALSE(ReadDesktopProxy().enabled);
    {
        ScopedEnv upper("HTTP_PROXY", "http://u:p@upper.lan:81");
        const SystemProxy p = ReadDesktopProxy();
        EXPECT_TRUE(p.enabled);
        EXPECT_EQ(p.proxyServer, "http=upper.lan:81");
        // When both variables are set, the lower-case one wins.
        ScopedEnv lower("http_proxy", "lower.lan:82");
        EXPECT_EQ(ReadDesktopProxy().proxyServer, "http=lower.lan:82");
    }
    InstallGsettings();
    ScopedEnv host("FAKE_HOST", "gnome.lan");
    ScopedEnv port("FAKE_PORT", "3128");
    ScopedEnv lower("http_proxy", "lower.lan:82");
    {
        // Manual mode in gsettings wins over `http_proxy`.
        ScopedEnv mode("FAKE_MODE", "manual");
        const SystemProxy p = ReadDesktopProxy();
        EXPECT_TRUE(p.enabled);
        EXPECT_EQ(p.proxyServer, "http=gnome.lan:3128");
        // The current source is the desktop reader unless a test replaces it.
        EXPECT_EQ(Current().proxyServer, "http=gnome.lan:3128");
        SetSource([] { return SystemProxy{true, "http=other:1"}; });
        EXPECT_EQ(Current().proxyServer, "http=other:1");
        // An empty function goes back to the desktop reader, so later code sees `ReadDesktopProxy`
        // again.
        SetSource({});
    }
    ScopedEnv mode("FAKE_MODE", "none");
    // When mode is "none", gsettings yields nothing and `http_proxy` is used.
    EXPECT_EQ(ReadDesktopProxy().proxyServer, "http=lower.lan:82");
}

}  // namespace
}  // namespace kelpics::sysproxy
