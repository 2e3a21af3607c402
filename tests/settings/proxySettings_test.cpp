/*
 * Checks the proxy settings: their proxy_settings XML element, with the login stored only in
 * encoded form, defaults on reading, copying with Assign, and taking the HTTP entry from the
 * desktop's proxy text. FakeSystemProxy replaces the system proxy source for the length of one
 * scope, so DetectSystemProxy and SystemProxyEnabled see the values each case sets.
 */
#include "settings/proxySettings.h"

#include <gtest/gtest.h>

#include "platform/systemProxy.h"
#include "settings/passPhrases.h"

namespace kelpics {
namespace {

// The desktop's proxy as a test sets it, for the life of the object.
class FakeSystemProxy {
public:
    FakeSystemProxy(bool enabled, const std::string& text) {
        // The lambda captures copies of the values, so it does not depend on the caller's string
        // after construction.
        sysproxy::SetSource([enabled, text] { return sysproxy::SystemProxy{enabled, text}; });
    }
    ~FakeSystemProxy() { sysproxy::SetSource({}); }
};

std::string Write(const TProxySettings& p) {
    xml::Document doc;
    doc.SetRoot(p.WriteXml(doc));
    return doc.ToString();
}

void Read(TProxySettings& p, const std::string& text) {
    xml::Document doc;
    ASSERT_TRUE(doc.Parse(text)) << text;
    p.ReadXml(doc.Root());
}

TEST(ProxySettings, NewSettingsAndTheirElement) {
    TProxySettings p;
    EXPECT_EQ(p.ProxyServer(), "");
    EXPECT_EQ(p.ProxyPort(), 0);
    EXPECT_TRUE(p.BasicAuthentication());
    EXPECT_FALSE(p.UseProxy());
    EXPECT_FALSE(p.IsInUse());
    EXPECT_TRUE(p.HasNoServer());

    // The expected Login is built with the same key and encoder, so the test does not depend on
    // the encoded bytes. Even an empty login encodes to non-empty text.
    const CredentialKey key = DeriveKey(ProxyPassPhrase());
    const std::string emptyLogin = EncodeCredentials("", "", key);
    EXPECT_FALSE(emptyLogin.empty());
    EXPECT_EQ(Write(p), "<?xml version=\"1.0\"?>\n<proxy_settings UseProxy=\"0\" Login=\"" + emptyLogin +
                            "\" Server=\"\" Port=\"0\"/>\n");

    p.SetUseProxy(true);
    p.SetProxyServer("127.0.0.1");
    p.SetProxyPort(3128);
    p.SetProxyUsername("proxy user");
    p.SetProxyPassword("s3cret;\"<");
    const std::string written = Write(p);
    EXPECT_EQ(written, "<?xml version=\"1.0\"?>\n<proxy_settings UseProxy=\"-1\" Login=\"" +
                           EncodeCredentials("proxy user", "s3cret;\"<", key) + "\" Server=\"127.0.0.1\" Port=\"3128\"/>\n");
    EXPECT_EQ(written.find("s3cret"), std::string::npos);

    TProxySettings back;
    Read(back, written);
    EXPECT_EQ(Write(back), written);
    EXPECT_EQ(back.ProxyUsername(), "proxy user");
    EXPECT_EQ(back.ProxyPassword(), "s3cret;\"<");
    EXPECT_TRUE(back.IsInUse());
}

TEST(ProxySettings, ReadingTakesDefaults) {
    const struct {
        const char* xml;
        bool useProxy;
        const char* server;
        int port;
    } cases[] = {
        {"<proxy_settings UseProxy=\"True\" Server=\"a\" Port=\"1\"/>", true, "a", 1},
        {"<proxy_settings UseProxy=\"1\"/>", true, "", 8080},
        {"<proxy_settings UseProxy=\"0\" Port=\"abc\"/>", false, "", 8080},
        {"<proxy_settings Server=\"a\" Port=\" 81\"/>", false, "a", 81},
        {"<proxy_settings UseProxy=\"\" Login=\"not base64!\"/>", true, "", 8080},
    };
    // The username and password set before reading are replaced by empty values in every case.
    // "True", "1" and "" all read as on. A missing or non-numeric Port reads as 8080, and " 81"
    // reads as 81. A Login that is not valid base64 gives empty credentials.
    for (const auto& c : cases) {
        TProxySettings p;
        p.SetProxyUsername("old");
        p.SetProxyPassword("old");
        Read(p, c.xml);
        EXPECT_EQ(p.UseProxy(), c.useProxy) << c.xml;
        EXPECT_EQ(p.ProxyServer(), c.server) << c.xml;
        EXPECT_EQ(p.ProxyPort(), c.port) << c.xml;
        EXPECT_EQ(p.ProxyUsername(), "") << c.xml;
        EXPECT_EQ(p.ProxyPassword(), "") << c.xml;
    }

    // Another element: reset, the switch stays.
    TProxySettings p;
    p.SetUseProxy(true);
    p.SetProxyServer("a");
    p.SetProxyPort(5);
    // For a root element with another name, the server is cleared and the port becomes 0, not
    // 8080, while UseProxy stays as it was.
    Read(p, "<proxy UseProxy=\"0\" Server=\"b\"/>");
    EXPECT_TRUE(p.UseProxy());
    EXPECT_EQ(p.ProxyServer(), "");
    EXPECT_EQ(p.ProxyPort(), 0);
}

TEST(ProxySettings, AssignCopiesWhetherTheProxyIsInUse) {
    TProxySettings app;
    Read(app, "<proxy_settings UseProxy=\"-1\" Server=\"\" Port=\"3128\"/>");
    EXPECT_TRUE(app.UseProxy());
    EXPECT_FALSE(app.IsInUse());
    TProxySettings copy;
    copy.SetUseProxy(true);
    // The copy's UseProxy follows the source's IsInUse, not its UseProxy: a source that is on but
    // has no server switches the copy off. The port is copied regardless.
    copy.Assign(&app);
    EXPECT_FALSE(copy.UseProxy());
    EXPECT_EQ(copy.ProxyPort(), 3128);

    app.SetProxyServer("127.0.0.1");
    app.SetProxyUsername("u");
    app.SetProxyPassword("p");
    app.SetBasicAuthentication(false);
    copy.Assign(&app);
    EXPECT_TRUE(copy.IsInUse());
    EXPECT_EQ(copy.ProxyServer(), "127.0.0.1");
    EXPECT_EQ(copy.ProxyUsername(), "u");
    EXPECT_EQ(copy.ProxyPassword(), "p");
    EXPECT_FALSE(copy.BasicAuthentication());

    // Assigning nothing clears the server, port and password, and leaves UseProxy on as it was.
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.UseProxy());
    EXPECT_TRUE(copy.HasNoServer());
    EXPECT_EQ(copy.ProxyPort(), 0);
    EXPECT_EQ(copy.ProxyPassword(), "");
}

TEST(ProxySettings, HttpEntryOfTheProxyServerText) {
    const struct {
        const char* text;
        const char* entry;
    } cases[] = {
        {"", ""},
        {"b:8080", ""},  // one proxy for every protocol
        {"ftp=a:21;http=b:8080;https=c:443", "b:8080"},
        {"http=b", "b"},
        {"https=c:443;http=b:1;", "b:1"},
        {"http=;ftp=a", ""},
        {"HTTP=b:1", ""},
        {"ftp=a:21", ""},
    };
    // Only an entry named in lower case as "http=" counts, wherever it sits and even with a
    // trailing semicolon. A text without any "name=" entry, or an empty http value, gives "".
    for (const auto& c : cases) EXPECT_EQ(HttpProxyFromServerText(c.text), c.entry) << c.text;
}

TEST(ProxySettings, DetectSystemProxyOnlyProposes) {
    const struct {
        bool enabled;
        const char* text;
        const char* server;  // set before
        bool useProxy;       // set before
        const char* wantServer;
        int wantPort;
    } cases[] = {
        {true, "ftp=a:21;http=b:8080;https=c:443", "", false, "b", 8080},
        {true, "http= b ", "", false, "b", 7},
        {true, "http=b:abc", "", false, "b", 0},
        {true, " b :1", "", false, "", 7},
        {false, "http=b:8080", "", false, "", 7},
        {true, "http=b:8080", "mine", false, "mine", 7},
        {true, "http=b:8080", "", true, "", 7},
        {true, "http=", "", false, "", 7},
    };
    // The server and port are only filled when the system proxy is enabled, no server is set and
    // the proxy is off, and UseProxy is never changed. Spaces around the host are trimmed. A
    // missing port keeps the old 7, and a non-numeric port gives 0.
    for (const auto& c : cases) {
        FakeSystemProxy fake(c.enabled, c.text);
        EXPECT_EQ(TProxySettings::SystemProxyEnabled(), c.enabled);
        TProxySettings p;
        p.SetProxyServer(c.server);
        p.SetProxyPort(7);
        p.SetUseProxy(c.useProxy);
        p.DetectSystemProxy();
        EXPECT_EQ(p.ProxyServer(), c.wantServer) << c.text;
        EXPECT_EQ(p.ProxyPort(), c.wantPort) << c.text;
        EXPECT_EQ(p.UseProxy(), c.useProxy) << c.text;
    }
}

}  // namespace
}  // namespace kelpics
