// A scripted hostile blog on 127.0.0.1 against the publishing path: upload addresses that are
// no web addresses, post ids that are no numbers, a record that names another post or comes
// from another folder, uploads replaced by an update, a blog that answers 2 bytes a second,
// and Cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>

#include "editor/publishPages.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/http.h"
#include "platform/mainThread.h"
#include "projects/projects.h"
#include "render/kelPicsUtils.h"
#include "publish/MetaWeblogClient.h"
#include "publish/WordPressPublisher.h"
#include "settings/publisherInfo.h"
#include "settings/settings.h"
#include "tests/support/testServer.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using testutil::Answer;
using testutil::RecordedRequest;
using testutil::Reply;
using testutil::TempDir;
using testutil::TestServer;

// A string value, escaped as XML wants it (a hostile blog's text arrives whole).
std::string Str(const std::string& s) {
    std::string e;
    for (char c : s) e += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return "<value><string>" + e + "</string></value>";
}
std::string Member(const std::string& name, const std::string& value) {
    return "<member><name>" + name + "</name>" + value + "</member>";
}
std::string Fault(int code, const std::string& text) {
    return "<?xml version=\"1.0\"?><methodResponse><fault><value><struct>" +
           Member("faultCode", "<value><int>" + std::to_string(code) + "</int></value>") + Member("faultString", Str(text)) +
           "</struct></value></fault></methodResponse>";
}

// A blog that takes everything. Its answers can be changed: the address and id it gives an
// upload, the id of a new post, what getPost says of a post, what getMediaItem says of an
// upload and whether it deletes.
struct ScriptedBlog {
    TestServer server;
    std::function<std::string(const std::string& name)> uploadUrl;
    std::string postId = "42";
    std::string postLink;  // empty: the blog's own "?p=" address
    std::string postCreated = "20261218T01:02:03";
    std::map<std::string, std::string> mediaLinks;    // attachment id -> its address
    std::map<std::string, std::string> mediaParents;  // attachment id -> its post, when not "42"
    bool refuseDelete = false;
    int uploads = 0;

    ScriptedBlog() {
        // As WordPress does, a name taken already gets a number.
        uploadUrl = [this](const std::string& name) {
            return server.Url("/uploads/" + std::to_string(uploads) + "-" + name);
        };
        server.SetHandler([this](const RecordedRequest& r) { return Answer(r); });
    }
    std::string Link(const std::string& id) const { return postLink.empty() ? server.Url("/?p=" + id) : postLink; }
    std::vector<std::string> Methods() const {
        std::vector<std::string> out;
        for (const auto& r : server.Requests()) out.push_back(testutil::MethodName(r));
        return out;
    }
    int Count(const std::string& method) const {
        int n = 0;
        for (const auto& m : Methods()) n += m == method;
        return n;
    }

    // The call's string parameter at that place.
    static std::string Param(const RecordedRequest& r, size_t index) {
        const std::regex value("<string>([^<]*)</string>");
        size_t i = 0;
        for (auto it = std::sregex_iterator(r.body.begin(), r.body.end(), value); it != std::sregex_iterator(); ++it, ++i)
            if (i == index) return (*it)[1].str();
        return {};
    }

    Reply Answer(const RecordedRequest& r) {
        const std::string method = testutil::MethodName(r);
        if (method == "metaWeblog.getCategories")
            return Reply::Ok(testutil::Answer("<value><array><data></data></array></value>"));
        if (method == "metaWeblog.newMediaObject") {
            std::smatch m;
            std::regex_search(r.body, m, std::regex("<name>name</name>\\s*<value><string>([^<]*)</string>"));
            const std::string id = std::to_string(100 + ++uploads);
            const std::string url = uploadUrl(m[1].str());
            mediaLinks[id] = url;
            return Reply::Ok(
                testutil::Answer("<value><struct>" + Member("id", Str(id)) + Member("url", Str(url)) + "</struct></value>"));
        }
        if (method == "metaWeblog.newPost") return Reply::Ok(testutil::Answer(Str(postId)));
        if (method == "metaWeblog.editPost") return Reply::Ok(testutil::Answer("<value><boolean>1</boolean></value>"));
        if (method == "metaWeblog.getPost") {
            return Reply::Ok(testutil::Answer(
                "<value><struct>" + Member("post_status", Str("publish")) + Member("link", Str(Link(Param(r, 0)))) +
                Member("dateCreated", "<value><dateTime.iso8601>" + postCreated + "</dateTime.iso8601></value>") +
                "</struct></value>"));
        }
        if (method == "wp.getMediaItem" || method == "wp.deletePost") {
            const std::string id = Param(r, 3);
            if (!mediaLinks.count(id)) return Reply::Ok(Fault(404, "Invalid attachment ID."));
            if (method == "wp.getMediaItem")
                return Reply::Ok(
                    testutil::Answer("<value><struct>" + Member("link", Str(mediaLinks[id])) +
                                     Member("parent", "<value><int>" + (mediaParents.count(id) ? mediaParents[id] : "42") +
                                                          "</int></value>") +
                                     "</struct></value>"));
            if (refuseDelete) return Reply::Ok(Fault(401, "Sorry, you are not allowed to delete this post."));
            mediaLinks.erase(id);
            return Reply::Ok(testutil::Answer("<value><boolean>1</boolean></value>"));
        }
        return Reply::Status(400, "Bad Request");
    }
};

