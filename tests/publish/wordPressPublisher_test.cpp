/*
 * Runs the WordPress publisher against a local HTTP server that plays a blog over XML-RPC and
 * records every request, so a test can check the calls' order, bodies and headers. The fixture
 * writes two image files for an article of three screens and points a publisher profile at the
 * server. It also builds publishers that upload one file at a time and collect their progress
 * texts. A publication runs the category sync, the image uploads, the new post and then a read of
 * that post. The tests cover the response and the failures naming their step, the featured image
 * taken from an upload's id, the category loader, and the image hash's remote names.
 */
#include <gtest/gtest.h>

#include <regex>

#include "publish/WordPressPublisher.h"
#include "settings/publisherInfo.h"
#include "render/xslPageBuilder.h"
#include "tests/support/testServer.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using kelpics::testutil::Answer;
using kelpics::testutil::RecordedRequest;
using kelpics::testutil::Reply;
using kelpics::testutil::TempDir;
using kelpics::testutil::TestServer;

// A blog that knows "News" and "linux" and takes every upload and post.
Reply FakeBlog(const RecordedRequest& r, int port) {
    // The fake blog dispatches on the XML-RPC method name; any method it does not know gets a 400.
    const std::string method = testutil::MethodName(r);
    if (method == "metaWeblog.getCategories")
        return Reply::Ok(Answer(
            "<value><array><data>"
            "<value><struct><member><name>categoryName</name><value><string>News</string></value></member></struct></value>"
            "<value><struct><member><name>categoryName</name><value><string>linux</string></value></member></struct></value>"
            "</data></array></value>"));
    // Every new category gets the same id; the tests only check that the call was made and what it
    // named.
    if (method == "wp.newCategory") return Reply::Ok(Answer("<value><int>10</int></value>"));
    if (method == "metaWeblog.newMediaObject") {
        std::smatch m;
        // The upload's URL echoes the name the publisher sent, so a test can see which remote name
        // each file got.
        std::regex_search(r.body, m, std::regex("<name>name</name>\\s*<value><string>([^<]*)</string>"));
        return Reply::Ok(
            Answer("<value><struct><member><name>url</name><value><string>http://127.0.0.1:" + std::to_string(port) +
                   "/uploads/" + m[1].str() + "</string></value></member></struct></value>"));
    }
    // Every post gets id 42, which the response reports and uses in the edit address.
    if (method == "metaWeblog.newPost") return Reply::Ok(Answer("<value><string>42</string></value>"));
    // The answer to getPost gives a draft status, a link and a creation time. The publisher reads
    // it after posting to fill PostLink and PostCreated.
    if (method == "metaWeblog.getPost")
        return Reply::Ok(
            Answer("<value><struct><member><name>post_status</name><value><string>draft</string></value>"
                   "</member><member><name>link</name><value><string>http://127.0.0.1:" +
                   std::to_string(port) +
                   "/blog/?p=42</string></value></member><member><name>dateCreated"
                   "</name><value><dateTime.iso8601>20261218T01:02:03</dateTime.iso8601></value></member>"
                   "</struct></value>"));
    return Reply::Status(400, "Bad Request");
}

class WordPressPublisherTest : public ::testing::Test {
protected:
    TestServer server;
    TempDir dir;
    TKelInstruction article;
    // The second argument comes back as the profile id: CategoryLoader expects ProfileId() to be
    // 7.
    std::unique_ptr<TPublisherInfo> profile = CreatePublisherInfo(1, 7);
    TLayoutCollection layouts;
    // The texts passed to ProgressHook, in the order the publisher reports them.
    std::vector<std::string> progress;

