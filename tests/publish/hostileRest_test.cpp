// What a hostile or broken blog can send to the REST client, on a real HTTP server on
// 127.0.0.1: answers that are no JSON, of the wrong shape or type, huge or nested without
// end; ids that are not numbers; redirects and discovery links to other hosts; lists that
// never end. Each is refused in words, nothing is sent elsewhere, nothing crashes.
#include <gtest/gtest.h>

#include "model/kelPicsImages.h"
#include "platform/errors.h"
#include "publish/WordPressPublisher.h"
#include "publish/WordPressRestClient.h"
#include "publish/WordPressRestPublisher.h"
#include "settings/publisherInfo.h"
#include "tests/support/testServer.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using testutil::RecordedRequest;
using testutil::Reply;
using testutil::TestServer;

Reply Json(std::string body, int status = 200) {
    Reply r = Reply::Ok(std::move(body), "application/json");
    r.status = status;
    r.reason = status == 200 ? "OK" : "Error";
    return r;
}

std::string What(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& e) {
        return e.what();
    }
    return "(no error)";
}

class HostileRest : public ::testing::Test {
protected:
    TestServer server;
    TWordPressRestClient client;
    void SetUp() override {
        client.Root = server.Url("/wp-json/");
        client.UserName = "admin";
        client.AppPassword = "abcd efgh ijkl mnop";
    }
};

TEST_F(HostileRest, BadAnswersToAPostAreRefusedInWords) {
    struct Case {
        const char* name;
        Reply reply;
        const char* expected;
    };
    const Case cases[] = {
        {"not json", Json("<html>oops</html>"), "is no JSON"},
        {"truncated", Json("{\"id\": 5, \"status\""), "is no JSON"},
        {"an array", Json("[1,2,3]"), "is not the object"},
        {"id as text", Json(R"({"id":"5","status":"publish"})"), "no \"id\" that is a number"},
        {"id negative", Json(R"({"id":-5})"), "no \"id\" that is a number"},
        {"id zero", Json(R"({"id":0})"), "no \"id\" that is a number"},
        {"id fraction", Json(R"({"id":5.5})"), "no \"id\" that is a number"},
        {"id too big", Json(R"({"id":18446744073709551615})"), "no \"id\" that is a number"},
        {"id object", Json(R"({"id":{"$gt":1}})"), "no \"id\" that is a number"},
        {"error json",
         Json(R"({"code":"rest_forbidden","message":"Sorry, you are not allowed.","data":{"status":403}})", 403),
         "The blog refused (HTTP 403): Sorry, you are not allowed. [rest_forbidden]"},
        {"error not json", Reply::Status(500, "Internal Server Error", "<b>fatal</b>"),
         "HTTP/1.1 500 Internal Server Error"},
        {"nested without end", Json(std::string(200000, '[') + std::string(200000, ']')), "is not the object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Enqueue(c.reply);
        const std::string text = What([&] { client.GetPost(5); });
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
    // The application password went as Basic authorization, without its blanks.
    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].Header("Authorization"), "Basic YWRtaW46YWJjZGVmZ2hpamtsbW5vcA==");
    EXPECT_EQ(requests[0].requestLine, "GET /wp-json/wp/v2/posts/5?context=edit HTTP/1.1");
}

