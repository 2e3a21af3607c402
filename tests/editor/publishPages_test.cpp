// The publishing page and a result page, compared with their text written out in full.
#include "editor/publishPages.h"

#include <gtest/gtest.h>

#include "editor/articlePages.h"
#include "editor/settingsPages.h"
#include "platform/mainThread.h"
#include "publish/WordPressPublisher.h"
#include "publish/internetTransfer.h"
#include "render/kelPicsUtils.h"
#include "settings/settings.h"
#include "tests/support/testServer.h"
#include "tests/editor/pageText.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

// Every page in these tests starts with this shared text, which stops inside the page's style
// block. Each expected text adds the page's own closing "</style>" and anything it puts there.
const std::string& kHead = testutil::kContentPageStart;

// The publishing page takes no article, and only the loading image's address varies, coming from
// ResourceUrl. So the whole text can be compared for equality.
TEST(PublishPages, PublishingPage) {
    // The empty "error" and "status" divs are part of the expected text, so the page must emit
    // them even with nothing to show.
    EXPECT_EQ(PublishingPage(),
              kHead +
                  "\r\n</style></head>\r\n<body><div class=\"page_body\"><br/><div id=\"loading\" style=\"text-align: "
                  "center; padding: 20px;\"><img src=\"" +
                  ResourceUrl("/GIF/loading_gif") +
                  "\" alt=\"Uploading instruction\" ></div>\r\n<form style=\"text-align: center;\" method=\"get\" "
                  "action=\"kelpics://publish_start/\"><input type=\"submit\" name=\"btnStop\" value=\"Cancel\" "
                  "style=\"font-size: large;\"/></form>\r\n<div id=\"error\"></div>\r\n<div id=\"status\" "
                  "style=\"padding: 10px; color: #333; font-size: x-small;\"></div></div></body>\r\n</html>");
}

// A page for an article that was never tied to a publisher. It is the failure form: an error box,
// a collapsed log, and links to retry, to settings, back to the article, and to the start page.
TEST(PublishPages, ResultWithoutAPublisher) {
    testutil::TempDir data;
    TKelPicsProject article(data.Path());
    // The file only gets a name here and nothing is saved. The same path comes back through
    // ShowUrl in the "Edit Current" link.
    article.SetProjectFile("/home/ann/KelPics/Project1/index.xml");
    // The log line is pushed directly. The page shows it unchanged inside the hidden "log" div,
    // after "<br/>", while the error box above shows only the message with a full stop.
    article.Log().push_back("12/15/2026 7:00:00 AM: Destination site is not specified");
    // The failure page declares a bottom_version style but has no version footer. It also adds the
    // makeVisible and showLog script that opens the log when its "V" link is clicked.
    const std::string expected =
        kHead +
        "\r\n.log { font-size: small; color: #555; padding: 5px;}"
        "\r\n.log a{ color: #555; background-color: #fff; padding: 0px;}"
        "\r\n.log a:hover{ color: #555; font-weight: bold; background-color: #fff; padding: 0px;}"
        "\r\n.log a:visited{ color: #555; }"
        "\r\n.bottom_version {border-top: #eee 1px solid; color: #ccc; font-size: small; text-align: center; "
        "margin-top: 30px;}"
        "\r\n.error {text-align: center; border: 2px solid red; padding: 7px; padding-bottom: 12px; margin-bottom: 20px; "
        "background-color: #f0f0f0;}\r\n</style>"
        "<SCRIPT LANGUAGE=\"JavaScript\">\r\nfunction makeVisible(id)\r\n{\r\n  elem = document.getElementById( id );\r\n"
        "  if (elem)\r\n    elem.style.display = 'block';\r\n}\r\n\r\nfunction showLog()\r\n{\r\n  makeVisible('log');\r\n"
        "  elem = document.getElementById( 'log_caption' );\r\n  if (elem)\r\n    elem.style.display = 'none';\r\n}\r\n"
        "</SCRIPT>\r\n</head>\r\n<body><div class=\"page_body\">"
        "<br/><br/><div class=\"error\">Destination site is not specified.</div><br/>"
        "<div class=\"log\" style=\"border: 1px dashed #777;\">\r\n<div id=\"log_caption\" style=\"display: block;\">Show "
        "operation log: [<a href=\"#\" onClick=\"javascript:showLog('log'); return false;\">V</a>]</div>\r\n<div "
        "id=\"log\" style=\"display: none;\">\r\n<b>Operation log:</b>\r\n<br/>12/15/2026 7:00:00 AM: Destination site "
        "is not specified</div>\r\n</div>\r\n<br/><br/>"
        "<div style=\"line-height: 1.7; text-align: center\">\r\n<a href=\"kelpics://publish_retry/\" >Try again</a> "
        "&nbsp;&nbsp;\r\n<a href=\"kelpics://settings/\" >Check Settings</a> &nbsp;&nbsp;\r\n<a href=\"" +
        ShowUrl("/home/ann/KelPics/Project1/index.xml") +
        "\" >Edit Current</a> &nbsp;&nbsp;\r\n<a href=\"kelpics://start/\" >Start Page</a></div>\r\n"
        "</div></body>\r\n</html>";
    // This compares the full text, so any change of spacing, "\r\n" or attribute order fails here.
    EXPECT_EQ(ResultPage(article), expected);
    // The article has no publication result, so it counts as failed.
    EXPECT_TRUE(PublicationFailed(article));
}

