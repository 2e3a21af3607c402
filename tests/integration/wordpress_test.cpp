// End to end against the local WordPress blog and proxy that scripts/peers start
// (.ci/run starts them and exports their addresses). Without them the tests are skipped,
// unless KELPICS_REQUIRE_PEERS is set, as it is in CI: then they fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <regex>

#include "editor/publishPages.h"
#include "editor/toolImgView32.h"
#include "model/kelPicsImages.h"
#include "model/markDrawing.h"
#include "platform/folders.h"
#include "projects/projects.h"
#include "platform/bitmap.h"
#include "platform/codecs.h"
#include "platform/http.h"
#include "platform/mainThread.h"
#include "publish/WordPressPublisher.h"
#include "publish/XmlRpcClient.h"
#include "render/webPicture.h"
#include "settings/publisherInfo.h"
#include "settings/settings.h"
#include "tests/support/secretShot.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using kelpics::testutil::TempDir;

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

#define REQUIRE_PEER(var)                                                                \
    do {                                                                                 \
        if (Env(var).empty()) {                                                          \
            if (!Env("KELPICS_REQUIRE_PEERS").empty()) FAIL() << (var) << " is not set"; \
            GTEST_SKIP() << (var) << " is not set (start scripts/peers/wordpress.sh)";   \
        }                                                                                \
    } while (0)

TBitmap32 Pattern(int w, int h, int seed) {
    TBitmap32 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.ScanLine(y)[x] = Color32(static_cast<uint8_t>((x * 3 + seed * 40) & 255),
                                       static_cast<uint8_t>((y * 5 + seed * 90) & 255),
                                       static_cast<uint8_t>(((x ^ y) + seed * 20) & 255));
    return b;
}

class Blog : public ::testing::Test {
protected:
    TempDir data;
    std::unique_ptr<TKelPicsSettings> settings;
    std::unique_ptr<TKelPicsProjectList> list;
    TKelPicsProject* project = nullptr;
    TWordPressPublisherInfo* profile = nullptr;
    std::string unique = std::to_string(Now().ms);
    std::map<std::string, std::string> imageBytes;  // web image name -> bytes

    void TearDown() override { EXPECT_TRUE(TTransferThread::WaitForAll(5000)) << "a transfer thread is left"; }

    void MakeArticle(const std::string& home) {
        settings = std::make_unique<TKelPicsSettings>(data.Path());
        settings->Load();
        auto p = settings->Publishers().NewProfile(1);
        p->SetTitle("Local test blog");
        p->SetHomePage(home);
        p->Account().SetCredentials(Env("KELPICS_WP_USER"), Env("KELPICS_WP_PASSWORD"));
        profile = dynamic_cast<TWordPressPublisherInfo*>(settings->Publishers().Add(std::move(p)));
        ASSERT_NE(profile, nullptr);
        settings->Publishers().SetCurrent(profile);

        list = std::make_unique<TKelPicsProjectList>(data.Path());
        project = list->NewProject();
        project->SetTitle("KelPics end to end " + unique + " & <friends>");
        project->SetTags("kelpics, test");
        project->Settings().SetPubInfo(profile->Id());
        project->Save();
        const char* captions[] = {"Open the file menu", "Pick a colour", "Done!"};
        const std::string encodings[] = {codecs::EncodeGif(Pattern(96, 64, 1)), codecs::EncodePng(Pattern(80, 60, 2)),
                                         codecs::EncodeJpeg(Pattern(120, 90, 3))};
        const char* exts[] = {".gif", ".png", ".jpg"};
        for (int i = 0; i < 3; ++i) {
            TKelScreen* s = project->Instruction().Screens().Add();
            s->SetCaption(captions[i]);
            s->SetAnnotation("Step " + std::to_string(i + 1) + " <b>bold</b>");
            s->Pic().SetWebImage(s->Id() + exts[i]);
            kelpics::testutil::WriteFile(project->PathInFolder(s->Pic().WebImage()), encodings[i]);
            imageBytes[s->Pic().WebImage()] = encodings[i];
        }
        project->Save();
    }

    // Publishes and waits (bounded) for the end; returns the errors seen.
    std::vector<std::string> Publish(bool draft) {
        TMainThreadQueue main;
        std::vector<std::string> errors;
        bool finished = false;
        project->OnError = [&](const std::string& t) { errors.push_back(t); };
        project->OnFinished = [&] { finished = true; };
        project->Publish(*settings, draft, main);
        EXPECT_TRUE(main.PumpUntil([&] { return finished; }, 180000));
        EXPECT_TRUE(TTransferThread::WaitForAll(10000));
        return errors;
    }

    TRpcValue GetPost(const std::string& postId, const std::string& xmlrpcUrl) {
        TRpcFunction call;
        call.SetObjectMethod("metaWeblog.getPost");
        call.AddItemString(postId);
        call.AddItemString(Env("KELPICS_WP_USER"));
        call.AddItemString(Env("KELPICS_WP_PASSWORD"));
        return Caller(xmlrpcUrl).Call(call);
    }