    void SetUp() override {
        // The handler reads the port at call time to build upload URLs on the server's own
        // address.
        server.SetHandler([this](const RecordedRequest& r) { return FakeBlog(r, server.Port()); });
        // The home page has no scheme, and requests then go to /blog/xmlrpc.php over http, as
        // PublishesCategoriesImagesAndPost checks.
        profile->SetHomePage("127.0.0.1:" + std::to_string(server.Port()) + "/blog");
        // The password "pw" is what FailuresNameTheirStep looks for to make sure an error message
        // does not carry it.
        profile->Account().SetCredentials("editor", "pw");
        AddBuiltInLayouts(layouts);
        article.SetHeading("Three screens");
        article.SetTags("demo");
        TKelScreen* s1 = article.Screens().Add();
        s1->SetCaption("Open the menu");
        // The local file is named after the screen's id, but the file is uploaded under a name
        // made from the caption, open-the-menu.gif.
        s1->Pic().SetWebImage(s1->Id() + ".gif");
        TKelScreen* s2 = article.Screens().Add();
        s2->SetCaption(
            "\xC3\x9C"
            "bersicht");  // no slug
        // With no slug from its caption, this file goes up as picture2.png.
        s2->Pic().SetWebImage(s2->Id() + ".png");
        // This screen has no picture and is not uploaded, so the progress counts read "1 of 2" and
        // "2 of 2".
        article.Screens().Add()->SetCaption("No image file");
        // Only the two screens with pictures get files; a few leading bytes of each format are
        // enough for an upload.
        kelpics::testutil::WriteFile(dir / (s1->Id() + ".gif"), "GIF89a");
        kelpics::testutil::WriteFile(dir / (s2->Id() + ".png"), "\x89PNG");
    }

    std::unique_ptr<TWordPressPublisher> Publisher() {
        auto p = std::make_unique<TWordPressPublisher>(&article, dir.Path(), profile.get());
        p->SetLayoutItem(layouts.First());
        // The tests read the calls in the order they reach the blog: one upload at a time
        // (parallelUploads_test.cpp has them at once).
        p->ParallelUploads = 1;
        p->ProgressHook = [this](TInternetTransfer*, const std::string& t) { progress.push_back(t); };
        return p;
    }
    // The method name of every recorded request, in arrival order; requests from earlier runs on
    // the same server stay in the list.
    std::vector<std::string> Methods() const {
        std::vector<std::string> out;
        for (const auto& r : server.Requests()) out.push_back(testutil::MethodName(r));
        return out;
    }
};

