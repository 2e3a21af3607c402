// What a hostile or misconfigured blog can send: answers nested without end, answers full of
// declarations and ampersands, redirects; and blogs at IPv6 addresses, categories that differ
// only in the case of a non-ASCII letter.
#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/http.h"
#include "platform/stringList.h"
#include "platform/text.h"
#include "publish/MetaWeblogClient.h"
#include "publish/WordPressPublisher.h"
#include "publish/XmlRpcClient.h"
#include "settings/publisherInfo.h"
#include "render/xslPageBuilder.h"
#include "tests/support/testServer.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using testutil::Answer;
using testutil::RecordedRequest;
using testutil::Reply;
using testutil::TempDir;
using testutil::TestServer;

std::string Nested(size_t depth, const std::string& inner) {
    std::string s;
    s.reserve(depth * 40 + inner.size());
    for (size_t i = 0; i < depth; ++i) s += "<value><array><data>";
    s += inner;
    for (size_t i = 0; i < depth; ++i) s += "</data></array></value>";
    return s;
}

TEST(HostileAnswers, NestingBeyondTheLimitIsAnInvalidAnswerNotACrash) {
    TRpcClientParser parser;
    // Within the limit: read as it stands.
    const TRpcValue fine = parser.ParseResponse(Answer(Nested(TRpcClientParser::kMaxNesting - 1, "<value>x</value>")));
    ASSERT_EQ(fine.Type(), TDataType::dtArray);
    // 200,000 levels (8.6 MB) used to exhaust the stack when the value was freed.
    for (size_t depth : {TRpcClientParser::kMaxNesting + 1, size_t(200000)}) {
        const TRpcValue deep = parser.ParseResponse(Answer(Nested(depth, "<value>x</value>")));
        ASSERT_TRUE(deep.IsError()) << depth;
        EXPECT_EQ(deep.ErrorCode(), 601);
        EXPECT_NE(deep.ErrorMsg().find("nests values more than 256 levels deep"), std::string::npos) << deep.ErrorMsg();
    }
    // Structs count as much as arrays; the parser is usable afterwards.
    std::string structs;
    for (int i = 0; i < 300; ++i) structs += "<value><struct><member><name>m</name>";
    EXPECT_TRUE(parser.ParseResponse(Answer(structs)).IsError());
    EXPECT_EQ(parser.ParseResponse(Answer("<value><int>7</int></value>")).AsInteger(), 7);
}

TEST(HostileAnswers, DeclarationsAndAmpersandsAreSkippedAndTheValueRead) {
    // Megabytes of "<!x>" (and of "<!" without an end, and of "&" without ";") around a real
    // answer: each used to send the reader back over the whole rest of the answer.
    const std::string declarations = [] {
        std::string s;
        for (int i = 0; i < 400000; ++i) s += "<!x>";
        return s;
    }();
    const std::string ampersands(2000000, '&');
    TRpcClientParser parser;
    const TRpcValue a = parser.ParseResponse("<?xml version=\"1.0\"?>" + declarations +
                                             "<methodResponse><params><param><value><string>ok</string></value></param>"
                                             "</params></methodResponse>");
    ASSERT_EQ(a.Type(), TDataType::dtString);
    EXPECT_EQ(a.AsString(), "ok");
    const TRpcValue b = parser.ParseResponse(Answer("<value><string>" + ampersands + "x&amp;y</string></value>"));
    ASSERT_EQ(b.Type(), TDataType::dtString);
    EXPECT_TRUE(b.AsString() == ampersands + "x&y")
        << b.AsString().size() << " " << b.AsString().substr(b.AsString().size() - 20);
    // A document type with an internal subset is skipped whole; a declaration without an end
    // ends the answer.
    const TRpcValue c = parser.ParseResponse(
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"x\">]>"
        "<methodResponse><params><param><value><int>3</int></value></param>"
        "</params></methodResponse>");
    EXPECT_EQ(c.AsInteger(), 3);
    EXPECT_EQ(parser.ParseResponse(Answer("<value><int>4</int></value>") + std::string(100000, '<') + "!").AsInteger(), 4);
}

TEST(Redirects, SayWhereTheServerPointsInsteadOfAnInvalidPayload) {
    TestServer server;
    Reply moved = Reply::Status(301, "Moved Permanently", "<html><body>Moved</body></html>");
    moved.extraHeaders = "Location: https://blog.example.org/xmlrpc.php\r\n";
    server.Enqueue(moved);
    Reply found = Reply::Status(302, "Found");
    server.Enqueue(found);

    TWordPressClient client;
    client.SetEndPoint("", server.Url("/"));
    TStringList categories;
    EXPECT_FALSE(client.GetCategories(&categories));
    EXPECT_EQ(client.LastErrorText(), "-2:  The server at " + server.Url("/xmlrpc.php") +
                                          " answered \"HTTP/1.1 301 Moved Permanently\" and points to "
                                          "https://blog.example.org/xmlrpc.php: correct the address in the site profile");
    EXPECT_EQ(client.LastErrorText().find("Invalid payload"), std::string::npos);
    EXPECT_EQ(client.LastErrorText().find("<html>"), std::string::npos);
    // Without a Location header the status alone is named.
    EXPECT_FALSE(client.GetCategories(&categories));
    EXPECT_NE(client.LastErrorText().find("answered \"HTTP/1.1 302 Found\": correct the address"), std::string::npos)
        << client.LastErrorText();
    EXPECT_EQ(server.Requests().size(), 2u) << "the redirect is not followed";
}