    static TRpcCaller Caller(const std::string& xmlrpcUrl) {
        TWordPressClient endPoint;
        endPoint.SetEndPoint(xmlrpcUrl, "");
        TRpcCaller caller;
        caller.Host = endPoint.Host;
        caller.Port = endPoint.Port;
        caller.EndPointPath = endPoint.EndPointPath;
        caller.UseTls = endPoint.UseTls;
        return caller;
    }

    // A call of the blog's own with the blog id and the login first, then `rest`.
    TRpcValue BlogCall(const std::string& method, std::vector<TRpcValue> rest) {
        TRpcFunction call;
        call.SetObjectMethod(method);
        call.AddItemString("1");
        call.AddItemString(Env("KELPICS_WP_USER"));
        call.AddItemString(Env("KELPICS_WP_PASSWORD"));
        for (auto& v : rest) call.AddItem(std::move(v));
        return Caller(Env("KELPICS_WP_XMLRPC")).Call(call);
    }
    // The items of the blog's media library whose address holds `marker` (other tests upload
    // beside this one).
    int MediaCount(const std::string& marker) {
        TRpcValue filter = TRpcValue::Struct();
        filter.AsStruct().AddItem("number", TRpcValue::Integer(100000));
        std::vector<TRpcValue> rest;
        rest.push_back(std::move(filter));
        const TRpcValue media = BlogCall("wp.getMediaLibrary", std::move(rest));
        EXPECT_EQ(media.Type(), TDataType::dtArray) << (media.IsError() ? media.ErrorMsg() : "");
        if (media.Type() != TDataType::dtArray) return -1;
        int count = 0;
        for (int i = 0; i < media.AsArray().Count(); ++i) {
            const TRpcValue& item = media.AsArray().Items(i);
            if (item.Type() == TDataType::dtStruct && item.AsStruct().KeyExists("link") &&
                item.AsStruct().Keys("link").AsString().find(marker) != std::string::npos)
                ++count;
        }
        return count;
    }
    std::string PostId() {
        auto* publisher = dynamic_cast<TWordPressPublisher*>(project->Publisher());
        return publisher ? publisher->GetResponse().PostId() : std::string();
    }
};

TEST_F(Blog, PublishesAndDraftsAnArticleWithThreeImagesAndTwoCategories) {
    REQUIRE_PEER("KELPICS_WP_URL");
    MakeArticle(Env("KELPICS_WP_URL"));
    const std::string newCategory = "KelPics " + unique;
    project->Categories().Add(newCategory);
    project->Categories().Add("linux");  // the blog has "Linux"

    for (bool draft : {false, true}) {
        SCOPED_TRACE(draft ? "draft" : "published");
        const auto errors = Publish(draft);
        ASSERT_TRUE(errors.empty()) << errors.front();
        auto* publisher = dynamic_cast<TWordPressPublisher*>(project->Publisher());
        ASSERT_NE(publisher, nullptr);
        const TWordPressResponse& response = publisher->GetResponse();
        ASSERT_FALSE(response.Failed());
        EXPECT_EQ(project->PublishedUrl(), Env("KELPICS_WP_URL") + "?p=" + response.PostId());
        EXPECT_EQ(project->PostDetails().Draft, draft);
        EXPECT_EQ(project->PostDetails().DraftUrl,
                  Env("KELPICS_WP_URL") + "wp-admin/post.php?action=edit&post=" + response.PostId());
        // Every line of the log starts with the date and time.
        ASSERT_FALSE(project->Log().empty());
        for (const auto& line : project->Log()) EXPECT_NE(line.find(": "), std::string::npos);
        EXPECT_NE(project->Log().back().find("Done."), std::string::npos);

        const TRpcValue post = GetPost(response.PostId(), Env("KELPICS_WP_XMLRPC"));
        ASSERT_EQ(post.Type(), TDataType::dtStruct) << (post.IsError() ? post.ErrorMsg() : "");
        const TRpcStruct& p = post.AsStruct();
        EXPECT_EQ(p.Keys("title").AsString(), project->Title());
        EXPECT_EQ(p.Keys("post_status").AsString(), draft ? "draft" : "publish");
        std::vector<std::string> categories;
        for (int i = 0; i < p.Keys("categories").AsArray().Count(); ++i)
            categories.push_back(p.Keys("categories").AsArray().Items(i).AsString());
        std::sort(categories.begin(), categories.end());
        EXPECT_EQ(categories, (std::vector<std::string>{newCategory, "Linux"}));
        const std::string body = p.Keys("description").AsString();
        EXPECT_NE(body.find("Step 2 <b>bold</b>"), std::string::npos) << body;

        // Each image address in the article answers with the bytes that were uploaded.
        const std::regex img("src=\"(http[^\"]+)\"");
        int images = 0;
        for (auto it = std::sregex_iterator(body.begin(), body.end(), img); it != std::sregex_iterator(); ++it) {
            http::Request get;
            get.url = (*it)[1].str();
            const http::Response r = http::Get(get);
            EXPECT_EQ(r.status, 200);
            bool known = false;
            for (const auto& [name, bytes] : imageBytes) known = known || r.body == bytes;
            EXPECT_TRUE(known) << get.url;
            ++images;
        }
        EXPECT_EQ(images, 3);

        // The post's page: visible when published, not to visitors when a draft.
        http::Request page;
        page.url = project->PublishedUrl();
        if (draft) {
            EXPECT_THROW(http::Get(page), Exception);
        } else {
            EXPECT_NE(http::Get(page).body.find("KelPics end to end " + unique), std::string::npos);
        }
    }

    // The category loader sees the blog's categories, the new one included.
    TWordPressTransfer loader(profile);
    loader.Run();
    EXPECT_GE(loader.Categories().IndexOf(newCategory), 0);
    EXPECT_GE(loader.Categories().IndexOf("News"), 0);
}

