/*
 * Exercises the project and project-list classes against real temporary folders, checking both
 * behaviour and the exact bytes they write. Project tests cover picking a numbered folder on first
 * save, the XML form and its round trip through Open, how post details are read, error messages,
 * and which screen image files get deleted. List tests cover the list file's form and order,
 * tolerant loading, move-to-front on open, deletion of projects and their folders, and the
 * recent-projects HTML. A final test covers the stored record of a published blog post and how it
 * binds to a publisher profile.
 */
#include "projects/projects.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "settings/publisherInfo.h"
#include "settings/settings.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using kelpics::testutil::ReadFile;
using kelpics::testutil::TempDir;
using kelpics::testutil::WriteFile;
namespace fs = std::filesystem;

// Runs f and returns the message of the Exception it throws, or "(no error)" if it returns
// normally; exceptions of other types pass through and fail the test.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "(no error)";
}

// Project1 and project2 already exist, and the folder chosen is Project3, so a lower-case name
// still takes its number.
TEST(Project, FirstSaveMakesTheNextFreeNumberedFolder) {
    TempDir dir;
    fs::create_directory(dir / "Project1");
    fs::create_directory(dir / "project2");
    // With only a base folder given, the project counts as blank and gets no folder until its
    // first save.
    TKelPicsProject p(dir.Path());
    EXPECT_TRUE(p.IsBlank());
    p.Save();
    // Folder() keeps a trailing slash, so the project file is the folder plus "index.xml" with no
    // separator added.
    EXPECT_EQ(p.Folder(), dir / "Project3/");
    EXPECT_FALSE(p.IsBlank());
    EXPECT_EQ(p.ProjectFile(), p.Folder() + "index.xml");
    // A file named "Project4" is in the way of the folder, so the next number is taken.
    WriteFile(dir / "Project4", "a file, not a folder");
    // A fresh project on the same base must pass both Project3 (a folder) and Project4 (a plain
    // file).
    TKelPicsProject q(dir.Path());
    q.Save();
    EXPECT_EQ(q.Folder(), dir / "Project5/");
}

