// The command-line tool against the local WordPress blog that scripts/peers start. Skipped
// without it, unless KELPICS_REQUIRE_PEERS is set: then it fails.
#include <gtest/gtest.h>

#include <cstdlib>

#include "projects/projects.h"
#include "platform/clock.h"
#include "tests/imageFixtures.h"
#include "tests/support/cliRunner.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using testutil::CliResult;
using testutil::RunKelpics;
using testutil::SharedImage;
using testutil::TempDir;

// Returns the variable's value, or an empty string when it is not set, so callers test presence
// with empty(); a variable set to an empty value counts as unset too.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Text before the first newline; when there is none, find gives npos and substr returns the whole
// string.
std::string FirstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

TEST(KelpicsCliBlog, NewArticlePublishedAndDraftedOnTheLocalWordPress) {
    // With no blog address the test is skipped, but it fails instead when KELPICS_REQUIRE_PEERS is
    // non-empty, so a run that needs the peers cannot pass silently.
    if (Env("KELPICS_WP_URL").empty()) {
        if (!Env("KELPICS_REQUIRE_PEERS").empty()) FAIL() << "KELPICS_WP_URL is not set";
        GTEST_SKIP() << "KELPICS_WP_URL is not set (start scripts/peers/wordpress.sh)";
    }
    REQUIRE_KELPICS_BINARY();
    TempDir data;
    // Every invocation gets the same --data-dir in front of its arguments, so the profile, project
    // and list made by one command are visible to the next only through this temporary directory.
    const auto run = [&](std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), {"--data-dir", data.Path()});
        return RunKelpics(args, input);
    };
    // The clock's milliseconds make the title differ between runs against the same blog, so the
    // list line checked below can only match this run's project.
    const std::string title = "kelpics tool " + std::to_string(Now().ms);
    // The password goes to the tool on standard input, ended by a newline, as --password-stdin
    // asks, rather than among the arguments.
    const CliResult added = run({"profile-add", "--title", "Local blog", "--home", Env("KELPICS_WP_URL"), "--user",
                                 Env("KELPICS_WP_USER"), "--password-stdin"},
                                Env("KELPICS_WP_PASSWORD") + "\n");
    ASSERT_EQ(added.status, 0) << added.err;
    // The first output line of profile-add is taken as the profile id that categories and new are
    // given.
    const std::string id = FirstLine(added.out);

    const CliResult categories = run({"categories", id});
    ASSERT_EQ(categories.status, 0) << categories.err;
    // Searching for "Linux\n" requires the name to end a line.
    EXPECT_NE(categories.out.find("Linux\n"), std::string::npos) << categories.out;

    const CliResult created = run({"new", title, "--profile", id});
    ASSERT_EQ(created.status, 0) << created.err;
    // The first output line of new is the project file that add-screen, publish and the list line
    // below refer to.
    const std::string projectFile = FirstLine(created.out);
    for (const char* image :
         {"ui-gnome-calculator-800x600.png", "terminal-xterm-man-800x600.png", "web-settings-form-mobile-480x800.png"}) {
        const CliResult r = run({"add-screen", projectFile, SharedImage(image), "--caption", image});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // A post, then the same post updated as a draft: its second line says so.
    std::string postId;
    // The order matters: the first pass makes the post and records postId; the second pass updates
    // that same post as a draft and checks against postId.
    for (bool draft : {false, true}) {
        SCOPED_TRACE(draft);
        std::vector<std::string> args = {"publish", projectFile, "--category", "Linux", "--tags", "kelpics"};
        if (draft) args.push_back("--draft");
        const CliResult published = run(args);
        ASSERT_EQ(published.status, 0) << published.err;
        const std::string address = FirstLine(published.out);
        // rfind with position 0 is a starts-with test: the address must begin with the blog's URL.
        EXPECT_EQ(address.rfind(Env("KELPICS_WP_URL"), 0), 0u) << address;
        EXPECT_NE(address.find(draft ? "action=edit" : "?p="), std::string::npos) << address;
        EXPECT_NE(published.err.find('\n'), std::string::npos);  // progress lines
        // list prints one tab-separated line per project (file, title, screen count, address), and
        // the address must be the one this publication just printed.
        EXPECT_EQ(run({"list"}).out, projectFile + "\t" + title + "\t3 screens\t" + address + "\n");
        if (!draft) {
            // The post id is everything after "?p=", so an address ending "?p=42" gives "42".
            postId = address.substr(address.find("?p=") + 3);
            EXPECT_EQ(published.out, address + "\n") << "a first publication prints its address alone";
        } else {
            EXPECT_EQ(published.out, address + "\nupdated post " + postId + "\n");
            EXPECT_NE(address.find("post=" + postId), std::string::npos) << address;
            // Nothing changed in the pictures since the first pass, so no upload progress may
            // appear.
            EXPECT_EQ(published.err.find("Uploading image file"), std::string::npos) << "no image changed";
        }
    }
    // --new: another post, which later publications follow.
    const CliResult fresh = run({"publish", projectFile, "--new"});
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(fresh.out.find("updated"), std::string::npos) << fresh.out;
    // The fresh post's address must not end in the old post id, which shows --new made a different
    // post.
    EXPECT_EQ(fresh.out.find("?p=" + postId + "\n"), std::string::npos) << fresh.out;
    EXPECT_NE(fresh.err.find("Uploading image file"), std::string::npos);
    const CliResult again = run({"publish", projectFile});
    ASSERT_EQ(again.status, 0) << again.err;
    // A plain publish after --new prints the same address as --new did and reports an update, so
    // it followed the newer post.
    EXPECT_EQ(FirstLine(again.out), FirstLine(fresh.out));
    EXPECT_NE(again.out.find("\nupdated post "), std::string::npos) << again.out;
}

}  // namespace
}  // namespace kelpics
