// The header strip's pages, compared with their text as written out in full.
#include "editor/stripPages.h"

#include <gtest/gtest.h>

#include "tests/editor/pageText.h"

namespace kelpics {
namespace {

// The helper's document start plus the page_body rule that every strip page shares; each expected
// page below is kStyleStart, the page's own rules, kStyleEnd and the body, then kEnd.
const std::string kStyleStart =
    testutil::kDocumentStart +
    ".page_body { text-align: left; margin: 0 auto; min-height: 70px; display: flow-root; background-color: #e5f6fd; "
    "border-bottom: 1px solid #316ac5; color:#333;} body { min-width: 0; }";
// Closes the style block and the head, then opens the page_body div that holds each page's
// content.
const std::string kStyleEnd = "\r\n</style></head>\r\n<body><div class=\"page_body\">";
const std::string kEnd = "</div></body>\r\n</html>";

// Without a subtitle only the h1 is written; with one, a subheader div follows it.
TEST(StripPages, TitleWithAndWithoutSubtitle) {
    const std::string rules =
        "\r\nh1 { text-align: center; padding: 10px; }\r\n.subheader {margin-top: -25px; color: #C00; text-align: center;}";
    // The title is followed by one space before </h1>, with or without a subtitle.
    EXPECT_EQ(HeaderPage(kStartPageTitle), kStyleStart + rules + kStyleEnd + "<h1>KelPics Editor </h1>" + kEnd);
    EXPECT_EQ(HeaderPage(kResultTitle, kResultErrorsSubtitle),
              kStyleStart + rules + kStyleEnd + "<h1>Operation completed </h1><div class=\"subheader\">with errors</div>" +
                  kEnd);
    // Only the fragment is searched for: '<' becomes &lt; and '&' becomes &amp;, while '>' is
    // written as it stands.
    EXPECT_NE(HeaderPage("<script>", "a & b").find("<h1>&lt;script> </h1><div class=\"subheader\">a &amp; b</div>"),
              std::string::npos);
}

// The project title is the text of the rename link; the flag chooses between a preview and a
// hide-preview link.
TEST(StripPages, ArticleHeaderEscapesAndShortensTheTitle) {
    const std::string rules =
        "\r\n.page_body a:visited{ color: #03C;}"
        "\r\n.project_title:link {color: #333333; text-decoration: none; BORDER-LEFT: 0px; padding: 0px; }"
        "\r\n.project_title:visited {color: #333333; text-decoration: none; BORDER-LEFT: 0px; padding: 0px;}"
        "\r\n.project_title:active {color: #333333; text-decoration: underline;}"
        "\r\n.project_title:hover {color: #333373; text-decoration: underline;}";
    const std::string body =
        "<table width=\"95%\" border=\"0\" align=\"center\"><tr height=\"45\"><td><b>"
        "<a href=\"kelpics://project_rename/\" class=\"project_title\" title=\"Change title\">Crop &amp; &lt;save></a>"
        "</b></td><td width=\"90\" align=\"right\"><a href=\"kelpics://publish/\" ><b>Publish</b></a>"
        "</td></tr><tr><td colspan=\"2\" align=\"right\"><span style=\"font-size: small;\">"
        "<a href=\"kelpics://preview/\" >preview</a></span></td></tr></table>";
    // "Crop & <save>" comes out as "Crop &amp; &lt;save>" inside the project_title link, and false
    // gives the plain "preview" link.
    EXPECT_EQ(ArticleHeaderPage("Crop & <save>", false), kStyleStart + rules + kStyleEnd + body + kEnd);
    // With true the small link in the second row leads to hide_preview instead of preview.
    const std::string shown = ArticleHeaderPage("T", true);
    EXPECT_NE(shown.find("<span style=\"font-size: small;\"><a href=\"kelpics://hide_preview/\" >hide preview</a></span>"),
              std::string::npos);
    // A title of more than 100 characters is cut to 100 and "...".
    const std::string longTitle(120, 'x');
    // The 120-character title is cut to its first 100 characters, and "..." is added just before
    // </a>.
    EXPECT_NE(ArticleHeaderPage(longTitle, false).find(">" + std::string(100, 'x') + "...</a>"), std::string::npos);
}

// The layout list puts the built-in layouts first, in the collection's order, followed by the one
// added here.
TEST(StripPages, PreviewHeaderListsTheLayoutsWithTheArticlesSelected) {
    TLayoutCollection layouts;
    AddBuiltInLayouts(layouts);
    // The added layout's option is shown with the text "Undefined".
    layouts.Add(std::make_unique<TXslLayout>("mine", "", "<x/>"));
    // The layout passed as the article's is the only option given " selected".
    const std::string page = PreviewHeaderPage(layouts, layouts.FindById("article-left"));
    const std::string body =
        "<div style=\"float:left; padding: 10px;\"><span style=\"font-size:24px\"><b>Preview</b></span></div>"
        "<div style=\"padding: 15px 15px 2px 5px; float: right; line-height: 2.5; font-size: small; text-align: "
        "right;\" id=\"layouts\"><div id=\"idLayouts\">Layout: <select name=\"lbLayouts\" style=\"width: "
        "180px;background-color: #f7fdff;\" onChange=\"javascript:document.location='kelpics://layout_changed?id='"
        "+encodeURIComponent(this.options[this.selectedIndex].value); return false;\">"
        "<option value=\"default\" >Tutorial</option>"
        "<option value=\"article-left\" selected>Article (left images)</option>"
        "<option value=\"article-right\" >Article (right images)</option>"
        "<option value=\"blocks\" >Blocks (WordPress block editor)</option>"
        "<option value=\"mine\" >Undefined</option></select></div>"
        "<a href=\"kelpics://hide_preview/\" >hide preview</a></div>";
    // This page's own rules are h2 centring and the visited-link colour, joined with no line break
    // between them.
    EXPECT_EQ(page,
              kStyleStart + "\r\nh2 { text-align: center; }.page_body a:visited{ color: #03C;}" + kStyleEnd + body + kEnd);
    // No layout of the article: none selected.
    EXPECT_EQ(PreviewHeaderPage(layouts, nullptr).find(" selected>"), std::string::npos);
}

}  // namespace
}  // namespace kelpics
