// "kelpics export" in its two formats, through the built executable.
#include <gtest/gtest.h>

#include "platform/folders.h"
#include "projects/projects.h"
#include "render/kelPicsUtils.h"
#include "settings/settings.h"
#include "tests/imageFixtures.h"
#include "tests/support/cliRunner.h"
#include "tests/support/cmark.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using testutil::CliResult;
using testutil::ReadFile;
using testutil::RunKelpics;
using testutil::SharedImage;
using testutil::TempDir;

// Each test gets its own data and work folders; SetUp makes a project whose title has angle
// brackets, with one screen whose caption and annotation hold asterisks, tags and a line feed, so
// both formats must escape them.
class CliExport : public ::testing::Test {
protected:
    TempDir data;
    TempDir work;
    std::string projectFile;

    void SetUp() override {
        REQUIRE_KELPICS_BINARY();
        // "new" prints the project file's path on its first line, which is kept in projectFile.
        const CliResult created = Run({"new", "Crop a <picture>"});
        ASSERT_EQ(created.status, 0) << created.err;
        projectFile = created.out.substr(0, created.out.find('\n'));
        const CliResult added = Run({"add-screen", projectFile, SharedImage("ui-gtk-file-dialog-1024x700.png"), "--caption",
                                     "Open *the* dialog", "--annotation", "Press <b>Open</b>\nthen wait"});
        ASSERT_EQ(added.status, 0) << added.err;
    }

    CliResult Run(std::vector<std::string> args) {
        // Every call points the tool at the test's own data folder.
        args.insert(args.begin(), {"--data-dir", data.Path()});
        return RunKelpics(args);
    }

    // Loads the settings and project list from the data folder the tool wrote, opens the SetUp
    // project and binds its record to those settings before BuildPreview is called.
    TKelPicsProject& Project(TKelPicsProjectList& list, TKelPicsSettings& settings) {
        settings.Load();
        list.Load();
        TKelPicsProject* project = list.OpenProject(projectFile);
        EXPECT_NE(project, nullptr);
        BindOpenedRecord(project->Settings(), settings);
        return *project;
    }
};

TEST_F(CliExport, HtmlStaysTheDefaultAndMarkdownIsAFormat) {
    // Without --format and with --format html: the preview page, its image addressed by its
    // bare name beside it.
    const CliResult byDefault = Run({"export", projectFile, work / "default"});
    ASSERT_EQ(byDefault.status, 0) << byDefault.err;
    EXPECT_EQ(byDefault.out, work / "default/index.html\n");
    const CliResult html = Run({"export", projectFile, work / "html", "--format", "html"});
    ASSERT_EQ(html.status, 0) << html.err;
    EXPECT_EQ(html.out, work / "html/index.html\n");
    const std::string page = ReadFile(work / "default/index.html");
    EXPECT_EQ(ReadFile(work / "html/index.html"), page);

    TKelPicsSettings settings(data.Path());
    TKelPicsProjectList list(data.Path());
    TKelPicsProject& project = Project(list, settings);
    // The web image's file name, which the export copies beside the page.
    const std::string image = project.Instruction().Screens()[0]->Pic().WebImage();
    ASSERT_FALSE(image.empty());
    std::string preview = project.BuildPreview();
    // The preview addresses the image by a file URL into the project folder; with that replaced by
    // the bare name, it must equal the exported page byte for byte.
    const std::string address = FileUrl(project.Folder() + image);
    ASSERT_NE(preview.find(address), std::string::npos);
    preview.replace(preview.find(address), address.size(), image);
    EXPECT_EQ(page, preview);
    EXPECT_EQ(ReadFile(work / ("html/" + image)), ReadFile(project.Folder() + image));

    // Here the project's folder is given in place of the project file.
    const CliResult markdown = Run({"export", project.Folder(), work / "md", "--format", "markdown"});
    ASSERT_EQ(markdown.status, 0) << markdown.err;
    EXPECT_EQ(markdown.out, work / "md/index.md\n");
    EXPECT_EQ(ReadFile(work / ("md/" + image)), ReadFile(project.Folder() + image));
    // This runs only when the cmark executable exists; the expected HTML has the title's angle
    // brackets escaped, the caption's asterisks kept literally and the annotation's line feed
    // turned into a hard break.
    if (folders::FileExists(testutil::kCmark)) {
        const std::optional<std::string> rendered = testutil::RenderCommonMark(ReadFile(work / "md/index.md"));
        ASSERT_TRUE(rendered.has_value());
        EXPECT_EQ(*rendered,
                  "<h1>Crop a &lt;picture&gt;</h1>\n<h2>Screen 1. Open *the* dialog</h2>\n"
                  "<p><img src=\"" +
                      image +
                      "\" alt=\"Open *the* dialog\" /></p>\n"
                      "<p>Press <strong>Open</strong><br />\nthen wait</p>\n");
    }
}

// Each wrong call exits with status 2, names --format, prints the export usage on stderr, writes
// nothing to stdout and creates no output folder; "Markdown" is refused for its capital letter,
// and a bare --format for lacking a value.
TEST_F(CliExport, AnUnknownFormatIsWrongUsage) {
    const std::vector<std::string> wrong[] = {
        {"export", projectFile, work / "out", "--format", "pdf"},
        {"export", projectFile, work / "out", "--format", "Markdown"},
        {"export", projectFile, work / "out", "--format"},
    };
    for (const auto& args : wrong) {
        // The last argument tells the three cases apart in failures.
        SCOPED_TRACE(args.back());
        const CliResult r = Run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("--format"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Usage: kelpics [--data-dir DIR] export"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
        EXPECT_FALSE(folders::DirectoryExists(work / "out"));
    }
}

}  // namespace
}  // namespace kelpics