TEST_F(WordPressPublisherTest, PublishesCategoriesImagesAndPost) {
    auto publisher = Publisher();
    // LINUX matches the blog's "linux" with case ignored, so only Tips is created, but the post
    // still names LINUX as given.
    publisher->Categories().Add("LINUX");
    publisher->Categories().Add("Tips");
    ASSERT_TRUE(publisher->SetDraft(true));
    publisher->Run();

    EXPECT_EQ(Methods(),
              (std::vector<std::string>{"metaWeblog.getCategories", "wp.newCategory", "metaWeblog.newMediaObject",
                                        "metaWeblog.newMediaObject", "metaWeblog.newPost", "metaWeblog.getPost"}));
    const auto requests = server.Requests();
    // Request 1 is the new category, and requests 2 and 3 are the uploads in screen order.
    EXPECT_NE(requests[1].body.find("<string>Tips</string>"), std::string::npos);
    EXPECT_NE(requests[2].body.find("<string>open-the-menu.gif</string>"), std::string::npos);
    EXPECT_NE(requests[3].body.find("<string>picture2.png</string>"), std::string::npos);
    // The endpoint is the home page's path followed by xmlrpc.php, sent with the publisher's user
    // agent.
    EXPECT_EQ(requests[0].requestLine, "POST /blog/xmlrpc.php HTTP/1.1");
    EXPECT_EQ(requests[0].Header("User-Agent"), KelPicsUserAgent());
    const std::string& post = requests[4].body;
    EXPECT_NE(post.find("http://127.0.0.1:" + std::to_string(server.Port()) + "/uploads/open-the-menu.gif"),
              std::string::npos);
    EXPECT_NE(post.rfind("<value><boolean>0</boolean></value>"), std::string::npos);  // a draft
    EXPECT_NE(post.find("<string>LINUX</string>"), std::string::npos);

    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/blog/";
    const TWordPressResponse& r = publisher->GetResponse();
    EXPECT_FALSE(r.Failed());
    EXPECT_EQ(r.PostId(), "42");
    EXPECT_EQ(r.PublishedUrl(), base + "?p=42");
    // The edit address is built from the blog base and the post id, not taken from the blog's
    // answer.
    EXPECT_EQ(r.EditUrl(), base + "wp-admin/post.php?action=edit&post=42");
    EXPECT_NE(r.Message().find("and been assigned an id of \"42\""), std::string::npos);
    // What identifies the post, as the blog gave it after the post was made.
    EXPECT_EQ(r.PostLink(), base + "?p=42");
    // The dateCreated read back from getPost is rewritten with dashes and a space.
    EXPECT_EQ(r.PostCreated(), "2026-12-18 01:02:03");
    // The blog's categories are handed over; the worker leaves the profile alone (the main
    // thread adds them when the publication has ended).
    EXPECT_GE(publisher->ServerCategories().IndexOf("News"), 0);
    auto* blog = dynamic_cast<TWordPressPublisherInfo*>(profile.get());
    ASSERT_NE(blog, nullptr);
    EXPECT_LT(blog->Categories().IndexOf("News"), 0);

    EXPECT_EQ(progress, (std::vector<std::string>{
                            "Ready to publish...", "Synchronizing categories ...", "Adding new category: Tips",
                            "Uploading image file (1 of 2): open-the-menu.gif",
                            "Uploaded as: http://127.0.0.1:" + std::to_string(server.Port()) + "/uploads/open-the-menu.gif",
                            "Uploading image file (2 of 2): picture2.png",
                            "Uploaded as: http://127.0.0.1:" + std::to_string(server.Port()) + "/uploads/picture2.png",
                            "Building article code ...", "Posting article ...", "Done."}));
}

TEST_F(WordPressPublisherTest, FailuresNameTheirStep) {
    // Only uploads fail here; the category sync before them still succeeds.
    server.SetHandler([this](const RecordedRequest& r) {
        if (testutil::MethodName(r) == "metaWeblog.newMediaObject")
            return Reply::Ok(
                "<?xml version=\"1.0\"?><methodResponse><fault><value><struct>"
                "<member><name>faultCode</name><value><int>500</int></value></member>"
                "<member><name>faultString</name><value><string>Could not write file</string></value></member>"
                "</struct></value></fault></methodResponse>");
        return FakeBlog(r, server.Port());
    });
    auto publisher = Publisher();
    try {
        publisher->Run();
        FAIL() << "no error";
    } catch (const Exception& e) {
        // The message names the step and the local file name (the screen id, not the remote name),
        // then the fault code and text.
        EXPECT_EQ(std::string(e.what()),
                  "Error during uploading image " + article.Screens()[0]->Id() + ".gif\r\n500:  Could not write file");
    }
    EXPECT_EQ(Methods().back(), "metaWeblog.newMediaObject");  // nothing posted after the failure

    // Every request now gets a 403, so the first step, loading categories, is the one that fails.
    server.SetHandler([](const RecordedRequest&) { return Reply::Status(403, "Forbidden"); });
    try {
        Publisher()->Run();
        FAIL() << "no error";
    } catch (const Exception& e) {
        // The step and the answer, then what the answer means (a blog without a REST API here).
        EXPECT_EQ(std::string(e.what()),
                  "Cannot load server categories. \r\n-2:  HTTP/1.1 403 Forbidden\r\nThe blog does not let programs "
                  "publish over XML-RPC. Ask the blog's host to allow XML-RPC, or to turn on the REST API with "
                  "application passwords.");
        // The account password set in SetUp appears nowhere in the message.
        EXPECT_EQ(std::string(e.what()).find("pw"), std::string::npos);
    }
}

// A blog whose uploads get ids (501, 502, ...), that refuses a featured image of an id it does
// not show as an image (WordPress's own fault, 404), as WordPress does.
class FeaturedImageTest : public WordPressPublisherTest {
protected:
    // Counts uploads within a run, giving ids 500 + n, so the first upload of a run is 501.
    int uploads = 0;
    std::string refused;  // a wp_post_thumbnail the blog refuses

    void SetUp() override {
        WordPressPublisherTest::SetUp();
        // This replaces the fixture's handler. Uploads answer with an id, and every other call
        // falls through to FakeBlog.
        server.SetHandler([this](const RecordedRequest& r) {
            const std::string method = testutil::MethodName(r);
            if (method == "metaWeblog.newMediaObject") {
                const int n = ++uploads;
                return Reply::Ok(Answer("<value><struct><member><name>url</name><value><string>http://127.0.0.1:" +
                                        std::to_string(server.Port()) + "/uploads/" + std::to_string(n) +
                                        ".png</string></value></member><member><name>id</name><value><string>" +
                                        std::to_string(500 + n) + "</string></value></member></struct></value>"));
            }
            // Only a post whose thumbnail is the refused id gets the fault. A second post without
            // a thumbnail goes to FakeBlog and succeeds.
            if (method == "metaWeblog.newPost" && !refused.empty() && Thumbnail(r.body) == refused)
                return Reply::Ok(
                    "<?xml version=\"1.0\"?><methodResponse><fault><value><struct>"
                    "<member><name>faultCode</name><value><int>404</int></value></member>"
                    "<member><name>faultString</name><value><string>Invalid attachment ID."
                    "</string></value></member></struct></value></fault></methodResponse>");
            return FakeBlog(r, server.Port());
        });
    }
    // The call's wp_post_thumbnail member (an int), or "".
    static std::string Thumbnail(const std::string& body) {
        std::smatch m;
        // A wp_post_thumbnail not in this int form reads as "malformed", so a wrong type fails the
        // comparison instead of passing as absent.
        if (!std::regex_search(body, m, std::regex("<name>wp_post_thumbnail</name>\\s*<value>\\s*<int>([0-9]+)</int>")))
            return body.find("wp_post_thumbnail") == std::string::npos ? "" : "malformed";
        return m[1].str();
    }
    // The bodies of the newPost calls after the first `from` requests.
    std::vector<std::string> PostBodies(size_t from) const {
        std::vector<std::string> out;
        const auto requests = server.Requests();
        // Skipping the first `from` requests keeps the posts of earlier runs on the same server
        // out of the result.
        for (size_t i = from; i < requests.size(); ++i)
            if (testutil::MethodName(requests[i]) == "metaWeblog.newPost") out.push_back(requests[i].body);
        return out;
    }
};

TEST_F(FeaturedImageTest, TheChosenScreensUploadIsTheThumbnailAndTheBlocksNameEveryUpload) {
    // featured counts screens from 1, and 0 chooses none. A screen without a picture, or a number
    // past the last screen, also sends no thumbnail.
    const struct {
        int featured;
        std::string refused;
        std::vector<std::string> thumbnails;  // per newPost call; "" none sent
        bool note;
    } cases[] = {
        {0, "", {""}, false},          {2, "", {"502"}, false},
        {1, "", {"501"}, false},       {3, "", {""}, false},  // the third screen has no picture
        {9, "", {""}, false},                                 // no such screen
        {2, "502", {"502", ""}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("featured " + std::to_string(c.featured) + " refused " + c.refused);
        // Requests pile up across cases on one server, so only those made after this count belong
        // to this run.
        const size_t before = server.Requests().size();
        // The counter is reset so that every run's uploads get ids 501 and 502 again.
        uploads = 0;
        refused = c.refused;
        progress.clear();
        auto publisher = Publisher();
        publisher->SetLayoutItem(layouts.FindById("blocks"));
        publisher->FeaturedScreen = c.featured;
        publisher->Run();
        ASSERT_FALSE(publisher->GetResponse().Failed()) << publisher->GetResponse().ErrorText();
        const auto posts = PostBodies(before);
        // A refused thumbnail makes a second newPost call, which is why the last case expects two
        // bodies.
        ASSERT_EQ(posts.size(), c.thumbnails.size());
        for (size_t i = 0; i < posts.size(); ++i) {
            EXPECT_EQ(Thumbnail(posts[i]), c.thumbnails[i]) << i;
            // The blocks name each upload by its id (the XML-RPC body escapes the markup).
            for (const char* id : {"501", "502"}) {
                // Both uploads are named by id in every body, the retry included, whichever screen
                // is featured.
                EXPECT_NE(posts[i].find(std::string("&lt;!-- wp:image {&quot;id&quot;:") + id), std::string::npos)
                    << posts[i];
                EXPECT_NE(posts[i].find(std::string("class=&quot;wp-image-") + id + "&quot;"), std::string::npos);
            }
        }
        const auto& notes = publisher->GetResponse().Notes();
        // A note appears only when the blog refused the featured image, and it says the post went
        // out without one.
        EXPECT_EQ(notes.size(), c.note ? 1u : 0u);
        if (c.note && !notes.empty()) {
            EXPECT_EQ(notes[0],
                      "The blog refused the picture of screen 2 as the featured image (404:  Invalid "
                      "attachment ID.): the post has none");
        }
    }
}

TEST_F(WordPressPublisherTest, CategoryLoader) {
    // The loader works from the profile alone, without an article or publisher.
    TWordPressTransfer loader(profile.get());
    loader.Run();
    EXPECT_FALSE(loader.GetResponse().Failed());
    // The loaded list does not keep the order of the blog's answer, in which News comes first.
    EXPECT_EQ(loader.Categories().Items(), (std::vector<std::string>{"linux", "News"}));
    EXPECT_EQ(loader.ProfileId(), 7);
    // An empty 200 answer parses as error 600, and Run raises it with the step's name in front.
    server.SetHandler([](const RecordedRequest&) { return Reply::Ok(""); });
    try {
        loader.Run();
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Error during loading categories. \r\n600:  The xml-rpc server returned a empty response");
    }
}

TEST(ImageHash, RemoteNamesAndUrls) {
    TImageHash h;
    // An empty file name gives no entry, and the count stays at the three names set below.
    EXPECT_EQ(h.FindOrAdd(""), nullptr);
    h.SetRemoteName("A.gif", "open-menu");
    h.SetRemoteName("B.png", "name.jpg");
    h.SetRemoteName("C.png", "");
    h.SetUrl("A.gif", "http://x/a.gif");
    // The remote name takes the local file's extension: "open-menu" gets ".gif", and "name.jpg"
    // becomes "name.png".
    EXPECT_EQ(h.GetRemoteName("A.gif"), "open-menu.gif");
    EXPECT_EQ(h.GetRemoteName("B.png"), "name.png");
    // An empty remote name stays empty and gets no extension.
    EXPECT_EQ(h.GetRemoteName("C.png"), "");
    EXPECT_EQ(h.GetUrl("A.gif"), "http://x/a.gif");
    EXPECT_EQ(h.GetUrl("a.gif"), "");  // case matters
    EXPECT_EQ(h.Count(), 3);
    // Setting the URL of a known name updates its entry without adding one, so the count stays 3.
    h.SetUrl("A.gif", "http://x/again.gif");
    EXPECT_EQ(h.Count(), 3);
    // Entries keep the order in which they were added, counted from 0, so index 2 is the third
    // name set.
    EXPECT_EQ(h.FileNameAt(2), "C.png");
}

}  // namespace
}  // namespace kelpics
