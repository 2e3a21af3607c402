/*
 * Checks the helpers in kelPicsUtils: HTML escaping and line-break conversion, truncation by UTF-8
 * characters, templates that write form controls as HTML, path and command-address conversion, URL
 * encoding and decoding, file and list helpers, and the frame around a page. Several tests check
 * round trips. A path must come back exactly after passing through PathToUrlPath, ShowUrl,
 * UrlDecode and UrlPathToPath, and UrlDecode must undo UrlEncode.
 */
#include "render/kelPicsUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace kelpics {
namespace {

// The value a helper produced and the exact text expected from it.
struct Case {
    std::string in;
    std::string out;
};

// HtmlEscape escapes '<', '&' and '"' but leaves '>' and '\''. It also escapes the '&' of an
// existing reference, so "&lt;" comes out as "&amp;lt;". Only CRLF becomes "<br/>".
// NormalizeLineBreaks turns each lone LF into CRLF and leaves a lone CR alone.
TEST(KelPicsUtilsText, EscapingAndLineBreaks) {
    EXPECT_EQ(HtmlEscape("a<b & \"c\""), "a&lt;b &amp; &quot;c&quot;");
    EXPECT_EQ(HtmlEscape("&lt;"), "&amp;lt;");
    EXPECT_EQ(HtmlEscape("x > 'y'"), "x > 'y'");
    EXPECT_EQ(LineBreaksToBr("a\r\nb\nc\rd"), "a<br/>b\nc\rd");
    EXPECT_EQ(HtmlText("<a>\r\n&"), "&lt;a><br/>&amp;");
    EXPECT_EQ(NormalizeLineBreaks("a\nb\r\nc\rd\n\n"), "a\r\nb\r\nc\rd\r\n\r\n");
    EXPECT_EQ(EscapePercent("100% of %s"), "100%% of %%s");
}

// The limit counts UTF-8 characters, not bytes. The umlauts are six bytes, yet a limit of 3 keeps
// them whole, and a limit of 2 keeps four bytes and adds "...". A non-empty text with a limit of
// zero or less becomes just "...".
TEST(KelPicsUtilsText, TruncateCountsCharacters) {
    const std::string hundred(100, 'a');
    EXPECT_EQ(Truncate(hundred, 100), hundred);
    EXPECT_EQ(Truncate(hundred + "b", 100), hundred + "...");
    const std::string umlauts = "\xC3\xA4\xC3\xB6\xC3\xBC";  // three characters, six bytes
    EXPECT_EQ(Truncate(umlauts, 3), umlauts);
    EXPECT_EQ(Truncate(umlauts, 2), "\xC3\xA4\xC3\xB6...");
    EXPECT_EQ(Truncate(umlauts, 0), "...");
    EXPECT_EQ(Truncate(umlauts, -1), "...");
    EXPECT_EQ(Truncate("", 0), "");
}

// Values are HTML-escaped before they go into an attribute. An empty extras argument still leaves
// its surrounding space, which is why the unchecked CheckBox holds two spaces and the option tag
// ends in " >".
TEST(KelPicsUtilsForms, TemplatesWithEmptyExtras) {
    const Case cases[] = {
        {SubmitButton("btnSave", "Save"), R"~(<input type="submit" name="btnSave" value="Save" />)~"},
        {HiddenInput("hdnId", "1\"2"), R"~(<input type="hidden" name="hdnId" value="1&quot;2">)~"},
        {CheckBox("chkDraft", false), R"~(<input type="checkbox" name="chkDraft"  />)~"},
        {CheckBox("chkDraft", true), R"~(<input type="checkbox" name="chkDraft" checked />)~"},
        {TextInput("edTitle", "a&b"), R"~(<input type="text" name="edTitle" value="a&amp;b" />)~"},
        {PasswordInput("edPass", "p<w"), R"~(<input type="password" name="edPass" value="p&lt;w" />)~"},
        {NumberInput("edWidth", -480), R"~(<input type="text" name="edWidth" value="-480" style="text-align: right;" />)~"},
        {OptionTag("a<b", "v<", true), R"~(<option value="v<" selected>a&lt;b</option>)~"},
        {OptionTag("x", "1", false), R"~(<option value="1" >x</option>)~"},
        {SelectTag("lbLayout", "<option/>"), R"~(<select name="lbLayout" ><option/></select>)~"},
        {Link("<b>Open</b>", "kelpics://new/"), R"~(<a href="kelpics://new/" ><b>Open</b></a>)~"},
        {ResourceImage("/GIF/loading_gif", "a\"b"),
         "<img src=\"" + ResourceUrl("/GIF/loading_gif") + "\" alt=\"a&quot;b\" >"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.in, c.out);
}

// The extras are copied into the tag exactly as given, with no space added. SubmitButton's extra
// therefore carries its own trailing space before "/>".
TEST(KelPicsUtilsForms, ExtrasAreInsertedAsGiven) {
    EXPECT_EQ(SubmitButton("b", "a\"<&", "class=\"x\" "),
              R"~(<input type="submit" name="b" value="a&quot;&lt;&amp;" class="x" />)~");
    EXPECT_EQ(Link("x", "u", "target=\"_blank\""), R"~(<a href="u" target="_blank">x</a>)~");
    EXPECT_EQ(SelectTag("s", "", "disabled"), R"~(<select name="s" disabled></select>)~");
}

// ':' and '|' trade places between a path and a URL path. ShowUrl and WebOpenUrl URL-encode their
// argument as the query value, so '/', '.' and '|' become %XX and a space becomes '+'.
TEST(KelPicsUtilsAddresses, PathsAndCommandUrls) {
    EXPECT_EQ(UrlPathToPath("C|/Docs/a b/index.xml"), "C:/Docs/a b/index.xml");
    const std::string posix = "/home/a b/x:y/index.xml";
    EXPECT_EQ(PathToUrlPath(posix), "/home/a b/x|y/index.xml");
    EXPECT_EQ(UrlPathToPath(PathToUrlPath(posix)), posix);

    EXPECT_EQ(ShowUrl(posix), "kelpics://show/?file=%2Fhome%2Fa+b%2Fx%7Cy%2Findex%2Exml");
    EXPECT_EQ(UrlPathToPath(UrlDecode("%2Fhome%2Fa+b%2Fx%7Cy%2Findex%2Exml")), posix);
    EXPECT_EQ(WebOpenUrl("http://x.org/a b"), "kelpics://web_open/?url=http%3A%2F%2Fx%2Eorg%2Fa+b");
}

// "show" and "delete_project" find the project by the path that comes back, so every path
// must come back exactly, through the command address and its decoding as well.
TEST(KelPicsUtilsAddresses, UrlPathToPathIsTheExactInverse) {
    // These paths hold the characters the mapping itself uses ('|', '%', ':'), as well as
    // backslashes, '+', multibyte characters and the empty path.
    const char* paths[] = {"/home/ann/.local/share/KelPics/Project1/index.xml",
                           "/tmp/a b/c:d/index.xml",
                           "/tmp/my|data#1/x?y&z=1/index.xml",
                           "/tmp/100%/%7C%25%3A/index.xml",
                           "/tmp/back\\slash\\/index.xml",
                           "/tmp/|:|::||/index.xml",
                           "/home/j\xC3\xB6rg/\xE2\x82\xAC \xF0\x9F\x98\x80/index.xml",
                           "relative/+plus+/index.xml",
                           ""};
    for (const char* path : paths) {
        EXPECT_EQ(UrlPathToPath(PathToUrlPath(path)), path) << path;
        const std::string url = ShowUrl(path);
        // The six characters of "?file=" are skipped, leaving the encoded path.
        const std::string query = url.substr(url.find("?file=") + 6);
        EXPECT_EQ(UrlPathToPath(UrlDecode(query)), path) << path;
    }
    // '|', '%' and '\' are escaped first, and only then does ':' become '|'. Because of that
    // order, every bar left in the URL path stands for a colon. "/a:b|c%d\e" becomes
    // "/a|b%7Cc%25d%5Ce".
    EXPECT_EQ(PathToUrlPath("/a:b|c%d\\e"), "/a|b%7Cc%25d%5Ce");
}

TEST(KelPicsUtilsAddresses, ResourceUrlNamesTheRunningProgram) {
    const std::string url = ResourceUrl("/GIF/loading_gif");
    const std::string prefix = "res://";
    const std::string suffix = "/GIF/loading_gif";
    ASSERT_GT(url.size(), prefix.size() + suffix.size());
    ASSERT_EQ(url.substr(0, prefix.size()), prefix);
    ASSERT_EQ(url.substr(url.size() - suffix.size()), suffix);
    const std::filesystem::path program = url.substr(prefix.size(), url.size() - prefix.size() - suffix.size());
    EXPECT_TRUE(program.is_absolute());
    EXPECT_TRUE(std::filesystem::is_regular_file(program));
    EXPECT_EQ(program.filename(), "kelpics_tests");
}

TEST(KelPicsUtilsAddresses, NormalizeHttpUrl) {
    const Case cases[] = {
        {" myblog ", "http://myblog"},
        {"HTTP://x", "HTTP://x"},
        {"https://x", "https://x"},
        {" \t ", ""},
        {"", ""},
        {"httpx.org", "http://httpx.org"},
        {"http:/x", "http://http:/x"},
        {"\thttps://b/x ", "https://b/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeHttpUrl(c.in), c.out) << '"' << c.in << '"';
}

// Only ASCII letters and digits pass unchanged. A space becomes '+', and every other byte, "-._~"
// included, becomes '%' with two upper-case hex digits.
TEST(KelPicsUtilsUrlCoding, Encode) {
    const Case cases[] = {
        {"a b-c", "a+b%2Dc"},          {"\xC3\xA4", "%C3%A4"}, {"AZaz09", "AZaz09"},
        {"-._~", "%2D%2E%5F%7E"},      {"+", "%2B"},           {"", ""},
        {"\xE2\x82\xAC", "%E2%82%AC"}, {"a\r\n", "a%0D%0A"},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
}

// A '%' followed by two characters that are not hex digits is dropped along with those two
// characters. In "%\xC3\xA4bc" the two characters are "ä" and "b", leaving "c". A '%' near the end
// with fewer than two characters after it is dropped with the rest. %00 is dropped. A result that
// is not valid UTF-8 becomes empty.
TEST(KelPicsUtilsUrlCoding, Decode) {
    const Case cases[] = {
        {"%2B", "+"},
        {"+", " "},
        {"a+b%2Dc", "a b-c"},
        {"%zz1", "1"},  // not a number: "%" and two characters dropped
        {"%C3", ""},    // malformed UTF-8
        {"%FF", ""},
        {"%C3%A4", "\xC3\xA4"},
        {"%c3%a4", "\xC3\xA4"},        // lower-case digits
        {"\xC3\xA4+x", "\xC3\xA4 x"},  // a character outside the escapes keeps its bytes
        {"%00x", "x"},                 // 0 is no byte value
        {"50%", "50"},
        {"%4", ""},
        {"%\xC3\xA4"
         "bc",
         "c"},  // the two characters after "%" are characters, not bytes
        {"%%41", "1"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlDecode(c.in), c.out) << c.in;
    const std::string mixed = "Projekt \xC3\xA4/\xE2\x82\xAC 1:2+3% _x.";
    EXPECT_EQ(UrlDecode(UrlEncode(mixed)), mixed);
}

// Only paths under "C:\Windows\" count as inside, matched without regard to case and after leading
// blanks. The trailing backslash is required, so "C:\Windows" itself and "C:\WindowsApps\..."
// count as outside.
TEST(KelPicsUtilsFiles, IsOutsideWindowsFolder) {
    const struct {
        const char* file;
        bool outside;
    } cases[] = {
        {"/home/u/Project1/index.xml", true}, {"index.xml", true},           {"C:\\Windows", true},
        {"C:\\WindowsApps\\x.xml", true},     {"C:\\Windows\\x.xml", false}, {" c:\\WINDOWS\\System32\\x.xml", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsOutsideWindowsFolder(c.file), c.outside) << c.file;
}

TEST(KelPicsUtilsFiles, DeleteFileIfExistsLeavesFoldersAlone) {
    namespace fs = std::filesystem;
    // The process id keeps the folders of separate test runs apart.
    const fs::path dir = fs::temp_directory_path() / ("kelpics_utils_" + std::to_string(::getpid()));
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "a.bmp") << "x";

    DeleteFileIfExists((dir / "a.bmp").string());
    DeleteFileIfExists((dir / "sub").string());
    DeleteFileIfExists((dir / "missing").string());
    EXPECT_FALSE(fs::exists(dir / "a.bmp"));
    EXPECT_TRUE(fs::is_directory(dir / "sub"));
    fs::remove_all(dir);
}

// Order and duplicates are both judged without regard to case. "alpha" is dropped because "Alpha"
// was added first, and "beta" sorts before "Gamma".
TEST(KelPicsUtilsFiles, NewSortedListSortsAndIgnoresDuplicates) {
    TStringList list = NewSortedList();
    for (const char* s : {"beta", "Alpha", "alpha", "Gamma", "beta"}) list.Add(s);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0], "Alpha");
    EXPECT_EQ(list[1], "beta");
    EXPECT_EQ(list[2], "Gamma");
}

// The CSS passed to StyleBlock follows a fixed body rule, with CRLF line breaks. PageFrame leaves
// "%s" and "100%" untouched, so neither of its arguments is used as a format string.
TEST(KelPicsUtilsFrame, StyleBlockAndPageFrame) {
    EXPECT_EQ(StyleBlock("p {}"),
              "<style type=\"text/css\">\r\n"
              "body { background-color: #fff; font-family: verdana, arial, sans-serif; text-align: center; "
              "min-width: 700px; margin: 0; }\r\n"
              "p {}\r\n"
              "</style>");
    EXPECT_EQ(PageFrame("<title>%s</title>", "100% <b>x</b>"),
              "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
              "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
              "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\r\n"
              "<head><title>%s</title></head>\r\n"
              "<body><div class=\"page_body\">100% <b>x</b></div></body>\r\n"
              "</html>");
}

}  // namespace
}  // namespace kelpics
