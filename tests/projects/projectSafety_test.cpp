// A project's files under hostile or damaged input: damaged files kept aside, names that try
// to leave the project folder, deletion limited to the data folder, private folders and images,
// and a publication that keeps running while the article and its profile change.
#include <gtest/gtest.h>
#include <libxml/globals.h>
#include <libxml/tree.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "model/kelPicsImages.h"
#include "platform/atomicFile.h"
#include "projects/projects.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/mainThread.h"
#include "publish/WordPressPublisher.h"
#include "settings/publisherInfo.h"
#include "publish/publishers.h"
#include "render/kelPicsUtils.h"
#include "settings/settings.h"
#include "tests/support/testServer.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using testutil::Answer;
using testutil::ReadFile;
using testutil::RecordedRequest;
using testutil::Reply;
using testutil::TempDir;
using testutil::TestServer;
using testutil::WriteFile;
namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The names in a folder that start with `prefix` and carry the damaged mark.
std::vector<std::string> AsideCopies(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix + ".damaged-", 0) == 0) out.push_back(folder + name);
    }
    return out;
}

class Notices {
public:
    Notices() {
        files::SetNoticeSink([this](const std::string& t) { texts.push_back(t); });
    }
    ~Notices() { files::SetNoticeSink(nullptr); }
    std::vector<std::string> texts;
};

// A project file with one stray Latin-1 byte in an annotation, as a text editor leaves it.
std::string ProjectWithLatin1Byte() {
    return "<?xml version=\"1.0\"?>\n<project Title=\"Crop\" ProjectFile=\"\" PublishedUrl=\"\" "
           "LastModified=\"0000B000_00000000\" ScreenCount=\"2\">\n"
           "<kel_instruction Heading=\"Crop\" Tags=\"gimp\">\n"
           "<kel_screen Id=\"AAAA\" Caption=\"One\"><annotation>Gr\xFC"
           "n</annotation>"
           "<kel_pic Id=\"AAAA\" Width=\"10\" Height=\"10\" WebImage=\"AAAA.png\"/></kel_screen>\n"
           "<kel_screen Id=\"BBBB\" Caption=\"Two\"><kel_pic Id=\"BBBB\" Width=\"10\" Height=\"10\"/></kel_screen>\n"
           "</kel_instruction>\n</project>\n";
}

TEST(DamagedFiles, AProjectFileIsRecoveredAndKeptAsideBeforeItIsWrittenOver) {
    TempDir data;
    Notices notices;
    fs::create_directory(data / "Project1");
    const std::string file = data / "Project1/index.xml";
    const std::string damaged = ProjectWithLatin1Byte();
    WriteFile(file, damaged);

    TKelPicsProject project(data.Path());
    project.SetProjectFile(file);
    project.Open();
    ASSERT_EQ(project.Instruction().Screens().Count(), 2);
    EXPECT_EQ(project.Instruction().Screens()[1]->Caption(), "Two");
    EXPECT_NE(project.Instruction().Screens()[0]->Annotation().find("Gr\xC3\xBCn"), std::string::npos);
    EXPECT_TRUE(AsideCopies(data / "Project1/", "index.xml").empty()) << "reading changes nothing";

    project.Save();
    const auto aside = AsideCopies(data / "Project1/", "index.xml");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadFile(aside[0]), damaged);
    ASSERT_EQ(notices.texts.size(), 1u);
    EXPECT_NE(notices.texts[0].find(aside[0]), std::string::npos);
    // The new file reads whole, with both screens.
    xml::Document doc;
    EXPECT_EQ(doc.LoadOrRecover(file), xml::LoadState::Read);
    project.Save();
    EXPECT_EQ(AsideCopies(data / "Project1/", "index.xml").size(), 1u);
    EXPECT_EQ(notices.texts.size(), 1u) << "told once";
    TKelPicsProject again(data.Path());
    again.SetProjectFile(file);
    again.Open();
    EXPECT_EQ(again.Instruction().Screens().Count(), 2);
}

