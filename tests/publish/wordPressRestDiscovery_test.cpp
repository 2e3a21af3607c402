// Finding a blog's REST API from its home page: the three ways WordPress names it, addresses
// on other hosts refused, and the real peer over https.
#include "publish/WordPressRestDiscovery.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelpics {
namespace {

TEST(WordPressRestDiscovery, FindsTheRootFromTheHomePage) {
    struct Case {
        const char* what;
        std::vector<std::string> links;
        const char* html;
        const char* expected;
    };
    // Each case gives the Link header values and the page's HTML. A root named on the blog's own
    // scheme and host is used; otherwise the result falls back to the home address with
    // ?rest_route=/.
    const Case cases[] = {
        {"Link header",
         {"<https://blog.example/wp-json/>; rel=\"https://api.w.org/\""},
         "",
         "https://blog.example/wp-json/"},
        {"second entry of a Link header",
         {"<https://blog.example/?p=1>; rel=shortlink, <https://blog.example/wp-json/>; rel=\"https://api.w.org/\""},
         "",
         "https://blog.example/wp-json/"},
        {"second Link header",
         {"<https://blog.example/feed>; rel=\"alternate\"",
          "<https://blog.example/index.php?rest_route=/>; rel=\"https://api.w.org/\""},
         "",
         "https://blog.example/index.php?rest_route=/"},
        {"link element",
         {},
         "<html><head><link rel='https://api.w.org/' href='https://blog.example/index.php?rest_route=/&amp;x=1' /></head>",
         "https://blog.example/index.php?rest_route=/&x=1"},
        {"link element, other letter case and order",
         {},
         "<LINK HREF=\"https://blog.example/wp-json/\" REL=\"https://api.w.org/\">",
         "https://blog.example/wp-json/"},
        {"nothing named",
         {"<https://blog.example/feed>; rel=\"alternate\""},
         "<link rel=\"stylesheet\" href=\"x.css\">",
         "https://blog.example/?rest_route=/"},
        {"another host in the header",
         {"<https://evil.example/wp-json/>; rel=\"https://api.w.org/\""},
         "",
         "https://blog.example/?rest_route=/"},
        {"another scheme in the page",
         {},
         "<link rel=\"https://api.w.org/\" href=\"javascript:alert(1)\">",
         "https://blog.example/?rest_route=/"},
        {"http on an https blog",
         {"<http://blog.example/wp-json/>; rel=\"https://api.w.org/\""},
         "",
         "https://blog.example/?rest_route=/"},
    };
    // The same home address is used for every case, so any root on another host, scheme or
    // protocol falls back.
    for (const Case& c : cases)
        EXPECT_EQ(WordPressRestDiscovery("https://blog.example/", c.links, c.html), c.expected) << c.what;
    // The fallback drops the home address's query and puts a slash after its path before
    // ?rest_route=/.
    EXPECT_EQ(WordPressRestDiscovery("https://blog.example/sub?x=1", {}, ""), "https://blog.example/sub/?rest_route=/");
}

TEST(WordPressRestDiscovery, ThePeersHomePageOverHttps) {
    const char* home = std::getenv("KELPICS_WP_TLS_URL");
    const char* ca = std::getenv("KELPICS_WP_CA_FILE");
    // Without both variables the test is skipped, unless KELPICS_REQUIRE_PEERS is set, which turns
    // the missing peer into a failure.
    if (!home || !*home || !ca || !*ca) {
        if (std::getenv("KELPICS_REQUIRE_PEERS")) FAIL() << "KELPICS_WP_TLS_URL is not set";
        GTEST_SKIP() << "KELPICS_WP_TLS_URL is not set (start scripts/peers/wordpress.sh)";
    }
    http::Request request;
    // The peer's certificate is checked against this CA file; the same home page without it is
    // expected to fail below.
    request.caFile = ca;
    const std::string root = WordPressRestDiscovery(home, request);
    // The root found has to start with the home address, that is, stay on the same site.
    EXPECT_EQ(root.rfind(home, 0), 0u) << root;
    // The root answers with the REST index, which names the authorization page.
    request.url = root;
    const http::Response index = http::Get(request);
    EXPECT_NE(index.body.find("authorize-application.php"), std::string::npos);
    // Without the peer's CA, TLS is refused.
    http::Request untrusted;
    // Discovery does not fall back to a default root when the request itself fails: the TLS error
    // comes out as an exception.
    EXPECT_THROW(WordPressRestDiscovery(home, untrusted), std::exception);
}

}  // namespace
}  // namespace kelpics