// A publication to the native service that succeeds: the service has no drafts and the post
// details hold no address, so the page names the address the service's answer gave.
TEST(PublishPages, ResultOfASuccessfulPublication) {
    testutil::TempDir data;
    testutil::TestServer service;
    // The queued reply is what the test server answers to the publish request. Its permalink
    // becomes the address shown on the page, and its message reaches the page as "Saved &amp;
    // shown".
    service.Enqueue(
        testutil::Reply::Ok("<kelpics version=\"1\"><response code=\"3\"><message>Saved &amp; shown</message>"
                            "<permalink>http://127.0.0.1/i/3</permalink></response></kelpics>"));
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): a copy to put back
    const std::string savedBase = NativeServiceBase();
    SetNativeServiceBase(service.Url("/"));
    // Settings are loaded from the fresh data folder. The native profile is then added to it, and
    // Add hands back a pointer to the stored profile.
    TKelPicsSettings settings(data.Path());
    settings.Load();
    TPublisherInfo* native = settings.Publishers().Add(settings.Publishers().NewProfile(kNativeServiceType));
    TKelPicsProject article(data.Path());
    // The "&" in the title must appear as "Crop &amp; save" in the link text below.
    article.SetTitle("Crop & save");
    article.Instruction().Screens().Add()->SetCaption("One");
    // Saving gives the article its project file, whose path feeds the "Edit Current" link in the
    // expected body.
    article.Save();
    // The article is tied to the profile by its Id, not by the pointer.
    article.Settings().SetPubInfo(native->Id());
    bool finished = false;
    // OnFinished sets the flag by reference. The flag lives until the end of the test, past the
    // pump that reads it.
    article.OnFinished = [&] { finished = true; };
    TMainThreadQueue main;
    article.Publish(settings, false, main);
    // PumpUntil runs the main-thread queue until the flag is set or 30000 ms pass. Publishing
    // reports through this queue, so without pumping it would never finish.
    ASSERT_TRUE(main.PumpUntil([&] { return finished; }, 30000));
    // The transfer threads are waited for, so none is still running when the test server and data
    // folder go out of scope.
    ASSERT_TRUE(TTransferThread::WaitForAll(30000));
    SetNativeServiceBase(savedBase);
    ASSERT_FALSE(PublicationFailed(article));

    std::string log;
    // The log's lines carry time stamps not known in advance. So the expected log is built from
    // the article's own lines, each escaped and put after "<br/>", the same way the page shows
    // them.
    for (const auto& line : article.Log()) log += "<br/>" + HtmlEscape(line);
    const std::string page = ResultPage(article);
    // The success body shows, in order: the title linked to the permalink, a text field and a copy
    // button whose clipboard address holds the URL-encoded permalink, a "View in Browser" link,
    // the service message, the log, three links, and the version footer.
    const std::string body =
        "<body><div class=\"page_body\"><br/><div style=\"line-height: 1.5; text-align: justify;\">\r\n"
        "Your article <a href=\"" +
        WebOpenUrl("http://127.0.0.1/i/3") +
        "\" >Crop &amp; save</a> has been successfully published and\r\n"
        "can be found at following address:\r\n"
        "<form style=\"padding-top: 15px; padding-bottom: 15px; line-height: 2; text-align: center;\">\r\n"
        "<input type=\"text\" name=\"edURL\" value=\"http://127.0.0.1/i/3\" size=\"65\" style=\"color: #060; padding-left: 5px; "
        "padding-right: 5px;\" onFocus=\"this.select();\"/>\r\n"
        "<input type=\"button\" value=\"Copy to clipboard\" onClick=\"javascript:document.location = "
        "'kelpics://clipboard/?str=" +
        UrlEncode("http://127.0.0.1/i/3") +
        "'; return false;\"><br/>\r\n"
        "<a href=\"" +
        WebOpenUrl("http://127.0.0.1/i/3") +
        "\" >View in Browser</a>\r\n</form><br/>\r\n"
        "<div class=\"message\">Saved &amp; shown</div>\r\n</div>\r\n"
        "<br/><br/><div class=\"log\" style=\"border: 1px dashed #777;\">\r\n<div id=\"log_caption\" style=\"display: "
        "block;\">Show operation log: [<a href=\"#\" onClick=\"javascript:showLog('log'); return false;\">V</a>]</div>"
        "\r\n<div id=\"log\" style=\"display: none;\">\r\n<b>Operation log:</b>\r\n" +
        log +
        "</div>\r\n</div>\r\n"
        "<br/><br/><div style=\"line-height: 1.7; text-align: center\">\r\n<a href=\"kelpics://start/\" >Start Page</a> "
        "&nbsp;&nbsp;\r\n<a href=\"" +
        ShowUrl(article.ProjectFile()) +
        "\" >Edit Current</a> &nbsp;&nbsp;\r\n"
        "<a href=\"kelpics://new/\" >Create New</a>\r\n</div>\r\n<div class=\"bottom_version\">KelPics Editor v" +
        ProgramVersion() + "</div></div></body>\r\n</html>";
    // This check comes first so that substr below cannot throw when the page is shorter than the
    // body.
    ASSERT_GE(page.size(), body.size());
    // Only the tail from "<body>" is compared, because the head's styles and script are not fixed
    // by this test.
    EXPECT_EQ(page.substr(page.size() - body.size()), body);
    // Only the number of log lines is checked, not their text.
    EXPECT_EQ(article.Log().size(), 4u);
}

