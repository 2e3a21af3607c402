// The command-line tool, driven through the built executable.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "editor/toolImgView32.h"
#include "kelpics_version.h"
#include "model/kelPicsImages.h"
#include "projects/projects.h"
#include "platform/codecs.h"
#include "platform/folders.h"
#include "settings/settings.h"
#include "tests/imageFixtures.h"
#include "tests/support/cliRunner.h"
#include "tests/support/testServer.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using testutil::Answer;
using testutil::CliResult;
using testutil::ReadFile;
using testutil::RecordedRequest;
using testutil::Reply;
using testutil::RunKelpics;
using testutil::SharedImage;
using testutil::ShellQuote;
using testutil::TempDir;
using testutil::TestServer;
using testutil::WriteFile;

class CliTest : public ::testing::Test {
protected:
    TempDir data;
    TempDir work;

    void SetUp() override { REQUIRE_KELPICS_BINARY(); }

    CliResult Run(std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), {"--data-dir", data.Path()});
        return RunKelpics(args, input);
    }
    std::string NewProject(const std::string& title) {
        const CliResult r = Run({"new", title});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out.substr(0, r.out.find('\n'));
    }
};

TEST_F(CliTest, UsageAndHelp) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string inOut;  // text expected on standard output
    };
    const Case cases[] = {
        {{}, 2, ""},
        {{"bogus"}, 2, ""},
        {{"new"}, 2, ""},
        {{"new", "a", "b"}, 2, ""},
        {{"list", "--what"}, 2, ""},
        {{"add-screen", "x", "y", "--width"}, 2, ""},
        {{"--help"}, 0, "profile-add"},
        {{"list", "--help"}, 0, "Example:\n  kelpics list"},
        {{"publish", "--help"}, 0, "Example:\n  kelpics publish"},
        {{"profile-add", "--help"}, 0, "--password-stdin"},
        // The version is the project's, which the Debian package carries too.
        {{"--version"}, 0, "kelpics " KELPICS_VERSION "\n"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
        if (c.status == 2) {
            EXPECT_FALSE(r.err.empty());
        }
    }
}

TEST_F(CliTest, FailuresGiveTheSystemsMessages) {
    const std::string project = NewProject("Failures");
    WriteFile(work / "picture.tif", "II*");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"add-screen", project, work / "missing.png"}, "Cannot load file \"" + (work / "missing.png") + "\""},
        {{"add-screen", project, work / "picture.tif"}, "File type is not supported"},
        {{"show", work / "elsewhere/index.xml"}, "Cannot open requested article."},
        {{"new", "   "}, "Please, enter the title."},
        {{"new", "T", "--profile", "99"}, "There is no site profile with the id 99"},
        {{"profile-add", "--title", "  ", "--home", "h"}, "Please specify the site profile title"},
        {{"profile-add", "--title", "Blog", "--home", " "}, "Please specify home page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message + "\n");
    }
}

}  // namespace

// Opens the page "index.html" of `site` in headless Chromium (inside a frame of a small check
// page beside it) and expects every one of its `images` images to have loaded with a size.
void ExpectEveryImageShowsInChromium(const std::string& site, int images) {
    if (!folders::FileExists("/usr/bin/chromium")) {
        if (std::getenv("KELPICS_REQUIRE_PEERS")) ADD_FAILURE() << "chromium is not installed";
        return;
    }
    WriteFile(site + "check.html",
              "<html><body><iframe id=\"page\" src=\"index.html\"></iframe><div id=\"result\">pending</div>"
              "<script>window.onload = function () {"
              " var images = document.getElementById('page').contentDocument.images, shown = 0;"
              " for (var i = 0; i < images.length; ++i) if (images[i].complete && images[i].naturalWidth > 0) ++shown;"
              " document.getElementById('result').textContent = 'images ' + images.length + ' shown ' + shown;"
              "};</script></body></html>");
    TempDir profile;
    const std::string command =
        "timeout 60 /usr/bin/chromium --headless --no-sandbox --disable-gpu --no-first-run"
        " --disable-background-networking --disable-component-update --disable-sync --disable-quic"
        " --allow-file-access-from-files --virtual-time-budget=5000 --user-data-dir=" +
        ShellQuote(profile.Path()) + " --dump-dom " + ShellQuote("file://" + site + "check.html") + " >" +
        ShellQuote(profile / "dom") + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string dom = ReadFile(profile / "dom");
    const std::string want = "images " + std::to_string(images) + " shown " + std::to_string(images);
    EXPECT_NE(dom.find(want), std::string::npos) << dom;
}