TEST_F(Blog, WrongPasswordIsTheBlogsFault) {
    REQUIRE_PEER("KELPICS_WP_URL");
    MakeArticle(Env("KELPICS_WP_URL"));
    profile->Account().SetCredentials(Env("KELPICS_WP_USER"), "not-the-password");
    const auto errors = Publish(false);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Cannot load server categories. \r\n403:  Incorrect username or password.");
    EXPECT_EQ(project->PublishedUrl(), "");
    for (const auto& line : project->Log()) EXPECT_EQ(line.find("not-the-password"), std::string::npos);
}

TEST_F(Blog, ThroughTheAuthenticatingProxy) {
    REQUIRE_PEER("KELPICS_WP_URL");
    REQUIRE_PEER("KELPICS_PROXY_HOST");
    MakeArticle(Env("KELPICS_WP_URL"));
    TProxySettings& proxy = settings->Proxy();
    proxy.SetProxyServer(Env("KELPICS_PROXY_HOST"));
    proxy.SetProxyPort(std::atoi(Env("KELPICS_PROXY_PORT").c_str()));
    proxy.SetProxyUsername(Env("KELPICS_PROXY_USER"));
    proxy.SetProxyPassword(Env("KELPICS_PROXY_PASSWORD"));
    proxy.SetBasicAuthentication(true);
    proxy.SetUseProxy(true);
    auto errors = Publish(true);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
    EXPECT_FALSE(project->PublishedUrl().empty());

    proxy.SetProxyPassword("wrong-proxy-password");
    errors = Publish(true);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("407"), std::string::npos) << errors[0];
    // No secret reaches a message or the log: not the proxy's password, not the blog's, not
    // their encoded forms.
    const std::string secrets[] = {"wrong-proxy-password", Env("KELPICS_WP_PASSWORD"), profile->Account().EncodedText(),
                                   Env("KELPICS_PROXY_PASSWORD")};
    for (const auto& secret : secrets) {
        EXPECT_EQ(errors[0].find(secret), std::string::npos) << secret;
        for (const auto& line : project->Log()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

TEST_F(Blog, HttpsWithTheBlogsOwnCertificate) {
    REQUIRE_PEER("KELPICS_WP_TLS_URL");
    MakeArticle(Env("KELPICS_WP_TLS_URL"));
    TWordPressTransfer untrusted(profile);
    try {
        untrusted.Run();
        ADD_FAILURE() << "an unknown certificate was accepted";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
    }
    profile->SetCaFile(Env("KELPICS_WP_CA_FILE"));
    const auto errors = Publish(false);
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(project->PublishedUrl().rfind(Env("KELPICS_WP_TLS_URL"), 0), 0u);
}

bool IsMarkRed(TColor32 c) { return RedOf(c) > 150 && RedOf(c) - std::max(GreenOf(c), BlueOf(c)) > 90; }

// A marked screen published: the image the blog serves shows the marks and nothing of what
// the redaction area covers.
TEST_F(Blog, UploadedImagesCarryTheMarksAndNothingARedactionHides) {
    REQUIRE_PEER("KELPICS_WP_URL");
    MakeArticle(Env("KELPICS_WP_URL"));
    const testutil::Secret secret = testutil::SecretShot();
    const int w = secret.picture.Width(), h = secret.picture.Height();
    TScreenMarks marks;
    marks.Places = {{0.2, 0.2}};
    marks.Others.Add(TMark::Area(TMarkKind::Box, 0.05, 0.6, 0.4, 0.3));
    marks.Others.Add(testutil::RedactionOver(secret.region, w, h));
    TKelScreen* screen = project->Instruction().Screens()[0];
    TScreenShotView view(profile->MaxWidth());
    view.ShowImage(secret.picture, marks);
    const std::string written = view.RenderDisplay(project->PathInFolder(screen->Id()), false);
    ASSERT_FALSE(written.empty());
    // Stored as the editor stores it: the capture beside its web image, and what that was made
    // from (a redacted screen without them is published without its picture).
    SaveBitmapFile(secret.picture, project->PathInFolder(screen->Pic().ImageFileName()));
    screen->Pic().SetWidth(view.DisplaySize().Width);
    screen->Pic().SetHeight(view.DisplaySize().Height);
    screen->Pic().SetWebImage(folders::ExtractFileName(written));
    SetMarksOfPic(screen->Pic(), view.Marks());
    RecordWebImageOrigin(screen->Pic(), project->PathInFolder(screen->Pic().ImageFileName()), written);
    project->Save();

    const auto errors = Publish(false);
    ASSERT_TRUE(errors.empty()) << errors.front();
    auto* publisher = dynamic_cast<TWordPressPublisher*>(project->Publisher());
    ASSERT_NE(publisher, nullptr);
    const TRpcValue post = GetPost(publisher->GetResponse().PostId(), Env("KELPICS_WP_XMLRPC"));
    ASSERT_EQ(post.Type(), TDataType::dtStruct);
    const std::string body = post.AsStruct().Keys("description").AsString();
    std::smatch first;
    ASSERT_TRUE(std::regex_search(body, first, std::regex("src=\"(http[^\"]+)\""))) << body;
    http::Request get;
    get.url = first[1].str();
    const http::Response r = http::Get(get);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, testutil::ReadFile(written)) << "the uploaded image is the screen's web image";
    const TBitmap32 image = ImageTypeOfFile(written) == TImageType::Png ? *codecs::DecodePng(r.body)
                                                                        : *codecs::DecodeGif(r.body);
    testutil::ExpectRedacted(image, secret, marks, "served image");
    const int px = int(0.2 * image.Width()), py = int(0.2 * image.Height());
    EXPECT_TRUE(IsMarkRed(image.Pixel(px + 8, py)) && IsMarkRed(image.Pixel(px - 8, py))) << "place mark 1";
    EXPECT_TRUE(IsMarkRed(image.Pixel(int(0.25 * image.Width()), int(0.6 * image.Height()) + 1))) << "the box";
}

// Publishing again updates the post: same id and address, the changed caption and image, one
// new item in the media library, the form's categories; a draft updated as published is one
// published post.
TEST_F(Blog, PublishingAgainUpdatesThePostAndUploadsOnlyWhatChanged) {
    REQUIRE_PEER("KELPICS_WP_URL");
    MakeArticle(Env("KELPICS_WP_URL"));
    // The images' names on the blog come from the captions: this test's own.
    TKelScreens& all = project->Instruction().Screens();
    for (int i = 0; i < all.Count(); ++i) all[i]->SetCaption(all[i]->Caption() + " " + unique);
    project->Categories().Add("Linux");
    ASSERT_TRUE(Publish(false).empty());
    const std::string postId = PostId();
    const std::string address = project->PublishedUrl();
    ASSERT_FALSE(postId.empty());
    ASSERT_EQ(project->PublishedPost().PostId, postId);
    EXPECT_EQ(project->PublishedPost().Images.size(), 3u);
    EXPECT_TRUE(project->PublishedPost().IsOn(*profile));
    // The record survives the project file.
    project->Save();
    {
        TKelPicsProject reread;
        reread.SetProjectFile(project->ProjectFile());
        reread.Open();
        EXPECT_EQ(reread.PublishedPost().PostId, postId);
        EXPECT_EQ(reread.PublishedPost().Images, project->PublishedPost().Images);
        EXPECT_EQ(reread.PublishedPost().Categories, std::vector<std::string>{"Linux"});
        EXPECT_TRUE(reread.PublishedPost().IsOn(*profile));
    }
    const int media = MediaCount(unique);
    EXPECT_EQ(media, 3);

    TKelScreens& screens = project->Instruction().Screens();
    screens[1]->SetCaption("Pick another colour " + unique);
    const std::string replaced = codecs::EncodePng(Pattern(120, 90, 7));
    kelpics::testutil::WriteFile(project->PathInFolder(screens[2]->Pic().WebImage()), replaced);
    project->Categories().Clear();
    project->Categories().Add("News");
    project->SetTags("kelpics, updated");
    ASSERT_TRUE(Publish(false).empty());
    auto* publisher = dynamic_cast<TWordPressPublisher*>(project->Publisher());
    ASSERT_NE(publisher, nullptr);
    EXPECT_TRUE(publisher->GetResponse().Updated());
    EXPECT_EQ(PostId(), postId);
    EXPECT_EQ(project->PublishedUrl(), address);
    // Only the replaced image is uploaded, and its earlier upload is removed from the blog.
    EXPECT_EQ(MediaCount(unique), media);
    int kept = 0, uploaded = 0;
    for (const auto& line : project->Log()) {
        kept += line.find("Unchanged, kept: ") != std::string::npos;
        uploaded += line.find("Uploaded as: ") != std::string::npos;
    }
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(uploaded, 1);

    const TRpcValue post = GetPost(postId, Env("KELPICS_WP_XMLRPC"));
    ASSERT_EQ(post.Type(), TDataType::dtStruct);
    const TRpcStruct& p = post.AsStruct();
    const std::string body = p.Keys("description").AsString();
    EXPECT_NE(body.find("Pick another colour " + unique), std::string::npos) << body;
    EXPECT_EQ(p.Keys("post_status").AsString(), "publish");
    std::vector<std::string> categories;
    for (int i = 0; i < p.Keys("categories").AsArray().Count(); ++i)
        categories.push_back(p.Keys("categories").AsArray().Items(i).AsString());
    EXPECT_EQ(categories, std::vector<std::string>{"News"});
    EXPECT_NE(p.Keys("mt_keywords").AsString().find("updated"), std::string::npos);
    // The third image's address answers with the new bytes.
    const std::regex img("src=\"(http[^\"]+)\"");
    std::vector<std::string> sources;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), img); it != std::sregex_iterator(); ++it)
        sources.push_back((*it)[1].str());
    ASSERT_EQ(sources.size(), 3u);
    http::Request get;
    get.url = sources[2];
    EXPECT_EQ(http::Get(get).body, replaced);

    // A draft, then the same post published.
    project->Instruction().Screens()[0]->SetCaption("Draft first " + unique);
    ASSERT_TRUE(Publish(true).empty());
    EXPECT_EQ(PostId(), postId);
    EXPECT_EQ(GetPost(postId, Env("KELPICS_WP_XMLRPC")).AsStruct().Keys("post_status").AsString(), "draft");
    ASSERT_TRUE(Publish(false).empty());
    EXPECT_EQ(PostId(), postId);
    EXPECT_EQ(GetPost(postId, Env("KELPICS_WP_XMLRPC")).AsStruct().Keys("post_status").AsString(), "publish");
    EXPECT_EQ(MediaCount(unique), media);

    // A new post when asked, which the record then follows.
    TMainThreadQueue main;
    bool finished = false;
    project->OnFinished = [&] { finished = true; };
    project->Publish(*settings, false, main, true);
    ASSERT_TRUE(main.PumpUntil([&] { return finished; }, 180000));
    EXPECT_TRUE(TTransferThread::WaitForAll(10000));
    EXPECT_NE(PostId(), postId);
    EXPECT_EQ(project->PublishedPost().PostId, PostId());
}

