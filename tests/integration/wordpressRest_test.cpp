// Publishing over the WordPress REST API against the local blogs that scripts/peers start:
// the default one (plain permalinks, so the API answers at ?rest_route=/) and the one with
// XML-RPC turned off (pretty permalinks, /wp-json/). Without them the tests are skipped,
// unless KELPICS_REQUIRE_PEERS is set, as it is in CI: then they fail.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "model/kelPicsImages.h"
#include "platform/bitmap.h"
#include "platform/codecs.h"
#include "platform/mainThread.h"
#include "projects/projects.h"
#include "publish/WordPressRestPublisher.h"
#include "settings/publisherInfo.h"
#include "settings/settings.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using json = nlohmann::json;
using kelpics::testutil::TempDir;

// Returns the variable's value, or an empty string when it is not set; a variable set to an empty
// value counts as unset too.
std::string Env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
}

// The seed shifts every channel, so seed 9 gives different bytes from seed 3 when the third screen
// is replaced; seed 1 at (0,0) gives red 40, green 90, blue 20.
TBitmap32 Pattern(int w, int h, int seed) {
    TBitmap32 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.ScanLine(y)[x] = Color32(static_cast<uint8_t>((x * 3 + seed * 40) & 255),
                                       static_cast<uint8_t>((y * 5 + seed * 90) & 255),
                                       static_cast<uint8_t>(((x ^ y) + seed * 20) & 255));
    return b;
}

// One of the test blogs: the variables of its address and its application password.
struct Site {
    // Suffix of the test's name.
    const char* name;
    // Names of environment variables, not their values; Env reads them.
    const char* urlVar;
    const char* appPasswordVar;
    // True for the blog that refuses XML-RPC, which changes what the Automatic test expects and
    // skips the proxy test.
    bool xmlRpcOff;
};

// Each test gets its own temporary data directory, settings and project list; admin is a separate
// client the tests use to read back what the publication did on the blog.
class RestBlog : public ::testing::TestWithParam<Site> {
protected:
    TempDir data;
    std::unique_ptr<TKelPicsSettings> settings;
    std::unique_ptr<TKelPicsProjectList> list;
    TKelPicsProject* project = nullptr;
    TWordPressPublisherInfo* profile = nullptr;
    // The clock's milliseconds keep titles, tags and categories from clashing with earlier runs on
    // the same blog.
    std::string unique = std::to_string(Now().ms);
    TWordPressRestClient admin;

    void SetUp() override {
        // Skipping in SetUp also skips the test body; with KELPICS_REQUIRE_PEERS set a missing
        // variable fails instead.
        if (Env(GetParam().urlVar).empty() || Env(GetParam().appPasswordVar).empty()) {
            if (!Env("KELPICS_REQUIRE_PEERS").empty())
                FAIL() << GetParam().urlVar << " or " << GetParam().appPasswordVar << " is not set";
            GTEST_SKIP() << GetParam().urlVar << " or " << GetParam().appPasswordVar
                         << " is not set (start scripts/peers/wordpress.sh"
                         << (GetParam().xmlRpcOff ? " --site noxmlrpc)" : ")");
        }
        admin.UserName = Env("KELPICS_WP_USER");
        admin.AppPassword = Env(GetParam().appPasswordVar);
        // Discover is given the blog's address before Read and StatusOf build routes with Url.
        admin.Discover(Env(GetParam().urlVar));
    }
    // Every publication must leave no transfer thread running; up to 5000 ms are allowed for them
    // to finish.
    void TearDown() override { EXPECT_TRUE(TTransferThread::WaitForAll(5000)) << "a transfer thread is left"; }

    // The blog's own view of a route, as its administrator reads it.
    json Read(const std::string& route, const std::string& query = "context=edit") {
        // An error answer or a body that is not JSON throws and so fails the test.
        return json::parse(admin.Call("GET", admin.Url(route, query)));
    }
    // 200 when the GET succeeds, otherwise the status carried by ERestError, such as 404 for a
    // removed upload; any other exception still propagates.
    long StatusOf(const std::string& route) {
        try {
            admin.Call("GET", admin.Url(route, "context=edit"));
            return 200;
        } catch (const ERestError& e) {
            return e.Status();
        }
    }

