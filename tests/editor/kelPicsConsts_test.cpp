// The command table, the recognition of command addresses and the parsing of their queries.
#include "editor/kelPicsConsts.h"

#include <gtest/gtest.h>

#include "render/kelPicsUtils.h"

namespace kelpics {
namespace {

// Each entry's Command must equal its index. Entry 0 is a placeholder rather than an address, so
// it is left out of the scheme, slash and prefix checks.
TEST(CommandTable, TwentyEightEntriesInOrderOnlyTheLastWithoutClosingSlash) {
    ASSERT_EQ(RegisteredUrls.size(), 28u);
    for (size_t i = 0; i < RegisteredUrls.size(); ++i) {
        EXPECT_EQ(RegisteredUrls[i].Command, i);
        const std::string url = RegisteredUrls[i].Url;
        if (i == 0) continue;
        EXPECT_EQ(url.rfind("kelpics://", 0), 0u) << url;
        EXPECT_EQ(url.back() == '/', i != 27) << url;
        // No entry begins with another, so at most one can match.
        for (size_t j = 1; j < RegisteredUrls.size(); ++j) {
            if (j != i) {
                EXPECT_NE(url.rfind(RegisteredUrls[j].Url, 0), 0u) << url << " / " << RegisteredUrls[j].Url;
            }
        }
    }
    EXPECT_STREQ(RegisteredUrls[0].Url, "not registered");
    EXPECT_STREQ(RegisteredUrls[15].Url, "kelpics://publish_start/");
    EXPECT_STREQ(RegisteredUrls[27].Url, "kelpics://layout_changed");
}

TEST(CommandUrls, RecognitionAndQueries) {
    struct Case {
        const char* url;
        int command;
        const char* name;   // a parameter to read
        const char* value;  // its value
    };
    // Taken together, the cases expect that a name missing from the query reads as "", that the
    // scheme is matched case-sensitively, that "starts/" and "publishing/" match no entry, that a
    // path after show/ is no parameter, that '+' and %XX decode to bytes (so UTF-8 survives), that
    // the first of two repeated names wins, that white space before a name is skipped and "on x=y"
    // reads as "on", and that a value that is not a number stays as text.
    const Case cases[] = {
        {"kelpics://layout_changed?id=article-left", kcLayoutChanged, "id", "article-left"},
        {"kelpics://layout_changed/?id=article-left", kcLayoutChanged, "id", "article-left"},
        {"kelpics://start/", kcStart, "x", ""},
        {"kelpics://show/file.xml", kcShow, "file", ""},
        {"KELPICS://start/", kcNotRegistered, "x", ""},
        {"kelpics://starts/", kcNotRegistered, "x", ""},
        {"kelpics://publishing/", kcNotRegistered, "x", ""},
        {"http://example.org/?a=1", kcNotRegistered, "a", ""},
        {"kelpics://project/?edTitle=How+to+use%3F+%C3%A4&btnSubmit=Create+New+Article", kcProject, "edTitle",
         "How to use? \xC3\xA4"},
        {"kelpics://project/?edTitle=How%20to&btnSubmit=x", kcProject, "edTitle", "How to"},
        {"kelpics://clipboard/?str=a%2Bb+c", kcClipboard, "str", "a+b c"},
        {"kelpics://profile_edit/?a=1&a=2", kcProfileEdit, "a", "1"},
        {"kelpics://show/?file=%2Ftmp%2Fa%7Cb", kcShow, "file", "/tmp/a|b"},
        {"kelpics://publish_start/?  chkC0=on&\tchkC2=on x=y", kcPublishStart, "chkC2", "on"},
        {"kelpics://save_settings/?edProxyPort=80a", kcSaveSettings, "edProxyPort", "80a"},
    };
    for (const auto& c : cases) {
        // A fresh query for each case, so no item is left over from the one before.
        TCommandQuery query;
        EXPECT_EQ(ParseCommandUrl(c.url, query), c.command) << c.url;
        EXPECT_EQ(query.Value(c.name), c.value) << c.url;
    }
}

TEST(CommandUrls, ItemsNumbersAndPresence) {
    TCommandQuery query;
    // Seven items in order: id, x, y, the unnamed "v", flag, z and the empty one after the last
    // "&". "%2D5" decodes to "-5". Number gives -1 both for text that is not a number and for a
    // missing name, so -1 cannot be told apart from absence.
    ParseQuery("?id=12&x=&y=abc&=v&flag&z=%2D5&", query);
    // "&" at the very end adds an empty item.
    ASSERT_EQ(query.Items().size(), 7u);
    EXPECT_EQ(query.Items().back(), (std::pair<std::string, std::string>{"", ""}));
    EXPECT_EQ(query.Number("id"), 12);
    EXPECT_EQ(query.Number("z"), -5);
    EXPECT_EQ(query.Number("y"), -1);
    EXPECT_EQ(query.Number("missing"), -1);
    EXPECT_TRUE(query.Has("id"));
    EXPECT_FALSE(query.Has("x"));     // empty value: absent
    EXPECT_FALSE(query.Has("flag"));  // no "=": no value
    // A value without a name is not decoded.
    ParseQuery("=%41&b=%41", query);
    EXPECT_EQ(query.Items()[0].second, "%41");
    EXPECT_EQ(query.Value("b"), "A");
    // No "?": the whole text; a new parse starts afresh.
    ParseQuery("a=1", query);
    ASSERT_EQ(query.Items().size(), 1u);
    EXPECT_EQ(query.Value("a"), "1");
    // "kelpics://profile_edit/?id=x" names no profile.
    EXPECT_EQ(ParseCommandUrl("kelpics://profile_edit/?id=x", query), kcProfileEdit);
    EXPECT_EQ(query.Number("id"), -1);
}

// The cases expect "about:blank" to pass only as a whole (a fragment makes it a command), any
// "res:" address to pass, and a drive path to pass only with an upper-case letter.
TEST(CommandUrls, OwnLoadsPassEverythingElseIsACommand) {
    EXPECT_TRUE(IsOwnLoad("about:blank"));
    EXPECT_TRUE(IsOwnLoad("res:///usr/bin/kelpics-editor/GIF/loading_gif"));
    EXPECT_TRUE(IsOwnLoad("C:\\x"));
    EXPECT_FALSE(IsOwnLoad("c:\\x"));
    EXPECT_FALSE(IsOwnLoad("about:blank#x"));
    EXPECT_FALSE(IsOwnLoad("kelpics://start/"));
    EXPECT_FALSE(IsOwnLoad("http://example.org/"));
}

// The project file named by a recent-article link comes back whole through the command.
TEST(CommandUrls, ShowFindsTheProjectFileOfItsLink) {
    // The paths hold |, #, :, a space, a literal "%41", ?, &, ;, '+' and UTF-8. Each must come
    // back unchanged through ShowUrl, ParseCommandUrl and UrlPathToPath, so "%41" must not become
    // "A" and '+' must not become a space.
    for (const char* path : {"/home/ann/KelPics/Project1/index.xml", "/tmp/my|data#1:x %41 ?&;/Project2/index.xml",
                             "/tmp/\xC3\xA4 b+c/index.xml"}) {
        TCommandQuery query;
        ASSERT_EQ(ParseCommandUrl(ShowUrl(path), query), kcShow);
        EXPECT_EQ(UrlPathToPath(query.Value("file")), path);
    }
}

}  // namespace
}  // namespace kelpics
