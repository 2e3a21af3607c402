// The command-line tool with a second program at work on the same data folder, with damaged
// files, output into pipes and links, a first run behind a proxy, and a data folder whose name
// holds the characters that break addresses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "projects/projects.h"
#include "platform/codecs.h"
#include "platform/dataLock.h"
#include "platform/folders.h"
#include "platform/xml.h"
#include "settings/settings.h"
#include "tests/imageFixtures.h"
#include "tests/support/cliRunner.h"
#include "tests/testutil.h"

namespace kelpics {

void ExpectEveryImageShowsInChromium(const std::string& site, int images);

namespace {

using testutil::CliResult;
using testutil::ReadFile;
using testutil::RunKelpics;
using testutil::ScopedEnv;
using testutil::ShellQuote;
using testutil::TempDir;
using testutil::WriteFile;
namespace fs = std::filesystem;

class CliSafety : public ::testing::Test {
protected:
    TempDir data;
    TempDir work;

    void SetUp() override {
        REQUIRE_KELPICS_BINARY();
        TBitmap32 picture(40, 30, Color32(200, 40, 40));
        for (int x = 0; x < 40; ++x) picture.SetPixel(x, x % 30, Color32(0, 0, 0));
        WriteFile(work / "shot.png", codecs::EncodePng(picture, 8));
    }
    CliResult Run(std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), {"--data-dir", data.Path()});
        return RunKelpics(args, input);
    }
    // Runs the shell script (with $K the tool and $D the data folder) and waits for it.
    int Shell(const std::string& script) {
        const std::string command = "K=" + ShellQuote(testutil::KelpicsBinary()) + " D=" + ShellQuote(data.Path()) +
                                    " bash -c " + ShellQuote(script) + " >/dev/null 2>" + ShellQuote(work / "shell.err");
        return std::system(command.c_str());
    }
};

// Two programs at once used to lose each other's changes: 17 folders, 13 listed.
TEST_F(CliSafety, TwoProgramsAtOnceLoseNothing) {
    ASSERT_EQ(Shell("for i in 1 2 3 4 5 6; do $K --data-dir \"$D\" new \"A$i\" || exit 1; done & a=$!;"
                    "for i in 1 2 3 4 5 6; do $K --data-dir \"$D\" new \"B$i\" || exit 1; done & b=$!;"
                    "wait $a && wait $b"),
              0)
        << ReadFile(work / "shell.err");
    const CliResult list = Run({"list"});
    ASSERT_EQ(list.status, 0) << list.err;
    std::set<std::string> titles;
    std::set<std::string> files;
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);) {
        files.insert(line.substr(0, line.find('\t')));
        titles.insert(line.substr(line.find('\t') + 1, line.find('\t', line.find('\t') + 1) - line.find('\t') - 1));
    }
    EXPECT_EQ(titles.size(), 12u) << list.out;
    EXPECT_EQ(files.size(), 12u) << list.out;
    int folders = 0;
    for (const auto& e : fs::directory_iterator(data.Path())) folders += e.is_directory();
    EXPECT_EQ(folders, 12);

    // Screens added to one project from two programs: every image is a screen.
    const std::string project = *files.begin();
    const std::string shot = work / "shot.png";
    ASSERT_EQ(Shell("for i in 1 2 3 4; do $K --data-dir \"$D\" add-screen " + ShellQuote(project) + " " + ShellQuote(shot) +
                    " || exit 1; done & a=$!;"
                    "for i in 1 2 3 4; do $K --data-dir \"$D\" add-screen " +
                    ShellQuote(project) + " " + ShellQuote(shot) + " || exit 1; done & b=$!; wait $a && wait $b"),
              0)
        << ReadFile(work / "shell.err");
    TKelPicsProject check(data.Path());
    check.SetProjectFile(project);
    check.Open();
    ASSERT_EQ(check.Instruction().Screens().Count(), 8);
    int bitmaps = 0;
    for (const auto& e : fs::directory_iterator(folders::ExtractFilePath(project)))
        bitmaps += e.path().extension() == ".bmp";
    EXPECT_EQ(bitmaps, 8);
}