    // Three screens, in the order GIF, PNG, JPEG, each with its own size and seed;
    // ExpectUploadsDescribed depends on that order.
    void MakeArticle(TBlogConnection connection, bool withAppPassword) {
        settings = std::make_unique<TKelPicsSettings>(data.Path());
        settings->Load();
        auto p = settings->Publishers().NewProfile(1);
        p->SetTitle("Local REST blog");
        p->SetHomePage(Env(GetParam().urlVar));
        p->Account().SetCredentials(Env("KELPICS_WP_USER"), Env("KELPICS_WP_PASSWORD"));
        // Add takes the profile and returns the stored one; the pointer kept is that stored
        // profile, checked to be a WordPress one.
        profile = dynamic_cast<TWordPressPublisherInfo*>(settings->Publishers().Add(std::move(p)));
        ASSERT_NE(profile, nullptr);
        profile->SetConnection(connection);
        // Without the application password the profile has only the account password, which the
        // Automatic test relies on.
        if (withAppPassword) profile->SetAppPassword(Env(GetParam().appPasswordVar));
        settings->Publishers().SetCurrent(profile);

        list = std::make_unique<TKelPicsProjectList>(data.Path());
        project = list->NewProject();
        // The title carries &, < and >; the first test compares the blog's raw title with the
        // heading.
        project->SetTitle("KelPics REST " + unique + " & <friends>");
        // The comma separates two tags, which is why the first test expects exactly two.
        project->SetTags("kelpics, rest " + unique);
        project->Settings().SetPubInfo(profile->Id());
        // The project is saved once before screens exist and again after their files are written.
        project->Save();
        const std::string encodings[] = {codecs::EncodeGif(Pattern(320, 200, 1)), codecs::EncodePng(Pattern(300, 220, 2)),
                                         codecs::EncodeJpeg(Pattern(340, 240, 3))};
        const char* exts[] = {".gif", ".png", ".jpg"};
        for (int i = 0; i < 3; ++i) {
            TKelScreen* s = project->Instruction().Screens().Add();
            s->SetCaption("Step " + std::to_string(i + 1) + " " + unique);
            s->SetAnnotation("Step " + std::to_string(i + 1) + " <b>bold</b>");
            s->Pic().SetWebImage(s->Id() + exts[i]);
            // Each picture file goes into the project's folder under the screen's web image name.
            kelpics::testutil::WriteFile(project->PathInFolder(s->Pic().WebImage()), encodings[i]);
        }
        project->Save();
    }

    // Runs the project's publication with a local main-thread queue pumped until OnFinished, for
    // at most 180000 ms, and returns the texts given to OnError; an empty vector means success.
    std::vector<std::string> Publish(bool draft, bool asNewPost = false) {
        TMainThreadQueue main;
        std::vector<std::string> errors;
        bool finished = false;
        // The callbacks capture this call's locals by reference and are set anew on every call.
        project->OnError = [&](const std::string& t) { errors.push_back(t); };
        project->OnFinished = [&] { finished = true; };
        project->Publish(*settings, draft, main, asNewPost);
        EXPECT_TRUE(main.PumpUntil([&] { return finished; }, 180000));
        // Waiting for transfer threads keeps one publication from overlapping the next step.
        EXPECT_TRUE(TTransferThread::WaitForAll(10000));
        return errors;
    }

    // Every upload of the post: its alt text is its screen's caption, it has its image type and
    // the sizes WordPress makes of an image.
    void ExpectUploadsDescribed(bool altText = true) {
        const auto& images = project->PublishedPost().Images;
        // Three uploads, one per screen, in MakeArticle's order.
        ASSERT_EQ(images.size(), 3u);
        const char* types[] = {"image/gif", "image/png", "image/jpeg"};
        for (size_t i = 0; i < images.size(); ++i) {
            SCOPED_TRACE(images[i].File);
            const json m = Read("wp/v2/media/" + images[i].AttachmentId);
            if (altText) {
                // Alt text must match the caption at the same index, so after a caption change it
                // must follow the new one.
                EXPECT_EQ(m["alt_text"], project->Instruction().Screens()[static_cast<int>(i)]->Caption());
            }
            EXPECT_EQ(m["mime_type"], types[i]);
            EXPECT_EQ(m["source_url"], images[i].Url);
            // The blog's post id is a number and the record's a string; converting makes them
            // comparable.
            EXPECT_EQ(std::to_string(m["post"].get<long long>()), project->PublishedPost().PostId);
            ASSERT_TRUE(m["media_details"].is_object());
            // A thumbnail entry shows WordPress read the upload as an image and made its sizes.
            EXPECT_TRUE(m["media_details"]["sizes"].contains("thumbnail")) << m["media_details"].dump();
        }
    }
};

