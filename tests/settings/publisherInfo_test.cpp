/*
 * Exercises publisher profiles, and the library that holds them, through their XML form. Each
 * profile is built or parsed with CreateFromXml, written with WriteXml, and then compared against
 * exact text or read again to show that the round trip keeps every value. The helpers below wrap a
 * profile or a library in a document and render it, parse text into a document, and build a valid
 * blog profile. The library tests cover id assignment, the current-profile mark and the blank
 * profile that fills an empty list. The profile tests cover defaults and clamping for missing or
 * malformed attributes, what Assign copies, and how login data is kept.
 */
#include "settings/publisherInfo.h"

#include <gtest/gtest.h>

#include <climits>

namespace kelpics {
namespace {

// Renders a single profile as a whole XML document, declaration line included, so tests can
// compare exact text.
std::string Write(const TPublisherInfo& p) {
    xml::Document doc;
    doc.SetRoot(p.WriteXml(doc));
    return doc.ToString();
}

// Does the same for a whole library, whose root is the publishers element.
std::string Write(const TPublisherLibrary& lib) {
    xml::Document doc;
    doc.SetRoot(lib.WriteXml(doc));
    return doc.ToString();
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
// returning void; a parse failure is still reported with the text.
xml::Document Parse(const std::string& text) {
    xml::Document doc;
    EXPECT_TRUE(doc.Parse(text)) << text;
    return doc;
}

// Builds a WordPress profile with a title and a home page, which passes validation (see the first
// case of ValidateAssignAndIds); id 0 lets the library choose an id when the profile is added.
std::unique_ptr<TPublisherInfo> Blog(int id, const char* title = "My blog", const char* home = "http://127.0.0.1/") {
    auto p = std::make_unique<TWordPressPublisherInfo>(id);
    p->SetTitle(title);
    p->SetHomePage(home);
    return p;
}

// Lists ids in the library's order, so tests check both membership and position.
std::vector<int> Ids(const TPublisherLibrary& lib) {
    std::vector<int> ids;
    for (int i = 0; i < lib.Count(); ++i) ids.push_back(lib.Items(i)->Id());
    return ids;
}

// PublisherKind answers by type number alone, so kind flags and titles are read without creating a
// profile; type 2 has no kind, and a negative type creates nothing.
TEST(PublisherInfo, KindsAnswerWithoutAProfile) {
    const TPublisherKind* native = PublisherKind(kNativeServiceType);
    const TPublisherKind* blog = PublisherKind(kWordPressType);
    ASSERT_TRUE(native && blog);
    EXPECT_STREQ(native->typeTitle, "KelPics");
    EXPECT_STREQ(blog->typeTitle, "WordPress Blog");
    EXPECT_FALSE(native->isUserCreatable || native->isEditable);
    EXPECT_TRUE(blog->isUserCreatable && blog->isEditable);
    EXPECT_TRUE(native->usesLogin && blog->usesLogin);
    EXPECT_EQ(PublisherKind(2), nullptr);
    EXPECT_EQ(CreatePublisherInfo(-1, 5), nullptr);

    // The second argument becomes the profile id, as ProfileId() shows for the blog.
    const auto n = CreatePublisherInfo(kNativeServiceType, 5);
    const auto b = CreatePublisherInfo(kWordPressType, 6);
    EXPECT_FALSE(n->SupportsDraft());
    EXPECT_TRUE(b->SupportsDraft());
    EXPECT_EQ(n->TypeTitle(), "KelPics");
    EXPECT_EQ(b->ProfileId(), 6);
}

TEST(PublisherInfo, NativeServiceProfileIsFixedAndNotKept) {
    // The base is set through a free function and read back by NativeServiceBase, so it outlives
    // this test; it is reset before the ASSERT below, so an early return on failure cannot leave
    // it changed for later tests.
    SetNativeServiceBase("http://127.0.0.1:8123");
    // The file's Title and HomePage are ignored for the native kind: the home page comes from the
    // base with a trailing slash added, and the publish URL is a format with a %s slot under that
    // base.
    const auto doc = Parse("<pubInfo Type=\"0\" Id=\"7\" Title=\"Mine\" HomePage=\"http://evil.invalid/\"/>");
    auto p = TPublisherInfo::CreateFromXml(doc.Root());
    SetNativeServiceBase(kDefaultNativeServiceBase);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Type(), kNativeServiceType);
    EXPECT_EQ(p->Id(), 7);
    EXPECT_EQ(p->Title(), "");
    EXPECT_EQ(p->HomePage(), "http://127.0.0.1:8123/");
    EXPECT_EQ(p->PublishUrl(), "http://127.0.0.1:8123/%s/instructions/new.xml;post");
    // The native profile ignores setters: the title stays empty and MaxWidth stays 480 rather than
    // 100, and with no title it fails IsValid.
    p->SetTitle("x");
    p->SetHomePage("x");
    p->SetMaxWidth(100);
    EXPECT_EQ(p->Title(), "");
    EXPECT_EQ(p->MaxWidth(), 480);
    EXPECT_FALSE(p->IsValid());
    // Only Type is written, with no Id, so reading that output back gives no profile, because a
    // missing Id is refused.
    EXPECT_EQ(Write(*p), "<?xml version=\"1.0\"?>\n<pubInfo Type=\"0\"/>\n");
    EXPECT_EQ(TPublisherInfo::CreateFromXml(Parse(Write(*p)).Root()), nullptr);

    // The built-in address is https; a base that is not http(s) is refused.
    EXPECT_EQ(TKelPicsPublisherInfo(1).HomePage(), "https://kelpics.com/");
    // Each value throws, and the check after the loop shows that a refused base leaves the default
    // in place.
    for (const char* bad : {"", "ftp://127.0.0.1/", "127.0.0.1", "http://", "kelpics://x/"})
        EXPECT_THROW(SetNativeServiceBase(bad), Exception) << bad;
    EXPECT_EQ(NativeServiceBase(), "https://kelpics.com/");
}

TEST(PublisherInfo, WordPressProfileRoundTripsAttributeForAttribute) {
    // Quotes, an ampersand and angle brackets in the title, and a newline in the message, exercise
    // escaping; they appear as &quot;, &amp;, &lt;, &gt; and &#10; in the expected text.
    TWordPressPublisherInfo p(4);
    p.SetTitle("Blog \"one\" & <two>");
    p.SetHomePage("http://127.0.0.1/blog/");
    p.SetPublishUrl("http://127.0.0.1/blog/xmlrpc.php");
    p.SetMessage("note\nline");
    p.SetMaxWidth(640);
    p.Account().SetCredentials("ann", "pa ss");
    // "news" differs from "News" only in case and is dropped; the rest are written sorted ignoring
    // case: Apps, howto, News.
    for (const char* c : {"News", "howto", "news", "Apps"}) p.Categories().Add(c);
    // The Login value comes from the account's own EncodedText rather than a literal, so the test
    // checks where it is placed, not how it is encoded.
    const std::string written = Write(p);
    EXPECT_EQ(
        written,
        "<?xml version=\"1.0\"?>\n<pubInfo Id=\"4\" MaxWidth=\"640\" Type=\"1\" Title=\"Blog &quot;one&quot; "
        "&amp; &lt;two&gt;\" HomePage=\"http://127.0.0.1/blog/\" PublishUrl=\"http://127.0.0.1/blog/xmlrpc.php\" "
        "Message=\"note&#10;line\" Login=\"" +
            p.Account().EncodedText() +
            "\" DefaultLayout=\"blocks\"><categories><cat Name=\"Apps\"/><cat Name=\"howto\"/><cat Name=\"News\"/></categories>"
            "</pubInfo>\n");

    // Reading the text back and writing it again gives identical output, and the account decodes
    // to the same name and password.
    const auto back = TPublisherInfo::CreateFromXml(Parse(written).Root());
    ASSERT_TRUE(back);
    EXPECT_EQ(Write(*back), written);
    EXPECT_EQ(back->Account().UserName(), "ann");
    EXPECT_EQ(back->Account().Password(), "pa ss");
    EXPECT_TRUE(back->SaveUserData());

    // Without saved user data: no "Login", "SaveUserData" "0", and an empty account read back.
    // A trusted certificate file goes last, only when set.
    p.SetSaveUserData(false);
    // With categories cleared, pubInfo is written self-closing, which the expected suffix below
    // relies on.
    p.Categories().Clear();
    p.SetCaFile("/etc/ssl/blog.pem");
    const std::string unsaved = Write(p);
    EXPECT_EQ(unsaved.find("Login="), std::string::npos);
    EXPECT_NE(unsaved.find("Message=\"note&#10;line\" SaveUserData=\"0\" CaFile=\"/etc/ssl/blog.pem\" "
                           "DefaultLayout=\"blocks\"/>"),
              std::string::npos)
        << unsaved;
    // With SaveUserData at 0, the account reads back empty even though the profile had credentials
    // when it was written.
    const auto again = TPublisherInfo::CreateFromXml(Parse(unsaved).Root());
    EXPECT_FALSE(again->SaveUserData());
    EXPECT_TRUE(again->Account().IsEmpty());
    EXPECT_EQ(static_cast<TWordPressPublisherInfo&>(*again).CaFile(), "/etc/ssl/blog.pem");
    // Assign carries CaFile across to another profile.
    TWordPressPublisherInfo copy(8);
    copy.Assign(*again);
    EXPECT_EQ(copy.CaFile(), "/etc/ssl/blog.pem");
}

// A profile made now takes the block editor's layout; one from an older file, which has no
// "DefaultLayout", keeps the first layout. The featured screen is kept only when chosen.
TEST(PublisherInfo, DefaultLayoutAndFeaturedScreenAreKeptAndOlderFilesHaveNone) {
    // A newly built blog profile takes "blocks" as its layout and starts with FeaturedScreen at 0.
    EXPECT_EQ(TWordPressPublisherInfo(3).DefaultLayout(), "blocks");
    EXPECT_EQ(TWordPressPublisherInfo(3).FeaturedScreen(), 0);
    // A null profile gives an empty layout rather than failing.
    EXPECT_EQ(ProfileDefaultLayout(nullptr), "");
    // Each case appends attributes to a minimal blog element. An empty expected layout stands for
    // an older file, and a negative or non-numeric FeaturedScreen reads as 0.
    const struct {
        const char* attributes;
        const char* layout;
        int featured;
    } cases[] = {
        {"", "", 0},
        {" DefaultLayout=\"article-left\"", "article-left", 0},
        {" DefaultLayout=\"blocks\" FeaturedScreen=\"3\"", "blocks", 3},
        {" FeaturedScreen=\"-2\"", "", 0},
        {" FeaturedScreen=\"two\"", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        const auto doc = Parse(std::string("<pubInfo Type=\"1\" Id=\"5\" Title=\"B\" HomePage=\"http://127.0.0.1/\"") +
                               c.attributes + "/>");
        const auto profile = TPublisherInfo::CreateFromXml(doc.Root());
        ASSERT_TRUE(profile);
        // A dynamic_cast to a reference throws std::bad_cast if the parsed profile is not a blog,
        // which fails the test.
        const auto& blog = dynamic_cast<const TWordPressPublisherInfo&>(*profile);
        EXPECT_EQ(blog.DefaultLayout(), c.layout);
        EXPECT_EQ(ProfileDefaultLayout(profile.get()), c.layout);
        EXPECT_EQ(blog.FeaturedScreen(), c.featured);
        // Written back as read: nothing added to an older profile.
        const auto again = TPublisherInfo::CreateFromXml(Parse(Write(*profile)).Root());
        EXPECT_EQ(dynamic_cast<const TWordPressPublisherInfo&>(*again).DefaultLayout(), c.layout);
        EXPECT_EQ(dynamic_cast<const TWordPressPublisherInfo&>(*again).FeaturedScreen(), c.featured);
        // DefaultLayout is written only when it is non-empty, so nothing is added to an older
        // profile.
        EXPECT_EQ(Write(*profile).find("DefaultLayout") != std::string::npos, c.layout[0] != '\0');
    }
}

TEST(PublisherInfo, ParallelUploadsAreKeptOnlyWhenNotTheDefaultAndStayFromOneToFour) {
    EXPECT_EQ(TWordPressPublisherInfo(3).ParallelUploads(), 4);
    // Values read end up between 1 and 4: "0" becomes 1, "99" becomes 4 and a non-numeric value
    // gives 4. The attribute is written only when the value differs from 4, so "4", "99" and
    // "many" all write nothing.
    const struct {
        const char* attributes;
        int parallel;
        bool written;
    } cases[] = {
        {"", 4, false},  // an older profile
        {" ParallelUploads=\"1\"", 1, true},
        {" ParallelUploads=\"3\"", 3, true},
        {" ParallelUploads=\"4\"", 4, false},
        {" ParallelUploads=\"0\"", 1, true},
        {" ParallelUploads=\"99\"", 4, false},
        {" ParallelUploads=\"many\"", 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        const auto doc = Parse(std::string("<pubInfo Type=\"1\" Id=\"5\" Title=\"B\" HomePage=\"http://127.0.0.1/\"") +
                               c.attributes + "/>");
        const auto profile = TPublisherInfo::CreateFromXml(doc.Root());
        ASSERT_TRUE(profile);
        EXPECT_EQ(dynamic_cast<const TWordPressPublisherInfo&>(*profile).ParallelUploads(), c.parallel);
        const std::string written = Write(*profile);
        EXPECT_EQ(written.find("ParallelUploads") != std::string::npos, c.written) << written;
        const auto again = TPublisherInfo::CreateFromXml(Parse(written).Root());
        EXPECT_EQ(dynamic_cast<const TWordPressPublisherInfo&>(*again).ParallelUploads(), c.parallel);
        // Assign copies ParallelUploads as well.
        TWordPressPublisherInfo copy(9);
        copy.Assign(*profile);
        EXPECT_EQ(copy.ParallelUploads(), c.parallel);
    }
}

TEST(PublisherInfo, ReadingTakesDefaultsForMissingOrMalformedValues) {
    // A missing Type reads as WordPress, while "x" reads as the native type. MaxWidth "5" is
    // raised to 16, "5000" is lowered to 800, and a non-numeric value gives 480. Type 2, an Id
    // that is zero, negative, non-numeric or missing, or a root other than pubInfo, gives no
    // profile.
    const struct {
        const char* xml;
        int type;  // -1: no profile
        int id;
        int maxWidth;
    } cases[] = {
        {"<pubInfo Id=\"3\"/>", kWordPressType, 3, 480},
        {"<pubInfo Id=\"3\" Type=\"x\"/>", kNativeServiceType, 3, 480},
        {"<pubInfo Id=\"3\" Type=\"257\" MaxWidth=\"5\"/>", kWordPressType, 3, 16},
        {"<pubInfo Id=\"3\" MaxWidth=\"5000\"/>", kWordPressType, 3, 800},
        {"<pubInfo Id=\"3\" MaxWidth=\"wide\"/>", kWordPressType, 3, 480},
        {"<pubInfo Id=\"3\" Type=\"2\"/>", -1, 0, 0},
        {"<pubInfo Id=\"0\"/>", -1, 0, 0},
        {"<pubInfo Id=\"-4\"/>", -1, 0, 0},
        {"<pubInfo Id=\"seven\"/>", -1, 0, 0},
        {"<pubInfo/>", -1, 0, 0},
        {"<profile Id=\"3\"/>", -1, 0, 0},
    };
    for (const auto& c : cases) {
        const auto p = TPublisherInfo::CreateFromXml(Parse(c.xml).Root());
        if (c.type < 0) {
            EXPECT_EQ(p, nullptr) << c.xml;
            continue;
        }
        ASSERT_TRUE(p) << c.xml;
        EXPECT_EQ(p->Type(), c.type) << c.xml;
        EXPECT_EQ(p->Id(), c.id) << c.xml;
        // Native profiles keep MaxWidth at 480 whatever the file says, so the expected width in
        // the table is checked only for blogs.
        EXPECT_EQ(p->MaxWidth(), c.type == kWordPressType ? c.maxWidth : 480) << c.xml;
    }

    // A login that does not decode leaves the account empty; the profile stays.
    const auto p = TPublisherInfo::CreateFromXml(Parse("<pubInfo Id=\"3\" Login=\"%%%\" Title=\"t\"/>").Root());
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->Account().IsEmpty());
    EXPECT_EQ(p->Title(), "t");
}

TEST(PublisherInfo, ValidateAssignAndIds) {
    // Whitespace-only values count as missing. The fourth case shows the home page is checked
    // before the title: with both empty, the home-page message is the one thrown.
    const struct {
        const char* title;
        const char* home;
        const char* message;
        const char* field;
    } cases[] = {
        {"Blog", "http://127.0.0.1/", nullptr, nullptr},
        {" \t", "http://127.0.0.1/", "Site title is not specified", "title"},
        {"Blog", "  ", "Home page is not specified", "homepage"},
        {"", "", "Home page is not specified", "homepage"},
    };
    for (const auto& c : cases) {
        auto p = Blog(1, c.title, c.home);
        EXPECT_EQ(p->IsValid(), c.message == nullptr) << c.title;
        if (!c.message) continue;
        // Validate throws EInvalidPublisherInfo, whose what() is the message and whose FieldName
        // names the input; ADD_FAILURE reports the case where nothing is thrown.
        try {
            p->Validate();
            ADD_FAILURE() << "no error";
        } catch (const EInvalidPublisherInfo& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.FieldName(), c.field);
        }
    }
    // ELoginRequired can be handled as an EInvalidPublisherInfo and keeps its field name.
    ELoginRequired login("Login required", "login");
    const EInvalidPublisherInfo& asInvalid = login;
    EXPECT_EQ(asInvalid.FieldName(), "login");

    auto from = Blog(2, "From", "http://127.0.0.1/from");
    from->SetPublishUrl("http://127.0.0.1/rpc");
    from->SetMessage("m");
    from->SetMaxWidth(300);
    from->Account().SetCredentials("u", "p");
    static_cast<TWordPressPublisherInfo&>(*from).Categories().Add("c");
    // Assign copies title, home page, publish URL, message and account. It keeps the target's id
    // and MaxWidth (480, not 300) and does not copy categories.
    auto to = Blog(3, "To", "x");
    to->Assign(*from);
    EXPECT_EQ(to->Title(), "From");
    EXPECT_EQ(to->HomePage(), "http://127.0.0.1/from");
    EXPECT_EQ(to->PublishUrl(), "http://127.0.0.1/rpc");
    EXPECT_EQ(to->Message(), "m");
    EXPECT_EQ(to->Account().UserName(), "u");
    EXPECT_EQ(to->Account().Password(), "p");
    EXPECT_EQ(to->Id(), 3);
    EXPECT_EQ(to->MaxWidth(), 480);
    EXPECT_TRUE(static_cast<TWordPressPublisherInfo&>(*to).Categories().Empty());

    // A native target takes none of the blog's title or account: both stay empty.
    TKelPicsPublisherInfo native(9);
    native.Assign(*from);
    EXPECT_EQ(native.Title(), "");
    EXPECT_TRUE(native.Account().IsEmpty());

    TPublisherLibrary lib;
    auto unsaved = lib.NewUnsavedProfile(kWordPressType);
    EXPECT_TRUE(unsaved->IsUnsaved());
    // SetIdIfUnset acts only the first time: 12 sticks and 13 is ignored.
    unsaved->SetIdIfUnset(12);
    EXPECT_EQ(unsaved->Id(), 12);
    unsaved->SetIdIfUnset(13);
    EXPECT_EQ(unsaved->Id(), 12);
}

TEST(PublisherLibrary, AddingRemovingAndTheCurrentProfile) {
    TPublisherLibrary lib;
    // EnsureDefault adds a blank profile with id 2 and makes it current. NextId reports the last
    // id handed out, 2 here, so the next profile gets 3.
    lib.EnsureDefault();
    ASSERT_EQ(lib.Count(), 1);
    EXPECT_EQ(lib.GetCurrent()->Id(), 2);
    EXPECT_EQ(lib.NextId(), 2);

    // A valid profile takes the place of the blank default and becomes current.
    TPublisherInfo* real = lib.Add(Blog(0));
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(real->Id(), 3);
    EXPECT_EQ(Ids(lib), std::vector<int>{3});
    EXPECT_EQ(lib.GetCurrent(), real);

    // A blank profile added beside a valid one is itself the first invalid one: refused.
    EXPECT_EQ(lib.Add(lib.NewUnsavedProfile(kWordPressType)), nullptr);
    // Duplicate ids are refused.
    EXPECT_EQ(lib.Add(Blog(3)), nullptr);
    EXPECT_EQ(Ids(lib), std::vector<int>{3});

    // An explicit id of 20 is kept as given and does not raise the counter: the next id-0 profile
    // gets 5, not 21.
    TPublisherInfo* second = lib.Add(Blog(20, "Second"));
    TPublisherInfo* third = lib.Add(Blog(0, "Third"));
    ASSERT_TRUE(second && third);
    EXPECT_EQ(Ids(lib), (std::vector<int>{3, 20, 5}));

    lib.SetCurrent(second);
    EXPECT_EQ(lib.GetCurrent(), second);
    // A profile outside the library cannot become current, so the mark stays on second.
    TWordPressPublisherInfo outsider(99);
    lib.SetCurrent(&outsider);
    EXPECT_EQ(lib.GetCurrent(), second);
    // An unknown id selects the first profile.
    lib.SelectById(404);
    EXPECT_EQ(lib.GetCurrent(), real);
    lib.SelectById(5);
    EXPECT_EQ(lib.GetCurrent(), third);

    // Replace keeps the place and the current mark.
    TPublisherInfo* replaced = lib.Replace(CreatePublisherInfo(kNativeServiceType, 5));
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(lib.Items(2), replaced);
    EXPECT_EQ(lib.GetCurrent(), replaced);
    EXPECT_EQ(lib.Replace(Blog(77)), nullptr);
    EXPECT_EQ(lib.Count(), 3);

    // Removing the current one falls back to the first; removing all leaves a fresh blank one.
    lib.Remove(replaced);
    EXPECT_EQ(lib.GetCurrent(), lib.Items(0));
    // Removing a profile that is not in the library changes nothing.
    lib.Remove(&outsider);
    EXPECT_EQ(lib.Count(), 2);
    while (lib.Count() > 1) lib.Remove(lib.Items(0));
    // Removing the last profile leaves a new blank WordPress profile, current and invalid, so the
    // library is never empty.
    lib.Remove(lib.Items(0));
    ASSERT_EQ(lib.Count(), 1);
    EXPECT_FALSE(lib.Items(0)->IsValid());
    EXPECT_EQ(lib.GetCurrent(), lib.Items(0));
    EXPECT_EQ(lib.Items(0)->Type(), kWordPressType);
}

TEST(PublisherLibrary, ReadsAndWritesThePublishersElement) {
    TPublisherLibrary lib;
    lib.Add(Blog(0, "One"));
    TPublisherInfo* two = lib.Add(Blog(0, "Two"));
    lib.SetCurrent(two);
    // NextId and Current are written on publishers, and each pubInfo is followed by a newline; an
    // empty account still writes Login="".
    const std::string written = Write(lib);
    EXPECT_EQ(written,
              "<?xml version=\"1.0\"?>\n<publishers NextId=\"3\" Current=\"3\">"
              "<pubInfo Id=\"2\" MaxWidth=\"480\" Type=\"1\" Title=\"One\" HomePage=\"http://127.0.0.1/\" "
              "PublishUrl=\"\" Message=\"\" Login=\"\" DefaultLayout=\"blocks\"/>\n"
              "<pubInfo Id=\"3\" MaxWidth=\"480\" Type=\"1\" Title=\"Two\" HomePage=\"http://127.0.0.1/\" "
              "PublishUrl=\"\" Message=\"\" Login=\"\" DefaultLayout=\"blocks\"/>\n"
              "</publishers>\n");

    TPublisherLibrary back;
    // Reading restores the current mark by id, so "Two" is current again.
    back.ReadXml(Parse(written).Root());
    EXPECT_EQ(Write(back), written);
    EXPECT_EQ(back.GetCurrent()->Title(), "Two");

    const struct {
        // Each case gives the expected ids in order, the current id, and NextId after reading.
        const char* xml;
        std::vector<int> ids;
        int current;
        int nextId;
    } cases[] = {
        // No profiles: a blank one with id NextId + 1, current.
        {"<publishers NextId=\"5\"/>", {6}, 6, 6},
        {"<publishers/>", {2}, 2, 2},
        {"<other NextId=\"9\"><pubInfo Id=\"4\" Title=\"a\" HomePage=\"h\"/></other>", {2}, 2, 2},
        // Current that is not listed, or malformed: the first profile.
        {"<publishers NextId=\"x\" Current=\"abc\"><pubInfo Id=\"4\" Title=\"a\" HomePage=\"h\"/>"
         "<pubInfo Id=\"5\" Title=\"b\" HomePage=\"h\"/></publishers>",
         {4, 5},
         4,
         5},
        // Skipped: unknown kind, duplicate id, no id. NextId rises to the largest id read.
        {"<publishers NextId=\"1\" Current=\"9\"><pubInfo Id=\"9\" Type=\"1\" Title=\"a\" HomePage=\"h\"/>"
         "<pubInfo Id=\"30\" Type=\"4\"/><pubInfo Id=\"9\" Title=\"dup\" HomePage=\"h\"/>"
         "<pubInfo Title=\"x\" HomePage=\"h\"/><pubInfo Id=\"12\" Title=\"b\" HomePage=\"h\"/></publishers>",
         {9, 12},
         9,
         12},
    };
    for (const auto& c : cases) {
        TPublisherLibrary r;
        r.ReadXml(Parse(c.xml).Root());
        EXPECT_EQ(Ids(r), c.ids) << c.xml;
        EXPECT_EQ(r.GetCurrent()->Id(), c.current) << c.xml;
        EXPECT_EQ(r.NextId(), c.nextId) << c.xml;
        // The second profile with id 9, titled "dup", must be skipped rather than replace the
        // first.
        for (int i = 0; i < r.Count(); ++i) EXPECT_NE(r.Items(i)->Title(), "dup");
        // A new profile never collides with one read.
        const auto fresh = r.NewProfile(kWordPressType);
        EXPECT_TRUE(r.IsIdFree(fresh->Id())) << c.xml;
    }
    TPublisherLibrary none;
    // A null element reads like an empty list and yields one blank profile.
    none.ReadXml(xml::Element());
    EXPECT_EQ(none.Count(), 1);
}

TEST(PublisherLibrary, IdsStayPositiveAndUniqueAtTheTopOfTheRange) {
    TPublisherLibrary lib;
    // Ids INT_MAX and 1 are taken and NextId sits at INT_MAX. The expected 2 shows TakeNextId
    // wraps past the top without going negative and passes over 1, which is in use.
    lib.ReadXml(Parse("<publishers NextId=\"2147483647\"><pubInfo Id=\"2147483647\" Title=\"a\" HomePage=\"h\"/>"
                      "<pubInfo Id=\"1\" Title=\"b\" HomePage=\"h\"/></publishers>")
                    .Root());
    EXPECT_EQ(lib.NextId(), INT_MAX);
    const int id = lib.TakeNextId();
    EXPECT_EQ(id, 2);
    ASSERT_NE(lib.Add(Blog(0, "c")), nullptr);
    EXPECT_EQ(Ids(lib), (std::vector<int>{INT_MAX, 1, 2}));
}

TEST(PublisherInfo, CategoriesKeepOneNameWhateverItsCase) {
    // Names that differ only in case collapse to the first spelling read ("news"), and the list is
    // sorted ignoring case.
    const auto p = TPublisherInfo::CreateFromXml(
        Parse("<pubInfo Id=\"2\"><categories><cat Name=\"news\"/><cat Name=\"News\"/><cat Name=\"Apps\"/>"
              "</categories></pubInfo>")
            .Root());
    const auto& cats = static_cast<const TWordPressPublisherInfo&>(*p).Categories();
    EXPECT_EQ(cats.Items(), (std::vector<std::string>{"Apps", "news"}));
    // IndexOf also ignores case.
    EXPECT_EQ(cats.IndexOf("NEWS"), 1);
}

// The connection and the application password survive a save in the account's encoded form;
// a profile without them (an older file) reads as Automatic without one.
TEST(PublisherInfo, ConnectionAndApplicationPasswordRoundTrip) {
    struct Case {
        TBlogConnection connection;
        const char* attribute;  // "" : none written
    };
    // Automatic writes no Connection attribute, while Rest and XmlRpc write lowercase names.
    const Case cases[] = {{TBlogConnection::Automatic, ""},
                          {TBlogConnection::Rest, "rest"},
                          {TBlogConnection::XmlRpc, "xmlrpc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        TWordPressPublisherInfo p(4);
        p.SetTitle("Blog");
        p.SetHomePage("http://127.0.0.1/");
        p.Account().SetCredentials("anna", "login password");
        p.SetConnection(c.connection);
        p.SetAppPassword("abcd EFGH ijkl MNOP qrst UVWX");
        const std::string text = Write(p);
        // The application password must not appear in clear anywhere in the output.
        EXPECT_EQ(text.find("abcd"), std::string::npos) << "never in clear: " << text;
        EXPECT_EQ(text.find("Connection=") != std::string::npos, *c.attribute != 0) << text;
        if (*c.attribute) {
            EXPECT_NE(text.find(std::string("Connection=\"") + c.attribute + "\""), std::string::npos) << text;
        }
        auto back = TPublisherInfo::CreateFromXml(Parse(text).Root());
        auto* blog = dynamic_cast<TWordPressPublisherInfo*>(back.get());
        ASSERT_NE(blog, nullptr);
        EXPECT_EQ(blog->Connection(), c.connection);
        EXPECT_EQ(blog->AppPassword(), "abcd EFGH ijkl MNOP qrst UVWX");
        EXPECT_EQ(blog->Account().Password(), "login password");
        // Assign copies both the connection and the application password.
        TWordPressPublisherInfo copy(5);
        copy.Assign(*blog);
        EXPECT_EQ(copy.Connection(), c.connection);
        EXPECT_EQ(copy.AppPassword(), blog->AppPassword());
    }
    // An older profile with neither attribute reads as Automatic with an empty application
    // password.
    const auto old = TPublisherInfo::CreateFromXml(
        Parse("<pubInfo Id=\"3\" Type=\"1\" Title=\"Old\" HomePage=\"http://127.0.0.1/\"/>").Root());
    auto* blog = dynamic_cast<TWordPressPublisherInfo*>(old.get());
    ASSERT_NE(blog, nullptr);
    EXPECT_EQ(blog->Connection(), TBlogConnection::Automatic);
    EXPECT_EQ(blog->AppPassword(), "");
    // Names are matched ignoring case, and an unknown name falls back to Automatic.
    EXPECT_EQ(BlogConnectionFromName("REST"), TBlogConnection::Rest);
    EXPECT_EQ(BlogConnectionFromName("carrier pigeon"), TBlogConnection::Automatic);
}

}  // namespace
}  // namespace kelpics