// An article of three screens with web images, in a project of its own data folder, bound to
// a WordPress profile on the scripted blog.
class BlogPrivacy : public ::testing::Test {
protected:
    TempDir data;
    ScriptedBlog blog;
    std::unique_ptr<TKelPicsSettings> settings;
    std::unique_ptr<TKelPicsProjectList> list;
    TKelPicsProject* project = nullptr;
    TPublisherInfo* profile = nullptr;
    std::vector<std::string> errors;

    void SetUp() override {
        settings = std::make_unique<TKelPicsSettings>(data.Path());
        settings->Load();
        auto p = settings->Publishers().NewProfile(kWordPressType);
        p->SetTitle("Scripted blog");
        p->SetHomePage(blog.server.Url("/"));
        p->Account().SetCredentials("me", "pw");
        profile = settings->Publishers().Add(std::move(p));
        list = std::make_unique<TKelPicsProjectList>(data.Path());
        project = list->NewProject();
        project->SetTitle("Private things");
        project->Settings().SetPubInfo(profile->Id());
        project->Save();
        for (int i = 0; i < 3; ++i) {
            TKelScreen* s = project->Instruction().Screens().Add();
            s->SetCaption("Step " + std::to_string(i + 1));
            s->Pic().SetWebImage(s->Id() + ".png");
            testutil::WriteFile(project->PathInFolder(s->Pic().WebImage()), "picture " + std::to_string(i));
        }
        project->Save();
        BindOpenedRecord(project->Settings(), *settings);
    }
    void TearDown() override { EXPECT_TRUE(TTransferThread::WaitForAll(10000)); }

    void Publish(bool asNewPost = false) {
        TMainThreadQueue main;
        bool finished = false;
        errors.clear();
        project->OnError = [&](const std::string& t) { errors.push_back(t); };
        project->OnFinished = [&] { finished = true; };
        project->Publish(*settings, false, main, asNewPost);
        ASSERT_TRUE(main.PumpUntil([&] { return finished; }, 30000));
        ASSERT_TRUE(TTransferThread::WaitForAll(10000));
        project->OnError = nullptr;
        project->OnFinished = nullptr;
    }
    TWordPressPublisher& Publisher() const { return *dynamic_cast<TWordPressPublisher*>(project->Publisher()); }
    std::string LastBodyOf(const std::string& method) const {
        std::string body;
        for (const auto& r : blog.server.Requests())
            if (testutil::MethodName(r) == method) body = r.body;
        return body;
    }
};