TEST(Project, SavedFileHasItsFormAndRoundTrips) {
    TempDir dir;
    TKelPicsProject p(dir.Path());
    EXPECT_EQ(p.Folder(), "");
    // No folder exists yet: the first free number is 1 and an empty project is saved too.
    p.Save();
    EXPECT_EQ(p.Folder(), dir / "Project1/");
    EXPECT_EQ(p.ScreenCount(), 0);
    // Only the permission bits are compared: the saved file must be readable and writable by its
    // owner alone.
    struct stat st {};
    ASSERT_EQ(stat(p.ProjectFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // holds the encoded account

    // The angle brackets check that the title is escaped as &lt; and &gt; in every attribute that
    // holds it.
    p.SetTitle("My <first> article");
    p.SetTags("a, b");
    TKelScreen* s = p.Instruction().Screens().Add();
    s->SetCaption("Step one");
    // The CRLF pair must come back unchanged after save and Open.
    s->SetAnnotation("line 1\r\nline 2");
    p.Settings().SetPubInfo(3);
    p.Settings().SetLayoutId("classic");
    p.Settings().User().SetCredentials("me", "pw");
    p.SetPublishedUrl("http://127.0.0.1/?p=5");
    p.PostDetails().Title = "Posted";
    p.PostDetails().HomePage = "http://127.0.0.1/";
    p.PostDetails().PublishedUrl = "http://127.0.0.1/?p=5";
    p.Save();
    // By the time Save returns, ScreenCount matches the screen list and the instruction's heading
    // matches the project title.
    EXPECT_EQ(p.ScreenCount(), 1);
    EXPECT_EQ(p.Instruction().Heading(), "My <first> article");

    const std::string file = ReadFile(p.ProjectFile());
    // The fixed attribute order is checked byte for byte: Title, ProjectFile, PublishedUrl,
    // LastModified, ScreenCount, then project_settings with User, PubInfo and Layout. Screen
    // contents fall between prefix and suffix and are not compared here.
    const std::string prefix = "<?xml version=\"1.0\"?>\n<project Title=\"My &lt;first&gt; article\" ProjectFile=\"" +
                               p.ProjectFile() + "\" PublishedUrl=\"http://127.0.0.1/?p=5\" LastModified=\"" +
                               DateStamp(p.LastModified()) + "\" ScreenCount=\"1\">\n<project_settings User=\"" +
                               p.Settings().User().EncodedText() +
                               "\" PubInfo=\"3\" Layout=\"classic\"/><kel_instruction Heading=\"My &lt;first&gt; article\"";
    EXPECT_EQ(file.substr(0, prefix.size()), prefix);
    // Post details follow the instruction as the last child; with Draft unset, neither Draft nor
    // DraftUrl appears.
    const std::string suffix =
        "</kel_instruction>\n<post_details Title=\"Posted\" HomePage=\"http://127.0.0.1/\" "
        "PublishedUrl=\"http://127.0.0.1/?p=5\">\n</post_details>\n</project>\n";
    ASSERT_GE(file.size(), suffix.size());
    EXPECT_EQ(file.substr(file.size() - suffix.size()), suffix);

    TKelPicsProject back(dir.Path());
    back.SetProjectFile(p.ProjectFile());
    back.Open();
    EXPECT_EQ(back.Folder(), p.Folder());
    EXPECT_EQ(back.Title(), "My <first> article");
    EXPECT_EQ(back.GetTags(), "a, b");
    // LastModified compares equal after passing through the written stamp.
    EXPECT_EQ(back.LastModified(), p.LastModified());
    EXPECT_EQ(back.Settings().PubInfo(), 3);
    // The password is recovered from the encoded User attribute.
    EXPECT_EQ(back.Settings().User().Password(), "pw");
    ASSERT_EQ(back.Instruction().Screens().Count(), 1);
    EXPECT_EQ(back.Instruction().Screens()[0]->Annotation(), "line 1\r\nline 2");
    // Writing both projects into new documents and comparing the text shows that reading lost
    // nothing and added nothing.
    xml::Document d1, d2;
    d1.SetRoot(p.WriteXml(d1));
    d2.SetRoot(back.WriteXml(d2));
    EXPECT_EQ(d1.ToString(), d2.ToString());
}

// Each case is read with ReadXml and checked for Draft, PublishedUrl, DraftUrl and Title. Only
// Draft="1" marks a draft; Draft="true" does not, and then DraftUrl is not kept. A draft keeps
// only its DraftUrl. The title is "N/A" only when there is no post_details element at all, and
// empty when that element lacks a Title.
TEST(Project, PostDetailsReading) {
    struct Case {
        const char* xml;
        bool draft;
        const char* published;
        const char* draftUrl;
        const char* title;
    } cases[] = {
        // The project's address stands in when no post details follow.
        {"<project PublishedUrl=\"http://a/\"/>", false, "http://a/", "", "N/A"},
        {"<project PublishedUrl=\"http://a/\"><post_details Title=\"T\" PublishedUrl=\"http://b/\"/></project>", false,
         "http://b/", "", "T"},
        {"<project><post_details Title=\"T\" Draft=\"true\" PublishedUrl=\"http://b/\" DraftUrl=\"http://d/\"/></project>",
         false, "http://b/", "", "T"},
        {"<project><post_details Draft=\"1\" PublishedUrl=\"http://b/\" DraftUrl=\"http://d/\"/></project>", true, "",
         "http://d/", ""},
    };
    for (const auto& c : cases) {
        xml::Document doc;
        ASSERT_TRUE(doc.Parse(c.xml));
        // Reading from a parsed document needs no files, so a base folder that does not exist is
        // enough.
        TKelPicsProject p("/nonexistent/");
        p.ReadXml(doc.Root(), false);
        EXPECT_EQ(p.PostDetails().Draft, c.draft) << c.xml;
        EXPECT_EQ(p.PostDetails().PublishedUrl, c.published) << c.xml;
        EXPECT_EQ(p.PostDetails().DraftUrl, c.draftUrl) << c.xml;
        EXPECT_EQ(p.PostDetails().Title, c.title) << c.xml;
    }
    // A title is enough for HasData. In the written form HomePage defaults to "N/A", Draft is
    // written as "1", and the empty PublishedUrl is left out.
    TPostDetails d;
    d.Title = "T";
    d.Draft = true;
    d.DraftUrl = "http://d/";
    EXPECT_TRUE(d.HasData());
    xml::Document doc;
    doc.SetRoot(d.WriteXml(doc));
    EXPECT_EQ(doc.ToString(),
              "<?xml version=\"1.0\"?>\n<post_details Title=\"T\" HomePage=\"N/A\" Draft=\"1\" "
              "DraftUrl=\"http://d/\">\n</post_details>\n");
    // Clearing only the title makes HasData false, even though Draft and DraftUrl are still set.
    d.Title.clear();
    EXPECT_FALSE(d.HasData());
}

TEST(Project, OpenFailuresAndBrokenFiles) {
    TempDir dir;
    TKelPicsProject p(dir.Path());
    p.SetProjectFile(dir / "gone/index.xml");
    // The message quotes the path exactly as given, including an empty one.
    EXPECT_EQ(ErrorOf([&] { p.Open(); }), "Cannot load file \"" + (dir / "gone/index.xml") + "\"");
    p.SetProjectFile("");
    EXPECT_EQ(ErrorOf([&] { p.Open(); }), "Cannot load file \"\"");

    // A file of which nothing can be read leaves the fields as they were, but the folder is
    // known; of a file cut off, what a recovering parse finds is taken.
    fs::create_directory(dir / "P");
    // Leading control bytes give a parse that recovers nothing.
    WriteFile(dir / "P/index.xml", "\x01\x02 not XML");
    p.SetTitle("Kept");
    p.SetProjectFile(dir / "P/index.xml");
    // Open does not throw for this file: the title set before stays, and the folder is taken from
    // the file's path.
    p.Open();
    EXPECT_EQ(p.Title(), "Kept");
    EXPECT_EQ(p.Folder(), dir / "P/");
    // The file is cut off inside an attribute value; the recovering parse still yields "half".
    WriteFile(dir / "P/index.xml", "<project Title=\"half");
    p.Open();
    EXPECT_EQ(p.Title(), "half");
    // A root of another name resets the project.
    WriteFile(dir / "P/index.xml", "<other Title=\"x\"/>");
    p.Open();
    EXPECT_EQ(p.Title(), "");
}

TEST(Project, FolderErrors) {
    TempDir dir;
    // The base folder is a file: no project folder can be made.
    WriteFile(dir / "file", "x");
    TKelPicsProject p(dir / "file");
    EXPECT_EQ(ErrorOf([&] { p.Save(); }), "Unable to create directory");

    // The project's folder was replaced by a file.
    TKelPicsProject q(dir.Path());
    q.Save();
    const std::string folder = q.Folder();
    fs::remove_all(folder);
    // The folder is replaced by a plain file under the same name without its trailing slash, so
    // the next save cannot recreate it.
    WriteFile(folder.substr(0, folder.size() - 1), "in the way");
    EXPECT_EQ(ErrorOf([&] { q.Save(); }), "Cannot create directory \"" + folder + "\"");
}

TEST(Project, DeletingScreenFiles) {
    TempDir dir;
    TKelPicsProject p(dir.Path());
    TKelScreen* never = p.Instruction().Screens().Add();  // web image never written
    TKelScreen* written = p.Instruction().Screens().Add();
    TKelScreen* hostile = p.Instruction().Screens().Add();
    // Before the first save nothing is deleted anywhere (there is no folder).
    WriteFile(dir / "stray.bmp", "x");
    p.DeleteScreenFiles(never);
    p.Save();
    const std::string f = p.Folder();
    // written's web image is its own .png, while hostile's names a file in the parent folder.
    written->Pic().SetWebImage(written->Id() + ".png");
    hostile->Pic().SetWebImage("../stray.bmp");
    // Each of never and written gets a .bmp, .gif and .png named by its id, plus one stray.bmp
    // inside the project folder.
    for (const std::string& name : {never->Id() + ".bmp", never->Id() + ".gif", never->Id() + ".png", written->Id() + ".bmp",
                                    written->Id() + ".png", written->Id() + ".gif", std::string("stray.bmp")})
        WriteFile(f + name, "x");

    // never has no web image set. Its .bmp and .gif go and its .png stays. For written, whose web
    // image is its .png, the .bmp and .png go and the .gif stays, so the second file removed
    // follows the web image.
    p.DeleteScreenFiles(never);
    EXPECT_FALSE(folders::FileExists(f + never->Id() + ".bmp"));
    EXPECT_FALSE(folders::FileExists(f + never->Id() + ".gif"));
    EXPECT_TRUE(folders::FileExists(f + never->Id() + ".png"));

    const std::string writtenId = written->Id();
    // RemoveScreen takes the screen out of the list as well as deleting its files, leaving 2 of
    // the 3 screens.
    p.RemoveScreen(written);
    EXPECT_EQ(p.Instruction().Screens().Count(), 2);
    EXPECT_FALSE(folders::FileExists(f + writtenId + ".png"));
    EXPECT_FALSE(folders::FileExists(f + writtenId + ".bmp"));
    EXPECT_TRUE(folders::FileExists(f + writtenId + ".gif"));  // not its web image
    // f + "../stray.bmp" is the stray.bmp in the base folder, which "../stray.bmp" as a web image
    // did not reach.
    EXPECT_TRUE(folders::FileExists(f + "../stray.bmp"));

    // A web image name with folders in it names no file at all: nothing is deleted.
    p.RemoveScreen(hostile);
    EXPECT_TRUE(folders::FileExists(dir / "stray.bmp"));
    // The stray.bmp inside the project folder also stays, so the name is not reduced to its last
    // part either.
    EXPECT_TRUE(folders::FileExists(f + "stray.bmp"));

    // DeleteFiles empties the screen list and removes the project file itself.
    p.DeleteFiles();
    EXPECT_EQ(p.Instruction().Screens().Count(), 0);
    EXPECT_FALSE(folders::FileExists(p.ProjectFile()));
}

// ---- project list ----

class ProjectList : public ::testing::Test {
protected:
    TempDir dir;

    // Creates a project through the list, titles it, adds the given number of empty screens and
    // saves it, so it gets the next numbered folder under the list's folder.
    TKelPicsProject* Saved(TKelPicsProjectList& list, const std::string& title, int screens) {
        TKelPicsProject* p = list.NewProject();
        p->SetTitle(title);
        for (int i = 0; i < screens; ++i) p->Instruction().Screens().Add();
        p->Save();
        return p;
    }
};

TEST_F(ProjectList, SavesAndLoadsInOrderWithTheListForm) {
    TKelPicsProjectList list(dir.Path());
    // The list file sits directly in the data folder as projects.xml.
    EXPECT_EQ(list.ListFile(), dir / "projects.xml");
    TKelPicsProject* a = Saved(list, "A", 1);
    // The ampersand and quotes check &amp; and &quot; escaping in the list file.
    TKelPicsProject* b = Saved(list, "B & \"b\"", 2);
    b->PostDetails().Title = "B";
    b->PostDetails().Draft = true;
    b->PostDetails().DraftUrl = "http://127.0.0.1/?p=9&preview=true";
    // B comes before A, so the newest project is first. Each entry holds only the project's root
    // attributes, with an empty PublishedUrl still written. post_details is nested only for B,
    // which has data; A's entry is self-closing.
    list.Save();
    EXPECT_EQ(ReadFile(list.ListFile()),
              "<?xml version=\"1.0\"?>\n<projects>"
              "<project Title=\"B &amp; &quot;b&quot;\" ProjectFile=\"" +
                  b->ProjectFile() + "\" PublishedUrl=\"\" LastModified=\"" + DateStamp(b->LastModified()) +
                  "\" ScreenCount=\"2\"><post_details Title=\"B\" HomePage=\"N/A\" Draft=\"1\" "
                  "DraftUrl=\"http://127.0.0.1/?p=9&amp;preview=true\">\n</post_details>\n</project>\n"
                  "<project Title=\"A\" ProjectFile=\"" +
                  a->ProjectFile() + "\" PublishedUrl=\"\" LastModified=\"" + DateStamp(a->LastModified()) +
                  "\" ScreenCount=\"1\"/>\n</projects>\n");

    TKelPicsProjectList back(dir.Path());
    back.Load();
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back[0]->Title(), "B & \"b\"");
    EXPECT_EQ(back[0]->ProjectFile(), b->ProjectFile());
    EXPECT_EQ(back[0]->ScreenCount(), 2);
    EXPECT_TRUE(back[0]->PostDetails().Draft);
    EXPECT_EQ(back[1]->LastModified(), a->LastModified());
    // Entries loaded from the list take the list's folder as their base folder.
    EXPECT_EQ(back[1]->BaseFolder(), dir.Path());
    // Written again, the file is the same.
    const std::string first = ReadFile(list.ListFile());
    // Saving a loaded list reproduces the first file exactly.
    back.Save();
    EXPECT_EQ(ReadFile(back.ListFile()), first);
}

TEST_F(ProjectList, MissingOrBrokenListFilesGiveAnEmptyList) {
    const std::string bad[] = {"", "\x01\x02garbage", "<other><project Title=\"x\"/></other>"};
    for (const auto& content : bad) {
        TKelPicsProjectList list(dir.Path());
        // The entry added beforehand must be gone after Load, so Load replaces the list rather
        // than appending to it.
        list.NewProject();
        WriteFile(list.ListFile(), content);
        list.Load();
        EXPECT_EQ(list.Count(), 0) << content;
    }
    // A truncated list gives what a recovering parse finds in it.
    TKelPicsProjectList truncated(dir.Path());
    // The file is cut off inside the first attribute value; one project titled "x" is recovered.
    WriteFile(truncated.ListFile(), "<projects><project Title=\"x\"");
    truncated.Load();
    ASSERT_EQ(truncated.Count(), 1);
    EXPECT_EQ(truncated[0]->Title(), "x");
    TKelPicsProjectList none(dir / "nowhere");
    // Loading from a folder that does not exist gives an empty list and no exception.
    none.Load();
    EXPECT_EQ(none.Count(), 0);
    // Saving into a data folder that does not exist reports the file.
    EXPECT_THROW(none.Save(), Exception);

    // Attributes that are missing or malformed take their defaults.
    TKelPicsProjectList list(dir.Path());
    // ScreenCount "many" falls back to 0, a missing ProjectFile to "", and LastModified "x" to a
    // time at least 120 months before now. The bare second project element also makes an entry.
    WriteFile(list.ListFile(), "<projects><project ScreenCount=\"many\" LastModified=\"x\"/><project/></projects>");
    list.Load();
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0]->ScreenCount(), 0);
    EXPECT_EQ(list[0]->ProjectFile(), "");
    EXPECT_LE(list[0]->LastModified(), IncMonth(Now(), -120));
}

