// The exported article: the Markdown page, rendered by cmark, shows what the HTML page shows,
// and hostile captions and annotations stay text.
#include "projects/articleExport.h"

#include <libxml/tree.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "platform/codecs.h"
#include "tests/support/cmark.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

struct TShot {
    std::string caption;
    std::string annotation;
    int width;  // 0: no picture
};

// A saved article with the screens; each picture a PNG web image of that width.
std::unique_ptr<TKelPicsProject> MakeArticle(const TempDir& dir, const std::string& title, const std::vector<TShot>& shots) {
    auto project = std::make_unique<TKelPicsProject>(dir.Path());
    project->SetTitle(title);
    project->Save();
    for (const TShot& shot : shots) {
        TKelScreen& screen = *project->Instruction().Screens().Add();
        screen.SetCaption(shot.caption);
        screen.SetAnnotation(shot.annotation);
        if (shot.width == 0) continue;
        const std::string name = screen.Pic().Id() + ".png";
        const TBitmap32 picture(shot.width, shot.width / 2, Color32(90, 120, 200));
        WriteFile(project->Folder() + name, codecs::EncodePng(picture));
        screen.Pic().SetWebImage(name);
        screen.Pic().SetWidth(shot.width);
        screen.Pic().SetHeight(shot.width / 2);
    }
    project->Save();
    return project;
}