// An upload answered with an address that is no http or https address stops the publication
// before anything is posted; the address is named, percent-encoded.
TEST_F(BlogPrivacy, UploadAddressesThatAreNoWebAddressesStopThePublication) {
    const struct {
        const char* url;
        const char* named;
    } cases[] = {
        {"javascript:alert(document.cookie)", "javascript:alert(document.cookie)"},
        {"file:///home/ann/.ssh/id_rsa", "file:///home/ann/.ssh/id_rsa"},
        {"data:image/png;base64,iVBORw0KGgo=", "data:image/png;base64,iVBORw0KGgo="},
        {" javascript:x", "%20javascript:x"},
        {"JavaScript:\"><script>x</script>", "JavaScript:%22%3E%3Cscript%3Ex%3C/script%3E"},
        {"http://", "http://"},
        {"", ""},
    };
    auto* wordpress = dynamic_cast<TWordPressPublisherInfo*>(profile);
    ASSERT_NE(wordpress, nullptr);
    const int screens = project->Instruction().Screens().Count();
    for (const int parallel : {1, 4})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.url) + ", uploads at once: " + std::to_string(parallel));
            wordpress->SetParallelUploads(parallel);
            blog.uploadUrl = [&](const std::string&) { return std::string(c.url); };
            const size_t before = blog.server.Requests().size();
            Publish();
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find("The blog answered the upload with the address \"" + std::string(c.named) +
                                     "\", which is no http or https address"),
                      std::string::npos)
                << errors[0];
            EXPECT_TRUE(project->PublishedPost().Empty());
            // One at a time, only the first upload was tried; at once, those already on their
            // way went too. Nothing was posted.
            const auto requests = blog.server.Requests();
            if (parallel == 1) {
                ASSERT_EQ(requests.size(), before + 2);
            } else {
                ASSERT_GE(requests.size(), before + 2);
                ASSERT_LE(requests.size(), before + 1 + static_cast<size_t>(std::min(screens, parallel)));
            }
            for (size_t i = before + 1; i < requests.size(); ++i)
                EXPECT_EQ(testutil::MethodName(requests[i]), "metaWeblog.newMediaObject");
        }
}

// A new post's id that is no number is an error: nothing is recorded, and the id is named
// percent-encoded, never raw.
TEST_F(BlogPrivacy, PostIdsThatAreNoNumbersAreAnError) {
    for (const char* id : {"42\n43", "<script>alert(1)</script>", "4 2", "-1", "42abc", "123456789012345678901"}) {
        SCOPED_TRACE(id);
        blog.postId = id;
        Publish();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("The blog answered the new post with the id \"" + PrintableAddress(id) +
                                 "\", which is not a number"),
                  std::string::npos)
            << errors[0];
        EXPECT_EQ(errors[0].find('\n' + std::string("43")), std::string::npos);
        EXPECT_EQ(errors[0].find("<script>"), std::string::npos);
        EXPECT_TRUE(project->PublishedPost().Empty());
        EXPECT_EQ(project->PublishedUrl(), "");
        EXPECT_EQ(ResultPage(*project).find("<script>alert"), std::string::npos);
    }
    blog.postId = "42";
    Publish();
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(project->PublishedPost().PostId, "42");
}

