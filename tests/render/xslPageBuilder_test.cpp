/*
 * Checks that the XSL page builders turn an instruction into HTML correctly. The checks cover the
 * built-in stylesheets' form, the width limits, the XML source document the stylesheets read, how
 * annotations are cleaned, where the article layouts place images, the fallback and error paths,
 * and the preview's marker substitution. The Article fixture builds three screens, and
 * GiveImageAddresses installs the image-address callback. A builder is configured with a layout,
 * width and callback before BuildPage, and its SourceDocument is read after that call. The last
 * two tests run the same stylesheets through xsltproc and require byte-identical pages.
 */
#include "render/xslPageBuilder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <optional>

#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "render/htmlSanitizer.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using testutil::TempDir;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return lines;
        // Skips both characters of the separator.
        start = end + 2;
    }
}

// An article of three screens: with caption and image, without caption, without image.
struct Article {
    // The heading holds a quote, an ampersand and angle brackets so the Title attribute's escaping
    // is exercised. The three flags blank the images, captions or annotations to make the shapes
    // used by the xsltproc test.
    TKelInstruction instruction;
    Article(bool images, bool captions, bool annotations) {
        instruction.SetHeading("Setting up \"Mail\" & <Calendar>");
        instruction.SetTags("mail, setup");
        const struct {
            const char* caption;
            const char* annotation;
            int width;
            const char* webImage;
        } screens[] = {
            {"Open the <Settings>", "Click <b>Save</b> & go on.\r\nThen <i>wait</i>.", 640, "one.png"},
            {"", "No caption here", 239, "two.gif"},
            {"Done \"now\"", "<a href=\"http://127.0.0.1/x\" onclick=\"x()\">link</a> <script>y</script>", 240, ""},
        };
        for (const auto& s : screens) {
            TKelScreen* screen = instruction.Screens().Add();
            if (captions) screen->SetCaption(s.caption);
            if (annotations) screen->SetAnnotation(s.annotation);
            screen->Pic().SetWidth(s.width);
            screen->Pic().SetHeight(s.width / 2);
            // The last screen's image has no address.
            screen->Pic().SetWebImage(images ? s.webImage : "");
        }
    }
};

// Addresses for the images the article has; none for the others.
void GiveImageAddresses(TXslInstructionPageBuilder& builder) {
    // The address carries a query with "&" so its escaping to "&amp;" in the source document can
    // be checked. Any other name, including the empty name of the third screen, gets an empty
    // string, and such a screen gets no image element.
    builder.SetOnImageSource([](TXslInstructionPageBuilder&, const std::string& file) {
        return file == "one.png" || file == "two.gif" ? "file:///tmp/project/" + file + "?a=1&b=2" : std::string();
    });
}

TEST(XslPageBuilder, BuiltInStylesheetsAreCrLfLinesThatCompile) {
    TLayoutCollection layouts;
    AddBuiltInLayouts(layouts);
    ASSERT_EQ(layouts.Count(), 4);
    const struct {
        const char* id;
        const char* name;
        size_t lines;
        std::string_view imageStyle;
    } expected[] = {
        {"default", "Tutorial", 14, {}},
        {"article-left", "Article (left images)", 13, kLeftImageStyle},
        {"article-right", "Article (right images)", 13, kRightImageStyle},
    };
    for (int i = 0; i < 3; ++i) {
        const TXslLayout& l = *layouts[i];
        EXPECT_EQ(l.Id(), expected[i].id);
        EXPECT_EQ(l.LayoutId(), expected[i].id);
        EXPECT_EQ(l.Name(), expected[i].name);
        const auto lines = Lines(l.Xsl());
        EXPECT_EQ(lines.size(), expected[i].lines) << l.Id();
        for (const auto& line : lines) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        EXPECT_EQ(lines.front(), "<?xml version=\"1.0\"?>");
        EXPECT_EQ(lines.back(), "</xsl:stylesheet>");
        if (!expected[i].imageStyle.empty()) {
            EXPECT_NE(lines[7].find(expected[i].imageStyle), std::string::npos);
            EXPECT_EQ(lines[7].find("%s"), std::string::npos);
        }
    }
    EXPECT_EQ(layouts.First(), layouts[0]);
    EXPECT_EQ(layouts.FindById("article-right"), layouts[2]);
    // FindById is case-sensitive: a differently cased id finds nothing.
    EXPECT_EQ(layouts.FindById("Article-Right"), nullptr);

    const auto preview = Lines(PreviewStylesheet());
    ASSERT_EQ(preview.size(), 18u);
    // The preview stylesheet has 18 CRLF lines, and its fifteenth is the marker where the article
    // is later inserted.
    EXPECT_EQ(preview[14], "%KELPICS_ARTICLE%");
}