std::string Collapse(std::string_view s) {
    std::string out;
    for (char c : s) {
        const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
        if (!space)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool IsBlockTag(const std::string& name) {
    static const std::set<std::string> blocks = {"p", "div", "pre", "h1", "h2", "h3", "h4", "h5", "h6", "li"};
    return blocks.count(name) > 0;
}

// The text a browser shows: line breaks and block edges as blanks.
std::string TextOf(const xml::Node& node) {
    if (node.IsText()) return node.Content();
    if (!node.IsElement()) return {};
    if (node.Name() == "br") return " ";
    std::string out;
    for (const xml::Node& child : node.AsElement().ChildNodes()) out += TextOf(child);
    return IsBlockTag(node.Name()) ? " " + out + " " : out;
}

std::map<std::string, std::string> Attributes(const xml::Node& node) {
    std::map<std::string, std::string> out;
    for (xmlAttrPtr a = node.Raw()->properties; a; a = a->next) {
        const char* name = reinterpret_cast<const char*>(a->name);
        out[name] = node.AsElement().Attribute(name).value_or("");
    }
    return out;
}

// What a page shows, in document order.
struct TShown {
    std::vector<std::string> headings;  // "h2:text"
    std::vector<std::map<std::string, std::string>> images;
    std::vector<std::map<std::string, std::string>> linkAttributes;
    std::vector<std::pair<std::string, std::string>> links;  // address, text
    std::vector<std::string> marks;                          // "strong:text", "em:", "code:", "pre:"
    std::set<std::string> tags;
    std::string text;  // outside the headings
};

void Collect(const xml::Node& node, TShown& out, bool inPre = false) {
    if (node.IsText()) out.text += node.Content();
    if (!node.IsElement()) return;
    const std::string name = node.Name();
    out.tags.insert(name);
    if (std::regex_match(name, std::regex("h[1-6]"))) {
        out.headings.push_back(name + ":" + Collapse(TextOf(node)));
        return;
    }
    const std::string text = Collapse(TextOf(node));
    if (name == "img") out.images.push_back(Attributes(node));
    if (name == "a") {
        out.linkAttributes.push_back(Attributes(node));
        out.links.emplace_back(node.AsElement().Attribute("href").value_or("(none)"), text);
    }
    if (name == "b" || name == "strong") out.marks.push_back("strong:" + text);
    if (name == "i" || name == "em") out.marks.push_back("em:" + text);
    if (name == "code" && !inPre) out.marks.push_back("code:" + text);
    if (name == "pre") out.marks.push_back("pre:" + text);
    if (name == "br" || IsBlockTag(name)) out.text += ' ';
    for (const xml::Node& child : node.AsElement().ChildNodes()) Collect(child, out, inPre || name == "pre");
    if (IsBlockTag(name)) out.text += ' ';
}

TShown Shown(const std::string& html) {
    xml::Document doc;
    const xml::Element body = testutil::HtmlBody(doc, html);
    TShown shown;
    if (body) Collect(body, shown);
    shown.text = Collapse(shown.text);
    return shown;
}

// Both pages of one article: the HTML page as written, the Markdown as cmark renders it.
struct TExported {
    TShown html, markdown;
    std::string rendered;  // cmark's HTML
    std::string htmlDir, markdownDir;
};

TExported ExportBoth(TKelPicsProject& project, const TempDir& dir) {
    TExported e;
    e.htmlDir = dir / "html/";
    e.markdownDir = dir / "markdown/";
    EXPECT_EQ(ExportArticle(project, dir / "html", TExportFormat::Html), e.htmlDir + "index.html");
    EXPECT_EQ(ExportArticle(project, dir / "markdown", TExportFormat::Markdown), e.markdownDir + "index.md");
    e.html = Shown(ReadFile(e.htmlDir + "index.html"));
    const std::optional<std::string> rendered = testutil::RenderCommonMark(ReadFile(e.markdownDir + "index.md"));
    EXPECT_TRUE(rendered.has_value());
    e.rendered = rendered.value_or("");
    e.markdown = Shown(e.rendered);
    return e;
}

TEST(ArticleExport, MarkdownShowsWhatTheHtmlPageShows) {
    REQUIRE_CMARK();
    TempDir dir;
    const std::vector<TShot> shots = {
        {"Open the menu",
         "Press <b>File</b>, then <i>Export</i>.\r\nSee <a href=\"https://example.org/docs_(v2)?a=1&amp;b=2\">the "
         "<strong>manual</strong></a>.",
         480},
        {"",
         "Type <code>kelpics --help</code>:\r\n\r\n<pre>kelpics export P D\r\n  --format markdown</pre>"
         "<em>Done</em> <a href=\"mailto:me@example.org\">mail me</a>",
         200},
        {"No picture & <no> tags", "<u>Under</u><span>lined</span>", 0},
    };
    auto project = MakeArticle(dir, "Export & share", shots);
    const TExported e = ExportBoth(*project, dir);
    const TShown& html = e.html;
    const TShown& md = e.markdown;

    // The title, then a heading for each screen: its number, and its caption as the HTML page
    // heads the screens that have one.
    ASSERT_FALSE(html.headings.empty());
    ASSERT_EQ(md.headings.size(), shots.size() + 1);
    EXPECT_EQ(md.headings[0], "h1:" + html.headings[0].substr(3));
    std::vector<std::string> captions;
    for (size_t i = 1; i < md.headings.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(md.headings[i], m, std::regex("h2:Screen (\\d+)(\\. (.*))?"))) << md.headings[i];
        EXPECT_EQ(m[1].str(), std::to_string(i));
        if (m[2].matched) captions.push_back("h3:" + m[3].str());
    }
    EXPECT_EQ(captions, std::vector<std::string>(html.headings.begin() + 1, html.headings.end()));

    // The same images, with the caption as their text, shown at their pixels (the web images
    // are the screens' size); the files beside the page.
    ASSERT_EQ(md.images.size(), 2u);
    ASSERT_EQ(html.images.size(), md.images.size());
    const TKelScreens& screens = project->Instruction().Screens();
    for (size_t i = 0; i < md.images.size(); ++i) {
        const std::string src = md.images[i].at("src");
        EXPECT_EQ(src, html.images[i].at("src"));
        EXPECT_EQ(md.images[i].at("alt"), html.images[i].at("alt"));
        EXPECT_EQ(md.images[i].count("width"), 0u) << "a picture shown at its pixels needs no width";
        EXPECT_EQ(codecs::DecodePng(ReadFile(e.markdownDir + src))->Width(), screens[int(i)]->Pic().Width());
        EXPECT_EQ(ReadFile(e.markdownDir + src), ReadFile(project->Folder() + src));
    }

    // The same links, emphasis and code, and the same text.
    EXPECT_EQ(md.links.size(), 2u);
    EXPECT_EQ(md.links, html.links);
    EXPECT_EQ(md.marks.size(), 6u);
    EXPECT_EQ(md.marks, html.marks);
    EXPECT_EQ(md.text, html.text);
}

// Each hostile screen alone in an article: after cmark (raw HTML let through) the page holds
// only the Markdown export's own elements, no address that could run script, and the text
// the HTML page shows.
TEST(ArticleExport, HostileCaptionsAndAnnotationsStayText) {
    REQUIRE_CMARK();
    struct Case {
        std::string caption;
        std::string annotation;
        std::string shown;  // text that must show as typed
        size_t links;
    };
    const Case cases[] = {
        {"# Not *a* _heading_ [x](y)", "**not bold** __nor__ `code` [link](http://x/) ![image](http://x/i.png)",
         "![image](http://x/i.png)", 0},
        {"\"><script>alert(1)</script>", "<script>alert(1)</script><img src=x onerror=alert(1)><iframe src=x>",
         "<img src=x onerror=alert(1)>", 0},
        {"Links",
         "<a href=\"javascript:alert(1)\">one</a> <a href=\" JaVaScRiPt:alert(1)\">two</a> "
         "<a href=\"java&#x09;script:alert(1)\">three</a> <a href=\"javascript&colon;alert(1)\">four</a> "
         "<a href=\"vbscript:x\" onclick=\"alert(1)\">five</a> "
         "<a href=\"data:text/html;base64,PHNjcmlwdD4=\">six</a>",
         "one two three four five six", 0},
        {"Kept", "Click!<a href=\"http://example.org/p.png\" onmouseover=\"alert(1)\">here</a>", "Click!here", 1},
        {"`tick` ``two``", "<code>a ``` b ` c</code> and ``` fences ```\r\n<pre>```\r\n~~~\r\n</pre>",
         "a ``` b ` c and ``` fences ```", 0},
        {"1. list?", "1. not a list\r\n- nor this\r\n+ nor\r\n> quote\r\n===\r\n    indented\r\n| a | b |\r\n---",
         "1. not a list - nor this + nor > quote === indented | a | b | ---", 0},
        {"&copy; &amp;lt;", "&copy; &amp; &#60;b&#62; &lt;script&gt; \\* \\\\ <!-- comment -->",
         "&copy; &amp; &#60;b&#62; &lt;script&gt; \\* \\\\ <!-- comment -->", 0},
        {"Nested", "<b>bold <a href=\"http://x.example/\">link *x* [y]</a></b> <i>[brackets]</i>", "[brackets]", 1},
        {"Entities in links", "<a href=\"http://x.example/?a=&lt;b&gt;&amp;c=`d`\">q</a>", "q", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption + " / " + c.annotation);
        TempDir dir;
        auto project = MakeArticle(dir, "Hostile", {{c.caption, c.annotation, 300}});
        const TExported e = ExportBoth(*project, dir);
        const TShown& md = e.markdown;

        const std::set<std::string> own = {"html", "body", "h1", "h2", "p", "br", "img", "a", "strong", "em", "code", "pre"};
        for (const std::string& tag : md.tags) EXPECT_TRUE(own.count(tag)) << "<" << tag << ">";
        // Every "<" of cmark's HTML opens or closes one of those: the text's are all "&lt;".
        const std::regex ownTag("^</?(h1|h2|p|br|img|a|strong|em|code|pre)[ />]");
        for (size_t at = e.rendered.find('<'); at != std::string::npos; at = e.rendered.find('<', at + 1))
            EXPECT_TRUE(std::regex_search(e.rendered.substr(at, 12), ownTag)) << e.rendered.substr(at, 40);
        ASSERT_EQ(md.images.size(), 1u);
        const std::map<std::string, std::string>& img = md.images[0];
        EXPECT_EQ(img.size(), 2u) << "src and alt only";
        EXPECT_EQ(img.at("src"), project->Instruction().Screens()[0]->Pic().WebImage());
        EXPECT_EQ(img.at("alt"), e.html.images.at(0).at("alt"));
        EXPECT_EQ(md.links.size(), c.links);
        for (size_t i = 0; i < md.links.size(); ++i) {
            EXPECT_EQ(md.linkAttributes[i].size(), 1u);
            const std::string& href = md.links[i].first;
            EXPECT_TRUE(std::regex_search(href, std::regex("^(https?://|mailto:)"))) << href;
        }
        ASSERT_EQ(md.headings.size(), 2u);
        EXPECT_EQ(md.headings[1], "h2:Screen 1. " + Collapse(c.caption));
        EXPECT_EQ(md.text, e.html.text);
        EXPECT_NE(md.text.find(c.shown), std::string::npos) << md.text;
    }
}

// Renderers that drop raw HTML (cmark by default, GitHub's, many trackers and documentation
// sites) still show every screen's image, with its caption as its text; only a picture shown
// at another size than its pixels carries that width, as an HTML tag.
TEST(ArticleExport, EveryImageShowsWhereRawHtmlIsDropped) {
    REQUIRE_CMARK();
    REQUIRE_CMARK_GFM();
    TempDir dir;
    auto project = MakeArticle(
        dir, "Images",
        {{"First [one] & *two*", "text", 300}, {"", "no caption", 120}, {"Shown smaller", "", 400}, {"No picture", "", 0}});
    // The third is shown at 200 pixels wide: its web image stays 400 wide.
    project->Instruction().Screens()[2]->Pic().SetWidth(200);
    project->Save();
    ASSERT_EQ(ExportArticle(*project, dir / "md", TExportFormat::Markdown), dir / "md/index.md");
    const std::string markdown = ReadFile(dir / "md/index.md");
    const TKelScreens& screens = project->Instruction().Screens();

    struct Renderer {
        const char* name;
        std::optional<std::string> html;
        bool rawHtml;  // raw HTML reaches the page
    } renderers[] = {
        {"cmark", testutil::RenderCommonMark(markdown, testutil::TRawHtml::Dropped), false},
        {"cmark-gfm", testutil::RenderGitHubMarkdown(markdown), false},
        {"cmark --unsafe", testutil::RenderCommonMark(markdown, testutil::TRawHtml::Kept), true},
    };
    for (const Renderer& r : renderers) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(r.html.has_value());
        const TShown shown = Shown(*r.html);
        const size_t expected = r.rawHtml ? 3 : 2;  // the one shown smaller needs HTML
        ASSERT_EQ(shown.images.size(), expected) << *r.html;
        const struct {
            int screen;
            const char* alt;
        } images[] = {{0, "First [one] & *two*"}, {1, ""}, {2, "Shown smaller"}};
        for (size_t i = 0; i < expected; ++i) {
            const auto& img = shown.images[i];
            EXPECT_EQ(img.at("src"), screens[images[i].screen]->Pic().WebImage());
            EXPECT_EQ(img.at("alt"), images[i].alt);
            if (images[i].screen == 2)
                EXPECT_EQ(img.at("width"), "200");
            else
                EXPECT_EQ(img.count("width"), 0u);
        }
    }
}