// An upload's address with characters that have no place in an address is kept, used and
// shown percent-encoded: the post's image source, the record and the log.
TEST_F(BlogPrivacy, UploadAddressesArePercentEncodedWhereverTheyGo) {
    blog.uploadUrl = [&](const std::string& name) {
        return blog.server.Url("/up loads/\"><img src=x onerror=alert(1)>\x1b[2J\xC3\xBC/" + name);
    };
    Publish();
    ASSERT_TRUE(errors.empty()) << errors.front();
    const std::string encoded = blog.server.Url("/up%20loads/%22%3E%3Cimg%20src=x%20onerror=alert(1)%3E%1B[2J%C3%BC/");
    // In the post's body (sent XML-escaped) the address is one attribute value.
    const std::string post = LastBodyOf("metaWeblog.newPost");
    EXPECT_NE(post.find("src=&quot;" + blog.server.Url("/up%20loads/%22%3E%3Cimg%20src=x%20onerror=alert(1)%3E%1B")),
              std::string::npos)
        << post;
    EXPECT_EQ(post.find("onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_EQ(post.find('\x1b'), std::string::npos);
    ASSERT_EQ(project->PublishedPost().Images.size(), 3u);
    for (const auto& image : project->PublishedPost().Images) EXPECT_EQ(image.Url.rfind(encoded, 0), 0u) << image.Url;
    for (const auto& line : project->Log()) {
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        EXPECT_EQ(line.find("\"><img"), std::string::npos) << line;
    }
    // Read back from a file, a recorded address is encoded the same way.
    project->PublishedPost().Images[0].Url = "http://127.0.0.1/a b\n\"<i>.png";
    project->Save();
    TKelPicsProject back(data.Path());
    back.SetProjectFile(project->ProjectFile());
    back.Open();
    ASSERT_EQ(back.PublishedPost().Images.size(), 3u);
    EXPECT_EQ(back.PublishedPost().Images[0].Url, "http://127.0.0.1/a%20b%0A%22%3Ci%3E.png");

    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://127.0.0.1/a%20b.png", "http://127.0.0.1/a%20b.png"},  // already encoded: kept
        {"https://h/x?q=1&r=2#f", "https://h/x?q=1&r=2#f"},
        {"http://h/\t\r\n\x7f", "http://h/%09%0D%0A%7F"},
        {"http://h/<>\"`{|}^\\", "http://h/%3C%3E%22%60%7B%7C%7D%5E%5C"},
    };
    for (const auto& c : cases) EXPECT_EQ(PrintableAddress(c.in), c.out) << c.in;
}

// Publish, change a screen's picture (a redaction), publish again: the post shows the new
// picture, and the earlier upload is removed from the blog, said on the result page and in
// the log. When the blog refuses, both say where the old picture still is.
TEST_F(BlogPrivacy, AnUpdateRemovesTheUploadsItReplaced) {
    Publish();
    ASSERT_TRUE(errors.empty()) << errors.front();
    const std::vector<TRecordedImage> first = project->PublishedPost().Images;
    ASSERT_EQ(first.size(), 3u);
    for (const auto& image : first) EXPECT_FALSE(image.AttachmentId.empty()) << image.File;
    // The ids survive the project file.
    project->Save();
    {
        TKelPicsProject back(data.Path());
        back.SetProjectFile(project->ProjectFile());
        back.Open();
        EXPECT_EQ(back.PublishedPost().Images, first);
    }

    TKelScreen* third = project->Instruction().Screens()[2];
    testutil::WriteFile(project->PathInFolder(third->Pic().WebImage()), "picture 2, redacted");
    Publish();
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(Publisher().GetResponse().Updated());
    EXPECT_EQ(blog.mediaLinks.count(first[2].AttachmentId), 0u) << "the earlier upload is gone from the blog";
    EXPECT_EQ(blog.mediaLinks.count(first[0].AttachmentId), 1u) << "an unchanged picture stays";
    EXPECT_EQ(blog.Count("wp.deletePost"), 1);
    // Removed only after the post shows the new picture.
    const auto methods = blog.Methods();
    const auto edit = std::find(methods.begin(), methods.end(), "metaWeblog.editPost");
    const auto del = std::find(methods.begin(), methods.end(), "wp.deletePost");
    EXPECT_LT(edit - methods.begin(), del - methods.begin());
    const std::string said = "Removed the earlier picture of screen 3 from the blog";
    EXPECT_EQ(Publisher().GetResponse().Notes(), std::vector<std::string>{said});
    EXPECT_NE(ResultPage(*project).find(said), std::string::npos);
    bool logged = false;
    for (const auto& line : project->Log()) logged = logged || line.find(said) != std::string::npos;
    EXPECT_TRUE(logged);
    // The record follows: the new upload's id in place of the old.
    ASSERT_EQ(project->PublishedPost().Images.size(), 3u);
    EXPECT_NE(project->PublishedPost().Images[2].AttachmentId, first[2].AttachmentId);
    EXPECT_EQ(project->PublishedPost().Images[0], first[0]);

    // The blog refuses: the result says the old picture is still at its address.
    blog.refuseDelete = true;
    const TRecordedImage second = project->PublishedPost().Images[2];
    testutil::WriteFile(project->PathInFolder(third->Pic().WebImage()), "picture 2, redacted twice");
    Publish();
    ASSERT_TRUE(errors.empty()) << errors.front();
    const std::string still = "The earlier picture of screen 3 is still on the blog at " + second.Url +
                              ": the blog refused to remove it (401:  Sorry, you are not allowed to delete this post.)";
    EXPECT_EQ(Publisher().GetResponse().Notes(), std::vector<std::string>{still});
    EXPECT_NE(ResultPage(*project).find(HtmlEscape(still)), std::string::npos);
    EXPECT_EQ(blog.mediaLinks.count(second.AttachmentId), 1u);
}

// A record whose upload id names something else of the blog (another article's post, another
// picture) never has it deleted: the blog's upload of that id must be at the recorded address
// and attached to this article's post.
TEST_F(BlogPrivacy, ARecordedUploadIdRemovesOnlyThatUpload) {
    TKelScreen* fourth = project->Instruction().Screens().Add();
    fourth->SetCaption("Step 4");
    fourth->Pic().SetWebImage(fourth->Id() + ".png");
    testutil::WriteFile(project->PathInFolder(fourth->Pic().WebImage()), "picture 3");
    Publish();
    ASSERT_TRUE(errors.empty()) << errors.front();
    blog.mediaLinks["7"] = blog.server.Url("/uploads/another-article.png");
    blog.mediaLinks["8"] = blog.server.Url("/uploads/another-article-too.png");
    blog.mediaParents["8"] = "4";
    TPublishedPost& record = project->PublishedPost();
    ASSERT_EQ(record.Images.size(), 4u);
    const std::string replacedId = record.Images[1].AttachmentId;
    record.Images[0].AttachmentId.clear();  // an older record's
    record.Images[1].AttachmentId = "7";    // as a crafted file says
    record.Images[2].AttachmentId = "9";    // nothing of the blog
    record.Images[3].AttachmentId = "8";    // another post's picture, its address copied
    record.Images[3].Url = blog.mediaLinks["8"];
    for (int i = 0; i < 4; ++i)
        testutil::WriteFile(project->PathInFolder(project->Instruction().Screens()[i]->Pic().WebImage()),
                            "changed " + std::to_string(i));
    Publish();
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(blog.Count("wp.deletePost"), 0);
    EXPECT_EQ(blog.mediaLinks.count("7"), 1u);
    EXPECT_EQ(blog.mediaLinks.count("8"), 1u);
    EXPECT_EQ(blog.mediaLinks.count(replacedId), 1u);
    const auto& notes = Publisher().GetResponse().Notes();
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_NE(notes[0].find("The earlier picture of screen 1 is still on the blog at http://"), std::string::npos);
    EXPECT_NE(notes[0].find("the blog gave no id for it"), std::string::npos) << notes[0];
    EXPECT_NE(notes[1].find(": the blog's upload 7 is another file"), std::string::npos) << notes[1];
    EXPECT_NE(notes[2].find(": the blog did not give its upload 9 (404:  Invalid attachment ID.)"), std::string::npos)
        << notes[2];
    EXPECT_EQ(notes[3], "The earlier picture of screen 4 is still on the blog at " + blog.mediaLinks["8"] +
                            ": the blog's upload 8 belongs to another post");
}

// The record names post 4 of the blog, another article's: the update stops before anything
// changes there, the record is dropped, and the form offers a new post and says why.
TEST_F(BlogPrivacy, ARecordNamingAnotherPostChangesNothingOnTheBlog) {
    Publish();
    ASSERT_TRUE(errors.empty()) << errors.front();
    const struct {
        const char* what;
        std::function<void(TPublishedPost&)> craft;
    } cases[] = {
        {"another post id", [](TPublishedPost& r) { r.PostId = "4"; }},
        {"no identity",
         [](TPublishedPost& r) {
             r.PostId = "4";
             r.Link.clear();
             r.Created.clear();
         }},
        {"another date", [](TPublishedPost& r) { r.Created = "2020-01-01 00:00:00"; }},
    };
    const TPublishedPost good = project->PublishedPost();
    ASSERT_EQ(good.Link, blog.server.Url("/?p=42"));
    ASSERT_EQ(good.Created, "2026-12-18 01:02:03");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        project->PublishedPost() = good;
        c.craft(project->PublishedPost());
        project->Save();
        project->Open();
        ASSERT_TRUE(project->UpdatesPostOn(*profile)) << "the folder is the article's own";
        Publish();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("is not this article's post"), std::string::npos) << errors[0];
        EXPECT_EQ(blog.Count("metaWeblog.editPost"), 0) << "nothing was changed on the blog";
        EXPECT_EQ(blog.Count("wp.deletePost"), 0);
        EXPECT_TRUE(project->PublishedPost().Empty());
        EXPECT_NE(ResultPage(*project).find(">Publish as a new post</a>"), std::string::npos);
        const std::string form = PublishFormPage(*project, *profile, "hideHtml");
        EXPECT_NE(form.find("is not this article's post"), std::string::npos) << form;
        EXPECT_NE(form.find("It is published as a new post."), std::string::npos);
        EXPECT_EQ(form.find("Update the published post"), std::string::npos);
    }
    // The next publication makes a new post, which the record then follows.
    Publish();
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(blog.Count("metaWeblog.newPost"), 2);
    EXPECT_EQ(project->PublishedPost().PostId, "42");
    EXPECT_EQ(PublishFormPage(*project, *profile, "hideHtml").find("It is published as a new post."), std::string::npos);
}

