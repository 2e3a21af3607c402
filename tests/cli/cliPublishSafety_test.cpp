// The tool against a scripted hostile or stalled blog: Ctrl+C ends a transfer at once and
// writes nothing, and what the blog answers is never printed raw.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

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
using testutil::TempDir;
using testutil::TestServer;

// A blog that takes everything; `stall` names a method it never answers, `postId` what it
// answers a new post.
struct Blog {
    // Keeps every request, so Asked can look back at which methods were called.
    TestServer server;
    // The method answered with Reply::Silent so that its call waits; when empty, no method is
    // stalled.
    std::string stall;
    // The raw XML-RPC value sent back for a new post; a test may put a hostile one here.
    std::string postId = "<value><string>42</string></value>";
    Blog() {
        // The stall is checked first, so it wins over a method's normal answer; any method not
        // listed gets 403 Forbidden.
        server.SetHandler([this](const RecordedRequest& r) {
            const std::string method = testutil::MethodName(r);
            if (method == stall) return Reply::Silent();
            if (method == "metaWeblog.getCategories")
                return Reply::Ok(
                    Answer("<value><array><data><value><struct><member><name>categoryName</name>"
                           "<value><string>News</string></value></member></struct></value></data></array></value>"));
            // The uploaded media's URL points back at the test server.
            if (method == "metaWeblog.newMediaObject")
                return Reply::Ok(
                    Answer("<value><struct><member><name>id</name><value><string>7</string></value></member>"
                           "<member><name>url</name><value><string>" +
                           server.Url("/uploads/x.png") + "</string></value></member></struct></value>"));
            if (method == "metaWeblog.newPost") return Reply::Ok(Answer(postId));
            if (method == "metaWeblog.getPost")
                return Reply::Ok(
                    Answer("<value><struct><member><name>post_status</name><value><string>publish</string>"
                           "</value></member><member><name>link</name><value><string>" +
                           server.Url("/blog/?p=42") + "</string></value></member></struct></value>"));
            if (method == "metaWeblog.editPost") return Reply::Ok(Answer("<value><boolean>1</boolean></value>"));
            return Reply::Status(403, "Forbidden");
        });
    }
    // True once the method has been asked, whether or not it was answered.
    bool Asked(const std::string& method) const {
        for (const auto& r : server.Requests())
            if (testutil::MethodName(r) == method) return true;
        return false;
    }
};

// SetUp adds a blog profile whose password comes on stdin, a project on that profile and one
// screen.
class CliBlog : public ::testing::Test {
protected:
    TempDir data;
    Blog blog;
    std::string profileId;
    std::string projectFile;

