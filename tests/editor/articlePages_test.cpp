// The start page, written out in full, and the layout selector.
#include "editor/articlePages.h"

#include <gtest/gtest.h>

#include "editor/makerAddresses.h"
#include "render/kelPicsUtils.h"
#include "tests/editor/pageText.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using testutil::TempDir;

// The first-run page is compared in full. It is the shared page start, a style block and a body,
// with the maker's links passed through WebOpenUrl and the icon through ResourceUrl, so the test
// follows those helpers rather than fixed text.
TEST(StartPage, FirstRunOffersTheSettingsAndLinksTheMakersPages) {
    TempDir data;
    // An empty data directory gives a list with no articles, so the expected page holds no
    // recent-articles block.
    TKelPicsProjectList projects(data.Path());
    const std::string page = StartPage(projects, true);
    const TMakerAddresses& maker = MakerAddresses();
    const std::string expected =
        testutil::kContentPageStart +
        "\r\n"
        ".history_list {margin-top: -15px; padding-left: 10px; height: 190px; overflow: auto; border: 1px dashed "
        "#ccc; }.project_item {padding-top: 5px; font-size: small;}.delete_link a{color: #999; text-decoration: "
        "none;}.delete_link a:visited{color: #999; text-decoration: none;}.delete_link a:hover{color: #c25; "
        "background-color: #fff; font-weight: bold;}.published_link a{color: #669; }.published_link "
        "a:visited{color: #779;}.published_link a:hover{color: #66c; background-color: #fff; text-decoration: "
        "underline;}.footer_links {color: #999; text-align: center; margin-top: 35px;}.bottom_version {border-top: "
        "#eee 1px solid; color: #ccc; font-size: small; text-align: center; margin-top: 30px;}\r\n"
        "</style></head>\r\n<body><div class=\"page_body\">"
        "<p style=\"color: #555;\">This program will help you <b>create</b> your <b><font color=\"#444499\">screen "
        "shot</font> based articles</b>, reviews, tutorials, instructions, bug reports, etc., and instantly "
        "<b>publish</b> them <b>on the web</b>.</p><br/><div style=\"text-align: center; font-size: x-large; "
        "font-weight: bold; padding: 10px;\"><a href=\"kelpics://new/\" >Start new article</a></div><br/>"
        "<br/><div style=\"color: #555; font-size: small; text-align: justify;\"><span style=\"font-size: large; "
        "font-weight: bold;\">Initial Settings.</span>They are easy! Just choose a <font color=\"#404090\">screen "
        "shot size</font> that will fit your site layout and specify the <font color=\"#404090\">site "
        "address</font> so that your articles can be instantly published.</div><div style=\"color: #555; "
        "font-size: small; text-align: justify; padding-top: 5px;\"><a href=\"kelpics://settings/\" ><b>Edit "
        "settings.</b></a> You can skip this step until you are ready to publish your articles.</div>"
        "<br/><div style=\"text-align: center\"><a href=\"" +
        WebOpenUrl(maker.Tutorial) +
        "\" >Getting started with KelPics Editor</a><br/><span style=\"font-size: small; color: #555;\">online "
        "tutorial</span></div>"
        "<br/><div class=\"footer_links\"><a href=\"kelpics://settings/\" >Settings</a> &nbsp;|&nbsp; <a href=\"" +
        WebOpenUrl(maker.Contact) + "\" >Feedback</a> &nbsp;|&nbsp; <a href=\"" + WebOpenUrl(maker.Blog) +
        "\" >KelPics Blog</a> <a href=\"" + WebOpenUrl(maker.Feed) + "\" ><img src=\"" + ResourceUrl("/GIF/rss_gif") +
        "\" alt=\"Subscribe to KelPics RSS feed\" border=\"0\" style=\"vertical-align: middle;\"></a></div>"
        "<div class=\"bottom_version\">KelPics Editor v0.1.0.1</div>"
        "</div></body>\r\n</html>";
    // The comparison is exact, so any change to the CRLF line breaks, to the markup or to the
    // blank before each " >" fails it.
    EXPECT_EQ(page, expected);
    // rfind starting at position 0 tests for a prefix: it returns 0 only if the tutorial address
    // begins with the https scheme.
    EXPECT_EQ(maker.Tutorial.rfind("https://", 0), 0u);
}

// With the first-run flag set to false, the settings invitation is left out and the saved articles
// are listed.
TEST(StartPage, ListsTheRecentArticlesAndDropsTheInvitationOnceSet) {
    TempDir data;
    TKelPicsProjectList projects(data.Path());
    TKelPicsProject* project = projects.NewProject();
    project->SetTitle("Crop & save");
    project->Save();
    const std::string page = StartPage(projects, false);
    // The page contains the list's RecentHtml output unchanged.
    EXPECT_NE(page.find(projects.RecentHtml()), std::string::npos);
    // The & in the title is escaped as &amp; in the link text.
    EXPECT_NE(page.find(">Crop &amp; save</a>"), std::string::npos);
    EXPECT_EQ(page.find("Initial Settings."), std::string::npos);
}

TEST(LayoutSelect, EveryLayoutTheArticlesSelected) {
    TLayoutCollection layouts;
    AddBuiltInLayouts(layouts);
    // The first built-in layout carries "selected", the other three get a blank before the closing
    // ">", and the extra attribute text follows the name attribute.
    EXPECT_EQ(LayoutSelect(layouts, layouts.First(), "style=\"width: 180px;\""),
              "<select name=\"lbLayouts\" style=\"width: 180px;\"><option value=\"default\" selected>Tutorial</option>"
              "<option value=\"article-left\" >Article (left images)</option>"
              "<option value=\"article-right\" >Article (right images)</option>"
              "<option value=\"blocks\" >Blocks (WordPress block editor)</option></select>");
}

}  // namespace
}  // namespace kelpics