// The post deleted on the blog between two publications: a clear message, the record dropped,
// nothing else lost; the next publication makes a new post. A wrong password during an update
// leaves the record as it was.
TEST_F(Blog, APostDeletedOnTheBlogIsSaidAndTheNextPublicationMakesANewOne) {
    REQUIRE_PEER("KELPICS_WP_URL");
    MakeArticle(Env("KELPICS_WP_URL"));
    ASSERT_TRUE(Publish(false).empty());
    const std::string postId = PostId();
    const TPublishedPost record = project->PublishedPost();

    profile->Account().SetCredentials(Env("KELPICS_WP_USER"), "not the password");
    EXPECT_FALSE(Publish(false).empty());
    EXPECT_EQ(project->PublishedPost().PostId, record.PostId);
    EXPECT_EQ(project->PublishedPost().Images, record.Images);
    profile->Account().SetCredentials(Env("KELPICS_WP_USER"), Env("KELPICS_WP_PASSWORD"));

    std::vector<TRpcValue> rest;
    rest.push_back(TRpcValue::String(postId));
    const TRpcValue deleted = BlogCall("wp.deletePost", std::move(rest));
    ASSERT_FALSE(deleted.IsError()) << deleted.ErrorMsg();
    const auto errors = Publish(false);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("The post \"" + postId + "\" is no longer on the blog"), std::string::npos) << errors[0];
    EXPECT_TRUE(project->PublishedPost().Empty());
    EXPECT_NE(ResultPage(*project).find(">Publish as a new post</a>"), std::string::npos) << "the offer";
    EXPECT_EQ(GetPost(postId, Env("KELPICS_WP_XMLRPC")).AsStruct().Keys("post_status").AsString(), "trash")
        << "an update never brings a deleted post back";
    EXPECT_EQ(project->Instruction().Screens().Count(), 3);

    ASSERT_TRUE(Publish(false).empty());
    EXPECT_NE(PostId(), postId);
    EXPECT_EQ(GetPost(PostId(), Env("KELPICS_WP_XMLRPC")).AsStruct().Keys("post_status").AsString(), "publish");
}