TEST_F(HostileRest, WrongTypesInsideAnObjectAreEmptyFieldsNotCrashes) {
    server.Enqueue(Json(R"({"id":7,"status":["publish"],"link":12,"date":null})"));
    const TRestPost post = client.GetPost(7);
    EXPECT_EQ(post.Id, 7);
    EXPECT_EQ(post.Status, "");
    EXPECT_EQ(post.Link, "");
    EXPECT_EQ(post.Created, "");
    server.Enqueue(Json(R"({"id":8,"source_url":"http://127.0.0.1/a.png","post":"9"})"));
    EXPECT_NE(What([&] { client.GetMedia(8); }).find("no \"post\" that is a number"), std::string::npos);
}

TEST_F(HostileRest, AHugeAnswerIsCutAtTheLimit) {
    server.Enqueue(Reply::Huge("{\"id\":1,\"x\":\"", size_t{65} << 20));
    const std::string text = What([&] { client.GetPost(1); });
    EXPECT_NE(text.find("larger than 64 MiB"), std::string::npos) << text;
}

TEST_F(HostileRest, RedirectsAreNotFollowed) {
    TestServer other;
    Reply redirect = Reply::Status(302, "Found");
    redirect.extraHeaders = "Location: " + other.Url("/wp-json/wp/v2/posts/5") + "\r\n";
    server.Enqueue(redirect);
    const std::string text = What([&] { client.GetPost(5); });
    EXPECT_NE(text.find("points to " + other.Url("/wp-json/wp/v2/posts/5")), std::string::npos) << text;
    EXPECT_TRUE(other.Requests().empty()) << "nothing, and no password, goes to the other host";
}

TEST_F(HostileRest, AListThatNeverEndsIsReadToItsBound) {
    std::string page = "[";
    for (int i = 1; i <= 100; ++i)
        page += (i > 1 ? "," : "") + std::string("{\"id\":") + std::to_string(i) + ",\"name\":\"c\"}";
    page += "]";
    server.SetHandler([&](const RecordedRequest&) { return Json(page); });
    client.MaxPages = 7;
    EXPECT_EQ(client.ListTerms("categories").size(), 700u);
    EXPECT_EQ(server.Requests().size(), 7u);
}

TEST(HostileDiscovery, TheApiIsTakenOnlyFromTheBlogsOwnSite) {
    TestServer other;
    other.SetHandler([](const RecordedRequest&) {
        return Json(R"({"namespaces":["wp/v2"],"authentication":{"application-passwords":{}}})");
    });
    struct Case {
        const char* name;
        std::string link;  // Link header, or ""
        std::string page;  // home page body
        bool refused;
    };
    TestServer blog;
    const std::string index = R"({"namespaces":["wp/v2"],"authentication":{"application-passwords":{"endpoints":)"
                              R"({"authorization":")" +
                              other.Url("/wp-admin/authorize-application.php") + R"("}}}})";
    const Case cases[] = {
        {"header to another host", "<" + other.Url("/wp-json/") + ">; rel=\"https://api.w.org/\"", "", true},
        {"page link to another host", "", "<link rel='https://api.w.org/' href='" + other.Url("/wp-json/") + "' />", true},
        {"header on the blog", "<" + blog.Url("/wp-json/") + ">; rel=\"https://api.w.org/\"", "", false},
        {"page link on the blog", "", "<link rel=\"https://api.w.org/\" href=\"" + blog.Url("/wp-json/") + "\">", false},
        {"no link at all", "", "<html></html>", false},
        {"a script address", "<javascript:alert(1)>; rel=\"https://api.w.org/\"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        blog.SetHandler([&](const RecordedRequest& r) {
            if (r.requestLine.rfind("GET / ", 0) == 0) {
                Reply home = Reply::Ok(c.page, "text/html");
                if (!c.link.empty()) home.extraHeaders = "Link: " + c.link + "\r\n";
                return home;
            }
            return Json(index);
        });
        TWordPressRestClient client;
        client.UserName = "admin";
        client.AppPassword = "secret";
        std::string text;
        TRestApi api;
        try {
            api = client.Discover(blog.Url("/"));
        } catch (const Exception& e) {
            text = e.what();
        }
        if (c.refused) {
            EXPECT_NE(text.find("not on the blog's own site"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text, "");
            EXPECT_TRUE(api.AppPasswords);
            // The authorization page on another host is not offered.
            EXPECT_EQ(api.AuthorizationUrl, "");
        }
        if (std::string(c.name) == "no link at all") {
            EXPECT_EQ(api.Root, blog.Url("/?rest_route=/"));
        }
    }
    EXPECT_TRUE(other.Requests().empty()) << "discovery never reached the other host";
    for (const RecordedRequest& r : blog.Requests())
        EXPECT_EQ(r.Header("Authorization"), "") << "discovery sends no password";
}

TEST(HostileDiscovery, APageBuiltToExhaustAMatcherIsReadInItsHeadOnly) {
    // Long runs inside and outside tags: found or not found, never a crash.
    const std::string runs(300000, 'a');
    EXPECT_EQ(RestLinkFromPage("<link " + runs + ">"), "");
    EXPECT_EQ(RestLinkFromPage("<link rel=\"https://api.w.org/\" href=\"" + runs), "");
    EXPECT_EQ(RestLinkFromPage(runs + "<LINK REL='https://api.w.org/' HREF='http://127.0.0.1/Wp-Json/'>"), "")
        << "past the head";
    EXPECT_EQ(RestLinkFromPage("<html><LINK REL='https://api.w.org/' HREF='http://127.0.0.1/Wp-Json/?a=1&amp;b=2'>"),
              "http://127.0.0.1/Wp-Json/?a=1&b=2");
    EXPECT_EQ(RestLinkFromHeaders("<http://127.0.0.1/wp-json/>; rel=\"https://api.w.org/\"\n"), "http://127.0.0.1/wp-json/");
    EXPECT_EQ(RestLinkFromHeaders("<http://127.0.0.1/?p=1>; rel=shortlink\n"), "");
    // The most the HTTP layer keeps of Link headers: four lines of 2,000 characters.
    std::string links;
    for (int i = 0; i < 4; ++i) links += "<" + std::string(1998, 'a') + "\n";
    EXPECT_EQ(RestLinkFromHeaders(links), "");
}