TEST_F(ProjectList, OpenMovesToFrontAndFindIsExact) {
    TKelPicsProjectList list(dir.Path());
    TKelPicsProject* first = Saved(list, "1", 0);
    TKelPicsProject* second = Saved(list, "2", 0);
    TKelPicsProject* third = Saved(list, "3", 0);
    // List order: 3, 2, 1. Open the third item.
    EXPECT_EQ(list.OpenProject(first->ProjectFile()), first);
    EXPECT_EQ(list[0], first);
    EXPECT_EQ(list[1], third);
    EXPECT_EQ(list[2], second);
    // Find compares paths case-sensitively, so the upper-cased path matches nothing.
    EXPECT_EQ(list.Find(text::AsciiUpper(first->ProjectFile())), nullptr);
    EXPECT_EQ(list.OpenProject(dir / "none.xml"), nullptr);
    // A default-constructed project that is not in the list cannot be moved to front.
    TKelPicsProject stranger;
    EXPECT_FALSE(list.MoveToFront(&stranger));
}

TEST_F(ProjectList, DeletingProjects) {
    TKelPicsProjectList list(dir.Path());
    TKelPicsProject* keep = Saved(list, "keep", 1);
    TKelPicsProject* gone = Saved(list, "gone", 2);
    const std::string folder = gone->Folder();
    // Writes the image file of each of gone's two screens into its folder, so deletion must remove
    // real files.
    for (int i = 0; i < 2; ++i) WriteFile(gone->PathInFolder(gone->Instruction().Screens()[i]->Pic().ImageFileName()), "x");
    list.Save();

    TKelPicsProjectList loaded(dir.Path());
    loaded.Load();
    // Deleting by project file removes the entry and its whole folder, images included.
    loaded.DeleteByFile(folder + "index.xml");
    EXPECT_EQ(loaded.Count(), 1);
    EXPECT_FALSE(folders::DirectoryExists(folder));
    loaded.DeleteByFile(dir / "not-listed.xml");  // nothing happens
    EXPECT_EQ(loaded.Count(), 1);

    // A project folder removed outside the program: counted, not shown, and not deletable.
    fs::remove_all(keep->Folder());
    // With the folder gone, deleting throws the load error, and the entry stays.
    EXPECT_EQ(ErrorOf([&] { loaded.DeleteByFile(keep->ProjectFile()); }),
              "Cannot load file \"" + keep->ProjectFile() + "\"");
    EXPECT_EQ(loaded.Count(), 1);
    // The header still counts the unloadable entry, but no project_item is rendered for it.
    EXPECT_NE(loaded.RecentHtml().find("Recent Kel Pics <span style=\"color: #777; font-size: 0.9em; "
                                       "font-weight: normal;\">(1)</span>"),
              std::string::npos);
    EXPECT_EQ(loaded.RecentHtml().find("project_item"), std::string::npos);

    // A folder holding files of its own stays; the project goes from the list.
    TKelPicsProject* extra = Saved(loaded, "extra", 0);
    const std::string extraFolder = extra->Folder();
    WriteFile(extraFolder + "notes.txt", "mine");
    // The project's own index.xml goes, the unknown notes.txt stays, and the entry leaves the
    // list.
    loaded.DeleteProject(extra);
    EXPECT_TRUE(folders::FileExists(extraFolder + "notes.txt"));
    EXPECT_FALSE(folders::FileExists(extraFolder + "index.xml"));
    EXPECT_EQ(loaded.Count(), 1);
}