TEST(DamagedFiles, AnUnreadableProjectFileKeepsTheListsValuesAndIsKeptAside) {
    TempDir data;
    Notices notices;
    fs::create_directory(data / "Project1");
    const std::string file = data / "Project1/index.xml";
    // NOLINTNEXTLINE(bugprone-string-constructor): starts with a zero
    WriteFile(file, std::string("\x00\x01binary junk", 13));
    WriteFile(data / "projects.xml",
              "<projects><project Title=\"Listed\" ProjectFile=\"" + file + "\" ScreenCount=\"4\"/></projects>");
    TKelPicsProjectList list(data.Path());
    list.Load();
    TKelPicsProject* project = list.OpenProject(file);
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->Title(), "Listed");
    EXPECT_EQ(project->ScreenCount(), 4);
    project->Save();
    ASSERT_EQ(AsideCopies(data / "Project1/", "index.xml").size(), 1u);
    EXPECT_EQ(notices.texts.size(), 1u);
}

TEST(DamagedFiles, TheListAndTheSettingsAreKeptAsideToo) {
    TempDir data;
    Notices notices;
    // The list: a stray byte in a title; both entries are still read.
    const std::string list =
        "<projects><project Title=\"Caf\xE9\" ProjectFile=\"/a/index.xml\"/>\n"
        "<project Title=\"B\" ProjectFile=\"/b/index.xml\"/></projects>";
    WriteFile(data / "projects.xml", list);
    TKelPicsProjectList projects(data.Path());
    projects.Load();
    ASSERT_EQ(projects.Count(), 2);
    EXPECT_EQ(projects[0]->Title(), "Caf\xC3\xA9");
    projects.Save();
    auto aside = AsideCopies(data.Path(), "projects.xml");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadFile(aside[0]), list);

    // The settings, cut off in the middle of the second profile: the first one survives.
    TKelPicsSettings written(data.Path());
    auto blog = written.Publishers().NewProfile(kWordPressType);
    blog->SetTitle("My blog");
    blog->SetHomePage("http://127.0.0.1:1/");
    written.Publishers().Add(std::move(blog));
    auto second = written.Publishers().NewProfile(kWordPressType);
    second->SetTitle("Second blog");
    second->SetHomePage("http://127.0.0.1:2/");
    written.Publishers().Add(std::move(second));
    written.Save();
    const std::string whole = ReadFile(written.SettingsFile());
    const std::string cut = whole.substr(0, whole.rfind("<pubInfo") + 12);
    WriteFile(written.SettingsFile(), cut);
    TKelPicsSettings settings(data.Path());
    settings.Load();
    bool found = false;
    for (int i = 0; i < settings.Publishers().Count(); ++i)
        found = found || settings.Publishers().Items(i)->Title() == "My blog";
    EXPECT_TRUE(found) << cut;
    settings.Save();
    aside = AsideCopies(data.Path(), "settings.xml");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadFile(aside[0]), cut);
    EXPECT_EQ(ModeOf(aside[0]) & 077, 0u) << "the copy keeps the owner-only mode";
    EXPECT_EQ(notices.texts.size(), 2u);

    // A file that is not the list at all is not written over either.
    WriteFile(data / "projects.xml", "<kel_pics_settings/>");
    TKelPicsProjectList other(data.Path());
    other.Load();
    EXPECT_EQ(other.Count(), 0);
    other.Save();
    EXPECT_EQ(AsideCopies(data.Path(), "projects.xml").size(), 2u);
}

// A project file of one picture with a flood of marks and place marks, and a second screen.
std::string ProjectWithFloodOfMarks(int boxes, int places) {
    std::string out =
        "<?xml version=\"1.0\"?>\n<project Title=\"Flood\" ProjectFile=\"\" PublishedUrl=\"\" "
        "LastModified=\"0000B000_00000000\" ScreenCount=\"2\">\n<kel_instruction Heading=\"Flood\">\n"
        "<kel_screen Id=\"AAAA\" Caption=\"One\">Text<kel_pic Id=\"AAAA\" Width=\"10\" Height=\"10\">\n"
        "<place_marks>\n";
    for (int i = 0; i < places; ++i) out += "<place_mark X=\"1\" Y=\"2\"/>\n";
    out += "</place_marks>\n<marks>\n";
    for (int i = 0; i < boxes; ++i) out += "<box X=\"0.1\" Y=\"0.1\" W=\"0.1\" H=\"0.1\"/>\n";
    return out +
           "</marks>\n</kel_pic>\n</kel_screen>\n<kel_screen Id=\"BBBB\" Caption=\"After\"/>\n"
           "</kel_instruction>\n</project>\n";
}

