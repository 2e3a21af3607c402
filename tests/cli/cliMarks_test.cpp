// Marking a screen with the command-line tool: the marks stored and listed, the web image made
// again with them, the redaction in every file that leaves the project, and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "model/kelPicsImages.h"
#include "model/markDrawing.h"
#include "platform/codecs.h"
#include "platform/folders.h"
#include "projects/projects.h"
#include "tests/support/cliRunner.h"
#include "tests/support/secretShot.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using testutil::CliResult;
using testutil::ReadFile;
using testutil::RunKelpics;
using testutil::TempDir;
using testutil::WriteFile;

bool IsMarkRedFor(TColor32 c) { return RedOf(c) > 150 && RedOf(c) - std::max(GreenOf(c), BlueOf(c)) > 90; }

class CliMarks : public ::testing::Test {
protected:
    TempDir data;
    TempDir work;
    std::string project, folder;
    testutil::Secret secret = testutil::SecretShot();

    void SetUp() override {
        REQUIRE_KELPICS_BINARY();
        const CliResult made = Run({"new", "Marked"});
        ASSERT_EQ(made.status, 0) << made.err;
        project = made.out.substr(0, made.out.find('\n'));
        folder = folders::ExtractFilePath(project);
        WriteFile(work / "secret.png", codecs::EncodePng(secret.picture));
        const CliResult added = Run({"add-screen", project, work / "secret.png", "--caption", "The form"});
        ASSERT_EQ(added.status, 0) << added.err;
    }
    CliResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--data-dir", data.Path()});
        return RunKelpics(args, "");
    }
    // What the project file holds of its first screen.
    struct TStored {
        std::string id, bmp, web;
        TScreenMarks marks;
    };
    TStored Screen() {
        TKelPicsProjectList list(data.Path());
        list.Load();
        TKelPicsProject* p = list.OpenProject(project);
        if (!p) return {};
        const TKelPic& pic = p->Instruction().Screens()[0]->Pic();
        return {pic.Id(), pic.ImageFileName(), pic.WebImageFileName(), MarksOfPic(pic)};
    }
};