namespace {

// new, three add-screen with real screen shots (PNG, JPEG, GIF), show, preview, export, list:
// the files left are those the editor leaves for the same steps.
TEST_F(CliTest, ScriptedSessionLeavesTheEditorsFiles) {
    const auto shot = [](const std::string& name) { return *LoadImageFile(SharedImage(name)); };
    WriteFile(work / "terminal.jpg", codecs::EncodeJpeg(shot("terminal-xterm-man-800x600.png"), 90));
    WriteFile(work / "calculator.gif", codecs::EncodeGif(shot("ui-gnome-calculator-800x600.png")));
    struct Step {
        std::string image;
        std::string caption;
        int width;  // 0: no --width
    };
    const Step steps[] = {{SharedImage("ui-gtk-file-dialog-1024x700.png"), "Open the dialog", 0},
                          {work / "terminal.jpg", "Read the manual", 300},
                          {work / "calculator.gif", "Count & <check>", 0}};

    const std::string projectFile = NewProject("Three screens");
    ASSERT_TRUE(folders::FileExists(projectFile));
    const std::string folder = folders::ExtractFilePath(projectFile);
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(step.caption);
        std::vector<std::string> args = {"add-screen",
                                         i == 0 ? folder : projectFile,
                                         step.image,
                                         "--caption",
                                         step.caption,
                                         "--annotation",
                                         "Step <b>" + std::to_string(i + 1) + "</b>"};
        if (step.width) args.insert(args.end(), {"--width", std::to_string(step.width)});
        const CliResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;

        // What the editor does with that image at that size.
        const TBitmap32 image = *LoadImageFile(step.image);
        TScreenShotView view(TPublisherInfo::kDefaultMaxWidth);
        if (step.width)
            view.ShowImageAtSize(image, step.width,
                                 static_cast<int>(RoundHalfEven(double(step.width) * image.Height() / image.Width())));
        else
            view.ShowImage(image);
        const std::string expectedWeb = view.RenderDisplay(work / ("expected" + std::to_string(i)), false);
        const TSize size = view.DisplaySize();

        std::smatch m;
        ASSERT_TRUE(std::regex_match(r.out, m, std::regex("(\\d+)\t(\\d+) x (\\d+)\t([0-9A-F]{40}\\.(jpg|gif|png))\n")))
            << r.out;
        EXPECT_EQ(std::stoi(m[1]), int(i + 1));
        EXPECT_EQ(TSize({std::stoi(m[2]), std::stoi(m[3])}), size);
        EXPECT_EQ(folders::ExtractFileName(expectedWeb).substr(9), m[4].str().substr(40));
        EXPECT_EQ(ReadFile(folder + m[4].str()), ReadFile(expectedWeb));
        const std::string bmp = folder + m[4].str().substr(0, 40) + ".bmp";
        EXPECT_EQ(ReadFile(bmp), codecs::EncodeBmp(image));
    }

