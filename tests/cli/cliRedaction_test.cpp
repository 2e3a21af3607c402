// What a redaction area hides never leaves the project, through the built tool: two pictures
// that differ only beneath the areas give the same bytes in the web image, the export and the
// upload; a project file edited by another program, a web image restored from a backup or a
// web image name that is not the screen's own still export, preview and publish the picture
// as its capture and marks are now; an export's files follow the user's umask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "model/kelPicsImages.h"
#include "model/markDrawing.h"
#include "platform/codecs.h"
#include "platform/crypto.h"
#include "platform/dataLock.h"
#include "platform/folders.h"
#include "projects/projects.h"
#include "tests/support/cliRunner.h"
#include "tests/support/secretShot.h"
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
using testutil::TempDir;
using testutil::TestServer;
using testutil::WriteFile;

// A blog of our own on 127.0.0.1 that takes every upload.
Reply ScriptedBlog(const RecordedRequest& r, int port) {
    const std::string method = testutil::MethodName(r);
    if (method == "metaWeblog.getCategories") return Reply::Ok(Answer("<value><array><data></data></array></value>"));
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

// The bytes of every image uploaded to the blog, in order.
std::vector<std::string> Uploads(const TestServer& server) {
    std::vector<std::string> out;
    for (const auto& r : server.Requests()) {
        if (r.body.find("metaWeblog.newMediaObject") == std::string::npos) continue;
        const size_t start = r.body.find("<base64>"), end = r.body.find("</base64>");
        if (start == std::string::npos || end == std::string::npos || end < start) continue;
        std::string text = r.body.substr(start + 8, end - start - 8);
        text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return std::isspace((unsigned char)c); }),
                   text.end());
        out.push_back(crypto::Base64Decode(text));
    }
    return out;
}

TBitmap32 DecodedBytes(const std::string& bytes) {
    for (const auto& decode : {codecs::DecodePng, codecs::DecodeGif, codecs::DecodeJpeg, codecs::DecodeBmp}) try {
            if (auto picture = decode(bytes); picture && !picture->Empty()) return *picture;
        } catch (const std::exception&) {
        }
    ADD_FAILURE() << "not a picture (" << bytes.size() << " bytes)";
    return {};
}

class CliRedaction : public ::testing::Test {
protected:
    TempDir data;
    TempDir work;
    std::unique_ptr<TestServer> server;
    std::string profile;
    const testutil::Secret secret = testutil::SecretShot();
    std::string region;

    void SetUp() override {
        REQUIRE_KELPICS_BINARY();
        server = std::make_unique<TestServer>();
        server->SetHandler([this](const RecordedRequest& r) { return ScriptedBlog(r, server->Port()); });
        const CliResult added = Run({"profile-add", "--title", "Scripted", "--home", server->Url("/blog/"), "--user",
                                     "editor", "--password-stdin"},
                                    "pw\n");
        ASSERT_EQ(added.status, 0) << added.err;
        profile = added.out.substr(0, added.out.find('\n'));
        const TPixelRect& r = secret.region;
        region = std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right - r.Left) + "," +
                 std::to_string(r.Bottom - r.Top);
    }
    CliResult Run(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {"--data-dir", data.Path()});
        return RunKelpics(args, input);
    }
    // A project bound to the scripted blog with one screen of the picture.
    std::string NewProject(const testutil::Secret& shot, const std::string& name) {
        const CliResult made = Run({"new", name, "--profile", profile});
        EXPECT_EQ(made.status, 0) << made.err;
        std::string project = made.out.substr(0, made.out.find('\n'));
        WriteFile(work / (name + ".png"), codecs::EncodePng(shot.picture));
        const CliResult added = Run({"add-screen", project, work / (name + ".png")});
        EXPECT_EQ(added.status, 0) << added.err;
        return project;
    }
    struct TStored {
        std::string id, web;
        TScreenMarks marks;
    };
    TStored Screen(const std::string& project) {
        TKelPicsProjectList list(data.Path());
        list.Load();
        TKelPicsProject* p = list.OpenProject(project);
        if (!p || p->Instruction().Screens().Count() == 0) return {};
        const TKelPic& pic = p->Instruction().Screens()[0]->Pic();
        return {pic.Id(), pic.WebImage(), MarksOfPic(pic)};
    }
    // The images of an export folder (every file but the page), by name.
    static std::map<std::string, std::string> Exported(const std::string& dir) {
        std::map<std::string, std::string> images;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().filename() != "index.html" && entry.path().filename() != "index.md")
                images[entry.path().filename().string()] = ReadFile(entry.path().string());
        return images;
    }
    // The images the preview page shows (its file addresses).
    static std::vector<std::string> Previewed(const std::string& page) {
        std::vector<std::string> out;
        const std::regex address("file://(/[^\"' )]+)");
        for (auto it = std::sregex_iterator(page.begin(), page.end(), address); it != std::sregex_iterator(); ++it)
            out.push_back(ReadFile((*it)[1].str()));
        return out;
    }
};

