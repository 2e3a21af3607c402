// The block editor layout: the article as WordPress block markup, each block as WordPress's
// own block editor saves it (a block saved otherwise opens as "invalid" there).
#include <gtest/gtest.h>

#include <string>

#include "render/xslPageBuilder.h"
#include "settings/layouts.h"

namespace kelpics {
namespace {

// Two screens with pictures, one without; the second has no caption.
struct Article {
    TKelInstruction instruction;
    Article() {
        const struct {
            const char* caption;
            const char* annotation;
            const char* webImage;
        } screens[] = {
            {"Open the <Settings> & \"go\"", "Click <b>Save</b> & go on.\r\n\r\n\r\nThen <i>wait</i>.\r\n", "one.png"},
            {"", "One line\r\nand the next", "two.gif"},
            {"Done", "<div>Boxed <script>y()</script></div>", ""},
        };
        for (const auto& s : screens) {
            TKelScreen* screen = instruction.Screens().Add();
            screen->SetCaption(s.caption);
            screen->SetAnnotation(s.annotation);
            screen->Pic().SetWidth(320);
            screen->Pic().SetHeight(200);
            screen->Pic().SetWebImage(s.webImage);
        }
    }
};

std::string Build(const Article& article, const std::string& firstId, const std::string& secondId) {
    TLayoutCollection layouts;
    AddBuiltInLayouts(layouts);
    TXslInstructionPageBuilder builder(article.instruction);
    builder.SetLayout(layouts.FindById("blocks"));
    builder.SetOnImageSource([](TXslInstructionPageBuilder&, const std::string& file) {
        return file == "one.png" || file == "two.gif" ? "http://127.0.0.1:18080/wp-content/uploads/" + file + "?a=1&b=2"
                                                      : std::string();
    });
    builder.SetOnImageId([&](const std::string& file) {
        return file == "one.png" ? firstId : file == "two.gif" ? secondId : std::string("77");
    });
    return builder.BuildPage();
}

// The markup of one picture as WordPress 6.1's image block saves it: with an upload id the
// comment and the image's class name it; without one (the preview) neither does.
std::string ImageBlock(const std::string& file, const std::string& alt, const std::string& id) {
    return "<!-- wp:image {" + (id.empty() ? "" : "\"id\":" + id + ",") +
           "\"sizeSlug\":\"full\",\"linkDestination\":\"none\"} -->\n"
           "<figure class=\"wp-block-image size-full\"><img src=\"http://127.0.0.1:18080/wp-content/uploads/" +
           file + "?a=1&amp;b=2\" alt=\"" + alt + "\"" + (id.empty() ? "" : " class=\"wp-image-" + id + "\"") +
           "/></figure>\n<!-- /wp:image -->\n\n";
}

TEST(BlocksLayout, WritesHeadingImageAndParagraphBlocksAsTheBlockEditorSavesThem) {
    const Article article;
    const struct {
        const char* name;
        std::string firstId, secondId;  // what the publication knows of the uploads
        std::string firstShown, secondShown;
    } cases[] = {
        {"uploaded", "41", "1234567890", "41", "1234567890"},
        {"preview, no uploads yet", "", "", "", ""},
        {"ids that are no upload's", "0", "12a", "", ""},
        {"one known", "\"1} -->", "9", "", "9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected =
            "<!-- wp:heading -->\n<h2>Open the &lt;Settings&gt; &amp; \"go\"</h2>\n<!-- /wp:heading -->\n\n" +
            ImageBlock("one.png", "Open the &lt;Settings&gt; &amp; &quot;go&quot;", c.firstShown) +
            "<!-- wp:paragraph -->\n<p>Click <b>Save</b> &amp; go on.</p>\n<!-- /wp:paragraph -->\n\n"
            "<!-- wp:paragraph -->\n<p>Then <i>wait</i>.</p>\n<!-- /wp:paragraph -->\n\n" +
            ImageBlock("two.gif", "", c.secondShown) +
            "<!-- wp:paragraph -->\n<p>One line<br/>and the next</p>\n<!-- /wp:paragraph -->\n\n"
            "<!-- wp:heading -->\n<h2>Done</h2>\n<!-- /wp:heading -->\n\n"
            "<!-- wp:html -->\n<div>Boxed &lt;script>y()&lt;/script></div>\n<!-- /wp:html -->\n\n"
            "\n";  // the HTML writer's own line break at the end
        EXPECT_EQ(Build(article, c.firstId, c.secondId), expected);
    }
}

// Text of the writer's never closes a block or opens another: a caption or an annotation that
// holds block comments comes out as text.
TEST(BlocksLayout, TextCannotWriteBlockComments) {
    TKelInstruction article;
    TKelScreen* screen = article.Screens().Add();
    screen->SetCaption("a --> <!-- /wp:heading --> b");
    screen->SetAnnotation("x <!-- /wp:paragraph --><!-- wp:html --><script>y()</script><!-- /wp:html --> z");
    screen->Pic().SetWebImage("one.png");
    TLayoutCollection layouts;
    AddBuiltInLayouts(layouts);
    TXslInstructionPageBuilder builder(article);
    builder.SetLayout(layouts.FindById("blocks"));
    builder.SetOnImageSource(
        [](TXslInstructionPageBuilder&, const std::string&) { return std::string("http://127.0.0.1/a.png"); });
    const std::string html = builder.BuildPage();
    int comments = 0;
    for (size_t at = html.find("<!--"); at != std::string::npos; at = html.find("<!--", at + 4)) ++comments;
    EXPECT_EQ(comments, 6) << html;  // heading, image and paragraph: each opened and closed once
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    EXPECT_NE(html.find("<p>x &lt;!-- /wp:paragraph -->&lt;!-- wp:html -->"), std::string::npos) << html;
    EXPECT_NE(html.find("alt=\"a --&gt; &lt;!-- /wp:heading --&gt; b\""), std::string::npos) << html;

    // A long caption of such characters is written whole.
    std::string caption;
    for (int i = 0; i < 1000; ++i) caption += "a&\"<> ";
    screen->SetCaption(caption);
    const std::string long_ = builder.BuildPage();
    std::string alt;
    for (int i = 0; i < 1000; ++i) alt += "a&amp;&quot;&lt;&gt; ";
    EXPECT_NE(long_.find("alt=\"" + alt + "\""), std::string::npos);
}

TEST(BlocksLayout, IsBuiltInAndTheOthersStay) {
    TLayoutCollection layouts;
    AddBuiltInLayouts(layouts);
    ASSERT_EQ(layouts.Count(), 4);
    EXPECT_EQ(layouts[3]->Id(), "blocks");
    EXPECT_EQ(layouts[3]->Name(), "Blocks (WordPress block editor)");
    EXPECT_EQ(layouts.FindOrFirst("blocks"), layouts[3]);
    // An id no layout has, or none, is the first layout, as before profiles had one.
    EXPECT_EQ(layouts.FindOrFirst("gone"), layouts[0]);
    EXPECT_EQ(layouts.FindOrFirst(""), layouts[0]);
    TLayoutCollection none;
    EXPECT_EQ(none.FindOrFirst("blocks"), nullptr);
}

}  // namespace
}  // namespace kelpics