TEST(Ipv6, BracketedHostsAreSplitAndReached) {
    const struct {
        const char* address;
        const char* host;
        const char* port;
        const char* path;
    } cases[] = {
        {"http://[::1]:18999/xmlrpc.php", "[::1]", "18999", "/"},
        {"http://[::1]/blog/", "[::1]", "", "/blog/"},
        {"https://user:pw@[fe80::1%25eth0]:8443/wp/x.php", "[fe80::1%25eth0]", "8443", "/wp/"},
        {"http://127.0.0.1:80/", "127.0.0.1", "80", "/"},
    };
    for (const auto& c : cases) {
        const TParsedAddress a = SplitAddress(c.address);
        EXPECT_EQ(a.host, c.host) << c.address;
        EXPECT_EQ(a.port, c.port) << c.address;
        EXPECT_EQ(a.path, c.path) << c.address;
    }

    TestServer server(TestServer::Loopback::V6);
    server.Enqueue(
        Reply::Ok(Answer("<value><array><data><value><struct><member><name>categoryName</name>"
                         "<value>Six</value></member></struct></value></data></array></value>")));
    TWordPressClient client;
    client.SetEndPoint("", "http://[::1]:" + std::to_string(server.Port()) + "/blog/");
    EXPECT_EQ(client.Host, "[::1]");
    EXPECT_EQ(client.Port, server.Port());
    TStringList categories;
    ASSERT_TRUE(client.GetCategories(&categories)) << client.LastErrorText();
    EXPECT_EQ(categories.Items(), std::vector<std::string>{"Six"});
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].requestLine, "POST /blog/xmlrpc.php HTTP/1.1");

    // The post's address keeps the brackets.
    TKelInstruction article;
    auto profile = CreatePublisherInfo(1, 1);
    profile->SetHomePage("http://[::1]:" + std::to_string(server.Port()) + "/blog/");
    TWordPressPublisher publisher(&article, "/nowhere/", profile.get());
    publisher.ComputeBlogBaseUrl();
    EXPECT_EQ(publisher.BlogBaseUrl(), "http://[::1]:" + std::to_string(server.Port()) + "/blog/");
    EXPECT_EQ(text::UrlHost("::1"), "[::1]");
    EXPECT_EQ(text::UrlHost("[::1]"), "[::1]");
    EXPECT_EQ(text::UrlHost("example.org"), "example.org");
}

TEST(CategoryCase, EveryLetterIsFoldedNotOnlyAscii) {
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(TDuplicates::dupIgnore);
    list.SetCaseSensitive(false);
    list.Add(
        "\xC3\x9C"
        "ber");  // Über
    list.Add(
        "\xC3\xBC"
        "ber");                                            // über
    list.Add("\xC3\x89T\xC3\x89");                         // ÉTÉ
    list.Add("\xC3\xA9t\xC3\xA9");                         // été
    list.Add("\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91");  // ΣΟΦΙΑ
    list.Add("\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1");  // σοφια
    list.Add("Linux");
    list.Add("linux");
    EXPECT_EQ(list.Count(), 4);
    EXPECT_GE(list.IndexOf("\xC3\xBC"
                           "BER"),
              0);
    EXPECT_EQ(list.IndexOf("uber"), -1);
    // ASCII keeps its order; a case-sensitive list keeps both.
    EXPECT_LT(text::CompareIgnoreCase("apple", "Banana"), 0);
    EXPECT_EQ(text::CompareIgnoreCase("ABC", "abc"), 0);
    EXPECT_GT(text::CompareIgnoreCase("abcd", "ABC"), 0);
    TStringList exact;
    exact.SetSorted(true);
    exact.SetCaseSensitive(true);
    exact.Add(
        "\xC3\x9C"
        "ber");
    exact.Add(
        "\xC3\xBC"
        "ber");
    EXPECT_EQ(exact.Count(), 2);
}

TEST(CategoryCase, PublishingWithOtherCaseCreatesNoDuplicateCategory) {
    TestServer server;
    server.SetHandler([](const RecordedRequest& r) {
        if (r.body.find("metaWeblog.getCategories") != std::string::npos)
            return Reply::Ok(
                Answer("<value><array><data><value><struct><member><name>categoryName</name>"
                       "<value>\xC3\x9C"
                       "bersicht</value></member></struct></value></data></array></value>"));
        if (r.body.find("metaWeblog.newPost") != std::string::npos)
            return Reply::Ok(Answer("<value><string>9</string></value>"));
        return Reply::Ok(Answer("<value><int>5</int></value>"));
    });
    TKelInstruction article;
    article.SetHeading("Case");
    auto profile = CreatePublisherInfo(1, 1);
    profile->SetHomePage(server.Url("/"));
    TWordPressPublisher publisher(&article, "/nowhere/", profile.get());
    publisher.Categories().Add(
        "\xC3\xBC"
        "bersicht");
    publisher.Run();
    for (const auto& r : server.Requests()) EXPECT_EQ(r.body.find("wp.newCategory"), std::string::npos);
    EXPECT_FALSE(publisher.GetResponse().Failed());
}

}  // namespace
}  // namespace kelpics