TEST(ArticleExport, FormatNamesAndAFolderThatCannotBeMade) {
    EXPECT_EQ(ExportFormatByName("html"), TExportFormat::Html);
    EXPECT_EQ(ExportFormatByName("markdown"), TExportFormat::Markdown);
    EXPECT_EQ(ExportFormatByName("Markdown"), std::nullopt);
    EXPECT_EQ(ExportFormatByName("pdf"), std::nullopt);

    TempDir dir;
    auto project = MakeArticle(dir, "Blocked", {{"One", "", 0}});
    WriteFile(dir / "file", "a file where the folder would go");
    try {
        ExportArticle(*project, dir / "file/sub", TExportFormat::Markdown);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create directory \"" + dir / "file/sub/" + "\"");
    }
}

// A folder exported before is exported into again: each image is replaced in one step (no moment
// without it, for a web server or a sync client reading the folder), and the new image gets the
// mode of a new file under today's umask, not that of the image it replaces.
TEST(ArticleExport, ExportingAgainReplacesEachImageInOneStep) {
    TempDir dir;
    auto project = MakeArticle(dir, "Again", {{"One", "", 320}, {"Two", "", 240}});
    const std::string out = dir / "site/";
    const mode_t saved = umask(077);
    ExportArticle(*project, out, TExportFormat::Html);
    std::vector<std::string> images;
    for (int i = 0; i < project->Instruction().Screens().Count(); ++i)
        images.push_back(project->Instruction().Screens()[i]->Pic().WebImage());
    for (const std::string& name : images) {
        struct stat st {};
        ASSERT_EQ(stat((out + name).c_str(), &st), 0) << name;
        ASSERT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    // Every name that leaves the folder (deleted, or renamed away) while it is exported again.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, out.c_str(), IN_DELETE | IN_MOVED_FROM), 0);
    umask(022);
    ExportArticle(*project, out, TExportFormat::Html);
    umask(saved);
    std::set<std::string> gone;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0) gone.insert(event->name);
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    close(watch);
    for (const std::string& name : images) {
        SCOPED_TRACE(name);
        EXPECT_EQ(gone.count(name), 0u) << "the image was missing for a moment";
        struct stat st {};
        ASSERT_EQ(stat((out + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        EXPECT_EQ(ReadFile(out + name), ReadFile(project->Folder() + name));
    }
}

}  // namespace
}  // namespace kelpics
