// The annotation's Markdown as CommonMark's reference renderer shows it.
#include "render/markdown.h"

#include <gtest/gtest.h>

#include "render/htmlSanitizer.h"
#include "tests/support/cmark.h"

namespace kelpics {
namespace {

TEST(MarkdownAnnotation, KeptMarkupBecomesMarkdown) {
    REQUIRE_CMARK();
    struct Case {
        std::string annotation;
        std::string html;  // cmark's rendering
    };
    const Case cases[] = {
        {"Plain text", "<p>Plain text</p>\n"},
        {"<b>b</b> <strong>strong</strong>, <i>i</i> <em>em</em>",
         "<p><strong>b</strong> <strong>strong</strong>, <em>i</em> <em>em</em></p>\n"},
        {"x<b> spaced </b>y <b></b><i> </i>z", "<p>x <strong>spaced</strong> y z</p>\n"},
        {"<i>a <b>b</b></i>", "<p><em>a <strong>b</strong></em></p>\n"},
        {"see <a href=\"https://example.org/a_(b)?c=1&amp;d=2\">the <b>docs</b></a>",
         "<p>see <a href=\"https://example.org/a_(b)?c=1&amp;d=2\">the <strong>docs</strong></a></p>\n"},
        {"<a href=\"mailto:me@example.org\">mail</a> <a href=\"notes/page one.html#x\">rel</a>",
         "<p><a href=\"mailto:me@example.org\">mail</a> <a href=\"notes/page%20one.html#x\">rel</a></p>\n"},
        {"one\r\ntwo\r\n\r\nthree\nfour", "<p>one<br />\ntwo</p>\n<p>three<br />\nfour</p>\n"},
        {"<b>a\r\n\r\nb</b>", "<p><strong>a<br />\nb</strong></p>\n"},
        {"run <code>ls `pwd`</code><code>x</code>", "<p>run <code>ls `pwd`</code> <code>x</code></p>\n"},
        {"<code>`a`</code>", "<p><code>`a`</code></p>\n"},
        {"before<pre>int main() {\r\n  return 0; // ```\r\n}</pre>after",
         "<p>before</p>\n<pre><code>int main() {\n  return 0; // ```\n}\n</code></pre>\n<p>after</p>\n"},
        {"<u>under</u> <span>span</span><div>block</div>end", "<p>under span<br />\nblock<br />\nend</p>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.annotation);
        const std::string markdown = AnnotationMarkdown(c.annotation, AnnotationTags());
        EXPECT_EQ(testutil::RenderCommonMark(markdown + "\n"), c.html) << markdown;
    }
}

// Deeper than the HTML parser reads: nothing of the text is lost, the markup shows as typed.
TEST(MarkdownAnnotation, MarkupNestedTooDeepShowsAsTyped) {
    REQUIRE_CMARK();
    std::string deep;
    for (int i = 0; i < 300; ++i) deep = "<b>" + deep + "</b>";
    deep.insert(deep.size() / 2, "core");
    const std::optional<std::string> rendered = testutil::RenderCommonMark(AnnotationMarkdown(deep, AnnotationTags()));
    ASSERT_TRUE(rendered.has_value());
    xml::Document doc;
    const xml::Element body = testutil::HtmlBody(doc, *rendered);
    ASSERT_TRUE(body);
    EXPECT_EQ(body.Text(), deep);
    EXPECT_TRUE(body.SelectSingle("p").SelectChildren("strong").empty());
}

// A line below another that looks like a table's delimiter row would make GitHub's renderer
// show the lines as a table (the first one its header): each stays a line of text.
TEST(MarkdownAnnotation, NoLineBecomesATableOnGitHub) {
    REQUIRE_CMARK_GFM();
    const struct {
        std::string annotation;
        std::string shown;  // the paragraph's text as typed, lines joined by line feeds
    } cases[] = {
        {"Name\r\n:--", "Name\n:--"},     {"Name | Value\r\n:-- | --:", "Name | Value\n:-- | --:"},
        {"a\r\n:-:", "a\n:-:"},           {"a | b\r\n|---|---|", "a | b\n|---|---|"},
        {"a\r\n| :-- |", "a\n| :-- |"},   {"a\r\n--- | ---", "a\n--- | ---"},
        {"a\r\n -- | :-", "a\n-- | :-"},  {"<b>Key</b>\r\n:---", "Key\n:---"},
        {"one\r\n:) two", "one\n:) two"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.annotation);
        const std::string markdown = AnnotationMarkdown(c.annotation, AnnotationTags());
        const std::optional<std::string> rendered = testutil::RenderGitHubMarkdown(markdown + "\n");
        ASSERT_TRUE(rendered.has_value());
        EXPECT_EQ(rendered->find("<table"), std::string::npos) << markdown << "\n" << *rendered;
        xml::Document doc;
        const xml::Element body = testutil::HtmlBody(doc, *rendered);
        ASSERT_TRUE(body);
        const xml::Element p = body.SelectSingle("p");
        ASSERT_TRUE(p) << *rendered;
        EXPECT_EQ(p.Text(), c.shown) << markdown;
    }
}

TEST(MarkdownAnnotation, OnlyHttpMailtoAndRelativeAddressesAreLinks) {
    struct Case {
        std::string address;
        bool safe;
    };
    const Case cases[] = {
        {"http://example.org/", true},
        {" HTTPS://example.org/ ", true},
        {"mailto:a@example.org", true},
        {"page.html?q=a:b", true},
        {"/docs/a", true},
        {"#top", true},
        {"javascript:alert(1)", false},
        {" JavaScript:alert(1)", false},
        {"java\tscript:alert(1)", false},
        {"vbscript:x", false},
        {"data:text/html,x", false},
        {"file:///etc/passwd", false},
        {"", false},
        {"   ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSafeLinkAddress(c.address), c.safe) << c.address;
}

}  // namespace
}  // namespace kelpics