// A copy of a project folder has the original's record: the copy makes a new post (the form
// says why), and the original still updates its own.
TEST_F(BlogPrivacy, ACopiedProjectFolderMakesANewPost) {
    Publish();
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(project->PublishedPost().Folder, ProjectFolderKey(project->Folder()));
    project->Save();
    const std::string copy = data.Path() + "Copy/";
    std::filesystem::copy(project->Folder(), copy);
    auto copied = std::make_unique<TKelPicsProject>(data.Path());
    TKelPicsProject* twin = copied.get();
    twin->SetProjectFile(copy + "index.xml");
    twin->Open();
    BindOpenedRecord(twin->Settings(), *settings);
    EXPECT_EQ(twin->PublishedPost().PostId, "42");
    EXPECT_TRUE(twin->PublishedPost().IsOn(*profile));
    EXPECT_FALSE(twin->UpdatesPostOn(*profile));
    const std::string form = PublishFormPage(*twin, *profile, "hideHtml");
    EXPECT_NE(form.find("This article's record names post 42 of the blog, but it was published from another "
                        "project folder (" +
                        ProjectFolderKey(project->Folder()) + "): it is published as a new post."),
              std::string::npos)
        << form;
    EXPECT_NE(form.find("name=\"rdPost\" value=\"new\""), std::string::npos);
    // A folder named by a crafted file is shown without its control characters.
    TPublishedPost crafted = twin->PublishedPost();
    crafted.Folder = "/x/\x1b]0;owned\x07\n/";
    EXPECT_EQ(crafted.UpdateRefusal(copy), "it was published from another project folder (/x/?]0;owned?\?/)");
    EXPECT_EQ(form.find("Update the published post"), std::string::npos);

    TKelPicsProject* original = project;
    project = twin;
    blog.postId = "43";
    Publish();
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(blog.Count("metaWeblog.editPost"), 0) << "the original's post is left alone";
    EXPECT_EQ(twin->PublishedPost().PostId, "43");
    EXPECT_EQ(twin->PublishedPost().Folder, ProjectFolderKey(copy));

    project = original;
    EXPECT_TRUE(project->UpdatesPostOn(*profile));
    Publish();
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(blog.Count("metaWeblog.editPost"), 1);
    EXPECT_NE(LastBodyOf("metaWeblog.editPost").find("<string>42</string>"), std::string::npos);
}