TEST_F(ProjectList, RecentHtml) {
    TKelPicsProjectList list(dir.Path());
    // An empty list renders no HTML at all, not even the header.
    EXPECT_EQ(list.RecentHtml(), "");
    TKelPicsProject* one = Saved(list, "One <b>", 1);
    TKelPicsProject* draft = Saved(list, "Draft", 0);
    draft->PostDetails().Title = "Draft";
    draft->PostDetails().Draft = true;
    draft->PostDetails().DraftUrl = "http://127.0.0.1/?p=1";
    one->PostDetails().Title = "One";
    one->PostDetails().PublishedUrl = "http://127.0.0.1/?p=2";

    // Builds one expected item. In the links, every byte of the path that is not a letter or digit
    // becomes %XX in upper-case hex, e.g. '/' is %2F and '.' is %2E. The raw path goes into
    // window.status. In the title only '<' is escaped, so "One <b>" shows as "One &lt;b>".
    auto item = [](const TKelPicsProject* p, const std::string& screens, const std::string& link) {
        const std::string& path = p->ProjectFile();
        std::string url;
        for (char c : path) {
            if (isalnum(static_cast<unsigned char>(c)))
                url += c;
            else {
                char buf[4];
                snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
                url += buf;
            }
        }
        return "<div class=\"project_item\"><a href=\"kelpics://show/?file=" + url + "\" onmouseover=\"window.status='" +
               path + "'; return true\" onmouseout=\"window.status=''; return true\">" +
               (p->Title() == "One <b>" ? std::string("One &lt;b>") : p->Title()) +
               "</a> <span class=\"delete_link\"><a href=\"kelpics://delete_project/?file=" + url +
               "\" title=\"Delete\">[x]</a></span><br />" + screens + link + "</div>";
    };
    // The header shows the count (2) and the newest project comes first. The post details were set
    // after saving, so the HTML reflects values held in memory. Screen counts use "0 screens" but
    // "1 screen". A draft links its DraftUrl as "online draft", and a published post links its
    // PublishedUrl as "published".
    const std::string expected =
        "<div class=\"project_history\"><h3>Recent Kel Pics <span style=\"color: #777; font-size: 0.9em; "
        "font-weight: normal;\">(2)</span></h3><div class=\"history_list\">" +
        item(
            draft, "0 screens",
            "<span class=\"published_link\"> - <a href=\"kelpics://web_open/?url=http%3A%2F%2F127%2E0%2E0%2E1%2F%3Fp%3D1\" >"
            "online draft</a></span>") +
        item(
            one, "1 screen",
            "<span class=\"published_link\"> - <a href=\"kelpics://web_open/?url=http%3A%2F%2F127%2E0%2E0%2E1%2F%3Fp%3D2\" >"
            "published</a></span>") +
        "</div></div>";
    EXPECT_EQ(list.RecentHtml(), expected);
}