// The nodes libxml2 makes on this thread while the object lives.
class TNodesBuilt {
public:
    TNodesBuilt() {
        count_ = 0;
        previous_ = xmlRegisterNodeDefault(Count);
    }
    ~TNodesBuilt() { xmlRegisterNodeDefault(previous_); }
    size_t Count() const { return count_; }

private:
    static void Count(xmlNodePtr) { ++count_; }
    static inline size_t count_ = 0;
    xmlRegisterNodeFunc previous_;
};

// The marks past a picture's limits are never built: a flood of 50,000 boxes and as many
// place marks reads as the limits' worth of each, with no more nodes made than that takes,
// and the rest of the file is read as usual.
TEST(HugeProjectFiles, MarksPastThePicturesLimitsAreNeverBuilt) {
    TempDir data;
    Notices notices;
    fs::create_directory(data / "Project1");
    const std::string file = data / "Project1/index.xml";
    WriteFile(file, ProjectWithFloodOfMarks(50000, 50000));
    TKelPicsProject project(data.Path());
    project.SetProjectFile(file);
    size_t built = 0;
    {
        const TNodesBuilt nodes;
        project.Open();
        built = nodes.Count();
    }
    ASSERT_EQ(project.Instruction().Screens().Count(), 2);
    const TKelPic& pic = project.Instruction().Screens()[0]->Pic();
    EXPECT_EQ(pic.Marks().Count(), kMaxMarks);
    EXPECT_EQ(pic.PlaceMarks().Count(), kMaxPlaceMarks);
    EXPECT_EQ(project.Instruction().Screens()[0]->Annotation(), "Text");
    EXPECT_EQ(project.Instruction().Screens()[1]->Caption(), "After");
    // Each kept box is an element with four attributes, each with its text: about 10 nodes.
    EXPECT_LT(built, size_t(20 * (kMaxMarks + kMaxPlaceMarks) + 100)) << "nodes built";
    // Read whole (what lies past the limits was never read by any version): no copy kept aside.
    project.Save();
    EXPECT_TRUE(AsideCopies(data / "Project1/", "index.xml").empty());
    EXPECT_TRUE(notices.texts.empty());
}

// An article larger than any the editor makes (100 screens of 500 marks each) is read up to the
// memory limit as a damaged file: the screens before it, and the file kept aside before the first
// save over it.
TEST(HugeProjectFiles, AnArticlePastTheMemoryLimitIsReadUpToItAndKeptAside) {
    TempDir data;
    Notices notices;
    fs::create_directory(data / "Project1");
    const std::string file = data / "Project1/index.xml";
    // Screens of as many boxes as a picture keeps, twice as many as the limit holds (a box takes
    // well over 1,000 bytes of it).
    const int count = int(2 * kMaxArticleMemory / (size_t(kMaxMarks) * 1000)) + 1;
    std::string text =
        "<?xml version=\"1.0\"?>\n<project Title=\"Big\" ProjectFile=\"\" PublishedUrl=\"\" "
        "LastModified=\"0000B000_00000000\" ScreenCount=\"" +
        std::to_string(count) + "\">\n<kel_instruction Heading=\"Big\">\n";
    std::string boxes;
    for (int i = 0; i < kMaxMarks; ++i) boxes += "<box X=\"0.1\" Y=\"0.2\" W=\"0.3\" H=\"0.4\" Colour=\"blue\"/>\n";
    for (int i = 0; i < count; ++i) {
        const std::string id = "S" + std::to_string(i);
        text += "<kel_screen Id=\"" + id + "\" Caption=\"Screen " + std::to_string(i) + "\"><kel_pic Id=\"" + id +
                "\" Width=\"10\" Height=\"10\">\n<place_marks/>\n<marks>\n" + boxes +
                "</marks>\n</kel_pic>\n</kel_screen>\n";
    }
    text += "</kel_instruction>\n</project>\n";
    WriteFile(file, text);

    TKelPicsProject project(data.Path());
    project.SetProjectFile(file);
    project.Open();
    const TKelScreens& screens = project.Instruction().Screens();
    ASSERT_GT(screens.Count(), 1);
    EXPECT_LT(screens.Count(), count);
    for (int i = 0; i + 1 < screens.Count(); ++i) {
        EXPECT_EQ(screens[i]->Caption(), "Screen " + std::to_string(i));
        EXPECT_EQ(screens[i]->Pic().Marks().Count(), kMaxMarks);
    }
    EXPECT_TRUE(AsideCopies(data / "Project1/", "index.xml").empty()) << "reading changes nothing";
    project.Save();
    const auto aside = AsideCopies(data / "Project1/", "index.xml");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadFile(aside[0]), text);
    ASSERT_EQ(notices.texts.size(), 1u);
    EXPECT_NE(notices.texts[0].find("could not be read completely"), std::string::npos) << notices.texts[0];
}

