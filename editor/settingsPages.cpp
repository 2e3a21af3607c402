/*
 * Builds the HTML of the settings, destination and sign-in pages, and of the boxes the settings
 * flow redraws in place. Links use the program's own scheme with an id query. Form fields carry
 * fixed names (lbProfiles, hdnBack, hdnProxy, the edProxy fields, btnSave and others) that the
 * settings flow and SaveProxyFields read back, so a renamed field must change on both sides.
 * ContentPage wraps each body in the shared base style.
 */
#include "editor/settingsPages.h"

#include "platform/text.h"
#include "render/kelPicsUtils.h"

namespace kelpics {

namespace {
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kLarge = "style=\"font-size: large;\"";

std::string ContentPage(std::string_view rules, std::string_view body) { return StyledPage(kContentBaseCss, rules, body); }
}  // namespace

// Empty for no profile; its outer div carries the id profile_details so the box can be replaced by
// that id.
std::string ProfileDetails(const TPublisherInfo* profile) {
    if (!profile) return {};
    const std::string id = std::to_string(profile->Id());
    std::string out =
        "<div id=\"profile_details\" style=\"border-left: 1px dotted #fff;\"><div style=\"padding: 5px;\">Home page: ";
    out += Link(HtmlEscape(profile->HomePage()), WebOpenUrl(profile->HomePage()));
    out += "<br/>Max width of screen shots: <b>" + std::to_string(profile->MaxWidth()) + "</b> pixels<br/>";
    // The user line appears only for profiles that log in; an empty user name shows Undefined in
    // grey.
    if (profile->UsesLogin()) {
        const std::string& user = profile->Account().UserName();
        out += user.empty() ? std::string("User: <span style=\"color:#999;\">Undefined</span>")
                            : "User: <b>" + HtmlEscape(user) + "</b>";
    }
    out += "</div><div style=\"padding: 5px;\">";
    // The edit and delete links carry the profile id in the query.
    out += Link("[edit]", "kelpics://profile_edit/?id=" + id);
    out += " &nbsp; ";
    out += Link("[delete]", "kelpics://profile_delete/?id=" + id);
    out += "</div></div>";
    return out;
}

// The option values are profile ids, and the selected option is found by pointer; choosing another
// option navigates to profile_changed with that id.
std::string ProfilesBox(const TPublisherLibrary& profiles, const TPublisherInfo* selected) {
    std::string options;
    for (int i = 0; i < profiles.Count(); ++i) {
        const TPublisherInfo* p = profiles.Items(i);
        options += OptionTag(p->Title().empty() ? std::string("Undefined") : p->Title(), std::to_string(p->Id()),
                             p == selected);
    }
    std::string out = "<div class=\"profile\" id=\"profiles\"><div> ";
    out += SelectTag("lbProfiles", options,
                     "style=\"width: 315px;\" onChange=\"javascript:document.location='kelpics://profile_changed/?id='"
                     "+this.options[this.selectedIndex].value; return false;\"");
    out += " &nbsp; ";
    out += SubmitButton("btnNew", "Add New");
    out += "</div>";
    // The details below follow the selected profile; with none selected they are empty.
    out += ProfileDetails(selected);
    out += "</div>";
    return out;
}

// With no profile, an unsaved blog profile is made just to render the block; it is freed on
// return, after the HTML holding its id is built.
std::string DestinationBlock(TPublisherLibrary& profiles, const TPublisherInfo* profile) {
    std::unique_ptr<TPublisherInfo> standIn;
    if (!profile) {
        standIn = profiles.NewUnsavedProfile(kWordPressType);
        profile = standIn.get();
    }
    std::string out = HiddenInput("hdnPubInfoId", std::to_string(profile->Id()));
    out.append(kCrLf).append("<h3>Publish to</h3>");
    out += ProfilesBox(profiles, profile);
    return out;
}

std::string ProxyBlock(const TProxySettings& proxy) {
    std::string out = "<h3>Proxy</h3>";
    out.append(kCrLf);
    // This hidden field tells SaveProxyFields the proxy fields were in the form; without it, the
    // proxy settings are left alone.
    out += HiddenInput("hdnProxy", "1");
    // An unticked checkbox is not sent with the form, so a missing chkProxy means the proxy is
    // off.
    out += "<div class=\"input\">" + CheckBox("chkProxy", proxy.IsInUse()) + " Use proxy</div>";
    out.append(kCrLf);
    out += "<div class=\"input\">Server: &nbsp;" + TextInput("edProxyServer", proxy.ProxyServer(), "size=\"30\"") +
           " &nbsp;Port: " + NumberInput("edProxyPort", proxy.ProxyPort(), "size=\"4\"") + "</div>";
    out.append(kCrLf);
    out += "<div class=\"input\">Username: " + TextInput("edProxyUser", proxy.ProxyUsername(), "size=\"30\"") + "</div>";
    out.append(kCrLf);
    // The stored password stays out of the page: a mark stands in for it.
    const std::string shown = proxy.ProxyPassword().empty() ? std::string() : std::string(kStoredPasswordMark);
    out += "<div class=\"input\">Password: &nbsp;" + PasswordInput("edProxyPassword", shown, "size=\"32\"") + "</div>";
    out.append(kCrLf);
    return out;
}

// Empty for null or for any profile that is not a blog profile. Checkboxes are named chkC plus the
// category's index, so whoever reads them must use the same category order; a null ticked ticks
// none.
std::string CategoriesBox(const TPublisherInfo* profile, const TStringList* ticked) {
    const auto* blog = dynamic_cast<const TWordPressPublisherInfo*>(profile);
    if (!blog) return {};
    const std::string id = std::to_string(blog->Id());
    const TXmlStringList& categories = blog->Categories();
    std::string out =
        "<div id=\"categories\" class=\"extra_section\"> <div style=\"padding: 5px;\"><div "
        "class=\"allleft\"><b>Categories</b> (" +
        std::to_string(categories.Count()) + ")</div> <div class=\"allright\">[";
    out += Link("add", "kelpics://profile_category_new/?id=" + id, "title=\"add new category\"");
    out += "] [";
    out += Link("load", "kelpics://profile_categories_load/?id=" + id,
                "title=\"load categories from " + HtmlEscape(blog->Title()) + "\"");
    out += "]</div></div><div class=\"clearer\"></div>";
    out +=
        " <div style=\"text-align: center;\"><div style=\"height: 60px; text-align: left; width: 372px; overflow: "
        "auto; border: 1px solid #68a; margin-top: 4px; padding: 4px;\">";
    // An empty list shows a load link in place of checkboxes.
    if (categories.Count() == 0) {
        out += Link("load from server", "kelpics://profile_categories_load/?id=" + id);
    } else {
        for (int i = 0; i < categories.Count(); ++i)
            out += "  <div>" + CheckBox("chkC" + std::to_string(i), ticked && ticked->IndexOf(categories[i]) >= 0) + " " +
                   HtmlEscape(categories[i]) + "</div>";
    }
    out += "</div></div></div>";
    return out;
}

// SaveSettingsForm reads this form's fields: Save, Cancel and Add New are told apart by button
// name, and hdnBack gives the page to return to; the destination block shows the current profile.
std::string SettingsPage(TPublisherLibrary& profiles, const TProxySettings& proxy, std::string_view back) {
    std::string rules = ".input {padding-left: 20px; padding-bottom: 5px; padding-top: 5px;} h3 {margin: 5px;}";
    rules += kProfileBoxCss;
    std::string body = "<form method=\"get\" action=\"kelpics://save_settings/\">";
    body += HiddenInput("hdnBack", back);
    body += DestinationBlock(profiles, profiles.GetCurrent());
    body.append(kCrLf);
    body += ProxyBlock(proxy);
    body.append(kCrLf);
    body += "<div style=\"width:450px; border-top:1px solid #cde; padding-top: 10px; margin-top: 10px;\">";
    body += SubmitButton("btnSave", "Save") + " &nbsp;&nbsp; " + SubmitButton("btnCancel", "Cancel") + "</div>";
    body.append(kCrLf).append("</form>");
    return ContentPage(rules, body);
}

// The back button is named btnCancel and the next button btnSave. The proxy block and its hidden
// marker appear only with withProxy, so without it a sent form leaves the proxy unchanged.
std::string DestinationPage(TPublisherLibrary& profiles, const TPublisherInfo* profile, const TProxySettings& proxy,
                            bool withProxy, std::string_view back) {
    std::string rules = ".input {padding-left: 20px; padding-bottom: 5px; padding-top: 5px;}";
    rules += kProfileBoxCss;
    std::string body = "<form method=\"get\" action=\"kelpics://project_destination/\">";
    body.append(kCrLf);
    body += HiddenInput("hdnBack", back);
    body += DestinationBlock(profiles, profile);
    body.append(kCrLf);
    if (withProxy) body += ProxyBlock(proxy);
    body.append(kCrLf);
    body += "<div class=\"input\">" + SubmitButton("btnCancel", "<< Back") + " &nbsp;&nbsp; " +
            SubmitButton("btnSave", "Next >>") + "</div>";
    body.append(kCrLf).append("</form>");
    return ContentPage(rules, body);
}

// Three separate forms: one with the login fields, one for sign-up, and a back form that also goes
// to the login action but carries only hdnBack and btnBack.
std::string SignInPage(std::string_view back) {
    std::string rules = ".login {border: 0px solid; min-width: 300px;  FLOAT: left;  padding: 10px;}";
    rules.append(kCrLf).append(".signup {border-left: #333 1px dashed; min-width: 300px;  FLOAT: left; padding: 10px;}");
    const std::string centred = "<div style=\"text-align: center; border-top: #CCC 0px solid; padding-top: 10px;\">";
    std::string body =
        "<br/><div>To publish your article you need an active account with KelPics</div><br/><br /><table "
        "width=\"99%\"><tr><td width=\"50%\"><div class=\"login\" id=\"login\"><b>I have an account with "
        "KelPics</b><br /><br /><br /><form action=\"kelpics://login/\" method=\"get\"><table><tr><td>Username:</td><td>";
    body += TextInput("edUsername", "") + "</td></tr><tr><td>Password:</td><td>" + PasswordInput("edPassword", "") +
            "</td></tr></table>";
    body += centred + SubmitButton("btnLogin", "Login", kLarge) +
            "</div></form></div><img width=\"300\" height=\"1\" "
            "src=\"\"/></td><td width=\"50%\">";
    body +=
        "<div class=\"signup\" id=\"signup\"><p><b>I need a free account</b> to be able to post my instructions "
        "and comment other users' contributions.</p><p style=\"font-size: small;\">Fill in a short form and within "
        "a couple of minutes you'll be able to publish your instructions on KelPics</p>";
    body += "<form action=\"kelpics://signup/\" method=\"get\">" + centred + SubmitButton("btnSignup", "Sign Up", kLarge) +
            "</div></form></div><img width=\"300\" height=\"1\" src=\"\"/></td></tr></table>";
    body += "<form action=\"kelpics://login/\" method=\"get\"><br/>" + HiddenInput("hdnBack", back) +
            "<div style=\"text-align: left; border-top: #CCC 1px solid; padding-top: 15px;\">" +
            SubmitButton("btnBack", "<< Back", kLarge) + "</div></form>";
    return ContentPage(rules, body);
}

// Does nothing when the form had no proxy block. The server and user name are trimmed, and a port
// that does not parse falls back to the default port.
void SaveProxyFields(const TCommandQuery& query, TProxySettings& proxy) {
    if (!query.Has("hdnProxy")) return;
    proxy.SetUseProxy(query.Has("chkProxy"));
    proxy.SetProxyServer(text::Trim(query.Value("edProxyServer")));
    const auto port = text::ParseInt32(query.Value("edProxyPort"));
    proxy.SetProxyPort(port ? *port : TProxySettings::kDefaultPort);
    proxy.SetProxyUsername(text::Trim(query.Value("edProxyUser")));
    const std::string password = query.Value("edProxyPassword");
    // A password equal to the stored mark means the field was left as shown, so the stored
    // password stays; anything else, even empty, replaces it once trimmed.
    if (password != kStoredPasswordMark) proxy.SetProxyPassword(text::Trim(password));
}

}  // namespace kelpics