TEST_F(CliRedaction, PicturesThatDifferOnlyBeneathTheAreasGiveTheSameWebImagesExportsAndUploads) {
    const testutil::Secret other = testutil::SecretShot(1);
    for (const std::string style : {"", "pixelate"}) {
        SCOPED_TRACE(style.empty() ? "solid, the default" : style);
        std::vector<std::string> web, exported, uploaded;
        for (int k = 0; k < 2; ++k) {
            const testutil::Secret& shot = k == 0 ? secret : other;
            const std::string name = "shot" + std::to_string(k) + style;
            const std::string project = NewProject(shot, name);
            std::vector<std::string> mark = {"mark",  project,         "1",       "--redact", region,
                                             "--box", "20,20,200,150", "--place", "700,500"};
            if (!style.empty()) mark.insert(mark.end(), {"--redact-style", style});
            const CliResult marked = Run(mark);
            ASSERT_EQ(marked.status, 0) << marked.err;
            const TStored stored = Screen(project);
            web.push_back(ReadFile(folders::ExtractFilePath(project) + stored.web));
            testutil::ExpectRedacted(DecodedBytes(web.back()), shot, stored.marks, "web image");

            const CliResult done = Run({"export", project, work / ("site-" + name)});
            ASSERT_EQ(done.status, 0) << done.err;
            const auto images = Exported(work / ("site-" + name));
            ASSERT_EQ(images.size(), 1u);
            exported.push_back(images.begin()->second);

            const size_t before = Uploads(*server).size();
            const CliResult published = Run({"publish", project});
            ASSERT_EQ(published.status, 0) << published.err;
            const auto uploads = Uploads(*server);
            ASSERT_EQ(uploads.size(), before + 1);
            uploaded.push_back(uploads.back());
        }
        EXPECT_TRUE(web[0] == web[1]) << "the web images differ: what lies beneath the area shows";
        EXPECT_TRUE(exported[0] == exported[1]) << "the exported images differ";
        EXPECT_TRUE(uploaded[0] == uploaded[1]) << "the uploaded images differ";
        EXPECT_TRUE(uploaded[0] == web[0]) << "the upload is the web image";
    }
}

// Another program's changes to a project folder; each leaves the web image as it was.
struct HostileEdit {
    const char* name;
    // Given the project file, its folder, the screen's id and the fixture's redaction area.
    std::function<void(const std::string& project, const std::string& folder, const std::string& id)> apply;
    bool marked;  // the screen is marked with the area by the tool first
};

