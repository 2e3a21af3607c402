/*
 * Builds the HTML of the three publish pages as strings: the publish form, the publishing page
 * shown while the transfer runs, and the result page. The form and the publishing page both submit
 * by GET to the same publish-start command, where the names btnNext, btnCancel and btnStop tell
 * the flow which button was pressed. The result page offers links for trying again, the settings,
 * the article and the start page, and its look depends on PublicationFailed, which the flow also
 * uses to choose the result header. The pages carry empty divs with the ids "error" and "status".
 */
#include "editor/publishPages.h"

#include "editor/articlePages.h"
#include "editor/settingsPages.h"
#include "publish/internetTransfer.h"
#include "render/kelPicsUtils.h"

namespace kelpics {

namespace {
// Separates the generated lines of markup, script and CSS.
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kLarge = "style=\"font-size: large;\"";
// Shared by the blog form's progress overlay and the publishing page.
constexpr std::string_view kStatusDiv =
    "<div id=\"status\" style=\"padding: 10px; color: #333; font-size: x-small;\"></div>";
}  // namespace

// A publication counts as failed when the article has no publisher at all (no destination) or when
// its publisher's response failed. So a false result guarantees a non-null publisher, which
// ResultPage relies on in its success branch.
bool PublicationFailed(const TKelPicsProject& article) {
    return !article.Publisher() || article.Publisher()->GetResponse().Failed();
}

// back goes into the hidden field hdnBack, so the form's Back returns the flow to that page.
std::string PublishFormPage(const TKelPicsProject& article, const TPublisherInfo& profile, std::string_view back) {
    const std::string_view rules =
        ".allright{float:right;text-align:right;}.allleft{float:left;text-align:left;}.extra_section {font-size: "
        "small; color: #333; width: 400px; padding-bottom: 10px; margin-bottom: 15px; margin-left: 10px; border: "
        "1px solid #ccc}.semitransparent {filter: alpha (opacity=90); position:absolute; left: 0px; top: 0px; "
        "width: 100%; height: 1500px; background-color: #000; z-index:2; text-align: center;}.info { filter: "
        "alpha (opacity=100);  opacity: 1; position:relative; width: 250px; height: 100px; margin: 20px; "
        "text-align: center; background-color: #fff; color: #333; z-index:3; }.clearer { clear: both; display: "
        "block; margin: 0; padding: 0; height:0; line-height: 1px; font-size: 1px; }h3 {border-bottom: 1px solid "
        "#ccd; font-weight: normal; color: #999;}";
    // Only WordPress-type profiles get the post choice, the categories box and the progress
    // overlay.
    const bool blog = profile.Type() == kWordPressType;
    bool updating = false;
    std::string updated;  // the post an update replaces, as HTML
    std::string body = "<div id=\"error\"></div>";
    body.append(kCrLf).append("<form style=\"margin-top: -10px;\"  method=\"get\" action=\"kelpics://publish_start/\">");
    body += HiddenInput("hdnBack", back);
    body += "<p style=\"font-size: large; color: #333;\">Publish article titled<br/><span style=\"padding-left: 10px;\">";
    body += TextInput("edTitle", article.Title(), "style=\"font-size: large; margin-top: 4px; width: 400px;\" ");
    body += "</span></p>";
    // The three post-choice cases exclude one another. If the post is recorded on this profile but
    // may not be updated, a note and a hidden rdPost of "new" are added, so the flow publishes a
    // new post. If nothing is recorded here but a note exists, the note is shown and no rdPost
    // field is sent. If the post is updatable, radio buttons appear with "update" checked. In
    // every other case no choice is shown.
    if (blog && article.PublishedPost().IsOn(profile) && !article.UpdatesPostOn(profile)) {
        // A record that may not update its post (another folder's): a new post, and why.
        body += "<div id=\"post_choice\" style=\"color: #333; padding-left: 10px;\"><p>" +
                HtmlEscape(article.PostRecordNote(profile)) + "</p>" + HiddenInput("rdPost", "new") + "</div>";
    } else if (blog && !article.PublishedPost().IsOn(profile) && !article.PostRecordNote(profile).empty()) {
        // The last publication found the recorded post gone or another's.
        body += "<div id=\"post_choice\" style=\"color: #333; padding-left: 10px;\"><p>" +
                HtmlEscape(article.PostRecordNote(profile)) + "</p><p>It is published as a new post.</p></div>";
    } else if (blog && article.UpdatesPostOn(profile)) {
        // The article has a post on this blog: update it (the default) or make another.
        const TPostDetails& details = article.PostDetails();
        // PublishedUrl is preferred, then details.Address(); when both are empty the post's id is
        // shown instead of a link.
        const std::string address = details.PublishedUrl.empty() ? details.Address() : details.PublishedUrl;
        updating = true;
        updated = address.empty() ? "post <b>" + HtmlEscape(article.PublishedPost().PostId) + "</b>"
                                  : "the post at <b>" + HtmlEscape(address) + "</b>";
        body += "<div id=\"post_choice\" style=\"color: #333; padding-left: 10px;\"><p>This article is on this blog as " +
                (address.empty() ? "post " + HtmlEscape(article.PublishedPost().PostId)
                                 : Link(HtmlEscape(address), WebOpenUrl(address))) +
                ".</p><p style=\"font-size: large;\"><label><input type=\"radio\" name=\"rdPost\" value=\"update\" "
                "checked=\"checked\" onclick=\"kpPostChoice(true)\"/> Update the published post</label><br/><label>"
                "<input type=\"radio\" name=\"rdPost\" value=\"new\" onclick=\"kpPostChoice(false)\"/> Publish as a "
                "new post</label></p></div>";
    }
    // Unticked by default; the flow reads only whether chkDraft is present in the query.
    if (profile.SupportsDraft())
        body += "<p style=\"font-size: large; color: #333; padding-left: 10px;\">" + CheckBox("chkDraft", false) +
                " draft</p>";
    // The featured fields hold the profile's last choice. A value of 0 gives an unticked box with
    // "1" in the field; a value of 3 gives a ticked box with "3".
    if (const auto* wordPress = dynamic_cast<const TWordPressPublisherInfo*>(&profile)) {
        // The featured image: off unless this profile's last publication had one.
        const int featured = wordPress->FeaturedScreen();
        body += "<p id=\"featured\" style=\"color: #333; padding-left: 10px;\"><label>" +
                CheckBox("chkFeatured", featured > 0) + " Use screen</label> " +
                TextInput("edFeatured", std::to_string(featured > 0 ? featured : 1), "size=\"3\"") +
                "<label for=\"edFeatured\">'s picture as the featured image</label></p>";
    }
    // The Back button is named btnCancel; the flow treats any submit without btnStop or btnNext as
    // Back.
    body += "<span style=\"padding-left: 10px;\">" + SubmitButton("btnCancel", "<< Back", kLarge) + "&nbsp;&nbsp;&nbsp;" +
            SubmitButton("btnNext", updating ? "Update post >>" : "Post >>", kLarge);
    const std::string& user = profile.Account().UserName();
    // While updating is chosen the button and the line say so; the radio buttons switch them.
    const std::string where =
        updating ? "<span id=\"toUpdate\">This article will update " + updated +
                       " on</span><span id=\"toPost\" style=\"display: none;\">This article will be posted on</span>"
                 : std::string("This article will be posted on");
    // The account clause appears only when the profile has a user name.
    body += "<p style=\"color: #333;\">" + where + " <b>" + HtmlEscape(profile.Title()) + "</b> " +
            (user.empty() ? std::string() : "under the <b>" + HtmlEscape(user) + "</b> account") + " (" +
            Link("change", "kelpics://profile_choose/") + ").</p>";
    // The script is added only when updating, because the toUpdate and toPost elements it
    // addresses exist only then.
    if (updating)
        body +=
            "<script>function kpPostChoice(update){document.getElementsByName('btnNext')[0].value=update?"
            "'Update post >>':'Post >>';document.getElementById('toUpdate').style.display=update?'':'none';"
            "document.getElementById('toPost').style.display=update?'none':'';}</script>";
    // Closes the span opened before the buttons, which also holds the destination line and any
    // script.
    body += "</span><h3>Options</h3>";
    body +=
        "<div class=\"extra_section\"> <div style=\"padding: 5px;\">  <div class=\"allleft\"><b>Tags</b></div><div "
        "class=\"allright\"> separate tags with commas</div> </div> <div class=\"clearer\"></div> <div "
        "style=\"text-align: center;\">";
    body += TextInput("edTags", article.GetTags(), "style=\"width: 382px; border: 1px solid #68a; margin-top: 4px;\" ");
    body +=
        "</div> <div style=\"text-align: justify; padding: 5px;\">Be sure to include the name and version of the "
        "program(s) described in your article.</div></div>";
    if (blog) body += CategoriesBox(&profile, &article.Categories());
    body += "</form>";
    // The overlay starts hidden (display: none).
    if (blog) {
        body += "<div class=\"semitransparent\" id=\"progress\" style=\"display: none;\"><div class=\"info\">";
        body.append(kCrLf);
        body += "<div id=\"loading\" style=\"text-align: center; padding: 20px;\">" +
                ResourceImage("/GIF/loading2_gif", "Uploading instruction") + "</div>" + std::string(kStatusDiv) +
                "</div></div>";
    }
    return StyledPage(kContentBaseCss, rules, body);
}

// Its only button, btnStop, submits to the publish-start command like the form does, and the flow
// routes it to cancelling the running publication.
std::string PublishingPage() {
    std::string body = "<br/><div id=\"loading\" style=\"text-align: center; padding: 20px;\">" +
                       ResourceImage("/GIF/loading_gif", "Uploading instruction") + "</div>";
    // Cancel ends the transfer at once; the article and its post's record stay as they were.
    body.append(kCrLf).append("<form style=\"text-align: center;\" method=\"get\" action=\"kelpics://publish_start/\">");
    body += SubmitButton("btnStop", "Cancel", kLarge) + "</form>";
    body.append(kCrLf).append("<div id=\"error\"></div>").append(kCrLf).append(kStatusDiv);
    return StyledPage(kContentBaseCss, "", body);
}

std::string ResultPage(const TKelPicsProject& article) {
    std::string css(kContentBaseCss);
    // Each extra rule is appended on its own line after the base CSS.
    for (
        std::string_view rule :
        {".log { font-size: small; color: #555; padding: 5px;}",
         ".log a{ color: #555; background-color: #fff; padding: 0px;}",
         ".log a:hover{ color: #555; font-weight: bold; background-color: #fff; padding: 0px;}",
         ".log a:visited{ color: #555; }",
         ".bottom_version {border-top: #eee 1px solid; color: #ccc; font-size: small; text-align: center; margin-top: 30px;}",
         ".error {text-align: center; border: 2px solid red; padding: 7px; padding-bottom: 12px; margin-bottom: 20px; "
         "background-color: #f0f0f0;}"})
        css.append(kCrLf).append(rule);
    std::string script;
    // showLog shows the hidden log div and hides its caption.
    for (std::string_view line :
         {"<SCRIPT LANGUAGE=\"JavaScript\">", "function makeVisible(id)", "{", "  elem = document.getElementById( id );",
          "  if (elem)", "    elem.style.display = 'block';", "}", "", "function showLog()", "{", "  makeVisible('log');",
          "  elem = document.getElementById( 'log_caption' );", "  if (elem)", "    elem.style.display = 'none';", "}",
          "</SCRIPT>"})
        script.append(line).append(kCrLf);

    TPublisher* publisher = article.Publisher();
    const bool failed = PublicationFailed(article);
    // Without a publisher the page treats the publication as not a draft.
    const bool draft = publisher && publisher->IsDraft();
    std::string success, error, links;
    if (failed) {
        // The failure text is the response's error text, or a fixed message when no destination
        // was set.
        error = publisher ? "<div class=\"error\">" + HtmlText(publisher->GetResponse().ErrorText()) + "</div>"
                          : std::string("<div class=\"error\">Destination site is not specified.</div>");
        links = "<div style=\"line-height: 1.7; text-align: center\">";
        links.append(kCrLf);
        // A failed draft's retry link carries chkDraft=1, so "Try again" publishes a draft again.
        const std::string retry = std::string("kelpics://publish_retry/") + (draft ? "?chkDraft=1" : "");
        // The post is gone from the blog: publishing again makes a new one.
        const auto* blog = dynamic_cast<const TWordPressPublisher*>(publisher);
        // The retry link's label changes only when a WordPress publisher reports that the post is
        // gone or not ours; the link target stays the same.
        const std::string again = blog && (blog->PostGone() || blog->PostNotOurs()) ? "Publish as a new post" : "Try again";
        for (const std::string& link : {Link(again, retry), Link("Check Settings", "kelpics://settings/"),
                                        Link("Edit Current", ShowUrl(article.ProjectFile()))})
            links.append(link).append(" &nbsp;&nbsp;").append(kCrLf);
        links += Link("Start Page", "kelpics://start/") + "</div>";
        links.append(kCrLf);
    } else {
        const TPostDetails& details = article.PostDetails();
        // For a draft the address is DraftUrl, otherwise PublishedUrl, then the article's own
        // PublishedUrl(), then the home page. A published article with both URLs empty links to
        // the home page, and so does a draft whose DraftUrl is empty.
        std::string address = draft ? details.DraftUrl : details.PublishedUrl;
        // A profile without drafts keeps no post details: the address is the one its answer
        // gave the article.
        if (address.empty() && !draft) address = article.PublishedUrl();
        if (address.empty()) address = details.HomePage;
        success = "<div style=\"line-height: 1.5; text-align: justify;\">";
        success.append(kCrLf);
        // The publisher is non-null here, because a missing publisher counts as failed.
        const auto* blogResponse = dynamic_cast<const TWordPressResponse*>(&publisher->GetResponse());
        // "updated" appears only when a WordPress response reports an update; any other answer
        // reads "published".
        const bool updated = blogResponse && blogResponse->Updated();
        success += std::string("Your ") + (draft ? "draft " : "article ") +
                   Link(HtmlEscape(article.Title()), WebOpenUrl(address)) + " has been successfully " +
                   (updated ? "updated" : "published") + " and";
        success.append(kCrLf).append("can be found at following address:").append(kCrLf);
        success += "<form style=\"padding-top: 15px; padding-bottom: 15px; line-height: 2; text-align: center;\">";
        success.append(kCrLf);
        success += TextInput(
            "edURL", address,
            "size=\"65\" style=\"color: #060; padding-left: 5px; padding-right: 5px;\" onFocus=\"this.select();\"");
        success.append(kCrLf);
        success +=
            "<input type=\"button\" value=\"Copy to clipboard\" onClick=\"javascript:document.location = "
            "'kelpics://clipboard/?str=" +
            UrlEncode(address) + "'; return false;\"><br/>";
        success.append(kCrLf);
        success += Link(draft ? "Edit Online" : "View in Browser", WebOpenUrl(address));
        success.append(kCrLf).append("</form><br/>").append(kCrLf);
        success += "<div class=\"message\">" + HtmlEscape(publisher->GetResponse().Message()) + "</div>";
        // What became of the pictures an update replaced.
        if (blogResponse)
            for (const std::string& note : blogResponse->Notes())
                success += "<div class=\"message picture_note\">" + HtmlEscape(note) + "</div>";
        success.append(kCrLf).append("</div>").append(kCrLf);
        links = "<div style=\"line-height: 1.7; text-align: center\">";
        links.append(kCrLf);
        links += Link("Start Page", "kelpics://start/") + " &nbsp;&nbsp;";
        links.append(kCrLf);
        links += Link("Edit Current", ShowUrl(article.ProjectFile())) + " &nbsp;&nbsp;";
        links.append(kCrLf);
        links += Link("Create New", "kelpics://new/");
        links.append(kCrLf).append("</div>").append(kCrLf);
        links += "<div class=\"bottom_version\">KelPics Editor v" + ProgramVersion() + "</div>";
    }
    // The operation log comes on every result page, collapsed until its caption's link is clicked,
    // with each line escaped.
    std::string log = "<div class=\"log\" style=\"border: 1px dashed #777;\">";
    log.append(kCrLf);
    log +=
        "<div id=\"log_caption\" style=\"display: block;\">Show operation log: [<a href=\"#\" "
        "onClick=\"javascript:showLog('log'); return false;\">V</a>]</div>";
    log.append(kCrLf).append("<div id=\"log\" style=\"display: none;\">").append(kCrLf).append("<b>Operation log:</b>");
    log.append(kCrLf);
    for (const auto& line : article.Log()) log += "<br/>" + HtmlEscape(line);
    log.append("</div>").append(kCrLf).append("</div>").append(kCrLf);

    // Only one of success and error/links carries content; the branch not taken leaves its strings
    // empty.
    const std::string body = "<br/>" + success + "<br/>" + error + "<br/>" + log + "<br/><br/>" + links;
    return PageFrame(StyleBlock(css) + script, body);
}

}  // namespace kelpics