TEST_F(CliMarks, MarksAreStoredListedAndDrawnAndTheRedactionReachesNoFileThatLeaves) {
    const TStored before = Screen();
    const std::string bmp = folder + before.bmp;
    const std::string bmpBytes = ReadFile(bmp);
    const std::string region = std::to_string(secret.region.Left) + "," + std::to_string(secret.region.Top) + "," +
                               std::to_string(secret.region.Right - secret.region.Left) + "," +
                               std::to_string(secret.region.Bottom - secret.region.Top);
    const CliResult marked = Run({"mark", project, "1", "--place", "102.4,70", "--place", "512,350", "--box",
                                  "100,400,300,150", "--arrow", "900,650,700,450", "--note", "20,20,Type, then save",
                                  "--redact", region});
    ASSERT_EQ(marked.status, 0) << marked.err;
    EXPECT_TRUE(std::regex_search(marked.out, std::regex("^Screen 1\t[0-9A-F]{40}\\.(png|gif|jpg)\n"))) << marked.out;
    EXPECT_NE(marked.out.find("\tplace 1\t10.0% 10.0%\n\tplace 2\t50.0% 50.0%\n"), std::string::npos) << marked.out;
    EXPECT_NE(marked.out.find("\tnote\t2.0% 2.9%\tred\tType, then save\n"), std::string::npos) << marked.out;
    EXPECT_NE(marked.out.find("\tredact\t30.3% 29.3% size 33.2% x 8.1%\n"), std::string::npos) << marked.out;

    const TStored after = Screen();
    const TScreenMarks& marks = after.marks;
    ASSERT_EQ(marks.Places.size(), 2u);
    ASSERT_EQ(marks.Others.Count(), 4);
    EXPECT_EQ(marks.Others[2].Text, "Type, then save");
    EXPECT_EQ(ReadFile(bmp), bmpBytes) << "the full-size picture keeps the capture";

    // What the editor shows and writes for the same screen is the web image's content.
    const TBitmap32 web = *LoadImageFile(folder + after.web);
    testutil::ExpectRedacted(web, secret, marks, "web image");
    EXPECT_TRUE(IsMarkRedFor(web.Pixel(int(0.5 * web.Width()) + 8, int(0.5 * web.Height()))))
        << "place mark 2's disc at the middle";
    // A web image of another format than before is not left behind with the old pixels.
    int images = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        images += entry.path().stem() == before.id && entry.path().extension() != ".bmp";
    EXPECT_EQ(images, 1);

    const CliResult shown = Run({"show", project});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("Screen 1\tThe form\t"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("\tbox\t9.8% 57.1% size 29.3% x 21.4%\tred\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("\tarrow\t87.9% 92.9% to 68.4% 64.3%\tred\n"), std::string::npos) << shown.out;

    // The exported folder and the preview use that image.
    const CliResult exported = Run({"export", project, work / "site"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(work / "site")) {
        const auto type = ImageTypeOfFile(entry.path().string());
        if (type == TImageType::Unsupported) continue;
        testutil::ExpectRedacted(*LoadImageFile(entry.path().string()), secret, marks, entry.path().string());
        ++checked;
    }
    EXPECT_EQ(checked, 1);

    // A note's control characters and reordering marks are never kept, shown or drawn; a place
    // mark is where the project file keeps it (two decimals), in the tool's output as in show.
    const CliResult odd = Run(
        {"mark", project, "1", "--note", "1,1,a\x1b[31mRED\x0b\xe2\x80\xae!\tend", "--place", "10,10"});
    ASSERT_EQ(odd.status, 0) << odd.err;
    EXPECT_NE(odd.out.find("\tnote\t0.1% 0.1%\tred\ta[31mRED! end\n"), std::string::npos) << odd.out;
    EXPECT_NE(odd.out.find("\tplace 3\t1.0% 1.0%\n"), std::string::npos) << odd.out;
    const CliResult reshown = Run({"show", project});
    EXPECT_NE(reshown.out.find("\tplace 3\t1.0% 1.0%\n"), std::string::npos) << reshown.out;
    EXPECT_NE(reshown.out.find("\ta[31mRED! end\n"), std::string::npos) << reshown.out;

    // An export made before the redaction, into the same folder, leaves no image behind.
    ASSERT_EQ(Run({"mark", project, "1", "--clear"}).status, 0);
    WriteFile(work / ("site/" + after.id + ".jpg"), "an export of the picture before its redaction");
    WriteFile(work / ("site/" + after.id + ".png"), "an export of the picture before its redaction");
    WriteFile(work / ("site/" + after.id + ".gif"), "an export of the picture before its redaction");
    WriteFile(work / "site/notes.jpg", "the user's own file");
    ASSERT_EQ(Run({"mark", project, "1", "--redact", region}).status, 0);
    ASSERT_EQ(Run({"export", project, work / "site", "--format", "markdown"}).status, 0);
    int leftOver = 0;
    for (const auto& entry : std::filesystem::directory_iterator(work / "site")) leftOver += entry.path().stem() == after.id;
    EXPECT_EQ(leftOver, 1) << "only the web image as it is now";
    EXPECT_TRUE(folders::FileExists(work / "site/notes.jpg"));

    // --clear: the picture as it was captured, published without marks.
    const CliResult cleared = Run({"mark", project, "1", "--clear"});
    ASSERT_EQ(cleared.status, 0) << cleared.err;
    EXPECT_EQ(cleared.out.find("\tplace"), std::string::npos);
    EXPECT_TRUE(Screen().marks.Empty());
}

TEST_F(CliMarks, WrongMarksAreRefusedAndChangeNothing) {
    for (int i = 0; i < 9; ++i) ASSERT_EQ(Run({"mark", project, "1", "--place", "10,10"}).status, 0);
    const std::string index = ReadFile(project);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"--place", "20,20"}, 1, "A screen has at most 9 place marks."},
        {{"--place", "1025,10"}, 2, "--place 1025,10 lies outside the picture (1024 x 700)"},
        {{"--box", "10,10,0,5"}, 2, "needs a width and a height above 0"},
        {{"--box", "10,10,5"}, 2, "--box takes 4 numbers separated by commas"},
        {{"--arrow", "1,2,3,x"}, 2, "--arrow takes 4 numbers"},
        {{"--redact", "1000,600,100,50"}, 2, "lies outside the picture"},
        {{"--note", "5,5,  "}, 2, "has no text"},
        {{"--colour", "plaid", "--box", "1,1,5,5"}, 2, "--colour takes red, yellow"},
        // A comma is no decimal point: a number too many is wrong, not a fraction.
        {{"--place", "80,60,5"}, 2, "--place takes 2 numbers separated by commas"},
        {{"--box", "100,100,400,300,5"}, 2, "--box takes 4 numbers"},
        {{"--note", "5,5"}, 2, "--note takes 2 numbers separated by commas and a text"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"mark", project, "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = Run(args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(project), index) << c.args[0];
    }
    const CliResult missing = Run({"mark", project, "2", "--place", "1,1"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("The article has no screen 2 (it has 1)"), std::string::npos) << missing.err;
}

// A project file that names another file as a screen's web image (the project file itself,
// the capture, another screen's image): marking the screen deletes none of them, only the
// screen's own web images of other formats.
TEST_F(CliMarks, AWebImageNameFromTheProjectFileNeverMakesMarkDeleteAnotherFile) {
    const TStored screen = Screen();
    const std::string own = screen.web;
    const std::string index = ReadFile(project);
    for (const std::string& named : {std::string("index.xml"), screen.bmp}) {
        SCOPED_TRACE(named);
        std::string hostile = ReadFile(project);
        const size_t at = hostile.find("WebImage=\"");
        ASSERT_NE(at, std::string::npos);
        const size_t end = hostile.find('"', at + 10);
        hostile.replace(at + 10, end - at - 10, named);
        WriteFile(project, hostile);
        // A stale web image of another format than the one that will be written.
        WriteFile(folder + screen.id + ".jpg", "old pixels");
        const CliResult marked = Run({"mark", project, "1", "--redact", "10,10,100,100"});
        ASSERT_EQ(marked.status, 0) << marked.err;
        EXPECT_TRUE(folders::FileExists(project));
        EXPECT_TRUE(folders::FileExists(folder + screen.bmp));
        EXPECT_EQ(Run({"show", project}).status, 0);
        const std::string written = Screen().web;
        EXPECT_NE(written, named);
        EXPECT_EQ(written.substr(0, 40), screen.id);
        EXPECT_EQ(folders::FileExists(folder + screen.id + ".jpg"), written == screen.id + ".jpg")
            << "the screen's own stale image goes";
    }
    EXPECT_FALSE(own.empty());
    EXPECT_FALSE(index.empty());
}

}  // namespace
}  // namespace kelpics