// A blog profile with one category gives the full form. The native service profile gives a reduced
// one.
TEST(PublishPages, PublishFormForABlogAndForTheService) {
    testutil::TempDir data;
    TPublisherLibrary profiles;
    // NewProfile returns an owning pointer that is moved into the library. The pointer Add returns
    // stays valid while the library lives.
    auto made = profiles.NewProfile(kWordPressType);
    made->SetTitle("My blog");
    made->SetHomePage("http://127.0.0.1:8080/");
    made->Account().SetCredentials("ann", "pw");
    TPublisherInfo* blog = profiles.Add(std::move(made));
    // The category is added on the WordPress type itself. CategoriesBox(blog) yields the expected
    // category block, so this test does not fix its text.
    dynamic_cast<TWordPressPublisherInfo*>(blog)->Categories().Add("Linux");
    TKelPicsProject article(data.Path());
    article.SetTitle("Tags & <titles>");
    // The tags are escaped like the title: "gimp, a&b" becomes "gimp, a&amp;b", and in the title
    // "<titles>" becomes "&lt;titles>", with ">" left as it is.
    article.SetTags("gimp, a&b");
    // "hideHtml" comes back as the hidden hdnBack field, which the form submits to publish_start
    // with the other fields.
    const std::string page = PublishFormPage(article, *blog, "hideHtml");
    const std::string body =
        "<body><div class=\"page_body\"><div id=\"error\"></div>\r\n<form style=\"margin-top: -10px;\"  "
        "method=\"get\" action=\"kelpics://publish_start/\"><input type=\"hidden\" name=\"hdnBack\" "
        "value=\"hideHtml\"><p style=\"font-size: large; color: #333;\">Publish article titled<br/><span "
        "style=\"padding-left: 10px;\"><input type=\"text\" name=\"edTitle\" value=\"Tags &amp; &lt;titles>\" "
        "style=\"font-size: large; margin-top: 4px; width: 400px;\" /></span></p><p style=\"font-size: large; color: "
        "#333; padding-left: 10px;\"><input type=\"checkbox\" name=\"chkDraft\"  /> draft</p>"
        // The featured image: off, screen 1 offered.
        "<p id=\"featured\" style=\"color: #333; padding-left: 10px;\"><label><input type=\"checkbox\" "
        "name=\"chkFeatured\"  /> Use screen</label> <input type=\"text\" name=\"edFeatured\" value=\"1\" "
        "size=\"3\"/><label for=\"edFeatured\">'s picture as the featured image</label></p><span "
        "style=\"padding-left: 10px;\"><input type=\"submit\" name=\"btnCancel\" value=\"&lt;&lt; Back\" "
        "style=\"font-size: large;\"/>&nbsp;&nbsp;&nbsp;<input type=\"submit\" name=\"btnNext\" value=\"Post >>\" "
        "style=\"font-size: large;\"/><p style=\"color: #333;\">This article will be posted on <b>My blog</b> under "
        "the <b>ann</b> account (<a href=\"kelpics://profile_choose/\" >change</a>).</p></span><h3>Options</h3>"
        "<div class=\"extra_section\"> <div style=\"padding: 5px;\">  <div class=\"allleft\"><b>Tags</b></div><div "
        "class=\"allright\"> separate tags with commas</div> </div> <div class=\"clearer\"></div> <div "
        "style=\"text-align: center;\"><input type=\"text\" name=\"edTags\" value=\"gimp, a&amp;b\" style=\"width: "
        "382px; border: 1px solid #68a; margin-top: 4px;\" /></div> <div style=\"text-align: justify; padding: "
        "5px;\">Be sure to include the name and version of the program(s) described in your article.</div></div>" +
        CategoriesBox(blog) +
        "</form><div class=\"semitransparent\" id=\"progress\" style=\"display: none;\"><div class=\"info\">\r\n"
        "<div id=\"loading\" style=\"text-align: center; padding: 20px;\"><img src=\"" +
        ResourceUrl("/GIF/loading2_gif") +
        "\" alt=\"Uploading instruction\" ></div><div id=\"status\" style=\"padding: 10px; color: #333; font-size: "
        "x-small;\"></div></div></div></div></body>\r\n</html>";
    ASSERT_GE(page.size(), body.size());
    EXPECT_EQ(page.substr(page.size() - body.size()), body);
    // The float styles used by the Tags row sit in the page's head, outside the compared tail, so
    // their presence is checked separately.
    EXPECT_NE(page.find(".allright{float:right;text-align:right;}.allleft{float:left;text-align:left;}"), std::string::npos);

    // The service: no draft box, no categories, no overlay; without a login no account part.
    auto native = CreatePublisherInfo(0, 9);
    // The same article is given a native service profile made without a login.
    const std::string service = PublishFormPage(article, *native, "hideHtml");
    EXPECT_EQ(service.find("chkDraft"), std::string::npos);
    EXPECT_EQ(service.find("id=\"categories\""), std::string::npos);
    EXPECT_EQ(service.find("id=\"progress\""), std::string::npos);
    // With neither title nor account, the account words drop out, and the two spaces before
    // "(change)" show where they were.
    EXPECT_NE(service.find("This article will be posted on <b></b>  (<a href"), std::string::npos);
}