    // The project, the list and the settings as the editor saves them.
    TKelPicsSettings settings(data.Path());
    settings.Load();
    EXPECT_EQ(settings.LastProject(), projectFile);
    TKelPicsProjectList list(data.Path());
    list.Load();
    ASSERT_EQ(list.Count(), 1);
    TKelPicsProject* project = list.OpenProject(projectFile);
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->Title(), "Three screens");
    // The first start's profile is made now: its default layout is the block editor's.
    EXPECT_EQ(project->Settings().Layout(), "blocks");
    ASSERT_EQ(project->Instruction().Screens().Count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(project->Instruction().Screens()[i]->Caption(), steps[i].caption);

    const CliResult show = Run({"show", projectFile});
    ASSERT_EQ(show.status, 0) << show.err;
    for (const auto& step : steps) EXPECT_NE(show.out.find("\t" + step.caption + "\t"), std::string::npos);

    const CliResult preview = Run({"preview", folder, "-o", work / "preview.html"});
    ASSERT_EQ(preview.status, 0) << preview.err;
    // The preview in the article's layout, as the tool and the window find it in the settings.
    ResolveAgainst(project->Settings(), settings);
    EXPECT_EQ(ReadFile(work / "preview.html"), project->BuildPreview());

    // The exported page opens anywhere: every image address is relative and names a copied file.
    const CliResult exported = Run({"export", projectFile, work / "site"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const std::string page = ReadFile(work / "site/index.html");
    int images = 0;
    const std::regex img("<img[^>]*src=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), img); it != std::sregex_iterator(); ++it, ++images) {
        const std::string src = (*it)[1];
        EXPECT_EQ(src.find('/'), std::string::npos) << src;
        EXPECT_EQ(ReadFile(work / ("site/" + src)), ReadFile(folder + src));
    }
    EXPECT_EQ(images, 3);
    ExpectEveryImageShowsInChromium(work / "site/", 3);

    const CliResult listed = Run({"list"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, projectFile + "\tThree screens\t3 screens\t\n");
}

TEST_F(CliTest, ProfileAddKeepsThePasswordOffTheOutput) {
    const std::string password = " se cret\t";
    struct Case {
        bool saveLogin;
    };
    for (const Case c : {Case{true}, Case{false}}) {
        std::vector<std::string> args = {"profile-add", "--title", " My blog ", "--home", " http://127.0.0.1:9/ ",
                                         "--max-width", "2000",    "--user",    " me ",   "--password-stdin"};
        if (!c.saveLogin) args.push_back("--no-save-login");
        const CliResult added = Run(args, password + "\n");
        ASSERT_EQ(added.status, 0) << added.err;
        const int id = std::stoi(added.out);

        TKelPicsSettings settings(data.Path());
        settings.Load();
        TPublisherInfo* profile = settings.Publishers().FindById(id);
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(profile->Title(), "My blog");
        EXPECT_EQ(profile->HomePage(), "http://127.0.0.1:9/");
        EXPECT_EQ(profile->MaxWidth(), 800);
        EXPECT_EQ(profile->Account().UserName(), c.saveLogin ? " me " : "");
        EXPECT_EQ(profile->Account().Password(), c.saveLogin ? password : "");

        const CliResult profiles = Run({"profiles"});
        ASSERT_EQ(profiles.status, 0);
        EXPECT_NE(profiles.out.find("\t" + std::to_string(id) + "\tWordPress Blog\tMy blog\t"), std::string::npos)
            << profiles.out;
        EXPECT_EQ(profiles.out.find("cret"), std::string::npos);
    }
}

TEST_F(CliTest, ProfileAddTakesAnApplicationPasswordAndAConnection) {
    struct Case {
        std::vector<std::string> extra;
        std::string input;
        std::string password, appPassword;
        TBlogConnection connection;
    };
    const Case cases[] = {
        {{"--password-stdin", "--app-password-stdin", "--connection", "rest"},
         "pw\nabcd efgh ijkl\n",
         "pw",
         "abcd efgh ijkl",
         TBlogConnection::Rest},
        {{"--app-password-stdin"}, "wxyz 1234\n", "", "wxyz 1234", TBlogConnection::Automatic},
        {{"--connection", "XMLRPC"}, "", "", "", TBlogConnection::XmlRpc},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"profile-add",         "--title", "Rest blog", "--home",
                                         "http://127.0.0.1:9/", "--user",  "me"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliResult added = Run(args, c.input);
        ASSERT_EQ(added.status, 0) << added.err;
        EXPECT_EQ(added.out.find("abcd"), std::string::npos);
        TKelPicsSettings settings(data.Path());
        settings.Load();
        auto* blog = dynamic_cast<TWordPressPublisherInfo*>(settings.Publishers().FindById(std::stoi(added.out)));
        ASSERT_NE(blog, nullptr);
        EXPECT_EQ(blog->Account().Password(), c.password);
        EXPECT_EQ(blog->AppPassword(), c.appPassword);
        EXPECT_EQ(blog->Connection(), c.connection);
    }
    EXPECT_NE(Run({"profile-add", "--title", "T", "--home", "http://127.0.0.1:9/", "--connection", "pigeon"}).status, 0);
}

TEST_F(CliTest, ProfileAddTakesHowManyPicturesGoUpAtOnce) {
    const struct {
        const char* value;  // nullptr: not given
        int status;         // 0: added
        int parallel;
    } cases[] = {{nullptr, 0, 4}, {"1", 0, 1}, {" 2 ", 0, 2}, {"4", 0, 4}, {"0", 1, 0}, {"5", 1, 0}, {"x", 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "none");
        std::vector<std::string> args = {"profile-add", "--title", "Slow blog", "--home", "http://127.0.0.1:9/"};
        if (c.value) args.insert(args.end(), {"--parallel-uploads", c.value});
        const CliResult added = Run(args);
        if (c.status != 0) {
            EXPECT_NE(added.status, 0);
            EXPECT_NE(added.err.find("--parallel-uploads is a number from 1 to 4"), std::string::npos) << added.err;
            continue;
        }
        ASSERT_EQ(added.status, 0) << added.err;
        TKelPicsSettings settings(data.Path());
        settings.Load();
        auto* blog = dynamic_cast<TWordPressPublisherInfo*>(settings.Publishers().FindById(std::stoi(added.out)));
        ASSERT_NE(blog, nullptr);
        EXPECT_EQ(blog->ParallelUploads(), c.parallel);
    }
}

// A blog on a scripted XML-RPC server: categories, publish and a failed publication.
Reply FakeBlog(const RecordedRequest& r, int port) {
    const std::string method = testutil::MethodName(r);
    if (method == "metaWeblog.getCategories")
        return Reply::Ok(
            Answer("<value><array><data><value><struct><member><name>categoryName</name><value><string>"
                   "News</string></value></member></struct></value></data></array></value>"));
    if (method == "wp.newCategory") return Reply::Ok(Answer("<value><int>10</int></value>"));
    if (method == "metaWeblog.newMediaObject")
        return Reply::Ok(Answer("<value><struct><member><name>url</name><value><string>http://127.0.0.1:" +
                                std::to_string(port) + "/uploads/x.png</string></value></member></struct></value>"));
    if (method == "metaWeblog.newPost") return Reply::Ok(Answer("<value><string>42</string></value>"));
    if (method == "metaWeblog.getPost")
        return Reply::Ok(
            Answer("<value><struct><member><name>post_status</name><value><string>publish</string>"
                   "</value></member></struct></value>"));
    if (method == "metaWeblog.editPost") return Reply::Ok(Answer("<value><boolean>1</boolean></value>"));
    return Reply::Status(403, "Forbidden");
}

TEST_F(CliTest, CategoriesAndPublishOnAScriptedBlog) {
    TestServer server;
    server.SetHandler([&](const RecordedRequest& r) { return FakeBlog(r, server.Port()); });
    const std::string home = server.Url("/blog/");
    const CliResult added =
        Run({"profile-add", "--title", "Scripted", "--home", home, "--user", "editor", "--password-stdin"}, "pw\n");
    ASSERT_EQ(added.status, 0) << added.err;
    const std::string id = added.out.substr(0, added.out.find('\n'));

    const CliResult categories = Run({"categories", id});
    ASSERT_EQ(categories.status, 0) << categories.err;
    EXPECT_EQ(categories.out, "News\n");
    EXPECT_NE(categories.err.find("Loading categories..."), std::string::npos);

    const CliResult created = Run({"new", "Scripted post", "--profile", id});
    const std::string projectFile = created.out.substr(0, created.out.find('\n'));
    ASSERT_EQ(Run({"add-screen", projectFile, SharedImage("ui-gnome-calculator-800x600.png")}).status, 0);

    for (bool draft : {false, true}) {
        SCOPED_TRACE(draft);
        std::vector<std::string> args = {"publish", projectFile, "--category", "news", "--tags", "a, b"};
        if (draft) args.push_back("--draft");
        const CliResult published = Run(args);
        ASSERT_EQ(published.status, 0) << published.err;
        TKelPicsProjectList list(data.Path());
        list.Load();
        TKelPicsProject* project = list.OpenProject(projectFile);
        ASSERT_NE(project, nullptr);
        // The second publication updates the first one's post as a draft.
        EXPECT_EQ(published.out, project->PostDetails().Address() + (draft ? "\nupdated post 42\n" : "\n"));
        EXPECT_EQ(project->PostDetails().Draft, draft);
        EXPECT_EQ(project->GetTags(), "a, b");
        EXPECT_NE(Run({"list"}).out.find("\t" + project->PostDetails().Address() + "\n"), std::string::npos);
    }
    bool newPostHasCategory = false;
    for (const auto& r : server.Requests())
        if (r.body.find("metaWeblog.newPost") != std::string::npos && r.body.find(">News<") != std::string::npos)
            newPostHasCategory = true;
    EXPECT_TRUE(newPostHasCategory);
    int edits = 0, uploads = 0;
    for (const auto& r : server.Requests()) {
        if (r.body.find("metaWeblog.editPost") != std::string::npos) {
            ++edits;
            EXPECT_NE(r.body.find("<value><string>42</string></value>"), std::string::npos) << r.body;
            EXPECT_NE(r.body.find(">News<"), std::string::npos);
            EXPECT_NE(r.body.find("<boolean>0</boolean>"), std::string::npos) << "kept a draft";
        }
        uploads += r.body.find("metaWeblog.newMediaObject") != std::string::npos;
    }
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(uploads, 1) << "the unchanged image is not uploaded again";

    server.SetHandler([](const RecordedRequest&) { return Reply::Status(403, "Forbidden"); });
    const CliResult failed = Run({"publish", projectFile});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.out.empty());
    EXPECT_FALSE(failed.err.empty());
}

}  // namespace
}  // namespace kelpics