// A document type declaration is never in a project file the program writes, and the parser
// builds each of its declarations whole before anything can stop it (a content model of a
// million names in an 8 MB file took 200 MB): a project file with one is not read, and it is
// kept aside before the first save over it.
TEST(HugeProjectFiles, AFileWithADocumentTypeIsNotRead) {
    TempDir data;
    Notices notices;
    fs::create_directory(data / "Project1");
    const std::string file = data / "Project1/index.xml";
    std::string text = ProjectWithFloodOfMarks(1, 1);
    text.insert(text.find("<project"), "<!DOCTYPE project [<!ELEMENT x (a|b|c)*>]>\n");
    WriteFile(file, text);
    TKelPicsProject project(data.Path());
    project.SetTitle("From the list");
    project.SetProjectFile(file);
    project.Open();
    EXPECT_EQ(project.Instruction().Screens().Count(), 0);
    EXPECT_EQ(project.Title(), "From the list");
    project.Save();
    const auto aside = AsideCopies(data / "Project1/", "index.xml");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadFile(aside[0]), text);
    EXPECT_EQ(notices.texts.size(), 1u);
}

TEST(ProjectFile, AProjectSavesToTheFileItWasReadFrom) {
    TempDir data;
    TKelPicsProject first(data.Path());
    first.SetTitle("First");
    first.Save();
    const std::string folder = first.Folder();
    // A second article in the same folder under another name.
    TKelPicsProject second(data.Path());
    second.SetTitle("Second");
    second.Save();
    fs::rename(second.ProjectFile(), folder + "other.xml");
    TKelPicsProject reopened(data.Path());
    reopened.SetProjectFile(folder + "other.xml");
    reopened.Open();
    reopened.SetTitle("Second, changed");
    reopened.Save();
    EXPECT_EQ(reopened.ProjectFile(), folder + "other.xml");
    TKelPicsProject check(data.Path());
    check.SetProjectFile(folder + "index.xml");
    check.Open();
    EXPECT_EQ(check.Title(), "First");
    check.SetProjectFile(folder + "other.xml");
    check.Open();
    EXPECT_EQ(check.Title(), "Second, changed");
}

TEST(ScreenFiles, OnlyPlainNamesInsideTheFolderAreEverUsed) {
    const struct {
        const char* name;
        bool plain;
    } cases[] = {{"AB.png", true},         {"..", false},          {".", false},          {"", false},
                 {"../secret.txt", false}, {"/etc/passwd", false}, {"sub/AB.png", false}, {"..\\x.png", false},
                 {"a\\b", false},          {".hidden.png", true},  {"x..png", true}};
    for (const auto& c : cases) EXPECT_EQ(ScreenFilePath("/data/Project1/", c.name).empty(), !c.plain) << c.name;
    EXPECT_EQ(ScreenFilePath("/data/Project1", "AB.png"), "/data/Project1/AB.png");
    EXPECT_EQ(ScreenFilePath("", "AB.png"), "");
    EXPECT_EQ(ScreenFilePath("/data/Project1/", std::string("a\0b", 3)), "");
}

// A project whose screens name files outside its folder: a web image "../secret.txt" next to
// the data folder's settings, an absolute path, and a link inside the folder pointing out.
class HostileScreens : public ::testing::Test {
protected:
    TempDir data;
    TKelPicsSettings settings{data.Path()};
    TKelPicsProjectList list{data.Path()};
    TKelPicsProject* project = nullptr;
    std::string secret;