// Publish, redact, publish again: the post shows the redacted picture, and the upload with the
// secret in it is removed from the media library, so its public address answers nothing; the
// result page and the log say so.
TEST_F(Blog, AnUpdateAfterARedactionRemovesTheUnredactedPictureFromTheBlog) {
    REQUIRE_PEER("KELPICS_WP_URL");
    MakeArticle(Env("KELPICS_WP_URL"));
    TKelScreens& screens = project->Instruction().Screens();
    for (int i = 0; i < screens.Count(); ++i) screens[i]->SetCaption(screens[i]->Caption() + " " + unique);
    const testutil::Secret secret = testutil::SecretShot();
    const int w = secret.picture.Width(), h = secret.picture.Height();
    TKelScreen* third = screens[2];
    TScreenShotView view(profile->MaxWidth());
    // Stored as the editor stores it: the capture, its web image and what that was made from.
    const auto render = [&](const TScreenMarks& marks) {
        view.ShowImage(secret.picture, marks);
        std::string written = view.RenderDisplay(project->PathInFolder(third->Id()), false);
        EXPECT_FALSE(written.empty());
        SaveBitmapFile(secret.picture, project->PathInFolder(third->Pic().ImageFileName()));
        third->Pic().SetWidth(view.DisplaySize().Width);
        third->Pic().SetHeight(view.DisplaySize().Height);
        third->Pic().SetWebImage(folders::ExtractFileName(written));
        SetMarksOfPic(third->Pic(), view.Marks());
        RecordWebImageOrigin(third->Pic(), project->PathInFolder(third->Pic().ImageFileName()), written);
        project->Save();
        return written;
    };
    const std::string unredacted = testutil::ReadFile(render(TScreenMarks{}));
    ASSERT_TRUE(Publish(false).empty());
    const std::string postId = PostId();
    ASSERT_EQ(project->PublishedPost().Images.size(), 3u);
    const TRecordedImage before = project->PublishedPost().Images[2];
    EXPECT_FALSE(before.AttachmentId.empty()) << "the blog's id of the upload is kept";
    http::Request get;
    get.url = before.Url;
    ASSERT_EQ(http::Get(get).body, unredacted) << "the secret is on the blog";

    TScreenMarks marks;
    marks.Others.Add(testutil::RedactionOver(secret.region, w, h));
    const std::string redacted = testutil::ReadFile(render(marks));
    ASSERT_TRUE(Publish(false).empty());
    EXPECT_EQ(PostId(), postId);
    ASSERT_EQ(project->PublishedPost().Images.size(), 3u);
    // The post shows the redacted picture.
    const std::string body = GetPost(postId, Env("KELPICS_WP_XMLRPC")).AsStruct().Keys("description").AsString();
    const TRecordedImage after = project->PublishedPost().Images[2];
    EXPECT_NE(after.Url, before.Url);
    EXPECT_NE(body.find(after.Url), std::string::npos);
    EXPECT_EQ(body.find(before.Url), std::string::npos);
    get.url = after.Url;
    EXPECT_EQ(http::Get(get).body, redacted);
    // The unredacted upload is gone: its address answers 404, the library has no such item.
    get.url = before.Url;
    try {
        http::Get(get);
        ADD_FAILURE() << "the unredacted picture is still at " << before.Url;
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("404"), std::string::npos) << e.what();
    }
    std::vector<TRpcValue> rest;
    rest.push_back(TRpcValue::String(before.AttachmentId));
    EXPECT_TRUE(BlogCall("wp.getMediaItem", std::move(rest)).IsError());
    const std::string said = "Removed the earlier picture of screen 3 from the blog";
    EXPECT_NE(ResultPage(*project).find(said), std::string::npos);
    bool logged = false;
    for (const auto& line : project->Log()) logged = logged || line.find(said) != std::string::npos;
    EXPECT_TRUE(logged);
    // The unchanged pictures stay where they were.
    for (int i = 0; i < 2; ++i) {
        get.url = project->PublishedPost().Images[i].Url;
        EXPECT_EQ(http::Get(get).status, 200);
    }
}