std::string ReplaceOnce(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST_F(CliRedaction, AnEditedProjectFolderStillExportsPreviewsAndPublishesThePictureAsItIsNow) {
    const int w = secret.picture.Width(), h = secret.picture.Height();
    const TMark area = testutil::RedactionOver(secret.region, w, h);
    const std::string redact = "<marks>\n<redact X=\"" + FormatMarkRatio(area.X) + "\" Y=\"" + FormatMarkRatio(area.Y) +
                               "\" W=\"" + FormatMarkRatio(area.W) + "\" H=\"" + FormatMarkRatio(area.H) +
                               "\"/>\n</marks>\n";
    const HostileEdit edits[] = {
        {"a redaction area added to index.xml",
         [&](const std::string& project, const std::string&, const std::string&) {
             WriteFile(project, ReplaceOnce(ReadFile(project), "<place_marks/>\n", "<place_marks/>\n" + redact));
         },
         false},
        {"the web image restored from before the redaction",
         [&](const std::string& project, const std::string& folder, const std::string&) {
             // The web image as the tool makes it without marks, under the present one's name.
             const std::string web = Screen(project).web;
             WriteFile(folder + web, ReadFile(work / "unmarked-web"));
         },
         true},
        {"WebImage names the capture",
         [&](const std::string& project, const std::string&, const std::string& id) {
             WriteFile(project, std::regex_replace(ReadFile(project), std::regex("WebImage=\"[^\"]*\""),
                                                   "WebImage=\"" + id + ".bmp\""));
         },
         true},
        {"WebImage names another file of the folder",
         [&](const std::string& project, const std::string& folder, const std::string&) {
             WriteFile(folder + "leak.png", codecs::EncodePng(secret.picture));
             WriteFile(project,
                       std::regex_replace(ReadFile(project), std::regex("WebImage=\"[^\"]*\""), "WebImage=\"leak.png\""));
         },
         true},
    };
    int n = 0;
    for (const HostileEdit& edit : edits) {
        SCOPED_TRACE(edit.name);
        const std::string project = NewProject(secret, "edited" + std::to_string(++n));
        const std::string folder = folders::ExtractFilePath(project);
        const TStored unmarked = Screen(project);
        WriteFile(work / "unmarked-web", ReadFile(folder + unmarked.web));
        if (edit.marked) {
            ASSERT_EQ(Run({"mark", project, "1", "--redact", region}).status, 0);
        }
        edit.apply(project, folder, unmarked.id);
        const std::string bmp = ReadFile(folder + unmarked.id + ".bmp");
        TScreenMarks marks;
        marks.Others.Add(area);
        const auto expectRedacted = [&](const std::string& bytes, const std::string& what) {
            EXPECT_FALSE(bytes == bmp) << what << " is the capture";
            testutil::ExpectRedacted(DecodedBytes(bytes), secret, marks, what);
        };

        const std::string site = work / ("site" + std::to_string(n));
        const CliResult exported = Run({"export", project, site});
        ASSERT_EQ(exported.status, 0) << exported.err;
        const auto images = Exported(site);
        EXPECT_EQ(images.size(), 1u);
        for (const auto& [name, bytes] : images) {
            EXPECT_EQ(name.substr(0, unmarked.id.size()), unmarked.id) << name;
            expectRedacted(bytes, "exported " + name);
        }

        const CliResult preview = Run({"preview", project});
        ASSERT_EQ(preview.status, 0) << preview.err;
        const auto previewed = Previewed(preview.out);
        EXPECT_EQ(previewed.size(), 1u) << preview.out;
        for (const std::string& bytes : previewed) expectRedacted(bytes, "previewed");

        const size_t before = Uploads(*server).size();
        const CliResult published = Run({"publish", project});
        ASSERT_EQ(published.status, 0) << published.err;
        const auto uploads = Uploads(*server);
        ASSERT_EQ(uploads.size(), before + 1);
        expectRedacted(uploads.back(), "uploaded");

        // The project file now names the web image made, and keeps what it was made from.
        const TStored after = Screen(project);
        EXPECT_EQ(after.web.substr(0, after.id.size()), after.id);
        EXPECT_NE(ReadFile(project).find("WebImageCapture=\""), std::string::npos);
    }

    // Without its capture a redacted screen's old web image cannot be shown to be current:
    // nothing of it leaves.
    const std::string project = NewProject(secret, "no-capture");
    const std::string folder = folders::ExtractFilePath(project);
    const TStored stored = Screen(project);
    const std::string unmarkedWeb = ReadFile(folder + stored.web);
    ASSERT_EQ(Run({"mark", project, "1", "--redact", region}).status, 0);
    WriteFile(folder + Screen(project).web, unmarkedWeb);
    std::filesystem::remove(folder + stored.id + ".bmp");
    const CliResult exported = Run({"export", project, work / "no-capture"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_TRUE(Exported(work / "no-capture").empty());
    const CliResult preview = Run({"preview", project});
    EXPECT_TRUE(Previewed(preview.out).empty()) << preview.out;
    const size_t before = Uploads(*server).size();
    const CliResult published = Run({"publish", project});
    EXPECT_EQ(Uploads(*server).size(), before) << published.err;
    EXPECT_TRUE(folders::FileExists(folder + Screen(project).web)) << "the file itself is left to the user";
}

// A project file cut short (a copy or a backup that stopped part way) is read up to where it
// stops: a screen whose redaction area was in the part that is gone has only some of its marks.
// Its web image is not made again from those, nor is anything sent of it, until it is marked
// again.
TEST_F(CliRedaction, AScreenWhoseMarksWereCutShortInADamagedFileIsNotShownWithoutThem) {
    const int w = secret.picture.Width(), h = secret.picture.Height();
    TScreenMarks marks;
    marks.Others.Add(testutil::RedactionOver(secret.region, w, h));
    struct Cut {
        const char* name;
        std::string (*apply)(const std::string& text);
    };
    const Cut cuts[] = {
        {"cut before the area", [](const std::string& text) { return text.substr(0, text.find("<redact")); }},
        {"cut inside the area", [](const std::string& text) { return text.substr(0, text.find("<redact") + 14); }},
        {"cut before the area in an older version's file, which keeps no origin",
         [](const std::string& text) {
             const std::string older = std::regex_replace(text, std::regex(" WebImage(Capture|Marks|Digest)=\"[^\"]*\""),
                                                          "");
             return older.substr(0, older.find("<redact"));
         }},
    };
    int n = 0;
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        const std::string project = NewProject(secret, "cut" + std::to_string(++n));
        ASSERT_EQ(Run({"mark", project, "1", "--box", "20,20,200,150", "--redact", region}).status, 0);
        const std::string whole = ReadFile(project);
        ASSERT_NE(whole.find("<box"), std::string::npos);
        ASSERT_LT(whole.find("<box"), whole.find("<redact"));
        WriteFile(project, cut.apply(whole));
        const auto expectRedacted = [&](const std::string& bytes, const std::string& what) {
            testutil::ExpectRedacted(DecodedBytes(bytes), secret, marks, what);
        };

        const std::string site = work / ("cut-site" + std::to_string(n));
        const CliResult exported = Run({"export", project, site});
        ASSERT_EQ(exported.status, 0) << exported.err;
        for (const auto& [name, bytes] : Exported(site)) expectRedacted(bytes, "exported " + name);
        const CliResult preview = Run({"preview", project});
        for (const std::string& bytes : Previewed(preview.out)) expectRedacted(bytes, "previewed");
        const size_t before = Uploads(*server).size();
        Run({"publish", project});
        const auto uploads = Uploads(*server);
        for (size_t i = before; i < uploads.size(); ++i) expectRedacted(uploads[i], "uploaded");
        // The screen is to be checked, also once the file is stored again (the damaged one kept
        // aside): the export still leaves it out.
        EXPECT_NE(Run({"show", project}).out.find("Check this screen"), std::string::npos);
        const CliResult added = Run({"add-screen", project, work / ("cut" + std::to_string(n) + ".png")});
        ASSERT_EQ(added.status, 0) << added.err;
        EXPECT_NE(added.err.find("was damaged"), std::string::npos) << added.err;
        const std::string stored = work / ("cut-stored" + std::to_string(n));
        ASSERT_EQ(Run({"export", project, stored}).status, 0);
        for (const auto& [name, bytes] : Exported(stored)) {
            if (name.substr(0, Screen(project).id.size()) == Screen(project).id)
                expectRedacted(bytes, "exported after the file was stored again " + name);
        }
        EXPECT_NE(Run({"show", project}).out.find("Check this screen"), std::string::npos);
        // Marked again, the screen is shown as its marks say.
        ASSERT_EQ(Run({"mark", project, "1", "--redact", region}).status, 0);
        const std::string again = work / ("cut-again" + std::to_string(n));
        ASSERT_EQ(Run({"export", project, again}).status, 0);
        const auto images = Exported(again);
        EXPECT_EQ(images.size(), 2u);
        for (const auto& [name, bytes] : images)
            if (name.substr(0, Screen(project).id.size()) == Screen(project).id)
                expectRedacted(bytes, "exported after marking again " + name);
    }
}

// While another program holds the data folder (the window, or a command writing the same
// article), an export or the preview writes nothing of the project: what it would make again
// and store could undo what the other program writes. A screen whose web image is not current
// goes without one meanwhile, and the user is told; once the folder is free it is made again.
TEST_F(CliRedaction, AnExportWhileAnotherProgramWritesTheDataFolderWritesNothingOfTheProject) {
    const int w = secret.picture.Width(), h = secret.picture.Height();
    const TMark area = testutil::RedactionOver(secret.region, w, h);
    TScreenMarks marks;
    marks.Others.Add(area);
    const std::string redact = "<marks>\n<redact X=\"" + FormatMarkRatio(area.X) + "\" Y=\"" + FormatMarkRatio(area.Y) +
                               "\" W=\"" + FormatMarkRatio(area.W) + "\" H=\"" + FormatMarkRatio(area.H) +
                               "\"/>\n</marks>\n";
    const std::string project = NewProject(secret, "held");
    const std::string folder = folders::ExtractFilePath(project);
    // Another program added the area: the web image is the one from before it.
    WriteFile(project, ReplaceOnce(ReadFile(project), "<place_marks/>\n", "<place_marks/>\n" + redact));
    const auto files = [&] {
        std::map<std::string, std::string> all;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            all[entry.path().filename().string()] = ReadFile(entry.path().string());
        return all;
    };
    const auto before = files();
    const auto expectRedacted = [&](const std::string& bytes, const std::string& what) {
        testutil::ExpectRedacted(DecodedBytes(bytes), secret, marks, what);
    };
    {
        TDataFolderLock window;
        window.Acquire(data.Path(), "kelpics-editor", 0);
        const CliResult exported = Run({"export", project, work / "held-site"});
        ASSERT_EQ(exported.status, 0) << exported.err;
        EXPECT_TRUE(Exported(work / "held-site").empty()) << "the web image from before the area was exported";
        EXPECT_NE(exported.err.find("Screen 1 is left out"), std::string::npos) << exported.err;
        const CliResult preview = Run({"preview", project});
        ASSERT_EQ(preview.status, 0) << preview.err;
        EXPECT_TRUE(Previewed(preview.out).empty()) << preview.out;
        const auto now = files();
        EXPECT_TRUE(now == before) << "the project's files were written while another program held the data folder";
    }
    const CliResult exported = Run({"export", project, work / "free-site"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const auto images = Exported(work / "free-site");
    EXPECT_EQ(images.size(), 1u);
    for (const auto& [name, bytes] : images) expectRedacted(bytes, "exported " + name);
    EXPECT_FALSE(ReadFile(project) == before.at("index.xml")) << "the project names the web image made again";
}

// An export is made to be shared: the page and the images get the user's umask, also where an
// earlier export left an image readable by its owner only.
TEST_F(CliRedaction, AnExportsFilesFollowTheUmask) {
    const std::string project = NewProject(secret, "shared");
    const TStored stored = Screen(project);
    const std::string projectFile = ReadFile(project);
    const mode_t saved = umask(022);
    std::filesystem::create_directories(work / "old");
    WriteFile(work / ("old/" + stored.web), "an earlier export's image");
    chmod((work / ("old/" + stored.web)).c_str(), 0600);
    for (const auto& [mask, dir] : {std::pair{mode_t(022), std::string("old")}, {mode_t(027), std::string("new")}}) {
        SCOPED_TRACE(dir);
        umask(mask);
        const CliResult exported = Run({"export", project, work / dir});
        EXPECT_EQ(exported.status, 0) << exported.err;
        for (const std::string& name : {std::string("index.html"), stored.web}) {
            struct stat st {};
            ASSERT_EQ(stat((work / (dir + "/" + name)).c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << name;
        }
        EXPECT_EQ(ReadFile(work / (dir + "/" + stored.web)), ReadFile(folders::ExtractFilePath(project) + stored.web));
    }
    umask(saved);
    EXPECT_EQ(ReadFile(project), projectFile) << "a web image that is current is not made again";
    // The project's own files stay the owner's alone.
    struct stat st {};
    ASSERT_EQ(stat((folders::ExtractFilePath(project) + stored.web).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace kelpics