TEST(XslPageBuilder, SetMaxWidthKeepsOnly16To800) {
    TKelInstruction article;
    TXslInstructionPageBuilder builder(article);
    EXPECT_EQ(builder.MaxWidth(), 480);
    // Values from 16 to 800 are kept. Anything outside that range, whether below (15, -1) or above
    // (801), becomes 800 rather than the nearest bound.
    const struct { int in, out; } cases[] = {{15, 800}, {16, 16}, {800, 800}, {801, 800}, {-1, 800}, {300, 300}};
    for (const auto& c : cases) {
        builder.SetMaxWidth(c.in);
        EXPECT_EQ(builder.MaxWidth(), c.out) << c.in;
    }
}

TEST(XslPageBuilder, SourceDocumentHoldsTheArticle) {
    Article a(true, true, true);
    TXslInstructionPageBuilder builder(a.instruction);
    GiveImageAddresses(builder);
    builder.SetMaxWidth(500);
    builder.BuildPage();
    const auto& screens = a.instruction.Screens();
    const std::string source = builder.SourceDocument().ToString();
    // rfind from position 0 only matches at the start, so this is a prefix test. It covers the
    // escaped Title, the Tags, and MaxWidth taking the 500 set above.
    EXPECT_EQ(source.rfind("<?xml version=\"1.0\"?>\n<kel_instruction Title=\"Setting up &quot;Mail&quot; &amp; "
                           "&lt;Calendar&gt;\" Tags=\"mail, setup\" MaxWidth=\"500\"><kel_screen ",
                           0),
              0u)
        << source;

    const xml::Element root = builder.SourceDocument().Root();
    const auto items = root.SelectChildren("kel_screen");
    ASSERT_EQ(items.size(), 3u);
    // Root: screen, line feed, screen, line feed, ...
    EXPECT_EQ(root.ChildCount(), 6u);
    // The annotation text is compared with SanitizeHtml run on the builder's own allowed tags, so
    // this test does not fix which tags are kept.
    TStringList allowed = builder.AllowedTags();
    for (size_t i = 0; i < 3; ++i) {
        const TKelScreen& s = *screens[static_cast<int>(i)];
        const xml::Element& el = items[i];
        EXPECT_EQ(el.Attribute("Id"), s.Id());
        // An empty caption writes no Caption attribute at all, rather than an empty one.
        EXPECT_EQ(el.Attribute("Caption"), s.Caption().empty() ? std::nullopt : std::optional(s.Caption()));
        const auto children = el.ChildNodes();
        const xml::Element image = el.SelectSingle("image");
        // Annotation text, the image when there is one, a line feed.
        ASSERT_EQ(children.size(), image ? 3u : 2u);
        EXPECT_TRUE(children.back().IsText());
        EXPECT_EQ(el.RawText(), SanitizeHtml(s.Annotation(), allowed) + "\n");
        if (i == 2) {
            EXPECT_FALSE(image);
            continue;
        }
        EXPECT_EQ(image.Attribute("Src"), "file:///tmp/project/" + s.Pic().WebImageFileName() + "?a=1&b=2");
        EXPECT_EQ(image.Attribute("Width"), std::to_string(s.Pic().Width()));
        EXPECT_EQ(image.Attribute("Height"), std::to_string(s.Pic().Height()));
    }
    // Attribute order as written: Id, Caption; Src, Width, Height.
    EXPECT_NE(source.find("<kel_screen Id=\"" + screens[0]->Id() + "\" Caption="), std::string::npos);
    EXPECT_NE(source.find("<image Src=\"file:///tmp/project/one.png?a=1&amp;b=2\" Width=\"640\" Height=\"320\"/>"),
              std::string::npos);

    // Without a callback no screen has an image.
    TXslInstructionPageBuilder plain(a.instruction);
    plain.BuildPage();
    EXPECT_EQ(plain.SourceDocument().ToString().find("<image"), std::string::npos);
}