// An article with a post on the blog: while updating it is chosen (the default) the button and
// the line under it say so, and choosing a new post turns them back.
TEST(PublishPages, PublishFormSaysUpdateWhileUpdatingIsChosen) {
    testutil::TempDir data;
    TPublisherLibrary profiles;
    auto made = profiles.NewProfile(kWordPressType);
    made->SetTitle("My blog");
    made->SetHomePage("http://127.0.0.1:8080/");
    made->SetPublishUrl("http://127.0.0.1:8080/xmlrpc.php");
    made->Account().SetCredentials("ann", "pw");
    TPublisherInfo* blog = profiles.Add(std::move(made));
    TKelPicsProject article(data.Path());
    // The article gets its folder so that the post record below can name it.
    article.EnsureFolder();
    article.SetTitle("Mail");
    // The first case has an address with "&" and "<", which the page escapes. The second has no
    // address, so the page falls back to the post id, 42.
    const struct {
        const char* url;
        const char* updated;
    } cases[] = {{"http://127.0.0.1:8080/?p=42&x=<1>", "the post at <b>http://127.0.0.1:8080/?p=42&amp;x=&lt;1></b>"},
                 {"", "post <b>42</b>"}};
    // The same post record is refilled in each case, so the cases do not depend on each other.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        TPublishedPost& post = article.PublishedPost();
        post.PostId = "42";
        post.ProfileId = blog->Id();
        // The end point is taken from the profile's publish address. It is checked non-empty so a
        // bad profile fails here and not at UpdatesPostOn.
        post.EndPoint = BlogEndPoint(*blog);
        ASSERT_FALSE(post.EndPoint.empty());
        post.Folder = article.Folder();
        article.PostDetails().PublishedUrl = c.url;
        // On failure, PostRecordNote is printed to tell why the record does not count as a post on
        // this blog.
        ASSERT_TRUE(article.UpdatesPostOn(*blog)) << article.PostRecordNote(*blog);
        const std::string page = PublishFormPage(article, *blog, "hideHtml");
        EXPECT_NE(page.find("name=\"btnNext\" value=\"Update post >>\""), std::string::npos) << page;
        EXPECT_EQ(page.find("value=\"Post >>\""), std::string::npos);
        // Both spans are emitted, with "toPost" hidden. The radio buttons switch between them
        // instead of reloading the page.
        EXPECT_NE(page.find("<p style=\"color: #333;\"><span id=\"toUpdate\">This article will update " +
                            std::string(c.updated) +
                            " on</span><span id=\"toPost\" style=\"display: none;\">This article will be posted "
                            "on</span> <b>My blog</b> under the <b>ann</b> account"),
                  std::string::npos)
            << page;
        // The radio buttons switch the button's text and the line.
        EXPECT_NE(page.find("value=\"update\" checked=\"checked\" onclick=\"kpPostChoice(true)\""), std::string::npos);
        // Choosing a new post calls the same function with false. The script then sets the
        // button's value from that flag.
        EXPECT_NE(page.find("value=\"new\" onclick=\"kpPostChoice(false)\""), std::string::npos);
        EXPECT_NE(page.find("value=update?'Update post >>':'Post >>'"), std::string::npos);
    }
    // Without a post: "Post >>" and no switch.
    article.PublishedPost().Clear();
    const std::string plain = PublishFormPage(article, *blog, "hideHtml");
    EXPECT_NE(plain.find("value=\"Post >>\""), std::string::npos);
    EXPECT_EQ(plain.find("kpPostChoice"), std::string::npos);
    EXPECT_EQ(plain.find("will update"), std::string::npos);
}

}  // namespace
}  // namespace kelpics