    void SetUp() override {
        settings.Load();
        secret = data / "secret.txt";
        WriteFile(secret, "top secret bytes");
        project = list.NewProject();
        project->SetTitle("Hostile");
        project->Save();
        fs::create_symlink(secret, project->Folder() + "link.png");
        const char* names[] = {"../secret.txt", "../../secret.txt", nullptr, "link.png"};
        for (const char* name : names) {
            TKelScreen* s = project->Instruction().Screens().Add();
            s->SetCaption("Screen");
            s->Pic().SetWebImage(name ? name : secret);
        }
        // An id that climbs out: its ".bmp" and ".gif" would be outside too.
        TKelScreen* climbing = project->Instruction().Screens().Add();
        xml::Document doc;
        ASSERT_TRUE(doc.Parse("<kel_screen Id=\"../../secret\" Caption=\"c\"><kel_pic Id=\"../../secret\"/></kel_screen>"));
        climbing->ReadXml(doc.Root());
        WriteFile(data / "../secret.bmp", "bmp");
        project->Save();
    }
    void TearDown() override { fs::remove(data / "../secret.bmp"); }
};

TEST_F(HostileScreens, PreviewShowsNoneOfThem) {
    const std::string page = project->BuildPreview();
    EXPECT_EQ(page.find("secret"), std::string::npos) << page;
    EXPECT_EQ(page.find("link.png"), std::string::npos) << page;
    for (int i = 0; i < project->Instruction().Screens().Count(); ++i)
        EXPECT_EQ(project->ImageAddress(project->Instruction().Screens()[i]->Pic().WebImageFileName()), "");
}

TEST_F(HostileScreens, DeletingScreensDeletesNothingOutsideTheFolder) {
    while (project->Instruction().Screens().Count() > 0) project->RemoveScreen(project->Instruction().Screens()[0]);
    EXPECT_TRUE(folders::FileExists(secret));
    EXPECT_TRUE(folders::FileExists(data / "../secret.bmp"));
}

TEST_F(HostileScreens, NeitherPublisherUploadsThem) {
    TestServer server;
    server.SetHandler([&](const RecordedRequest& r) {
        if (r.body.find("metaWeblog.getCategories") != std::string::npos)
            return Reply::Ok(Answer("<value><array><data></data></array></value>"));
        if (r.body.find("metaWeblog.newPost") != std::string::npos)
            return Reply::Ok(Answer("<value><string>7</string></value>"));
        if (r.body.find("<kelpics") == std::string::npos && r.requestLine.find("/xmlrpc.php") == std::string::npos)
            return Reply::Ok("<kelpics><response code=\"1\"/></kelpics>");
        return Reply::Ok(
            Answer("<value><struct><member><name>url</name><value>http://x/</value></member></struct></value>"));
    });
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): a copy to put back
    const std::string savedBase = NativeServiceBase();
    SetNativeServiceBase(server.Url("/"));
    for (int type : {0, 1}) {
        auto p = settings.Publishers().NewProfile(type);
        p->SetTitle("P");
        p->SetHomePage(server.Url("/"));
        p->Account().SetCredentials("me", "pw");
        project->Settings().SetPubInfo(settings.Publishers().Add(std::move(p))->Id());
        project->Settings().SetProfile(nullptr);
        TMainThreadQueue main;
        bool finished = false;
        project->OnFinished = [&] { finished = true; };
        project->Publish(settings, false, main);
        ASSERT_TRUE(main.PumpUntil([&] { return finished; }, 30000));
        ASSERT_TRUE(TTransferThread::WaitForAll(30000));
    }
    SetNativeServiceBase(savedBase);
    ASSERT_GE(server.Requests().size(), 3u);
    const std::string encoded = "dG9wIHNlY3JldCBieXRlcw";  // Base64 of the secret's first bytes
    for (const auto& r : server.Requests()) {
        EXPECT_EQ(r.body.find("top secret"), std::string::npos);
        EXPECT_EQ(r.body.find(encoded), std::string::npos);
        EXPECT_EQ(r.body.find("metaWeblog.newMediaObject"), std::string::npos) << "no image of the article exists";
    }
}

