#include <gtest/gtest.h>

#include "platform/crypto.h"
#include "platform/errors.h"
#include "publish/MetaWeblogClient.h"
#include "tests/support/testServer.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using kelpics::testutil::Answer;
using kelpics::testutil::Reply;
using kelpics::testutil::TempDir;
using kelpics::testutil::TestServer;

std::string Fault(int code, const std::string& text) {
    return "<?xml version=\"1.0\"?>\n<methodResponse><fault><value><struct><member><name>faultCode</name><value><int>" +
           std::to_string(code) + "</int></value></member><member><name>faultString</name><value><string>" + text +
           "</string></value></member></struct></value></fault></methodResponse>";
}

class MetaWeblog : public ::testing::Test {
protected:
    TestServer server;
    TWordPressClient client;

    void SetUp() override {
        client.SetEndPoint("", server.Url("/blog/"));
        client.BlogId = "1";
        client.UserName = "editor";
        client.Password = "s3cret<&>";
        client.UserAgent = "KelPics Editor test";
    }
    std::string LastBody() const {
        const auto r = server.Requests();
        return r.empty() ? std::string() : r.back().body;
    }
};

TEST(WordPressEndPoint, AddressSplitting) {
    struct Case {
        const char* endPoint;
        const char* home;
        const char* host;
        int port;
        bool tls;
        const char* path;
    } cases[] = {
        {"", "http://example.org/blog", "example.org", 80, false, "/blog/xmlrpc.php"},
        {"", "http://example.org/blog/", "example.org", 80, false, "/blog/xmlrpc.php"},
        {"", "http://example.org/blog/index.php?p=1", "example.org", 80, false, "/blog/xmlrpc.php"},
        {"", "http://example.org", "example.org", 80, false, "/xmlrpc.php"},
        {"", "http://user:pw@example.org:8080/wp/#top", "example.org", 8080, false, "/wp/xmlrpc.php"},
        {"https://example.org/rpc/xmlrpc.php?debug=1", "http://ignored/", "example.org", 443, true, "/rpc/xmlrpc.php"},
        {"HTTPS://example.org:8443/xmlrpc.php", "", "example.org", 8443, true, "/xmlrpc.php"},
        {"http://example.org:abc/xmlrpc.php", "", "example.org", 80, false, "/xmlrpc.php"},
        {"example.org/xmlrpc.php", "", "", 80, false, "/"},
    };
    for (const auto& c : cases) {
        TWordPressClient w;
        w.SetEndPoint(c.endPoint, c.home);
        EXPECT_EQ(w.Host, c.host) << c.endPoint << c.home;
        EXPECT_EQ(w.Port, c.port) << c.endPoint << c.home;
        EXPECT_EQ(w.UseTls, c.tls) << c.endPoint << c.home;
        EXPECT_EQ(w.EndPointPath, c.path) << c.endPoint << c.home;
    }
    TWordPressClient w;
    try {
        w.SetEndPoint("", "");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "XML-RPC end point URL is not specified.");
    }
}

TEST_F(MetaWeblog, NewPostSendsItsMembersAndTheDraftFlag) {
    server.Enqueue(Reply::Ok(Answer("<value><string>5</string></value>")));
    TBlogPost post;
    post.Title = "Title & more";
    post.Description = "<p>Body</p>";
    post.Keywords = "a, b";
    post.Categories.Add("linux");
    post.Categories.Add("Apps");
    post.Categories.Add("LINUX");  // same category, other letter case
    ASSERT_TRUE(client.NewPost(&post, true)) << client.LastErrorText();
    EXPECT_EQ(post.PostId, "5");
    const std::string body = LastBody();
    EXPECT_EQ(server.Requests().back().requestLine, "POST /blog/xmlrpc.php HTTP/1.1");
    const std::string order[] = {"<methodName>metaWeblog.newPost</methodName>",
                                 "<string>1</string>",
                                 "<string>editor</string>",
                                 "<string>s3cret&lt;&amp;&gt;</string>",
                                 "<name>title</name>",
                                 "Title &amp; more",
                                 "<name>description</name>",
                                 "&lt;p&gt;Body&lt;/p&gt;",
                                 "<name>mt_keywords</name>",
                                 "<name>pubDate</name>",
                                 "<name>mt_allow_comments</name>",
                                 "<name>mt_allow_pings</name>",
                                 "<name>categories</name>",
                                 "<string>Apps</string>",
                                 "<string>linux</string>",
                                 "</struct>",
                                 "<value><boolean>0</boolean></value>"};
    size_t pos = 0;
    for (const auto& piece : order) {
        const size_t found = body.find(piece, pos);
        ASSERT_NE(found, std::string::npos) << piece << "\n" << body;
        pos = found + piece.size();
    }
    EXPECT_EQ(body.find("LINUX"), std::string::npos);

    // An integer id is not what newPost answers.
    server.Enqueue(Reply::Ok(Answer("<value><int>5</int></value>")));
    EXPECT_FALSE(client.NewPost(&post, false));
    EXPECT_EQ(client.LastErrorText(), "-2:  Unexpected response");
    EXPECT_NE(LastBody().rfind("<value><boolean>1</boolean></value>"), std::string::npos);

    TBlogPost empty;
    const size_t calls = server.Requests().size();
    EXPECT_FALSE(client.NewPost(&empty, false));
    EXPECT_EQ(client.LastErrorText(), "-2:  Empty blogPost");
    EXPECT_EQ(server.Requests().size(), calls);
}