TEST_F(CliSafety, AWriterWaitsForTheHolderAndNamesIt) {
    TDataFolderLock editor;
    editor.Acquire(data.Path(), "kelpics-editor", 0);
    const CliResult refused = Run({"new", "Blocked"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "The data folder \"" + data.Path() + "\" is in use by kelpics-editor (process " +
                               std::to_string(getpid()) + "); try again when it has finished\n");
    EXPECT_FALSE(fs::exists(data / "projects.xml"));
    // Reading goes on meanwhile.
    EXPECT_EQ(Run({"list"}).status, 0);
    editor.Release();
    EXPECT_EQ(Run({"new", "Now"}).status, 0);
}

// What each command does with the data folder while another program holds it: those that write
// it are refused and name the holder; those that read or refresh go on.
TEST_F(CliSafety, WhileTheFolderIsHeldOnlyTheWritersAreRefused) {
    const CliResult made = Run({"new", "Held"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string project = made.out.substr(0, made.out.find('\n'));
    TDataFolderLock editor;
    editor.Acquire(data.Path(), "kelpics-editor", 0);
    const struct {
        std::vector<std::string> args;
        bool refused;
    } cases[] = {
        {{"list"}, false},
        {{"show", project}, false},
        {{"profiles"}, false},
        {{"preview", project, "-o", work / "preview.html"}, false},
        {{"export", project, work / "site"}, false},
        {{"new", "Another"}, true},
        {{"add-screen", project, work / "shot.png"}, true},
        {{"mark", project, "1", "--place", "1,1"}, true},
        {{"scan", project}, true},
        {{"profile-add", "--title", "Blog", "--home", "http://127.0.0.1:9/"}, true},
        {{"categories", "1"}, true},
        {{"publish", project}, true},
    };
    // All at once: each writer waits for the holder for a while before it gives up.
    std::vector<std::future<CliResult>> runs;
    for (const auto& c : cases) runs.push_back(std::async(std::launch::async, [&] { return Run(c.args); }));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.args[0]);
        const CliResult r = runs[i].get();
        const bool refused = r.err.find("is in use by kelpics-editor") != std::string::npos;
        EXPECT_EQ(refused, c.refused) << r.err;
        if (c.refused) {
            EXPECT_EQ(r.status, 1);
        }
    }
    EXPECT_EQ(ReadFile(project).find("Another"), std::string::npos);
}

TEST_F(CliSafety, ADamagedProjectFileIsKeptAsideAndTheUserTold) {
    const CliResult made = Run({"new", "Damaged"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string project = made.out.substr(0, made.out.find('\n'));
    ASSERT_EQ(Run({"add-screen", project, work / "shot.png", "--caption", "First"}).status, 0);
    // A stray Latin-1 byte typed into the file by hand.
    std::string bytes = ReadFile(project);
    bytes.insert(bytes.find("Caption=\"First") + 9, "\xE9");
    WriteFile(project, bytes);

    const CliResult added = Run({"add-screen", project, work / "shot.png", "--caption", "Second"});
    ASSERT_EQ(added.status, 0) << added.err;
    const std::regex told("The file \"" + project + "\" was damaged .* kept as \"(" + project +
                          "\\.damaged-[0-9]{8}-[0-9]{6})\".*\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(added.err, m, told)) << added.err;
    EXPECT_EQ(ReadFile(m[1]), bytes);
    const CliResult shown = Run({"show", project});
    EXPECT_NE(shown.out.find("Screen 1\t\xC3\xA9"
                             "First"),
              std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("Screen 2\tSecond"), std::string::npos) << shown.out;
    // Told once: the next command writes over the program's own file.
    const CliResult third = Run({"add-screen", project, work / "shot.png"});
    EXPECT_EQ(third.err, "");
}

TEST_F(CliSafety, PreviewWritesIntoPipesAndLinks) {
    const CliResult made = Run({"new", "Out"});
    const std::string project = made.out.substr(0, made.out.find('\n'));
    WriteFile(work / "target.html", "old");
    fs::create_symlink(work / "target.html", work / "link.html");
    ASSERT_EQ(Run({"preview", project, "-o", work / "link.html"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(work / "link.html"));
    EXPECT_NE(ReadFile(work / "target.html").find("<html"), std::string::npos);

    ASSERT_EQ(mkfifo((work / "fifo").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = ReadFile(work / "fifo"); });
    const CliResult piped = Run({"preview", project, "-o", work / "fifo"});
    reader.join();
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(fs::is_fifo(work / "fifo"));
    EXPECT_EQ(received, ReadFile(work / "target.html"));
}

TEST_F(CliSafety, AFirstRunTakesTheDesktopProxy) {
    ScopedEnv http("http_proxy", "http://proxy-user:secret@127.0.0.1:3128/");
    ScopedEnv upper("HTTP_PROXY", nullptr);
    ScopedEnv path("PATH", "/usr/bin:/bin");  // no desktop settings program of the test's
    ASSERT_EQ(Run({"new", "Proxy"}).status, 0);
    TKelPicsSettings settings(data.Path());
    settings.Load();
    EXPECT_EQ(settings.Proxy().ProxyServer(), "127.0.0.1");
    EXPECT_EQ(settings.Proxy().ProxyPort(), 3128);
    EXPECT_FALSE(settings.Proxy().UseProxy()) << "proposed, not switched on";
    EXPECT_EQ(settings.Proxy().ProxyUsername(), "");
    EXPECT_EQ(ReadFile(settings.SettingsFile()).find("secret"), std::string::npos);
    // Not on later runs: the user's choice stays.
    ScopedEnv other("http_proxy", "http://127.0.0.9:9999/");
    ASSERT_EQ(Run({"new", "Again"}).status, 0);
    TKelPicsSettings again(data.Path());
    again.Load();
    EXPECT_EQ(again.Proxy().ProxyServer(), "127.0.0.1");
}

TEST_F(CliSafety, PreviewImagesShowFromAFolderWithOddCharacters) {
    TempDir base;
    const std::string odd = base / "my|data#1:x %41 ?&;";
    const CliResult made = RunKelpics({"--data-dir", odd, "new", "Odd folder"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string project = made.out.substr(0, made.out.find('\n'));
    ASSERT_EQ(RunKelpics({"--data-dir", odd, "add-screen", project, work / "shot.png"}).status, 0);
    ASSERT_EQ(RunKelpics({"--data-dir", odd, "add-screen", project, work / "shot.png"}).status, 0);
    fs::create_directory(work / "site");
    const CliResult preview = RunKelpics({"--data-dir", odd, "preview", project, "-o", work / "site/index.html"});
    ASSERT_EQ(preview.status, 0) << preview.err;
    ExpectEveryImageShowsInChromium(work / "site/", 2);
}

}  // namespace
}  // namespace kelpics