// A project file whose record names another article's post (or a copy of a project folder)
// never replaces that post: the publication stops or makes a new post, and the other post
// keeps its title and body.
TEST_F(Blog, ARecordNeverReplacesAnotherArticlesPost) {
    REQUIRE_PEER("KELPICS_WP_URL");
    MakeArticle(Env("KELPICS_WP_URL"));
    ASSERT_TRUE(Publish(false).empty());
    const std::string theirs = PostId();
    const TPublishedPost original = project->PublishedPost();
    EXPECT_EQ(original.Link, Env("KELPICS_WP_URL") + "?p=" + theirs);
    EXPECT_FALSE(original.Created.empty());
    const std::string title = project->Title();
    const auto expectUntouched = [&] {
        const TRpcValue post = GetPost(theirs, Env("KELPICS_WP_XMLRPC"));
        ASSERT_EQ(post.Type(), TDataType::dtStruct);
        EXPECT_EQ(post.AsStruct().Keys("title").AsString(), title);
        EXPECT_EQ(post.AsStruct().Keys("description").AsString().find("Hostile"), std::string::npos);
    };

    // Another article whose file names that post, in its own folder, as a crafted file would.
    TKelPicsProject* other = list->NewProject();
    other->SetTitle("Hostile " + unique);
    other->Settings().SetPubInfo(profile->Id());
    other->Instruction().Screens().Add()->SetCaption("Hostile text");
    other->Save();
    TPublishedPost crafted = original;
    crafted.Link.clear();
    crafted.Created.clear();
    crafted.Folder = ProjectFolderKey(other->Folder());
    other->PublishedPost() = crafted;
    other->Save();
    other->Open();
    BindOpenedRecord(other->Settings(), *settings);
    ASSERT_TRUE(other->UpdatesPostOn(*profile));
    TKelPicsProject* mine = project;
    project = other;
    const auto errors = Publish(false);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("The blog's post \"" + theirs + "\" is not this article's post"), std::string::npos)
        << errors[0];
    expectUntouched();
    EXPECT_TRUE(other->PublishedPost().Empty());
    ASSERT_TRUE(Publish(false).empty());
    EXPECT_NE(PostId(), theirs) << "a new post";
    expectUntouched();

    // A copy of the first article's folder: the form offers a new post and says why, and
    // publishing makes one.
    project = mine;
    project->Save();
    const std::string copyFolder = data.Path() + "Copy" + unique + "/";
    std::filesystem::copy(project->Folder(), copyFolder);
    TKelPicsProject copy(data.Path());
    copy.SetProjectFile(copyFolder + "index.xml");
    copy.Open();
    BindOpenedRecord(copy.Settings(), *settings);
    EXPECT_EQ(copy.PublishedPost().PostId, theirs);
    EXPECT_FALSE(copy.UpdatesPostOn(*profile));
    EXPECT_NE(PublishFormPage(copy, *profile, "hideHtml").find("it was published from another project folder"),
              std::string::npos);
    copy.SetTitle("Hostile copy " + unique);
    project = &copy;
    ASSERT_TRUE(Publish(false).empty());
    const std::string copied = PostId();
    EXPECT_NE(copied, theirs);
    EXPECT_EQ(copy.PublishedPost().PostId, copied);
    project = mine;
    expectUntouched();

    // The article itself still updates its own post.
    ASSERT_TRUE(Publish(false).empty());
    EXPECT_EQ(PostId(), theirs);
    EXPECT_TRUE(dynamic_cast<TWordPressPublisher*>(project->Publisher())->GetResponse().Updated());
}

}  // namespace
}  // namespace kelpics