    void SetUp() override {
        REQUIRE_KELPICS_BINARY();
        const CliResult added = Run({"profile-add", "--title", "Scripted", "--home", blog.server.Url("/blog/"), "--user",
                                     "editor", "--password-stdin"},
                                    "pw\n");
        ASSERT_EQ(added.status, 0) << added.err;
        // profile-add prints the new profile's id on its first line.
        profileId = added.out.substr(0, added.out.find('\n'));
        const CliResult created = Run({"new", "Stalled post", "--profile", profileId});
        ASSERT_EQ(created.status, 0) << created.err;
        projectFile = created.out.substr(0, created.out.find('\n'));
        ASSERT_EQ(Run({"add-screen", projectFile, testutil::SharedImage("ui-gnome-calculator-800x600.png")}).status, 0);
    }
    CliResult Run(std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), {"--data-dir", data.Path()});
        return testutil::RunKelpics(args, input);
    }

    // Runs the tool, sends it Ctrl+C once the blog has been asked `method`, and waits (at most
    // ten seconds) for its end. How long it took after Ctrl+C is in `seconds`.
    CliResult Interrupted(std::vector<std::string> args, const std::string& method, double& seconds) {
        args.insert(args.begin(), {"--data-dir", data.Path()});
        // The child's stdin, stdout and stderr go through files in this folder, which the parent
        // reads after the child ends.
        TempDir io;
        testutil::WriteFile(io / "in", "");
        CliResult r;
        const pid_t pid = fork();
        // In the child: point the three standard streams at those files, then replace the process
        // with the tool.
        if (pid == 0) {
            const int in = open((io / "in").c_str(), O_RDONLY);
            const int out = open((io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<std::string> all = {testutil::KelpicsBinary()};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // execv returns only on failure; _exit ends the child with status 127 without running
            // the parent's exit handlers or test teardown.
            _exit(127);
        }
        // Waits up to 20 s for the blog to see the method, checking every 20 ms.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!blog.Asked(method) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(blog.Asked(method)) << method;
        // The pause lets the tool reach its wait on the stalled answer before the signal arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, SIGINT);
        const auto sent = std::chrono::steady_clock::now();
        int raw = 0;
        // Polls every 10 ms; after 10 s the tool is killed and the test fails.
        while (waitpid(pid, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() - sent > std::chrono::seconds(10)) {
                kill(pid, SIGKILL);
                waitpid(pid, &raw, 0);
                ADD_FAILURE() << "the tool went on after Ctrl+C";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        // A process ended by a signal has no exit status and reports -1, which tells it apart from
        // the tool's own exit with 1.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = ReadFile(io / "out");
        r.err = ReadFile(io / "err");
        return r;
    }
};

// Ctrl+C while the blog keeps a call waiting: the command ends at once with its failure, and
// the settings, the list and the article with its record are as they were.
TEST_F(CliBlog, CtrlCEndsATransferAtOnceAndWritesNothing) {
    // A first publish stores PostId 42 in the article, so the later publish with changed tags goes
    // on to metaWeblog.getPost.
    ASSERT_EQ(Run({"publish", projectFile}).status, 0);
    const std::string settings = ReadFile(data / "settings.xml");
    const std::string list = ReadFile(data / "projects.xml");
    const std::string article = ReadFile(projectFile);
    ASSERT_NE(article.find("<published_post PostId=\"42\""), std::string::npos);

    const struct {
        std::vector<std::string> args;
        const char* stalled;
    } cases[] = {
        {{"categories", profileId}, "metaWeblog.getCategories"},
        {{"publish", projectFile}, "metaWeblog.getCategories"},
        {{"publish", projectFile, "--tags", "changed"}, "metaWeblog.getPost"},
    };
    // Each case stalls one method and sends Ctrl+C while the tool waits on it, then compares the
    // three files with the snapshots.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.stalled);
        blog.stall = c.stalled;
        double seconds = 0;
        const CliResult r = Interrupted(c.args, c.stalled, seconds);
        // Status 1 is the tool ending itself after the cancellation; death by SIGINT would show as
        // -1.
        EXPECT_EQ(r.status, 1) << "ended by its own hand, not killed by the signal";
        EXPECT_LT(seconds, 3.0);
        EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(ReadFile(data / "settings.xml"), settings);
        EXPECT_EQ(ReadFile(data / "projects.xml"), list);
        EXPECT_EQ(ReadFile(projectFile), article);
    }
    // No case got as far as editing the post.
    EXPECT_FALSE(blog.Asked("metaWeblog.editPost"));
}

// A new post's id that is no number: an error, nothing recorded, and the id printed
// percent-encoded, never raw (a line feed or a terminal's escape sequence of the blog's own).
TEST_F(CliBlog, AHostileBlogsPostIdIsNeverPrintedRaw) {
    // &#10; is an XML character reference for a line feed, and the raw bytes include ESC and BEL;
    // they must come out as %0A, %1B and %07.
    blog.postId = "<value><string>42&#10;\x1b]0;owned\x07\x1b[2J43</string></value>";
    const CliResult r = Run({"publish", projectFile});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("the id \"42%0A%1B]0;owned%07%1B[2J43\", which is not a number"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(ReadFile(projectFile).find("published_post"), std::string::npos);
    // The list output has no 42, so no post id was recorded.
    EXPECT_EQ(Run({"list"}).out.find("42"), std::string::npos);
}

}  // namespace
}  // namespace kelpics