// A blog that refuses XML-RPC: which failures say so.
TEST(XmlRpcRefusal, TheBlocksAndNothingElse) {
    struct Case {
        const char* text;
        bool refusal;
    };
    const Case cases[] = {
        {"Cannot load server categories. \r\n-2:  HTTP/1.1 403 Forbidden", true},
        {"Cannot load server categories. \r\n-2:  HTTP/1.1 405 Method Not Allowed", true},
        {"Cannot load server categories. \r\n405:  XML-RPC services are disabled on this site.", true},
        {"Cannot load server categories. \r\n403:  Two-factor authentication is required for this account.", true},
        {"Cannot load server categories. \r\n403:  Incorrect username or password.", false},
        {"Cannot load server categories. \r\n-2:  HTTP/1.1 404 Not Found", false},
        {"Cannot load server categories. \r\n-2:  HTTP/1.1 4030 Odd", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsXmlRpcRefusal(c.text), c.refusal) << c.text;
}

// A REST blog whose answers to the upload or the new post are hostile: the publication stops
// before anything is posted with an address or id it cannot trust, and records nothing.
TEST(HostileRestBlog, UploadsAndPostsWithBadAddressesOrIdsStopThePublication) {
    struct Case {
        const char* name;
        std::string media;  // the answer to the upload
        std::string post;   // the answer to the new post
        const char* expected;
        bool posted;  // the post request was made
    };
    const Case cases[] = {
        {"script address", R"j({"id":12,"source_url":"javascript:alert(1)","post":0})j", "",
         "which is no http or https address", false},
        {"file address", R"({"id":12,"source_url":"file:///etc/passwd","post":0})", "", "which is no http or https address",
         false},
        {"media id as text", R"({"id":"12","source_url":"http://127.0.0.1/a.gif"})", "", "no \"id\" that is a number",
         false},
        {"post id as text", R"({"id":12,"source_url":"http://127.0.0.1/a.gif","post":0})",
         R"({"id":"99","status":"publish","link":"http://127.0.0.1/?p=99"})", "no \"id\" that is a number", true},
        {"post not json", R"({"id":12,"source_url":"http://127.0.0.1/a.gif","post":0})", "<html>", "is no JSON", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer blog;
        blog.SetHandler([&](const RecordedRequest& r) {
            const std::string& line = r.requestLine;
            if (line.rfind("GET / ", 0) == 0) {
                Reply home = Reply::Ok("<html></html>", "text/html");
                home.extraHeaders = "Link: <" + blog.Url("/wp-json/") + ">; rel=\"https://api.w.org/\"\r\n";
                return home;
            }
            if (line.rfind("GET /wp-json/ ", 0) == 0)
                return Json(R"({"namespaces":["wp/v2"],"authentication":{"application-passwords":{}}})");
            if (line.find("/wp/v2/categories") != std::string::npos || line.find("/wp/v2/tags") != std::string::npos)
                return Json("[]");
            if (line.rfind("POST /wp-json/wp/v2/media ", 0) == 0) return Json(c.media);
            if (line.rfind("POST /wp-json/wp/v2/posts ", 0) == 0) return Json(c.post);
            return Json(R"({"id":1})");
        });
        testutil::TempDir dir;
        TKelInstruction article;
        article.SetHeading("Hostile");
        TKelScreen* screen = article.Screens().Add();
        screen->SetCaption("One");
        screen->Pic().SetWebImage(screen->Id() + ".gif");
        testutil::WriteFile(dir / (screen->Id() + ".gif"), "GIF89a");
        auto profile = CreatePublisherInfo(1, 7);
        profile->SetHomePage(blog.Url("/"));
        profile->Account().SetCredentials("editor", "pw");
        auto* info = dynamic_cast<TWordPressPublisherInfo*>(profile.get());
        ASSERT_NE(info, nullptr);
        info->SetConnection(TBlogConnection::Rest);
        info->SetAppPassword("app pass");
        TWordPressRestPublisher publisher(&article, dir.Path(), profile.get());
        const std::string text = What([&] { publisher.DoPublish(); });
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        EXPECT_EQ(publisher.GetResponse().PostId(), "") << "nothing to record";
        bool posted = false;
        for (const RecordedRequest& r : blog.Requests())
            posted = posted || r.requestLine.rfind("POST /wp-json/wp/v2/posts ", 0) == 0;
        EXPECT_EQ(posted, c.posted);
    }
}

}  // namespace
}  // namespace kelpics