namespace kelpics {
namespace {

// `kelpics layouts` lists every layout; `new` without --layout takes the profile's default:
// the block editor's for a profile made now, the first layout for one from an older file.
TEST_F(CliTest, LayoutsAreListedAndANewArticleTakesItsProfilesDefault) {
    const CliResult added = Run({"profile-add", "--title", "New blog", "--home", "http://127.0.0.1:9/"});
    ASSERT_EQ(added.status, 0) << added.err;
    const std::string made = added.out.substr(0, added.out.find('\n'));
    const std::string settingsFile = data / "settings.xml";
    std::string settings = ReadFile(settingsFile);
    const size_t end = settings.find("</publishers>");
    ASSERT_NE(end, std::string::npos) << settings;
    settings.insert(end, "<pubInfo Id=\"91\" Type=\"1\" Title=\"Old blog\" HomePage=\"http://127.0.0.1:9/old/\"/>\n");
    WriteFile(settingsFile, settings);

    const CliResult layouts = Run({"layouts"});
    ASSERT_EQ(layouts.status, 0) << layouts.err;
    // The current profile (the first start's, made now) has the blocks layout as its default.
    EXPECT_EQ(layouts.out,
              " \tdefault\tTutorial\n \tarticle-left\tArticle (left images)\n \tarticle-right\tArticle (right images)\n"
              "*\tblocks\tBlocks (WordPress block editor)\n");

    const struct {
        std::vector<std::string> args;
        const char* layout;
    } cases[] = {
        {{"--profile", made}, "blocks"},
        {{"--profile", "91"}, "default"},
        {{"--profile", "91", "--layout", "blocks"}, "blocks"},
        {{"--profile", made, "--layout", "article-left"}, "article-left"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"new", "Layout of " + c.args[1]};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.back());
        const CliResult created = Run(args);
        ASSERT_EQ(created.status, 0) << created.err;
        const CliResult show = Run({"show", created.out.substr(0, created.out.find('\n'))});
        ASSERT_EQ(show.status, 0) << show.err;
        EXPECT_NE(show.out.find(std::string("Layout: ") + c.layout + "\n"), std::string::npos) << show.out;
    }
}

// A native-service profile exists only when settings.xml holds one, and it reads nothing from
// there (no title, no account): the tool stops at the profile check exactly as the editor's
// publish page does, and nothing reaches the service.
TEST_F(CliTest, NativeServiceProfileFromTheSettingsFileIsRefusedLikeInTheEditor) {
    TestServer server;
    kelpics::testutil::ScopedEnv base("KELPICS_NATIVE_SERVICE_BASE", server.Url("/").c_str());
    const std::string projectFile = NewProject("Native article");
    const std::string settingsFile = data / "settings.xml";
    std::string settings = ReadFile(settingsFile);
    const size_t end = settings.find("</publishers>");
    ASSERT_NE(end, std::string::npos) << settings;
    settings.insert(end, "<pubInfo Id=\"90\" Type=\"0\" Title=\"KelPics\"/>\n");
    WriteFile(settingsFile, settings);

    const CliResult published = Run({"publish", projectFile, "--profile", "90"});
    EXPECT_EQ(published.status, 1);
    EXPECT_EQ(published.err, "Site title is not specified\n");
    EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace kelpics
