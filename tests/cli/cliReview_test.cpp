// The command-line tool and a screen marked to be checked (a recorded step that may show a
// password field): "show" says so, and "publish" publishes nothing until told it was checked.
#include <gtest/gtest.h>

#include <regex>

#include "platform/codecs.h"
#include "projects/projects.h"
#include "tests/support/cliRunner.h"
#include "tests/support/testServer.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using testutil::CliResult;
using testutil::RunKelpics;
using testutil::TempDir;
using namespace kelpics::testutil;

// Writes a plain 120 by 80 grey PNG to the same "shot.png" in dir on each call, so each call
// overwrites the last and all three screens added below are the same picture.
std::string PngFile(const TempDir& dir) {
    std::string path = dir / "shot.png";
    WriteFile(path, codecs::EncodePng(TBitmap32(120, 80, Color32(200, 200, 200))));
    return path;
}

// The second screen is flagged through the project model and saved; then "show" and "publish" run
// through the built binary against a scripted blog.
TEST(CliReview, AMarkedScreenIsListedAndKeepsTheArticleFromBeingPublishedUntilChecked) {
    REQUIRE_KELPICS_BINARY();
    TempDir data, work;
    // Prepending --data-dir makes every command and the in-process project list below share one
    // data folder.
    const auto run = [&](std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), {"--data-dir", data.Path()});
        return RunKelpics(args, input);
    };
    TestServer blog;
    // Atomic because the handler runs on the server's thread while the test reads the count.
    std::atomic<int> posts{0};
    blog.SetHandler([&](const RecordedRequest& r) {
        if (r.body.find("metaWeblog.newMediaObject") != std::string::npos)
            return Reply::Ok(Answer("<value><struct><member><name>url</name><value><string>" + blog.Url("/x.png") +
                                    "</string></value></member></struct></value>"));
        if (r.body.find("metaWeblog.newPost") != std::string::npos) {
            ++posts;
            return Reply::Ok(Answer("<value><string>42</string></value>"));
        }
        // Any other call, such as a category list, gets an empty array.
        return Reply::Ok(Answer("<value><array><data></data></array></value>"));
    });
    const CliResult added =
        run({"profile-add", "--title", "Blog", "--home", blog.Url("/"), "--user", "me", "--password-stdin"}, "pw\n");
    ASSERT_EQ(added.status, 0) << added.err;
    // The first line of profile-add's output is taken as the profile id, as the first line of
    // "new" is taken as the project path.
    const std::string id = added.out.substr(0, added.out.find('\n'));
    const CliResult made = run({"new", "Recorded", "--profile", id});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string project = made.out.substr(0, made.out.find('\n'));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(run({"add-screen", project, PngFile(work)}).status, 0);
    {
        // Screen 2 as a recording marks it.
        TKelPicsProjectList list(data.Path());
        list.Load();
        TKelPicsProject* p = list.OpenProject(project);
        ASSERT_NE(p, nullptr);
        // Index 1 is the second screen, which the tool reports as "Screen 2".
        p->Instruction().Screens()[1]->SetNeedsReview(true);
        // Without saving, the flag would not be on disk for the binary to read.
        p->Save();
    }
    const CliResult shown = run({"show", project});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(
        std::regex_search(shown.out, std::regex("\nScreen 2\t[^\n]*\n  Check this screen: it may show a password field\n")))
        << shown.out;
    // find equal to rfind means the phrase occurs once at most; the regex above has shown it
    // occurs.
    EXPECT_EQ(shown.out.find("Check this screen"), shown.out.rfind("Check this screen")) << "one screen is marked";

    const CliResult refused = run({"publish", project});
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("Screen 2 is marked \"Check this screen: it may show a password field\""), std::string::npos)
        << refused.err;
    EXPECT_TRUE(refused.out.empty());
    // An empty request log shows the refusal comes before any request, not only before the post.
    EXPECT_TRUE(blog.Requests().empty()) << "nothing reached the blog";

    const CliResult published = run({"publish", project, "--checked"});
    EXPECT_EQ(published.status, 0) << published.err;
    // With --checked exactly one newPost reaches the blog.
    EXPECT_EQ(posts.load(), 1);
}

}  // namespace
}  // namespace kelpics