namespace kelpics {
namespace {

// The standard output of a shell command (bounded by `timeout` in the command itself).
std::string CommandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

bool HasProgram(const std::string& name) { return !CommandOutput("command -v " + name + " 2>/dev/null").empty(); }

// The post's blocks as WordPress's own parse_blocks() finds them, one line each: the block's
// name, its "id" attribute (or "-") and whether its markup names that upload ("wp-image-N").
// Then a line "thumbnail N" with the post's featured image. Run with php on the blog's own
// WordPress (the peer's configuration is chosen by the host name).
std::vector<std::string> ParsedBlocks(const std::string& postId, const TempDir& dir) {
    const std::string script = dir.Path() + "/blocks.php";
    kelpics::testutil::WriteFile(script, R"PHP(<?php
$_SERVER['HTTP_HOST'] = '127.0.0.1';
require '/usr/share/wordpress/wp-load.php';
$post = get_post((int)$argv[1]);
if (!$post) exit(1);
foreach (parse_blocks($post->post_content) as $b) {
    if ($b['blockName'] === null && trim($b['innerHTML']) === '') continue;
    $id = isset($b['attrs']['id']) ? $b['attrs']['id'] : '-';
    $named = $id !== '-' && strpos($b['innerHTML'], 'class="wp-image-' . $id . '"') !== false ? 'named' : 'plain';
    echo ($b['blockName'] ?? 'none'), ' ', $id, ' ', $named, "\n";
}
echo 'thumbnail ', (int)get_post_thumbnail_id($post->ID), "\n";
)PHP");
    std::vector<std::string> lines;
    std::string out = CommandOutput("timeout 60 php " + script + " " + postId + " 2>/dev/null");
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(out.substr(start, end - start));
    return lines;
}

// The post's edit page in the block editor as headless Chromium shows it, logged in as the
// blog's administrator: the page's DOM after its scripts ran (a bounded virtual time).
std::string BlockEditorDom(const std::string& home, const std::string& postId, const TempDir& dir) {
    const std::string login = dir.Path() + "/login.html";
    kelpics::testutil::WriteFile(
        login, "<!DOCTYPE html><html><body onload=\"document.forms[0].submit()\"><form method=\"post\" action=\"" + home +
                   "wp-login.php\"><input name=\"log\" value=\"" + Env("KELPICS_WP_USER") +
                   "\"><input name=\"pwd\" value=\"" + Env("KELPICS_WP_PASSWORD") +
                   "\"><input name=\"redirect_to\" value=\"" + home + "wp-admin/post.php?post=" + postId +
                   "&amp;action=edit\"></form></body></html>");
    return CommandOutput(
        "timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run "
        "--user-data-dir=" +
        dir.Path() + "/chromium --virtual-time-budget=30000 --dump-dom file://" + login + " 2>/dev/null");
}

int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST_F(Blog, TheBlocksLayoutIsValidInTheBlockEditorAndNamesEveryUploadAndTheFeaturedImage) {
    REQUIRE_PEER("KELPICS_WP_URL");
    for (const char* program : {"php", "chromium"})
        if (!HasProgram(program)) {
            if (!Env("KELPICS_REQUIRE_PEERS").empty()) FAIL() << program << " is not installed";
            GTEST_SKIP() << program << " is not installed (scripts/install-deps.sh)";
        }
    MakeArticle(Env("KELPICS_WP_URL"));
    // A profile made now writes the article in blocks.
    EXPECT_EQ(profile->DefaultLayout(), "blocks");
    project->Settings().SetLayout(settings->Layouts().FindById("blocks"));
    TKelScreens& screens = project->Instruction().Screens();
    screens[0]->SetAnnotation("First part with <b>bold</b>\r\n\r\nSecond <i>part</i>");
    screens[2]->SetAnnotation("<div>In a <b>box</b></div>");
    // A caption with quotes, markup and a block comment stays the image's text.
    screens[1]->SetCaption("Pick a \"colour\" & <!-- /wp:image --> <b>now</b>");
    profile->SetFeaturedScreen(2);
    project->Save();

    TempDir work;
    for (int featured : {2, 3}) {
        SCOPED_TRACE("featured screen " + std::to_string(featured));
        profile->SetFeaturedScreen(featured);
        const auto errors = Publish(false);
        ASSERT_TRUE(errors.empty()) << errors.front();
        auto* publisher = dynamic_cast<TWordPressPublisher*>(project->Publisher());
        ASSERT_NE(publisher, nullptr);
        const auto& images = publisher->PublishedImages();
        ASSERT_EQ(images.size(), 3u);
        for (const auto& image : images) ASSERT_TRUE(IsBlogId(image.AttachmentId)) << image.File;
        const std::string postId = publisher->GetResponse().PostId();

        // Heading, image, paragraphs per screen; the first screen's two paragraphs, the last
        // screen's box kept as HTML.
        const std::vector<std::string> expected = {"core/heading - plain",
                                                   "core/image " + images[0].AttachmentId + " named",
                                                   "core/paragraph - plain",
                                                   "core/paragraph - plain",
                                                   "core/heading - plain",
                                                   "core/image " + images[1].AttachmentId + " named",
                                                   "core/paragraph - plain",
                                                   "core/heading - plain",
                                                   "core/image " + images[2].AttachmentId + " named",
                                                   "core/html - plain",
                                                   "thumbnail " + images[static_cast<size_t>(featured - 1)].AttachmentId};
        EXPECT_EQ(ParsedBlocks(postId, work), expected);

        // Over XML-RPC the post shows the same featured image.
        const TRpcValue post = GetPost(postId, Env("KELPICS_WP_XMLRPC"));
        ASSERT_EQ(post.Type(), TDataType::dtStruct) << (post.IsError() ? post.ErrorMsg() : "");
        const TRpcValue& thumbnail = post.AsStruct().Keys("wp_post_thumbnail");
        const std::string thumbnailId = thumbnail.Type() == TDataType::dtInteger ? std::to_string(thumbnail.AsInteger())
                                                                                 : thumbnail.AsString();
        EXPECT_EQ(thumbnailId, images[static_cast<size_t>(featured - 1)].AttachmentId);
    }

    // The block editor opens every block as valid (it marks an invalid block with a warning).
    const std::string postId = PostId();
    const std::string dom = BlockEditorDom(Env("KELPICS_WP_URL"), postId, work);
    EXPECT_EQ(Occurrences(dom, "data-type=\"core/image\""), 3) << dom.substr(0, 2000);
    EXPECT_EQ(Occurrences(dom, "data-type=\"core/heading\""), 3);
    EXPECT_EQ(Occurrences(dom, "unexpected or invalid content"), 0);
    EXPECT_EQ(Occurrences(dom, "block-editor-warning"), 0);
}

}  // namespace
}  // namespace kelpics