// Runs for every built-in layout, because the cleaning must hold whatever stylesheet writes the
// page.
TEST(XslPageBuilder, AnnotationsKeepOnlyHarmlessTags) {
    TKelInstruction article;
    article.Screens().Add()->SetAnnotation("Use <b>Save</b> & <script>x</script>");
    article.Screens().Add()->SetAnnotation(
        "<a href=\"http://127.0.0.1/\">ok</a><a href=\" JaVa&#x53;cript:alert(1)\">x</a><b onmouseover=alert(1)>b</b>");
    TLayoutCollection layouts;
    AddBuiltInLayouts(layouts);
    for (int i = 0; i < layouts.Count(); ++i) {
        TXslInstructionPageBuilder builder(article);
        builder.SetLayout(layouts[i]);
        const std::string html = builder.BuildPage();
        // The ampersand and the script tag's "<" are escaped while the allowed bold tag stays
        // markup. The ">" is left literal, which is valid in HTML text.
        EXPECT_NE(html.find("Use <b>Save</b> &amp; &lt;script>x&lt;/script>"), std::string::npos) << html;
        EXPECT_NE(html.find("<a href=\"http://127.0.0.1/\">ok</a>"), std::string::npos) << html;
        // The page is lower-cased so mixed-case variants of the scheme, the tag or the handler are
        // caught. "cript:" matches the scheme whether the href spelled it out or used a character
        // reference.
        const std::string lower = text::AsciiLower(html);
        EXPECT_EQ(lower.find("<script"), std::string::npos);
        EXPECT_EQ(lower.find("cript:"), std::string::npos) << html;
        EXPECT_EQ(lower.find("onmouseover"), std::string::npos) << html;
    }
}

TEST(XslPageBuilder, ArticleLayoutsFloatOnlyNarrowImagesAndClearTextWithoutImage) {
    Article a(true, true, true);
    TLayoutCollection layouts;
    AddBuiltInLayouts(layouts);
    TXslInstructionPageBuilder builder(a.instruction);
    GiveImageAddresses(builder);
    builder.SetLayout(layouts.FindById("article-left"));
    const std::string html = builder.BuildPage();
    // Screen 1: 640 wide, centred; screen 2: 239 wide, floats left.
    const size_t first = html.find("one.png");
    const size_t second = html.find("two.gif");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    // The 640-wide image is wider than half of 480, so its block style must appear before the
    // second image starts.
    EXPECT_NE(html.find("display: block;", first), std::string::npos);
    EXPECT_LT(html.find("display: block;", first), second);
    EXPECT_NE(html.find("float: left;", second), std::string::npos);
    // Screen 3 has no image: its paragraph clears the floats.
    EXPECT_NE(html.find("<p style=\"margin-top: 0;clear: both;\">"), std::string::npos) << html;
    // The screen without caption writes no heading: two captions, two headings.
    size_t headings = 0;
    for (size_t at = html.find("<h3"); at != std::string::npos; at = html.find("<h3", at + 1)) ++headings;
    EXPECT_EQ(headings, 2u);

    // 240 is half of 480: centred.
    TKelInstruction wide;
    TKelScreen* s = wide.Screens().Add();
    s->Pic().SetWidth(240);
    TXslInstructionPageBuilder b2(wide);
    b2.SetOnImageSource([](TXslInstructionPageBuilder&, const std::string&) { return "x.png"; });
    b2.SetLayout(layouts.FindById("article-left"));
    // The callback returns an address for any file, so this lone screen gets an image. At exactly
    // half the width it is not floated, so floating applies only below half.
    EXPECT_EQ(b2.BuildPage().find("float: left;"), std::string::npos);
}

// Both a layout without an id and one with no stylesheet text must produce the same page as a
// builder never given a layout.
TEST(XslPageBuilder, EmptyLayoutFallsBackToTheDefaultStylesheet) {
    Article a(true, true, true);
    TXslInstructionPageBuilder builder(a.instruction);
    GiveImageAddresses(builder);
    const std::string byDefault = builder.BuildPage();
    const TXslLayout noId("", "No id", ArticleStylesheet(kLeftImageStyle));
    const TXslLayout noXsl("x", "No text", "");
    for (const TXslLayout* l : {&noId, &noXsl}) {
        builder.SetLayout(l);
        EXPECT_EQ(builder.BuildPage(), byDefault) << l->Name();
    }
}