TEST_F(MetaWeblog, FaultsAndTransportErrorsBecomeLastError) {
    server.Enqueue(Reply::Ok(Fault(403, "Incorrect username or password.")));
    TStringList list;
    list.Add("stale");
    EXPECT_FALSE(client.GetCategories(&list));
    EXPECT_EQ(client.LastErrorText(), "403:  Incorrect username or password.");
    EXPECT_EQ(list.Count(), 0);

    server.Enqueue(Reply::Status(500, "Internal Server Error", "PHP Fatal error: Allowed memory size"));
    EXPECT_FALSE(client.GetCategories(&list));
    EXPECT_EQ(client.LastErrorText(), "-2:  HTTP/1.1 500 Internal Server Error");

    server.Enqueue(Reply::Ok("<html>not xml-rpc</html>", "text/html"));
    EXPECT_FALSE(client.GetCategories(&list));
    EXPECT_EQ(client.LastErrorText(), "601:  Invalid payload received from xml-rpc server\r\n<html>not xml-rpc</html>");

    server.Enqueue(Reply::Drop());
    EXPECT_FALSE(client.GetCategories(&list));
    EXPECT_EQ(client.LastErrorText().rfind("-2:  Cannot reach http://127.0.0.1:", 0), 0u) << client.LastErrorText();
    EXPECT_EQ(client.LastErrorText().find("s3cret"), std::string::npos);
    EXPECT_FALSE(client.GetCategories(nullptr));
}

TEST_F(MetaWeblog, CategoriesAndNewCategory) {
    server.Enqueue(Reply::Ok(Answer(
        "<value><array><data>"
        "<value><struct><member><name>categoryName</name><value><string>News &amp; Views</string></value></member></struct></value>"
        "<value><struct><member><name>description</name><value><string>Only described</string></value></member></struct></value>"
        "<value><struct><member><name>categoryName</name><value><int>3</int></value></member>"
        "<member><name>description</name><value><string>not used</string></value></member></struct></value>"
        "<value><string>not a struct</string></value>"
        "</data></array></value>")));
    TStringList list;
    list.SetSorted(true);
    ASSERT_TRUE(client.GetCategories(&list)) << client.LastErrorText();
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"", "News & Views", "Only described"}));

    int id = 0;
    server.Enqueue(Reply::Ok(Answer("<value><string>17</string></value>")));
    EXPECT_TRUE(client.NewCategory("Tips", "", "tips", 0, id));
    EXPECT_EQ(id, 17);
    const std::string body = LastBody();
    EXPECT_NE(body.find("<name>slug</name>"), std::string::npos);
    EXPECT_EQ(body.find("<name>description</name>"), std::string::npos);
    EXPECT_EQ(body.find("<name>parent_id</name>"), std::string::npos);

    server.Enqueue(Reply::Ok(Answer("<value><int>9</int></value>")));
    EXPECT_TRUE(client.NewCategory("Other", "desc", "", 3, id));
    EXPECT_EQ(id, 9);
    EXPECT_NE(LastBody().find("<name>parent_id</name>\r\n      <value><int>3</int></value>"), std::string::npos);

    server.Enqueue(Reply::Ok(Answer("<value><string>abc</string></value>")));
    EXPECT_FALSE(client.NewCategory("Bad", "", "", 0, id));
    EXPECT_EQ(client.LastErrorText(), "-2:  Unexpected response dtString: abc");
    server.Enqueue(Reply::Ok(Answer("<value><boolean>1</boolean></value>")));
    EXPECT_FALSE(client.NewCategory("Bad", "", "", 0, id));
    EXPECT_EQ(client.LastErrorText(), "-2:  Unexpected response dtBoolean");

    const size_t calls = server.Requests().size();
    client.SetLastError({1, "kept"});
    EXPECT_FALSE(client.NewCategory("", "", "", 0, id));  // no call, and no stale error
    EXPECT_EQ(server.Requests().size(), calls);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(client.LastErrorText(), "");
}