TEST_F(ProjectList, RecentHtmlKeepsQuotesInFolderNamesInsideTheirAttribute) {
    // The folder name holds both an apostrophe and double quotes, and it is created before the
    // project is saved into it.
    TKelPicsProjectList list(dir / "it's \"mine\"");
    ASSERT_TRUE(folders::ForceDirectories(list.DataFolder()));
    Saved(list, "x", 0);
    const std::string html = list.RecentHtml();
    // Inside the single-quoted script string, ' becomes \' and " becomes &quot;, so neither closes
    // the attribute or the string.
    EXPECT_NE(html.find("window.status='" + dir.Path() + "it\\'s &quot;mine&quot;/Project1/index.xml'"), std::string::npos)
        << html;
}

// The post of the last WordPress publication: kept in the project file to the byte, bound to
// its profile and blog, and nothing taken from a record that cannot be updated.
TEST(Project, PublishedPostRecordRoundTripsAndBindsToItsBlog) {
    TempDir dir;
    // Settings are loaded from the temporary folder before a profile is added to their publishers.
    TKelPicsSettings settings(dir.Path());
    settings.Load();
    auto made = settings.Publishers().NewProfile(1);
    made->SetTitle("Blog");
    made->SetHomePage("http://127.0.0.1:18080/blog/");
    // Add takes ownership of the new profile and returns a pointer that the later lines change in
    // place.
    TPublisherInfo* profile = settings.Publishers().Add(std::move(made));
    const std::string endPoint = BlogEndPoint(*profile);
    // The end point is the profile's home page with xmlrpc.php appended.
    EXPECT_EQ(endPoint, "http://127.0.0.1:18080/blog/xmlrpc.php");

    TKelPicsProject project(dir.Path());
    project.SetTitle("Posted");
    TPublishedPost& post = project.PublishedPost();
    post.PostId = "42";
    post.ProfileId = profile->Id();
    post.EndPoint = endPoint;
    post.Categories = {"Linux", "How & why"};
    post.Tags = "a, b";
    // The braces fill the image record's members in order, leaving the last two default.
    post.Images = {{"A.png", "http://127.0.0.1:18080/blog/wp-content/uploads/a.png", std::string(64, 'a'), {}, {}}};
    project.Save();
    const std::string text = ReadFile(project.ProjectFile());
    // The record keeps the attribute order PostId, ProfileId, EndPoint, Tags, followed by one
    // category element per category, with & escaped, and then the images.
    EXPECT_NE(text.find("<published_post PostId=\"42\" ProfileId=\"" + std::to_string(profile->Id()) +
                        "\" EndPoint=\"http://127.0.0.1:18080/blog/xmlrpc.php\" Tags=\"a, b\">\n"
                        "<category Name=\"Linux\"/>\n<category Name=\"How &amp; why\"/>\n<image File=\"A.png\" "),
              std::string::npos)
        << text;
    TKelPicsProject back(dir.Path());
    back.SetProjectFile(project.ProjectFile());
    back.Open();
    EXPECT_EQ(back.PublishedPost().Images, post.Images);
    EXPECT_EQ(back.PublishedPost().Categories, post.Categories);
    // The reopened record is bound to the same profile, whose id and end point both match.
    EXPECT_TRUE(back.PublishedPost().IsOn(*profile));
    back.Save();
    // record takes the text from the published_post element to the end of the file, so the
    // rewritten record is compared byte for byte.
    const auto record = [](const std::string& file) { return file.substr(file.find("<published_post")); };
    EXPECT_EQ(record(ReadFile(project.ProjectFile())), record(text)) << "written again to the byte";

    // Another blog behind the same profile id, or another profile: a new post.
    profile->SetHomePage("http://127.0.0.1:18081/blog/");
    EXPECT_FALSE(back.PublishedPost().IsOn(*profile));
    profile->SetHomePage("http://127.0.0.1:18080/blog/");
    TPublishedPost other = back.PublishedPost();
    other.ProfileId = profile->Id() + 1;
    EXPECT_FALSE(other.IsOn(*profile));

    // A hostile or broken record: an image whose address is no web address is left out; a
    // record without its post or blog is none.
    std::string hostile = text;
    hostile.replace(hostile.find("http://127.0.0.1:18080/blog/wp-content"), 7, "javascript:");
    WriteFile(project.ProjectFile(), hostile);
    TKelPicsProject odd(dir.Path());
    odd.SetProjectFile(project.ProjectFile());
    odd.Open();
    EXPECT_EQ(odd.PublishedPost().PostId, "42");
    EXPECT_TRUE(odd.PublishedPost().Images.empty());
    std::string noPost = text;
    // 11 is the length of PostId="42". With the post id emptied, the whole record reads as empty
    // and binds to no profile.
    noPost.replace(noPost.find("PostId=\"42\""), 11, "PostId=\"\"");
    WriteFile(project.ProjectFile(), noPost);
    TKelPicsProject none(dir.Path());
    none.SetProjectFile(project.ProjectFile());
    none.Open();
    EXPECT_TRUE(none.PublishedPost().Empty());
    EXPECT_FALSE(none.PublishedPost().IsOn(*profile));
}

}  // namespace
}  // namespace kelpics