// Each broken stylesheet is tried with both builders, and the exception text must name the stage
// that failed: parsing, compiling, or applying. The article has no images, so no address callback
// is needed.
TEST(XslPageBuilder, BrokenLayoutsFailWithAClearError) {
    Article a(false, true, true);
    const struct {
        const char* name;
        std::string xsl;
        const char* message;
    } cases[] = {
        {"not XML", "<xsl:stylesheet version=\"1.0\"", "not a well-formed XML document"},
        {"not XSL", "<html><body/></html>", "not a valid XSL stylesheet"},
        {"stops itself",
         "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
         "<xsl:template match=\"/\"><xsl:message terminate=\"yes\">stop</xsl:message></xsl:template>"
         "</xsl:stylesheet>",
         "could not be applied"},
    };
    for (const auto& c : cases) {
        const TXslLayout layout("broken", c.name, c.xsl);
        for (bool preview : {false, true}) {
            std::unique_ptr<TXslInstructionPageBuilder> builder =
                preview ? std::make_unique<TXslPreviewPageBuilder>(a.instruction)
                        : std::make_unique<TXslInstructionPageBuilder>(a.instruction);
            builder->SetLayout(&layout);
            try {
                builder->BuildPage();
                // Reaching this line means BuildPage returned normally, which counts as a failure.
                ADD_FAILURE() << c.name << ": no error";
            } catch (const Exception& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
            }
        }
    }
}

TEST(XslPageBuilder, PreviewPutsTheArticleInThePostFrame) {
    TKelInstruction empty;
    empty.SetHeading("Nothing yet");
    TXslPreviewPageBuilder builder(empty);
    const std::string page = builder.BuildPage();
    const size_t title = page.find("<h2>Nothing yet</h2>");
    ASSERT_NE(title, std::string::npos) << page;
    // The preview wraps the article in a post frame whose width is the builder's default 480.
    EXPECT_NE(page.find(".post {width: 480px;"), std::string::npos);
    EXPECT_EQ(page.find("%KELPICS_ARTICLE%"), std::string::npos);
    // Nothing but line breaks between the title and the end of the post frame.
    const size_t end = page.find("</div>", title);
    ASSERT_NE(end, std::string::npos);
    // The offset 20 is the length of "<h2>Nothing yet</h2>". With no screens, only whitespace may
    // lie between the heading and the frame's closing div.
    EXPECT_TRUE(text::Trim(page.substr(title + 20, end - title - 20)).empty()) << page;

    // A title that carries the marker's text stays a title.
    Article a(false, true, true);
    // Only the stylesheet's marker is replaced, so marker text in the heading survives. The
    // article's screens still appear in the page.
    a.instruction.SetHeading("About %KELPICS_ARTICLE%");
    TXslPreviewPageBuilder marked(a.instruction);
    const std::string markedPage = marked.BuildPage();
    EXPECT_NE(markedPage.find("<h2>About %KELPICS_ARTICLE%</h2>"), std::string::npos) << markedPage;
    EXPECT_NE(markedPage.find("No caption here"), std::string::npos);
}

// ---- The same stylesheets through xsltproc ------------------------------------------------