// A blog that sends 2 bytes a second is never idle: the call's overall limit ends it.
TEST(SlowBlog, EveryCallHasAnOverallLimit) {
    TestServer server;
    server.Enqueue(Reply::Trickle(Answer("<value><array><data></data></array></value>"), 2));
    TWordPressClient client;
    client.SetEndPoint("", server.Url("/"));
    client.CallTimeoutSeconds = 2;
    TStringList categories;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.GetCategories(&categories));
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 6.0);
    EXPECT_GE(seconds, 1.5);
    EXPECT_NE(client.LastErrorText().find("did not answer in time"), std::string::npos) << client.LastErrorText();
}

// An upload's call gets longer in proportion to its size: a large body that a slow link sends
// in time is not cut off by the limit of a small call.
TEST(SlowBlog, TheLimitGrowsWithTheUpload) {
    TestServer server;
    Reply late = Reply::Ok(Answer("<value><int>1</int></value>"));
    late.delayMs = 1500;
    server.Enqueue(late);
    server.Enqueue(late);
    http::Request request;
    request.url = server.Url("/xmlrpc.php");
    request.totalTimeoutSeconds = 1;
    request.minBytesPerSecond = 1 << 20;
    request.body = std::string(3 << 20, 'x');  // three seconds more
    EXPECT_NO_THROW(http::Post(request));
    request.body = "small";
    try {
        http::Post(request);
        ADD_FAILURE() << "a small call waited past its limit";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("did not answer in time"), std::string::npos) << e.what();
    }
    EXPECT_EQ(http::TotalTimeoutMs(http::Request{}), 60000) << "a minute for a call without an upload";
}

}  // namespace
}  // namespace kelpics
