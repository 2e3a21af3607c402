/*
 * Tests the settings store against a temporary data folder. A TKelPicsSettings is built on a
 * folder path. Load fills it from settings.xml there, or from defaults, and Save creates the
 * folder and writes the XML back. The tests cover first-run defaults, byte-exact round trips,
 * fallback on missing, malformed or damaged files, save failures and permissions, the folder taken
 * from the environment, and how ResolveAgainst binds a project record's profile, layout and login.
 * Saved files are read back by fresh objects, so each read sees only what the file holds.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/folders.h"
#include "platform/systemProxy.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// Masks st_mode with 0777, so a check against 0700 ignores the file-type bits. A failing stat is
// reported with the path and returns 0 from the zeroed struct.
mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// Serialises the settings to a string without touching the disk, letting WriteXml build the root
// element inside a fresh document.
std::string Write(const TKelPicsSettings& s) {
    xml::Document doc;
    doc.SetRoot(s.WriteXml(doc));
    return doc.ToString();
}

// A data folder that does not exist yet, inside a temporary folder.
struct SettingsFixture : ::testing::Test {
    TempDir tmp;
    // Ends with a slash: the first test expects DataFolder to come back in this form even when the
    // constructor is given the path without one.
    std::string folder = tmp / "KelPics/";
};

// Constructing and loading must create nothing on disk; only Save makes the folder.
TEST_F(SettingsFixture, FirstRunThenSaveThenNextRun) {
    TKelPicsSettings s(tmp / "KelPics");
    EXPECT_EQ(s.DataFolder(), folder);
    EXPECT_EQ(s.SettingsFile(), folder + "settings.xml");
    // No file exists yet, so Load gives the first-run state: width 480, one WordPress profile, and
    // the four built-in layouts in fixed order.
    s.Load();
    EXPECT_TRUE(s.IsInitial());
    EXPECT_EQ(s.MaxWidth(), 480);
    ASSERT_EQ(s.Publishers().Count(), 1);
    EXPECT_EQ(s.Publishers().GetCurrent()->Type(), kWordPressType);
    ASSERT_EQ(s.Layouts().Count(), 4);
    EXPECT_EQ(s.Layouts()[0]->Id(), "default");
    EXPECT_EQ(s.Layouts()[1]->Id(), "article-left");
    EXPECT_EQ(s.Layouts()[2]->Id(), "article-right");
    EXPECT_EQ(s.Layouts()[3]->Id(), "blocks");
    EXPECT_FALSE(folders::DirectoryExists(folder));

    // Save makes the folder 0700 and the file 0600. IsInitial stays true in memory, yet the file
    // carries Initial="0", and that is what the next object reads.
    s.Save();
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_EQ(Mode(s.SettingsFile()), 0600u);
    EXPECT_TRUE(s.IsInitial());
    const std::string file = ReadFile(s.SettingsFile());
    // rfind starting at position 0 can only match at the very start, so this pins the file's exact
    // prefix: the declaration, root attributes in fixed order, unset window geometry as -1, and
    // the sole profile written with Id 2 while NextId and Current are also 2.
    EXPECT_EQ(file.rfind("<?xml version=\"1.0\"?>\n<kel_pics_settings LastProject=\"\" User=\"\" Initial=\"0\" "
                         "MaxWidth=\"480\">\n<gui_settings Left=\"-1\" Top=\"-1\" Width=\"-1\" Height=\"-1\"/>\n"
                         "<publishers NextId=\"2\" Current=\"2\"><pubInfo Id=\"2\" ",
                         0),
              0u)
        << file;
    EXPECT_NE(file.find("</publishers>\n<proxy_settings UseProxy=\"0\" Login=\""), std::string::npos);
    EXPECT_TRUE(file.ends_with("/>\n</kel_pics_settings>\n")) << file;

    // A second object on the same folder, now given with its trailing slash, reads back what the
    // first one saved.
    TKelPicsSettings next(folder);
    next.Load();
    EXPECT_FALSE(next.IsInitial());
    EXPECT_EQ(next.Publishers().Count(), 1);
    EXPECT_EQ(next.Publishers().GetCurrent()->Id(), 2);
}

// Fills every field, including a second profile kept without its user data. It then checks that
// loading and saving under another name reproduces the first file byte for byte.
TEST_F(SettingsFixture, RoundTripsAttributeForAttribute) {
    TKelPicsSettings s(folder);
    s.SetLastProject("/home/ann/KelPics/Project3/index.xml");
    s.User().SetCredentials("ann", "pw");
    s.SetMaxWidth(640);
    s.Gui().Maximized = true;
    s.Gui().Left = 10;
    s.Gui().Top = 20;
    s.Gui().Width = 800;
    s.Gui().Height = 600;
    s.Proxy().SetUseProxy(true);
    s.Proxy().SetProxyServer("127.0.0.1");
    s.Proxy().SetProxyPort(3128);
    s.Proxy().SetProxyUsername("pu");
    s.Proxy().SetProxyPassword("pp");
    auto blog = std::make_unique<TWordPressPublisherInfo>(0);
    blog->SetTitle("Blog");
    blog->SetHomePage("http://127.0.0.1/");
    blog->Categories().Add("News");
    blog->Account().SetCredentials("wp", "wpp");
    // Add takes ownership and returns the stored profile; that pointer is later made current so
    // the round trip can check which profile comes back as current.
    TPublisherInfo* added = s.Publishers().Add(std::move(blog));
    auto hidden = std::make_unique<TWordPressPublisherInfo>(0);
    hidden->SetTitle("Private");
    hidden->SetHomePage("http://127.0.0.1/p/");
    hidden->SetSaveUserData(false);
    s.Publishers().Add(std::move(hidden));
    s.Publishers().SetCurrent(added);
    s.Save();
    const std::string first = ReadFile(s.SettingsFile());
    // Maximized is written before the geometry, and only when it is true.
    EXPECT_NE(first.find("<gui_settings Maximized=\"1\" Left=\"10\" Top=\"20\" Width=\"800\" Height=\"600\"/>"),
              std::string::npos);

    TKelPicsSettings back(folder);
    back.Load();
    EXPECT_EQ(back.LastProject(), s.LastProject());
    EXPECT_EQ(back.User().Password(), "pw");
    EXPECT_EQ(back.Proxy().ProxyPassword(), "pp");
    EXPECT_EQ(back.Publishers().GetCurrent()->Title(), "Blog");
    EXPECT_EQ(back.Publishers().GetCurrent()->Account().Password(), "wpp");
    back.SaveToFile(tmp / "again.xml");
    // Byte equality shows that attribute order and the encoded credentials survive a load followed
    // by a save unchanged.
    EXPECT_EQ(ReadFile(tmp / "again.xml"), first);

    // A normal window writes no "Maximized".
    back.Gui().Maximized = false;
    EXPECT_EQ(Write(back).find("Maximized"), std::string::npos);
}

TEST_F(SettingsFixture, ReadingTakesTheDefaultsOfMissingOrMalformedValues) {
    // Initial is cleared whenever the root carries that attribute, whatever its value ("1" and ""
    // both give false). Without it, or under another root element, the object stays initial. Only
    // Maximized="1" counts as true. Unparsable numbers fall back to 480 and -1. LastProject is
    // reset to "" whenever the file lacks it.
    const struct {
        const char* body;
        bool initial;
        int maxWidth;
        int left;
        bool maximized;
        const char* lastProject;
    } cases[] = {
        {"<kel_pics_settings Initial=\"1\" MaxWidth=\"abc\"><gui_settings Left=\"abc\" Top=\"5\"/></kel_pics_settings>",
         false, 480, -1, false, ""},
        {"<kel_pics_settings LastProject=\"p\" MaxWidth=\"700\"><gui_settings Maximized=\"true\" Left=\"3\"/>"
         "</kel_pics_settings>",
         true, 700, 3, false, "p"},
        {"<kel_pics_settings Initial=\"\"><gui_settings Maximized=\"1\"/></kel_pics_settings>", false, 480, -1, true, ""},
        {"<other LastProject=\"p\" Initial=\"0\" MaxWidth=\"700\"/>", true, 480, -1, false, ""},
    };
    for (const auto& c : cases) {
        WriteFile(tmp / "settings.xml", c.body);
        TKelPicsSettings s(tmp.Path());
        // The values set before Load show which fields are replaced: the last project is
        // overwritten, while the proxy switch survives because no case has proxy_settings.
        s.SetLastProject("before");
        s.Proxy().SetUseProxy(true);
        s.Load();
        EXPECT_EQ(s.IsInitial(), c.initial) << c.body;
        EXPECT_EQ(s.MaxWidth(), c.maxWidth) << c.body;
        EXPECT_EQ(s.Gui().Left, c.left) << c.body;
        EXPECT_EQ(s.Gui().Maximized, c.maximized) << c.body;
        EXPECT_EQ(s.LastProject(), c.lastProject) << c.body;
        // No "proxy_settings": the switch as it was, no server, port 0.
        EXPECT_TRUE(s.Proxy().UseProxy()) << c.body;
        EXPECT_EQ(s.Proxy().ProxyPort(), 0) << c.body;
        // No "publishers": exactly one new blog profile.
        ASSERT_EQ(s.Publishers().Count(), 1) << c.body;
        EXPECT_EQ(s.Publishers().GetCurrent()->Type(), kWordPressType) << c.body;
    }
}

// Every damaged or oversized file must still leave a usable object: initial, with an empty last
// project and at least one current profile, and with a Save that does not throw.
TEST_F(SettingsFixture, BadFilesLeaveTheDefaults) {
    std::string deep;
    // Builds 5000 unclosed nested root elements; reading still takes the width 700 from the
    // outermost one.
    for (int i = 0; i < 5000; ++i) deep += "<kel_pics_settings MaxWidth=\"700\">";
    const struct {
        std::string text;
        int maxWidth;
    } cases[] = {
        {"", 480},
        {"garbage \x01\x02\xff", 480},
        // What a recovering parse can take from a damaged file is used.
        {"<kel_pics_settings MaxWidth=\"700\"", 700},
        {std::string(100000, '<') + "a", 480},
        {deep, 700},
        // Entity expansion is refused as a whole.
        {"<?xml version=\"1.0\"?><!DOCTYPE kel_pics_settings [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;"
         "&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><kel_pics_settings LastProject=\"&c;\" "
         "MaxWidth=\"700\"/>",
         480},
        // An external DTD is not loaded; the element itself is read.
        {"<!DOCTYPE x SYSTEM \"file:///etc/passwd\"><kel_pics_settings MaxWidth=\"700\"/>", 700},
        // Numbers out of range.
        {"<kel_pics_settings MaxWidth=\"99999999999999999999\"><publishers NextId=\"-5\" Current=\"-1\">"
         "<pubInfo Id=\"2147483647\" Type=\"-255\" Title=\"t\" HomePage=\"h\" MaxWidth=\"-2147483648\"/>"
         "<pubInfo Id=\"1\" Type=\"0\"/></publishers><proxy_settings Port=\"-99999999999\"/></kel_pics_settings>",
         480},
    };
    for (const auto& c : cases) {
        // The first 60 characters label a failing case; the 100000-character case would flood the
        // output otherwise.
        const std::string where = c.text.substr(0, 60);
        WriteFile(tmp / "settings.xml", c.text);
        TKelPicsSettings s(tmp.Path());
        s.Load();
        EXPECT_TRUE(s.IsInitial()) << where;
        EXPECT_EQ(s.MaxWidth(), c.maxWidth) << where;
        EXPECT_EQ(s.LastProject(), "") << where;
        ASSERT_GE(s.Publishers().Count(), 1) << where;
        ASSERT_NE(s.Publishers().GetCurrent(), nullptr) << where;
        EXPECT_NO_THROW(s.Save()) << where;
    }

    // The last case: the blog profile with the largest id stays (the native one is invalid and
    // goes), its width limited, and a new profile takes the lowest free id.
    TKelPicsSettings s(tmp.Path());
    // Index 7 is the out-of-range file, loaded again here to inspect what survived.
    WriteFile(s.SettingsFile(), cases[7].text);
    s.Load();
    ASSERT_EQ(s.Publishers().Count(), 1);
    EXPECT_EQ(s.Publishers().GetCurrent()->Id(), 2147483647);
    // The stored -2147483648 comes back as 16, and below the proxy port -99999999999 comes back as
    // 8080.
    EXPECT_EQ(s.Publishers().GetCurrent()->MaxWidth(), 16);
    EXPECT_EQ(s.Proxy().ProxyPort(), 8080);
    // Id 1 is free again because the Type 0 profile that claimed it was dropped while loading.
    EXPECT_EQ(s.Publishers().NewProfile(kWordPressType)->Id(), 1);
}

TEST_F(SettingsFixture, SaveFailsWhenTheFolderCannotBeMade) {
    // A regular file stands where a parent folder must go, so directory creation fails. The error
    // names the folder with its trailing slash.
    WriteFile(tmp / "file", "x");
    TKelPicsSettings s(tmp / "file/KelPics");
    try {
        s.Save();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), ("Cannot create directory \"" + tmp / "file/KelPics/\"").c_str());
    }
    // A missing parent is made too.
    TKelPicsSettings deep(tmp / "a/b/KelPics");
    deep.Save();
    EXPECT_TRUE(folders::FileExists(tmp / "a/b/KelPics/settings.xml"));
    // An existing file with other permissions is replaced by one for the owner only.
    chmod(deep.SettingsFile().c_str(), 0644);
    deep.Save();
    EXPECT_EQ(Mode(deep.SettingsFile()), 0600u);
}

// With no path given, the folder comes from KELPICS_DATA_DIR. Empty file names passed to
// LoadFromFile and SaveToFile leave the disk untouched, so the folder stays absent.
TEST_F(SettingsFixture, DefaultFolderComesFromTheEnvironment) {
    testutil::ScopedEnv env("KELPICS_DATA_DIR", folder.c_str());
    TKelPicsSettings s;
    EXPECT_EQ(s.SettingsFile(), folder + "settings.xml");
    s.LoadFromFile("");
    s.SaveToFile("");
    EXPECT_FALSE(folders::DirectoryExists(folder));
}

TEST(ResolveAgainst, BindsProfileLayoutAndAccount) {
    TempDir tmp;
    TKelPicsSettings s(tmp.Path());
    s.User().SetCredentials("default", "pw");
    auto blog = std::make_unique<TWordPressPublisherInfo>(40);
    blog->SetTitle("Blog");
    blog->SetHomePage("http://127.0.0.1/");
    TPublisherInfo* forty = s.Publishers().Add(std::move(blog));
    ASSERT_NE(forty, nullptr);
    auto other = std::make_unique<TWordPressPublisherInfo>(41);
    other->SetTitle("Other");
    other->SetHomePage("http://127.0.0.1/o/");
    TPublisherInfo* fortyOne = s.Publishers().Add(std::move(other));
    s.Publishers().SetCurrent(fortyOne);

    // Case meanings: -1 and 0 both take the current profile (41), and an empty layout becomes
    // "default". Id 40 binds that profile. Unknown id 99 leaves no profile, sets PubInfo to -1 and
    // clears the layout. In every case the empty project login is filled from the settings' user.
    const struct {
        int pubInfo;
        const char* layout;
        TPublisherInfo* profile;
        int wantPubInfo;
        const char* wantLayout;
    } cases[] = {
        {-1, "", fortyOne, 41, "default"},
        {0, "article-right", fortyOne, 41, "article-right"},
        {40, "article-left", forty, 40, "article-left"},
        {99, "gone", nullptr, -1, ""},
    };
    for (const auto& c : cases) {
        TProjectSettings record;
        record.SetPubInfo(c.pubInfo);
        record.SetLayoutId(c.layout);
        ResolveAgainst(record, s);
        EXPECT_EQ(record.ProfileAs<TPublisherInfo>(), c.profile) << c.pubInfo;
        EXPECT_EQ(record.PubInfo(), c.wantPubInfo) << c.pubInfo;
        EXPECT_EQ(record.Layout(), c.wantLayout) << c.pubInfo;
        // The bound layout must be the very object the settings hold under the resolved id, not a
        // copy.
        EXPECT_EQ(record.LayoutAs<TXslLayout>(), s.Layouts().FindById(c.wantLayout)) << c.pubInfo;
        EXPECT_EQ(record.User().UserName(), "default");
    }

    // A complete login of the project's own stays.
    TProjectSettings own;
    own.User().SetCredentials("mine", "x");
    // Only an empty login is replaced; a record with both name and password keeps its own.
    ResolveAgainst(own, s);
    EXPECT_EQ(own.User().UserName(), "mine");
    // Without layouts there is none to take.
    s.Layouts().Clear();
    ResolveAgainst(own, s);
    EXPECT_EQ(own.LayoutItem(), nullptr);
}

}  // namespace
}  // namespace kelpics