std::optional<std::string> RunXsltproc(const std::string& xsl, const std::string& xml) {
    // --nonet stops xsltproc from fetching anything over the network, and stderr is discarded. A
    // failed popen or a non-zero exit status gives nullopt instead of partial output.
    FILE* p = popen(("/usr/bin/xsltproc --nonet '" + xsl + "' '" + xml + "' 2>/dev/null").c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// Five article shapes are crossed with every layout. The source document written from the preview
// builder is transformed by the layout and by the preview stylesheet. The expected preview page is
// the preview output with its marker replaced by the expected article.
TEST(XslPageBuilder, OutputMatchesXsltprocForEveryLayoutAndArticleShape) {
    if (!folders::FileExists("/usr/bin/xsltproc")) GTEST_SKIP() << "xsltproc is not installed";
    TempDir dir;
    TLayoutCollection layouts;
    AddBuiltInLayouts(layouts);
    testutil::WriteFile(dir / "preview.xsl", PreviewStylesheet());
    const struct {
        bool images, captions, annotations;
    } shapes[] = {{true, true, true}, {false, true, true}, {true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& shape : shapes) {
        Article a(shape.images, shape.captions, shape.annotations);
        for (int i = 0; i < layouts.Count(); ++i) {
            const std::string where = layouts[i]->Id() + " images " + std::to_string(shape.images) + " captions " +
                                      std::to_string(shape.captions) + " annotations " + std::to_string(shape.annotations);
            TXslPreviewPageBuilder builder(a.instruction);
            GiveImageAddresses(builder);
            builder.SetLayout(layouts[i]);
            const std::string page = builder.BuildPage();

            TXslInstructionPageBuilder articleBuilder(a.instruction);
            GiveImageAddresses(articleBuilder);
            articleBuilder.SetLayout(layouts[i]);
            const std::string article = articleBuilder.BuildPage();

            testutil::WriteFile(dir / "layout.xsl", layouts[i]->Xsl());
            testutil::WriteFile(dir / "source.xml", builder.SourceDocument().ToString());
            const auto expectedArticle = RunXsltproc(dir / "layout.xsl", dir / "source.xml");
            auto expectedPage = RunXsltproc(dir / "preview.xsl", dir / "source.xml");
            ASSERT_TRUE(expectedArticle && expectedPage) << where;
            EXPECT_EQ(article, *expectedArticle) << where;
            const size_t marker = expectedPage->find("%KELPICS_ARTICLE%");
            ASSERT_NE(marker, std::string::npos);
            // 17 is the length of "%KELPICS_ARTICLE%".
            expectedPage->replace(marker, 17, *expectedArticle);
            EXPECT_EQ(page, *expectedPage) << where;
        }
    }
}

// A long article's page is linear in its screens: no layout searches the whole document once
// per screen, and the pages are byte for byte those of the layouts' earlier form, which did.
TEST(XslPageBuilder, LayoutsReadTheArticleWidthOnceAndWriteTheSamePage) {
    if (!folders::FileExists("/usr/bin/xsltproc")) GTEST_SKIP() << "xsltproc is not installed";
    TempDir dir;
    TLayoutCollection layouts;
    AddBuiltInLayouts(layouts);
    Article a(true, true, true);
    for (int width : {480, 300}) {
        for (int i = 0; i < layouts.Count(); ++i) {
            const std::string& xsl = layouts[i]->Xsl();
            EXPECT_EQ(xsl.find("//kel_"), std::string::npos) << layouts[i]->Id() << ": a search of the whole document";
            // Rebuilds the earlier form of the stylesheet: the kelMaxWidth variable declaration is
            // removed, and every use is replaced by a path that searches the whole document.
            std::string earlier = xsl;
            const std::string declaration = "<xsl:variable name=\"kelMaxWidth\" select=\"/kel_instruction/@MaxWidth\"/>";
            ASSERT_NE(earlier.find(declaration), std::string::npos);
            earlier.erase(earlier.find(declaration), declaration.size());
            // "$kelMaxWidth" is 12 characters. The replacement text does not contain it, so the
            // loop ends once every use has been rewritten.
            for (size_t at; (at = earlier.find("$kelMaxWidth")) != std::string::npos;)
                earlier.replace(at, 12, "//kel_instruction/@MaxWidth");
            TXslInstructionPageBuilder builder(a.instruction);
            GiveImageAddresses(builder);
            // The test runs at two widths, so the width reaches the page through the variable and
            // not as a fixed value.
            builder.SetMaxWidth(width);
            builder.SetLayout(layouts[i]);
            const std::string page = builder.BuildPage();
            testutil::WriteFile(dir / "earlier.xsl", earlier);
            testutil::WriteFile(dir / "source.xml", builder.SourceDocument().ToString());
            const auto expected = RunXsltproc(dir / "earlier.xsl", dir / "source.xml");
            ASSERT_TRUE(expected);
            EXPECT_EQ(page, *expected) << layouts[i]->Id() << " at " << width;
        }
    }
    // The preview stylesheet must not search the whole document either.
    EXPECT_EQ(PreviewStylesheet().find("//kel_"), std::string::npos);
}

}  // namespace
}  // namespace kelpics