TEST_P(RestBlog, PublishesUpdatesDraftsAndRemovesReplacedUploads) {
    // With Automatic and an application password the REST API is expected to be used.
    MakeArticle(TBlogConnection::Automatic, true);
    project->Categories().Add("Linux");
    project->Categories().Add("Made " + unique);
    // An empty vector means the publication reported no error.
    ASSERT_EQ(Publish(false), std::vector<std::string>{});
    EXPECT_EQ(project->PublishedPost().Connection, "rest");
    const std::string postId = project->PublishedPost().PostId;
    ASSERT_FALSE(postId.empty());
    json post = Read("wp/v2/posts/" + postId);
    EXPECT_EQ(post["status"], "publish");
    EXPECT_EQ(post["title"]["raw"], project->Instruction().Heading());
    EXPECT_EQ(post["link"], project->PublishedPost().Link);
    // Two categories from the two added, and two tags from the comma-separated list.
    ASSERT_EQ(post["categories"].size(), 2u);
    ASSERT_EQ(post["tags"].size(), 2u);
    std::vector<std::string> tagNames;
    for (const json& id : post["tags"])
        tagNames.push_back(Read("wp/v2/tags/" + std::to_string(id.get<long long>()))["name"]);
    // Sorting makes the comparison independent of the order the blog lists tags.
    std::sort(tagNames.begin(), tagNames.end());
    EXPECT_EQ(tagNames, (std::vector<std::string>{"kelpics", "rest " + unique}));
    const std::string made = "Made " + unique;
    bool madeFound = false;
    for (const json& id : post["categories"])
        madeFound = madeFound || Read("wp/v2/categories/" + std::to_string(id.get<long long>()))["name"] == made;
    EXPECT_TRUE(madeFound) << post["categories"].dump();
    // featured_media is 0 when no screen is chosen as featured.
    EXPECT_EQ(post["featured_media"], 0) << "none chosen";
    for (const TRecordedImage& image : project->PublishedPost().Images)
        EXPECT_NE(post["content"]["raw"].get<std::string>().find(image.Url), std::string::npos) << image.Url;
    ExpectUploadsDescribed();
    // The record, alt texts and connection included, survives the project file.
    project->Save();
    {
        // A separate project object opened from the same file shows what the file holds, not what
        // is in memory.
        TKelPicsProject reread;
        reread.SetProjectFile(project->ProjectFile());
        reread.Open();
        EXPECT_EQ(reread.PublishedPost().Images, project->PublishedPost().Images);
        EXPECT_EQ(reread.PublishedPost().Images[0].AltText, project->Instruction().Screens()[0]->Caption());
        EXPECT_EQ(reread.PublishedPost().Connection, "rest");
    }

    // A caption and a picture changed: the same post, one new upload, the replaced one gone.
    const TPublishedPost first = project->PublishedPost();
    TKelScreens& screens = project->Instruction().Screens();
    screens[0]->SetCaption("Another first step " + unique);
    // The third screen's picture changes (seed 9 instead of 3) while the first only gets a new
    // caption, so only the third upload must be replaced.
    kelpics::testutil::WriteFile(project->PathInFolder(screens[2]->Pic().WebImage()),
                                 codecs::EncodeJpeg(Pattern(340, 240, 9)));
    ASSERT_EQ(Publish(false), std::vector<std::string>{});
    EXPECT_EQ(project->PublishedPost().PostId, postId);
    const auto& now = project->PublishedPost().Images;
    ASSERT_EQ(now.size(), 3u);
    // The first two keep their attachments; only the third gets a new one.
    EXPECT_EQ(now[0].AttachmentId, first.Images[0].AttachmentId);
    EXPECT_EQ(now[1].AttachmentId, first.Images[1].AttachmentId);
    EXPECT_NE(now[2].AttachmentId, first.Images[2].AttachmentId);
    // The replaced attachment must have been removed from the blog, so reading it gives 404.
    EXPECT_EQ(StatusOf("wp/v2/media/" + first.Images[2].AttachmentId), 404) << "the replaced upload is gone";
    ExpectUploadsDescribed();

    // A draft, then published again.
    ASSERT_EQ(Publish(true), std::vector<std::string>{});
    EXPECT_EQ(Read("wp/v2/posts/" + postId)["status"], "draft");
    // Publishing the draft again reuses the same post and sets it back to published.
    ASSERT_EQ(Publish(false), std::vector<std::string>{});
    EXPECT_EQ(project->PublishedPost().PostId, postId);
    EXPECT_EQ(Read("wp/v2/posts/" + postId)["status"], "publish");
}