TEST_F(MetaWeblog, UploadFile) {
    TempDir dir;
    const std::string path = dir / "shot.png";
    const std::string bytes("\x89PNG\r\n\x1a\n\0\x01\x02", 11);
    kelpics::testutil::WriteFile(path, bytes);
    server.Enqueue(Reply::Ok(Answer(
        "<value><struct><member><name>id</name><value><string>12</string></value></member>"
        "<member><name>file</name><value><string>shot.png</string></value></member>"
        "<member><name>url</name><value><string>http://127.0.0.1/wp-content/uploads/shot.png</string></value></member>"
        "</struct></value>")));
    ASSERT_TRUE(client.UploadFile(path, "shot.png")) << client.LastErrorText();
    EXPECT_EQ(client.UploadInfo().Url, "http://127.0.0.1/wp-content/uploads/shot.png");
    EXPECT_EQ(client.UploadInfo().File, "shot.png");
    const std::string body = LastBody();
    EXPECT_NE(body.find("<name>name</name>\r\n      <value><string>shot.png</string></value>\r\n    </member>\r\n"
                        "    <member>\r\n      <name>type</name>\r\n      <value><string>image/png</string></value>\r\n"
                        "    </member>\r\n    <member>\r\n      <name>bits</name>\r\n      <value><base64>" +
                        crypto::Base64Encode(bytes) + "</base64></value>"),
              std::string::npos)
        << body;

    const size_t calls = server.Requests().size();
    EXPECT_FALSE(client.UploadFile(dir / "missing.png", "missing.png"));
    EXPECT_EQ(client.LastErrorText(), "-2:  Cannot find file: " + (dir / "missing.png"));
    EXPECT_EQ(server.Requests().size(), calls);

    server.Enqueue(Reply::Ok(Answer("<value><string>ok</string></value>")));
    EXPECT_FALSE(client.UploadFile(path, "shot.png"));
    EXPECT_EQ(client.LastErrorText(), "-2:  Unexpected response");
}

// Each upload names its type: WordPress files an untyped upload without image sizes.
TEST_F(MetaWeblog, UploadCarriesTheImageType) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        const char* type;  // "" : no type member
    };
    const Case cases[] = {
        {"a.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "image/png"},
        {"b.gif", "GIF89a\x01\x02", "image/gif"},
        {"c.jpg", std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10), "image/jpeg"},
        // The bytes decide over the name: a GIF still named .png is sent as a GIF.
        {"d.png", "GIF87a\x01\x02", "image/gif"},
        {"e.JPEG", "not an image", "image/jpeg"},
        {"f.txt", "plain text", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        kelpics::testutil::WriteFile(path, c.bytes);
        server.Enqueue(
            Reply::Ok(Answer("<value><struct><member><name>url</name><value><string>http://127.0.0.1/x"
                             "</string></value></member></struct></value>")));
        ASSERT_TRUE(client.UploadFile(path, c.name)) << client.LastErrorText();
        const std::string body = LastBody();
        const std::string member = std::string("<name>type</name>\r\n      <value><string>") + c.type + "</string>";
        if (*c.type) {
            EXPECT_NE(body.find(member), std::string::npos) << body;
        } else {
            EXPECT_EQ(body.find("<name>type</name>"), std::string::npos) << body;
        }
    }
}

}  // namespace
}  // namespace kelpics
