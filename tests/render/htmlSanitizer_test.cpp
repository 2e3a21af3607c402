/*
 * Checks SanitizeHtml and SanitizeTag against a list of allowed tag names. SanitizeHtml turns each
 * CRLF into "<br/>", escapes "&", '"' and any '<' that does not start an allowed tag, and passes
 * each allowed tag through SanitizeTag. SanitizeTag takes the text of exactly one tag and returns
 * one of three things: the tag unchanged, the tag written again without its dangerous attributes,
 * or the whole text escaped. The tests cover harmless tags kept byte for byte, script-bearing
 * attributes removed, and rewritten or broken tags whose quotes cannot spill into the text that
 * follows.
 */
#include "render/htmlSanitizer.h"

#include <gtest/gtest.h>

#include <string>

#include "render/kelPicsUtils.h"

namespace kelpics {
namespace {

// One input and the exact output expected for it.
struct Case {
    std::string in;
    std::string out;
};

// "br" is not among these names, so a "<br/>" typed in the text is escaped, while the "<br/>" made
// from a CRLF is written by the sanitizer itself.
TStringList ArticleTags() {
    TStringList tags = NewSortedList();
    for (const char* t : {"a", "b", "div", "i", "span", "u", "em", "strong", "code", "pre"}) tags.Add(t);
    return tags;
}

// "<B>" and "<Span>" are kept although the list holds only lower-case names, so tag names are
// matched without regard to case. '>' and text outside tags are never escaped.
TEST(HtmlSanitizer, KeepsAllowedTagsAndEscapesTheRest) {
    const Case cases[] = {
        {"Press <b>OK</b>", "Press <b>OK</b>"},
        {"a<br/>b", "a&lt;br/>b"},
        {"x < y", "x &lt; y"},
        {"1 < 2 <i>x</i>", "1 &lt; 2 <i>x</i>"},
        {R"~(see <a href="http://x">here</a>)~", R"~(see <a href="http://x">here</a>)~"},
        {"a<", "a&lt;"},
        {"a\r\nb", "a<br/>b"},
        {"Use <b>Save</b> & <script>x</script>", "Use <b>Save</b> &amp; &lt;script>x&lt;/script>"},
        {"<B>x</B> <Span class=\"n\">", "<B>x</B> <Span class=\"n\">"},
        {"<>", "&lt;>"},
        {"</>", "&lt;/>"},
        {"a \"q\" > b", "a &quot;q&quot; > b"},
        {"<b>\r\n<i>", "<b><br/><i>"},
        {"<i", "&lt;i"},
        {"<<b>", "&lt;<b>"},
        {"<b x<i>", "&lt;b x<i>"},
        {"<b/>", "<b/>"},
        {"<bold>", "&lt;bold>"},
        {"<!-- c -->", "&lt;!-- c -->"},
        {"", ""},
    };
    const TStringList tags = ArticleTags();
    for (const auto& c : cases) EXPECT_EQ(SanitizeHtml(c.in, tags), c.out) << c.in;

    // With an empty list every tag is escaped, closing tags included.
    EXPECT_EQ(SanitizeHtml("<b>x</b>", NewSortedList()), "&lt;b>x&lt;/b>");
    // A text that is not exactly one tag never passes as one.
    EXPECT_EQ(SanitizeTag("<b>x<script>", tags), "&lt;b>x&lt;script>");
    // "<bb" is not a complete tag and "bb" is not an allowed name, so its '<' is escaped.
    EXPECT_EQ(SanitizeTag("<bb", tags), "&lt;bb");
}

// When nothing is dropped the tag is returned as given. Unquoted values, single quotes, extra
// spaces and a self-closing slash all stay as they were written.
TEST(HtmlSanitizer, HarmlessAttributesStayByteForByte) {
    const TStringList tags = ArticleTags();
    for (const char* tag : {
             R"~(<a href="http://x">)~",
             R"~(<a href="HTTPS://x/y?a=b:c">)~",
             R"~(<a href="mailto:me@example.com">)~",
             R"~(<a href="page.html">)~",
             R"~(<a href="/path/a:b">)~",
             R"~(<a href="?q=a:b">)~",
             R"~(<a href="#top">)~",
             R"~(<a href="//cdn.example.com/x">)~",
             R"~(<a href=http://x title='it is' class=c>)~",
             R"~(<span style="color: red; background: url(http://x/a.png)">)~",
             R"~(<span style="background:url('img/a.png')">)~",
             R"~(<div  class = "x"   id=y >)~",
             R"~(<a name="x"/>)~",
             R"~(</b>)~",
         }) {
        EXPECT_EQ(SanitizeTag(tag, tags), tag);
    }
}

// Once any attribute is dropped, the tag is written again with every kept value in double quotes,
// so class=c becomes class="c". A scheme hidden by character references, by tabs or line breaks,
// or by a reference the reader cannot resolve still drops the attribute.
TEST(HtmlSanitizer, ScriptInAttributesIsDropped) {
    const Case cases[] = {
        {R"~(<a href="javascript:alert(1)">)~", "<a>"},
        {R"~(<a href="JaVaScRiPt:alert(1)">)~", "<a>"},
        {R"~(<a href="jav&#x09;ascript:alert(1)">)~", "<a>"},
        {"<a href=\"jav\tascript:alert(1)\">", "<a>"},
        {R"~(<a href="&#106;avascript:alert(1)">)~", "<a>"},
        {R"~(<a href="&#x6A;avascript:alert(1)">)~", "<a>"},
        {R"~(<a href="&#0000106&#0000097vascript:alert(1)">)~", "<a>"},
        {R"~(<a href="javascript&colon;alert(1)">)~", "<a>"},
        {R"~(<a href="javascript&#58;alert(1)">)~", "<a>"},
        {R"~(<a href="&Tab;javascript:alert(1)">)~", "<a>"},
        {R"~(<a href="java&NewLine;script:alert(1)">)~", "<a>"},
        {R"~(<a href="&#14;javascript:alert(1)">)~", "<a>"},
        {R"~(<a href=" javascript:alert(1)">)~", "<a>"},
        {"<a href=\"java\nscript:alert(1)\">", "<a>"},
        {"<a href=\"java\r\nscript:alert(1)\">", "<a>"},
        {R"~(<a href=javascript:alert(1)>)~", "<a>"},
        {R"~(<a href='javascript:alert(1)'>)~", "<a>"},
        {R"~(<a href=`javascript:alert(1)`>)~", "<a>"},
        {R"~(<a HREF = "javascript:alert(1)">)~", "<a>"},
        {R"~(<a href="vbscript:msgbox(1)">)~", "<a>"},
        {R"~(<a href="data:text/html;base64,PHNjcmlwdD4=">)~", "<a>"},
        {R"~(<a href="kelpics://web_open/?url=x">)~", "<a>"},
        {R"~(<a href="file:///etc/passwd">)~", "<a>"},
        {R"~(<a xlink:href="javascript:alert(1)">)~", "<a>"},
        {R"~(<b onclick="alert(1)">)~", "<b>"},
        {R"~(<b ONMOUSEOVER=alert(1)>)~", "<b>"},
        {R"~(<b/onclick=alert(1)>)~", "<b>"},
        {R"~(</a onclick=alert(1)>)~", "</a>"},
        {R"~(<a href="http://x"onclick="alert(1)">)~", R"~(<a href="http://x">)~"},
        {R"~(<a href="http://ok" title="t" onclick="x" class=c>)~", R"~(<a href="http://ok" title="t" class="c">)~"},
        {R"~(<span style="color:red" onclick=x />)~", R"~(<span style="color:red" />)~"},
        {R"~(<span style="width: expression(alert(1))">)~", "<span>"},
        {R"~(<div style="xss:expr/*x*/ession(alert(1))">)~", "<div>"},
        {R"~(<span style="width: expr\65 ssion(alert(1))">)~", "<span>"},
        {R"~(<span style="background:url(javascript:alert(1))">)~", "<span>"},
        {R"~(<span style="background:url('jav\61script:alert(1)')">)~", "<span>"},
        {R"~(<span style="background:URL(&quot;data:image/svg+xml,x&quot;)">)~", "<span>"},
        {R"~(<span style="behavior: url(x.htc)">)~", "<span>"},
        {R"~(<span style="-moz-binding: url(http://x/a.xml#b)">)~", "<span>"},
        {R"~(<a title="x>)~", "<a>"},  // an unclosed quote would swallow the text after the tag
        // A browser ends the name only at an HTML blank, so the quote here opens no value.
        {"<b\xE2\x80\x83x=\" onclick=alert(1) \">", "<b\xE2\x80\x83x=\">"},
        // Found by fuzzing: the tag written again must mean what was kept. A value-less
        // attribute followed by one named "=" took that one's quote as its own value.
        {R"~(<b x onclick=1 ==" onclick=alert(1) ">)~", "<b x>"},
        {R"~(<a x onclick=1 ==" href=javascript:alert(1) ">)~", "<a x>"},
        {R"~(<b x onclick=1 ="a>)~", "<b x>"},
        {R"~(<b title='say "hi"' onclick=x>)~", R"~(<b title="say &quot;hi&quot;">)~"},
        // A reference this reader does not know may still be resolved by a browser.
        {R"~(<div style="xss:expr/&midast;&midast;/ession(alert(1))">)~", "<div>"},
        {R"~(<a href="javascript&unknownref;alert(1)" onclick=x>)~", "<a>"},
    };
    // Each input here is a single tag, so SanitizeTag is called directly.
    const TStringList tags = ArticleTags();
    for (const auto& c : cases) EXPECT_EQ(SanitizeTag(c.in, tags), c.out) << c.in;
}

// Dropping "onclick=1" must not leave a lone quote behind. The expected output shows the following
// "<i title=...>" still read as one tag, so its title stays text and never becomes an event
// handler.
TEST(HtmlSanitizer, ATagWrittenAgainCannotReachTheFollowingText) {
    // Once "onclick=1" was dropped, the rest used to become '<b x ="a>', whose quote ran on
    // into the next tag and made its title's text an event handler.
    EXPECT_EQ(SanitizeHtml(R"~(<b x onclick=1 ="a>text<i title=" onmouseover=alert(1) ">z</i></b>)~", ArticleTags()),
              R"~(<b x>text<i title=" onmouseover=alert(1) ">z</i></b>)~");
}

// "<a title="x>" ends at its first '>' and, with its quote never closed, becomes a bare "<a>". The
// rest is then plain text, so its quotes turn into &quot; before the real "</a>".
TEST(HtmlSanitizer, UnclosedQuoteCannotReachTheFollowingText) {
    EXPECT_EQ(SanitizeHtml(R"~(<a title="x>y" onmouseover="alert(1)">z</a>)~", ArticleTags()),
              R"~(<a>y&quot; onmouseover=&quot;alert(1)&quot;>z</a>)~");
}

}  // namespace
}  // namespace kelpics