TEST_P(RestBlog, APostTrashedOrDeletedOnTheBlogIsSaidAndTheNextPublicationMakesANewOne) {
    MakeArticle(TBlogConnection::Rest, true);
    // First pass trashes the post; second deletes it outright with force=true.
    for (const char* how : {"trash", "delete"}) {
        SCOPED_TRACE(how);
        ASSERT_EQ(Publish(true), std::vector<std::string>{});
        const std::string postId = project->PublishedPost().PostId;
        ASSERT_FALSE(postId.empty());
        // An empty query moves the post to the trash; force=true removes it for good.
        admin.Call("DELETE", admin.Url("wp/v2/posts/" + postId, std::string(how) == "delete" ? "force=true" : ""));
        // The publication after the removal reports one error naming the post and clears the
        // record.
        const auto errors = Publish(false);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("The post \"" + postId + "\" is no longer on the blog"), std::string::npos) << errors[0];
        EXPECT_TRUE(project->PublishedPost().Empty());
        if (std::string(how) == "trash") {
            // A trashed post is still readable by the administrator, with status trash.
            EXPECT_EQ(Read("wp/v2/posts/" + postId)["status"], "trash");
        }
        // With the record cleared, the next publication makes a new post.
        ASSERT_EQ(Publish(false), std::vector<std::string>{});
        EXPECT_NE(project->PublishedPost().PostId, postId);
        EXPECT_EQ(Read("wp/v2/posts/" + project->PublishedPost().PostId)["status"], "publish");
        // Clearing the record makes the next pass start with a new draft rather than an update.
        project->PublishedPost().Clear();
    }
}

// Automatic: the REST API only with an application password; without one XML-RPC, which the
// blog without XML-RPC refuses in words that point to the sign-in.
TEST_P(RestBlog, AutomaticTakesTheRestApiOnlyWithAnApplicationPassword) {
    // No application password, so Automatic must fall back to XML-RPC.
    MakeArticle(TBlogConnection::Automatic, false);
    const auto errors = Publish(true);
    if (GetParam().xmlRpcOff) {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("does not let programs publish over XML-RPC"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("Sign in through the blog"), std::string::npos) << errors[0];
        auto* publisher = dynamic_cast<TWordPressPublisher*>(project->Publisher());
        ASSERT_NE(publisher, nullptr);
        // The publisher remembers that XML-RPC was refused.
        EXPECT_TRUE(publisher->XmlRpcBlocked());
    } else {
        ASSERT_EQ(errors, std::vector<std::string>{});
        EXPECT_EQ(project->PublishedPost().Connection, "xmlrpc");
        // Over XML-RPC the uploads carry their type too, so WordPress makes their sizes.
        ExpectUploadsDescribed(false);
    }
}

// The featured screen's upload becomes the post's featured image, on a new post and an update.
TEST_P(RestBlog, TheFeaturedScreensUploadIsThePostsFeaturedImage) {
    // This test drives the publisher directly instead of the project, so the record is carried
    // between passes by hand.
    MakeArticle(TBlogConnection::Rest, true);
    std::string postId;
    // featured is a 1-based screen number: screen 2 on the new post, screen 3 on the update,
    // checked at index featured - 1.
    for (int featured : {2, 3}) {
        SCOPED_TRACE(featured);
        TWordPressRestPublisher publisher(&project->Instruction(), project->Folder(), profile);
        publisher.FeaturedScreen = featured;
        // An empty post id on the first pass makes a new post; the second pass updates the one
        // made.
        publisher.UpdatePostId = postId;
        if (!postId.empty()) {
            // The previous uploads, link and creation time let the update reuse the recorded
            // uploads.
            publisher.Recorded = project->PublishedPost().Images;
            publisher.RecordedLink = project->PublishedPost().Link;
            publisher.RecordedCreated = project->PublishedPost().Created;
        }
        publisher.DoPublish();
        EXPECT_EQ(publisher.UsedConnection(), "rest");
        ASSERT_EQ(publisher.PublishedImages().size(), 3u);
        postId = publisher.GetResponse().PostId();
        const json post = Read("wp/v2/posts/" + postId);
        // featured 3 must give the attachment id at index 2; the number is converted to a string
        // to compare.
        EXPECT_EQ(std::to_string(post["featured_media"].get<long long>()),
                  publisher.PublishedImages()[static_cast<size_t>(featured - 1)].AttachmentId);
        // Saved into the project's record for the second pass to pass on.
        project->PublishedPost().Images = publisher.PublishedImages();
        project->PublishedPost().Link = publisher.GetResponse().PostLink();
        project->PublishedPost().Created = publisher.GetResponse().PostCreated();
    }
}