TEST(DeleteProject, OnlyArticlesOfTheDataFolderAreDeleted) {
    TempDir outside;
    TempDir data;
    WriteFile(outside / "victim.xml", "<project Title=\"not yours\"/>");
    WriteFile(outside / "notes.txt", "keep");
    WriteFile(data / "settings.xml", "<kel_pics_settings/>");
    fs::create_directory(data / "Project7");
    WriteFile(data / "Project7/readme.txt", "not a project");
    fs::create_symlink(outside / "victim.xml", data / "Project7/linked.xml");
    // A list whose entries name files outside the data folder, the settings, a file that is
    // no project, and a link to a file outside.
    WriteFile(data / "projects.xml", "<projects><project Title=\"a\" ProjectFile=\"" + outside / "victim.xml" +
                                         "\"/>"
                                         "<project Title=\"b\" ProjectFile=\"" +
                                         data / "settings.xml" +
                                         "\"/>"
                                         "<project Title=\"c\" ProjectFile=\"" +
                                         data / "Project7/readme.txt" +
                                         "\"/>"
                                         "<project Title=\"d\" ProjectFile=\"" +
                                         data / "Project7/../../" +
                                         fs::path(outside.Path()).parent_path().filename().string() +
                                         "/victim.xml\"/>"
                                         "<project Title=\"e\" ProjectFile=\"" +
                                         data / "Project7/linked.xml" + "\"/></projects>");
    TKelPicsProjectList list(data.Path());
    list.Load();
    ASSERT_EQ(list.Count(), 5);
    for (int i = list.Count() - 1; i >= 0; --i) {
        TKelPicsProject* p = list[i];
        try {
            list.DeleteProject(p);
            ADD_FAILURE() << p->ProjectFile() << " was deleted";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("is not an article of the data folder"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(ReadFile(outside / "victim.xml"), "<project Title=\"not yours\"/>");
    EXPECT_TRUE(folders::FileExists(outside / "notes.txt"));
    EXPECT_TRUE(folders::FileExists(data / "settings.xml"));
    EXPECT_TRUE(folders::FileExists(data / "Project7/readme.txt"));
    EXPECT_TRUE(fs::is_symlink(data / "Project7/linked.xml"));

    // A real article goes with its images and its folder.
    TKelPicsProject* real = list.NewProject();
    real->SetTitle("Real");
    TKelScreen* screen = real->Instruction().Screens().Add();
    real->Save();
    WriteFile(real->PathInFolder(screen->Pic().ImageFileName()), "bmp");
    const std::string folder = real->Folder();
    list.DeleteProject(real);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(list.Count(), 5);
}

TEST(PrivateFiles, FoldersAndImagesAreTheOwnersAloneWhateverTheUmask) {
    TempDir base;
    const std::string data = base / "KelPics/";
    const mode_t old = umask(0);
    TKelPicsSettings settings(data);
    settings.Save();
    TKelPicsProject project(data);
    TKelScreen* screen = project.Instruction().Screens().Add();
    project.Save();
    TBitmap32 picture(4, 4, Color32(10, 200, 30));
    SaveBitmapFile(picture, project.PathInFolder(screen->Pic().ImageFileName()));
    const std::string web = SaveWebImage(picture, project.PathInFolder(screen->Id() + ".png"), false);
    TKelPicsProjectList list(data);
    list.Save();
    umask(old);
    EXPECT_EQ(ModeOf(list.ListFile()), 0600u);
    EXPECT_EQ(ModeOf(data + "settings.xml"), 0600u);
    EXPECT_EQ(ModeOf(data), 0700u);
    EXPECT_EQ(ModeOf(project.Folder()), 0700u);
    EXPECT_EQ(ModeOf(project.ProjectFile()), 0600u);
    EXPECT_EQ(ModeOf(project.PathInFolder(screen->Pic().ImageFileName())), 0600u);
    ASSERT_FALSE(web.empty());
    EXPECT_EQ(ModeOf(web), 0600u);
}

TEST(PreviewAddresses, AreFileAddressesOfTheRealPathWhateverTheFolderName) {
    TempDir base;
    const std::string data = base / "my|data#1:x %41 ?&/";
    TKelPicsProject project(data);
    TKelScreen* screen = project.Instruction().Screens().Add();
    screen->Pic().SetWebImage(screen->Id() + ".png");
    project.Save();
    WriteFile(project.PathInFolder(screen->Pic().WebImage()), "png");
    const std::string address = project.ImageAddress(screen->Pic().WebImage());
    ASSERT_EQ(address.rfind("file:///", 0), 0u) << address;
    EXPECT_EQ(address.find_first_of("|#? &:", 7), std::string::npos) << address;
    // Decoding the address gives the real path back.
    std::string decoded;
    for (size_t i = 7; i < address.size(); ++i) {
        if (address[i] == '%') {
            decoded += static_cast<char>(std::stoi(address.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += address[i];
        }
    }
    EXPECT_EQ(decoded, project.PathInFolder(screen->Pic().WebImage()));
    EXPECT_EQ(FileUrl("/tmp/a b/\xC3\xA4.png"), "file:///tmp/a%20b/%C3%A4.png");
}

// The publication reads its own copies: the profile replaced and the article emptied while it
// runs (as the profile dialog and the screen editor may do) change nothing for it, and the
// blog's categories reach the profile only if it is still there when it ends.
TEST(PublicationCopies, TheArticleAndProfileMayChangeWhileItRuns) {
    TempDir data;
    TestServer server;
    std::atomic<int> posts{0};
    server.SetHandler([&](const RecordedRequest& r) {
        Reply reply;
        if (r.body.find("metaWeblog.getCategories") != std::string::npos)
            reply = Reply::Ok(
                Answer("<value><array><data><value><struct><member><name>categoryName</name>"
                       "<value>Server news</value></member></struct></value></data></array></value>"));
        else if (r.body.find("metaWeblog.newPost") != std::string::npos) {
            ++posts;
            reply = Reply::Ok(Answer("<value><string>5</string></value>"));
        } else
            reply = Reply::Ok(
                Answer("<value><struct><member><name>url</name><value>http://x/a.png</value></member>"
                       "</struct></value>"));
        reply.delayMs = 150;
        return reply;
    });
    for (bool keepProfile : {true, false}) {
        TKelPicsSettings settings(data.Path());
        settings.Load();
        auto blog = settings.Publishers().NewProfile(kWordPressType);
        blog->SetTitle("Blog");
        blog->SetHomePage(server.Url("/"));
        blog->Account().SetCredentials("me", "pw");
        TPublisherInfo* profile = settings.Publishers().Add(std::move(blog));
        TKelPicsProject project(data.Path());
        project.SetTitle("Copies");
        for (int i = 0; i < 3; ++i) {
            TKelScreen* s = project.Instruction().Screens().Add();
            s->SetCaption("Screen " + std::to_string(i));
            s->Pic().SetWebImage(s->Id() + ".png");
        }
        project.Save();
        for (int i = 0; i < 3; ++i)
            WriteFile(project.PathInFolder(project.Instruction().Screens()[i]->Pic().WebImage()), "png");
        project.Settings().SetPubInfo(profile->Id());
        bool finished = false;
        project.OnFinished = [&] { finished = true; };
        TMainThreadQueue main;
        project.Publish(settings, false, main);
        // While it runs: the profile is replaced by a new object (or deleted), the article
        // loses its screens.
        const int id = profile->Id();
        if (keepProfile) {
            auto replacement = settings.Publishers().NewUnsavedProfile(kWordPressType);
            replacement->Assign(*profile);
            replacement->SetIdIfUnset(id);
            ASSERT_NE(settings.Publishers().Replace(std::move(replacement)), nullptr);
        } else {
            settings.Publishers().Remove(profile);
        }
        project.Instruction().Screens().Clear();
        ASSERT_TRUE(main.PumpUntil([&] { return finished; }, 30000));
        ASSERT_TRUE(TTransferThread::WaitForAll(30000));
        ASSERT_NE(project.Publisher(), nullptr);
        EXPECT_FALSE(project.Publisher()->GetResponse().Failed()) << project.Publisher()->GetResponse().ErrorText();
        auto* live = dynamic_cast<TWordPressPublisherInfo*>(settings.Publishers().FindById(id));
        if (keepProfile) {
            ASSERT_NE(live, nullptr);
            EXPECT_GE(live->Categories().IndexOf("Server news"), 0);
        } else {
            EXPECT_EQ(live, nullptr);
        }
    }
    int uploads = 0;
    for (const auto& r : server.Requests()) uploads += r.body.find("metaWeblog.newMediaObject") != std::string::npos;
    EXPECT_EQ(uploads, 6) << "every image of the article as it was when the publication started";
    EXPECT_EQ(posts.load(), 2);
}

}  // namespace
}  // namespace kelpics
