// The profile, proxy and categories parts and the settings, destination and sign-in pages.
#include "editor/settingsPages.h"

#include <gtest/gtest.h>

#include "render/kelPicsUtils.h"

namespace kelpics {
namespace {

// Both profiles are made as WordPress-type profiles in one library. The first has a title and user
// name holding HTML special characters, so the expected markup shows exactly which characters get
// escaped.
class SettingsPages : public ::testing::Test {
protected:
    // blog and other are the pointers Add returned; the tests reach the profiles only through them
    // and through the library.
    TPublisherLibrary profiles;
    TPublisherInfo* blog = nullptr;
    TPublisherInfo* other = nullptr;

    void SetUp() override {
        auto b = profiles.NewProfile(kWordPressType);
        // Only '<' is escaped in the output, which reads "My &lt;blog>" with the '>' left as is.
        b->SetTitle("My <blog>");
        b->SetHomePage("http://127.0.0.1:8080/blog/");
        b->SetMaxWidth(600);
        // Comes out as "ann &amp; co" in the details block.
        b->Account().SetCredentials("ann & co", "pw");
        blog = profiles.Add(std::move(b));
        auto o = profiles.NewProfile(kWordPressType);
        o->SetTitle("Second");
        o->SetHomePage("http://127.0.0.1:8081/");
        other = profiles.Add(std::move(o));
        // An ASSERT in SetUp stops the test before its body runs if either Add returned null.
        ASSERT_TRUE(blog && other);
    }
};

TEST_F(SettingsPages, ProfileDetailsAndTheBox) {
    const std::string id = std::to_string(blog->Id());
    // The details block holds the home page link (its target passed through WebOpenUrl), the
    // maximum width, the user, and edit and delete links. Both links carry the profile's id in
    // their query.
    const std::string details =
        "<div id=\"profile_details\" style=\"border-left: 1px dotted #fff;\"><div style=\"padding: 5px;\">Home page: "
        "<a href=\"" +
        WebOpenUrl("http://127.0.0.1:8080/blog/") +
        "\" >http://127.0.0.1:8080/blog/</a><br/>"
        "Max width of screen shots: <b>600</b> pixels<br/>User: <b>ann &amp; co</b></div><div style=\"padding: 5px;\">"
        "<a href=\"kelpics://profile_edit/?id=" +
        id + "\" >[edit]</a> &nbsp; <a href=\"kelpics://profile_delete/?id=" + id + "\" >[delete]</a></div></div>";
    EXPECT_EQ(ProfileDetails(blog), details);
    // With no profile there is no block at all: the result is an empty string, not an empty div.
    EXPECT_EQ(ProfileDetails(nullptr), "");
    // other was given no credentials, so its user line shows the greyed "Undefined" span.
    EXPECT_NE(ProfileDetails(other).find("User: <span style=\"color:#999;\">Undefined</span></div>"), std::string::npos);
    // A profile without a title reads "Undefined" in the selector.
    TPublisherLibrary single;
    // A separate library keeps the untitled profile out of the fixture's selector.
    TPublisherInfo* untitled = single.Add(single.NewProfile(kWordPressType));
    EXPECT_NE(ProfilesBox(single, untitled).find(" selected>Undefined</option>"), std::string::npos);

    // The selector has one option per profile in the order added, and the given profile carries
    // "selected". Changing the choice navigates to profile_changed with the option's value, which
    // is the profile id. The given profile's details block follows the selector.
    EXPECT_EQ(ProfilesBox(profiles, blog),
              "<div class=\"profile\" id=\"profiles\"><div> <select name=\"lbProfiles\" style=\"width: 315px;\" "
              "onChange=\"javascript:document.location='kelpics://profile_changed/?id='+this.options[this.selectedIndex]"
              ".value; return false;\"><option value=\"" +
                  id + "\" selected>My &lt;blog></option><option value=\"" + std::to_string(other->Id()) +
                  "\" >Second</option></select> &nbsp; <input type=\"submit\" "
                  "name=\"btnNew\" value=\"Add New\" /></div>" +
                  details + "</div>");
}

TEST_F(SettingsPages, CategoriesBoxWithAndWithoutCategories) {
    const std::string id = std::to_string(blog->Id());
    const std::string head =
        "<div id=\"categories\" class=\"extra_section\"> <div style=\"padding: 5px;\"><div "
        "class=\"allleft\"><b>Categories</b> (";
    // The load link's title names the profile with the same escaping as the selector.
    const std::string links = ")</div> <div class=\"allright\">[<a href=\"kelpics://profile_category_new/?id=" + id +
                              "\" title=\"add new category\">add</a>] [<a href=\"kelpics://profile_categories_load/?id=" +
                              id +
                              "\" title=\"load categories from My &lt;blog>\">load</a>]</div></div><div "
                              "class=\"clearer\"></div> <div style=\"text-align: center;\"><div style=\"height: 60px; "
                              "text-align: left; width: 372px; overflow: auto; border: 1px solid #68a; margin-top: 4px; "
                              "padding: 4px;\">";
    // With no categories the count reads 0, and a "load from server" link stands where the
    // checkbox list would be.
    EXPECT_EQ(CategoriesBox(blog), head + "0" + links + "<a href=\"kelpics://profile_categories_load/?id=" + id +
                                       "\" >load from server</a></div></div></div>");
    auto* wp = dynamic_cast<TWordPressPublisherInfo*>(blog);
    // "Linux" is added before "A & B", yet the box lists "A & B" first. The checkbox names chkC0
    // and chkC1 follow that listed order, not the order of adding.
    wp->Categories().Add("Linux");
    wp->Categories().Add("A & B");
    EXPECT_EQ(CategoriesBox(blog), head + "2" + links +
                                       "  <div><input type=\"checkbox\" name=\"chkC0\"  /> A &amp; B</div>"
                                       "  <div><input type=\"checkbox\" name=\"chkC1\"  /> Linux</div></div></div></div>");
    // The profile CreatePublisherInfo makes here yields an empty string, so the categories box is
    // left out for it entirely.
    auto native = CreatePublisherInfo(0, 77);
    EXPECT_EQ(CategoriesBox(native.get()), "");
}

TEST_F(SettingsPages, TheProxyBlockNeverCarriesThePassword) {
    TProxySettings proxy;
    proxy.SetUseProxy(true);
    proxy.SetProxyServer("127.0.0.1");
    proxy.SetProxyPort(3128);
    proxy.SetProxyUsername("me");
    proxy.SetProxyPassword("s3cret");
    const std::string block = ProxyBlock(proxy);
    // The page only ever sees kStoredPasswordMark in the password field, never the stored value.
    EXPECT_EQ(block.find("s3cret"), std::string::npos);
    EXPECT_EQ(block,
              "<h3>Proxy</h3>\r\n<input type=\"hidden\" name=\"hdnProxy\" value=\"1\"><div class=\"input\"><input "
              "type=\"checkbox\" name=\"chkProxy\" checked /> Use proxy</div>\r\n<div class=\"input\">Server: "
              "&nbsp;<input type=\"text\" name=\"edProxyServer\" value=\"127.0.0.1\" size=\"30\"/> &nbsp;Port: <input "
              "type=\"text\" name=\"edProxyPort\" value=\"3128\" style=\"text-align: right;\" size=\"4\"/></div>\r\n"
              "<div class=\"input\">Username: <input type=\"text\" name=\"edProxyUser\" value=\"me\" size=\"30\"/>"
              "</div>\r\n<div class=\"input\">Password: &nbsp;<input type=\"password\" name=\"edProxyPassword\" value=\"" +
                  std::string(kStoredPasswordMark) + "\" size=\"32\"/></div>\r\n");

    // Sent back as the page left it: the stored password stays; "80a" gives 8080.
    TCommandQuery query;
    // ParseCommandUrl fills query from the URL's parameters. The '+' signs decode to spaces, which
    // SaveProxyFields trims. chkProxy is absent from the URL, so the proxy is turned off.
    ParseCommandUrl(
        "kelpics://save_settings/?hdnProxy=1&edProxyServer=+proxy.lan+&edProxyPort=80a&edProxyUser=+u+"
        "&edProxyPassword=" +
            UrlEncode(kStoredPasswordMark) + "&btnSave=Save",
        query);
    SaveProxyFields(query, proxy);
    EXPECT_FALSE(proxy.UseProxy());
    EXPECT_EQ(proxy.ProxyServer(), "proxy.lan");
    EXPECT_EQ(proxy.ProxyPort(), 8080);
    EXPECT_EQ(proxy.ProxyUsername(), "u");
    // The field came back holding the mark, so the stored password is left as it was.
    EXPECT_EQ(proxy.ProxyPassword(), "s3cret");
    // A new password, or an emptied field, replaces it; a form without the block changes nothing.
    ParseCommandUrl("kelpics://save_settings/?hdnProxy=1&chkProxy=on&edProxyPort=81&edProxyPassword=new", query);
    SaveProxyFields(query, proxy);
    // chkProxy=on turns the proxy back on.
    EXPECT_TRUE(proxy.UseProxy());
    EXPECT_EQ(proxy.ProxyPassword(), "new");
    ParseCommandUrl("kelpics://save_settings/?hdnProxy=1&edProxyPassword=", query);
    SaveProxyFields(query, proxy);
    EXPECT_EQ(proxy.ProxyPassword(), "");
    ParseCommandUrl("kelpics://project_destination/?edProxyServer=x", query);
    SaveProxyFields(query, proxy);
    // The server is empty, not "x": this form has no hdnProxy, so it was ignored. The empty value
    // comes from the earlier saves that had hdnProxy but no edProxyServer, which cleared
    // "proxy.lan".
    EXPECT_EQ(proxy.ProxyServer(), "");
}

TEST_F(SettingsPages, PagesHoldTheirFormsAndParts) {
    TProxySettings proxy;
    // "welcome" becomes the hdnBack value, and the form is built from the destination block for
    // the current profile followed by the proxy block.
    const std::string settings = SettingsPage(profiles, proxy, "welcome");
    EXPECT_NE(settings.find("<form method=\"get\" action=\"kelpics://save_settings/\"><input type=\"hidden\" "
                            "name=\"hdnBack\" value=\"welcome\">" +
                            DestinationBlock(profiles, profiles.GetCurrent()) + "\r\n" + ProxyBlock(proxy) + "\r\n"),
              std::string::npos);
    EXPECT_NE(settings.find("<input type=\"submit\" name=\"btnSave\" value=\"Save\" /> &nbsp;&nbsp; <input "
                            "type=\"submit\" name=\"btnCancel\" value=\"Cancel\" /></div>\r\n</form>"),
              std::string::npos);
    // The destination page leaves out the proxy block (no hdnProxy) but still offers a Back
    // button.
    const std::string destination = DestinationPage(profiles, blog, proxy, false, "hideHtml");
    EXPECT_EQ(destination.find("hdnProxy"), std::string::npos);
    EXPECT_NE(destination.find("value=\"&lt;&lt; Back\""), std::string::npos);
    // No profile given: an unsaved blog profile (id -1) stands in, none is added.
    const int count = profiles.Count();
    EXPECT_NE(DestinationBlock(profiles, nullptr)
                  .find("<input type=\"hidden\" name=\"hdnPubInfoId\" value=\"-1\">\r\n"
                        "<h3>Publish to</h3>"),
              std::string::npos);
    EXPECT_EQ(profiles.Count(), count);
    // "hideHtml" ends up in the form's hdnBack field, as "welcome" did for the settings page.
    const std::string signIn = SignInPage("hideHtml");
    EXPECT_NE(signIn.find("<form action=\"kelpics://login/\" method=\"get\"><br/><input type=\"hidden\" "
                          "name=\"hdnBack\" value=\"hideHtml\"><div style=\"text-align: left; border-top: #CCC 1px "
                          "solid; padding-top: 15px;\"><input type=\"submit\" name=\"btnBack\" value=\"&lt;&lt; Back\" "
                          "style=\"font-size: large;\"/></div></form>"),
              std::string::npos);
}

}  // namespace
}  // namespace kelpics