// The REST API goes through the proxy of the settings and verifies TLS as XML-RPC does.
TEST_P(RestBlog, ThroughTheProxyAndOverHttpsAsXmlRpcDoes) {
    // Skipped rather than failed, since only the default blog has the proxy and https set up.
    if (GetParam().xmlRpcOff) GTEST_SKIP() << "the proxy and https are set up for the default blog";
    for (const char* var : {"KELPICS_PROXY_HOST", "KELPICS_WP_TLS_URL"})
        if (Env(var).empty()) {
            if (!Env("KELPICS_REQUIRE_PEERS").empty()) FAIL() << var << " is not set";
            GTEST_SKIP() << var << " is not set (start scripts/peers/proxy.sh and wordpress.sh)";
        }
    MakeArticle(TBlogConnection::Rest, true);
    TProxySettings& proxy = settings->Proxy();
    proxy.SetProxyServer(Env("KELPICS_PROXY_HOST"));
    proxy.SetProxyPort(std::atoi(Env("KELPICS_PROXY_PORT").c_str()));
    proxy.SetProxyUsername(Env("KELPICS_PROXY_USER"));
    // A wrong proxy password first, so the proxy refuses with 407.
    proxy.SetProxyPassword("wrong-proxy-password");
    proxy.SetBasicAuthentication(true);
    proxy.SetUseProxy(true);
    auto errors = Publish(true);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("407"), std::string::npos) << errors[0];
    // Neither the application password nor the proxy password may show in the error or in any log
    // line.
    for (const std::string& secret : {Env(GetParam().appPasswordVar), std::string("wrong-proxy-password")}) {
        EXPECT_EQ(errors[0].find(secret), std::string::npos);
        for (const auto& line : project->Log()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    // With the right password the same draft publication goes through the proxy over REST.
    proxy.SetProxyPassword(Env("KELPICS_PROXY_PASSWORD"));
    errors = Publish(true);
    ASSERT_EQ(errors, std::vector<std::string>{});
    EXPECT_EQ(project->PublishedPost().Connection, "rest");
    // The proxy is turned off before the https part.
    proxy.SetUseProxy(false);

    // https: the blog's own certificate only when the profile names it.
    profile->SetHomePage(Env("KELPICS_WP_TLS_URL"));
    // The record is cleared so the https publication makes a new post on the https blog.
    project->PublishedPost().Clear();
    errors = Publish(false);
    ASSERT_EQ(errors.size(), 1u);
    // Without a CA file the blog's certificate is refused and the error says so.
    EXPECT_NE(errors[0].find("certificate"), std::string::npos) << errors[0];
    // Naming the blog's CA file lets the same publication succeed.
    profile->SetCaFile(Env("KELPICS_WP_CA_FILE"));
    errors = Publish(false);
    ASSERT_EQ(errors, std::vector<std::string>{});
    EXPECT_EQ(project->PublishedPost().Connection, "rest");
    // The post's address and each upload must be on https.
    EXPECT_EQ(project->PublishedUrl().rfind(Env("KELPICS_WP_TLS_URL"), 0), 0u) << project->PublishedUrl();
    for (const TRecordedImage& image : project->PublishedPost().Images)
        EXPECT_EQ(image.Url.rfind("https://", 0), 0u) << image.Url;
}

// Two instances, one per blog, named Plain and NoXmlRpc.
INSTANTIATE_TEST_SUITE_P(Sites, RestBlog,
                         ::testing::Values(Site{"Plain", "KELPICS_WP_URL", "KELPICS_WP_APP_PASSWORD", false},
                                           Site{"NoXmlRpc", "KELPICS_WP_NOXMLRPC_URL", "KELPICS_WP_NOXMLRPC_APP_PASSWORD",
                                                true}),
                         [](const ::testing::TestParamInfo<Site>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelpics
