/*
 * Checks the project settings record: its project_settings XML element with User, PubInfo and
 * Layout attributes. The profile and layout references supply PubInfo and Layout through their
 * identity interfaces. Reading resets the profile reference, and an encoded account read from the
 * record keeps being written after Reset.
 */
#include "settings/projectSettings.h"

#include <gtest/gtest.h>

namespace kelpics {
namespace {

// These stubs give fixed identities, so the settings must take PubInfo and Layout through the
// interfaces.
struct Profile : TProfileIdentity {
    int ProfileId() const override { return 7; }
};
struct Layout : TLayoutIdentity {
    std::string LayoutId() const override { return "classic"; }
};

std::string Write(const TProjectSettings& s) {
    xml::Document doc;
    doc.SetRoot(s.WriteXml(doc));
    return doc.ToString();
}

TEST(ProjectSettings, NewRecordAndReferences) {
    TProjectSettings s;
    // New settings write an empty user, -1 for PubInfo and an empty Layout.
    EXPECT_EQ(Write(s), "<?xml version=\"1.0\"?>\n<project_settings User=\"\" PubInfo=\"-1\" Layout=\"\"/>\n");
    Profile p;
    Layout l;
    s.SetProfile(&p);
    s.SetLayout(&l);
    EXPECT_EQ(s.PubInfo(), 7);
    EXPECT_EQ(s.Layout(), "classic");
    EXPECT_EQ(s.ProfileAs<Profile>(), &p);
    s.SetProfile(nullptr);
    // Clearing either reference brings back the defaults of -1 and "".
    s.SetLayout(nullptr);
    EXPECT_EQ(s.PubInfo(), -1);
    EXPECT_EQ(s.Layout(), "");
}

TEST(ProjectSettings, ReadingTakesDefaultsAndResetKeepsTheEncodedAccount) {
    TKelPicsUser account;
    account.SetCredentials("ann", "secret");
    TProjectSettings s;
    s.AssignUser(&account);
    s.AssignUser(nullptr);  // nothing happens
    EXPECT_EQ(s.User().UserName(), "ann");
    EXPECT_EQ(s.User().Password(), "secret");
    Profile p;
    s.SetProfile(&p);
    // A layout id set by text is written even though no layout object is attached.
    s.SetLayoutId("wide");

    const std::string written = Write(s);
    EXPECT_EQ(written, "<?xml version=\"1.0\"?>\n<project_settings User=\"" + account.EncodedText() +
                           "\" PubInfo=\"7\" Layout=\"wide\"/>\n");

    struct Case {
        const char* xml;
        int pubInfo;
        const char* layout;
    } cases[] = {
        {"<project_settings PubInfo=\"abc\"/>", -1, ""},
        {"<project_settings PubInfo=\"12\" Layout=\"x\"/>", 12, "x"},
        {"<project_settings/>", -1, ""},
        {"<other PubInfo=\"12\" Layout=\"x\"/>", -1, ""},
    };
    // Each read drops the profile set before it. A non-numeric PubInfo, a missing attribute, or a
    // root element with another name all give -1 and "".
    for (const auto& c : cases) {
        TProjectSettings r;
        r.SetProfile(&p);
        xml::Document doc;
        ASSERT_TRUE(doc.Parse(c.xml));
        r.ReadXml(doc.Root());
        EXPECT_EQ(r.PubInfo(), c.pubInfo) << c.xml;
        EXPECT_EQ(r.Layout(), c.layout) << c.xml;
        EXPECT_EQ(r.Profile(), nullptr) << c.xml;
    }

    xml::Document doc;
    ASSERT_TRUE(doc.Parse(written));
    TProjectSettings back;
    back.ReadXml(doc.Root());
    EXPECT_EQ(back.User().UserName(), "ann");
    EXPECT_EQ(back.User().Password(), "secret");
    back.Reset();
    EXPECT_TRUE(back.User().IsEmpty());
    EXPECT_EQ(back.PubInfo(), -1);
    // The account's previous encoding is still what gets written.
    EXPECT_EQ(Write(back), "<?xml version=\"1.0\"?>\n<project_settings User=\"" + account.EncodedText() +
                               "\" PubInfo=\"-1\" Layout=\"\"/>\n");
}

}  // namespace
}  // namespace kelpics
