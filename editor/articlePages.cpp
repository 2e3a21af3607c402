#include "editor/articlePages.h"

#include "editor/makerAddresses.h"
#include "editor/settingsPages.h"
#include "kelpics_version.h"
#include "render/kelPicsUtils.h"

namespace kelpics {

// Taken from the build's version macro.
std::string ProgramVersion() { return KELPICS_VERSION; }

std::string AboutText() {
    return "KelPics Editor " + ProgramVersion() +
           "\n\nWrite how-tos and bug reports from screen shots: capture, mark up, arrange into numbered "
           "screens, preview, and publish to a WordPress blog.";
}

// The body is assembled top to bottom: the introduction, the "Start new article" link, the recent
// articles, the optional first-run invitation, the tutorial link, the footer links and the version
// line. `rules` holds this page's own CSS, added to the base CSS.
std::string StartPage(const TKelPicsProjectList& projects, bool initialSettings) {
    const std::string_view rules =
        "\r\n.history_list {margin-top: -15px; padding-left: 10px; height: 190px; overflow: auto; border: 1px dashed "
        "#ccc; }.project_item {padding-top: 5px; font-size: small;}.delete_link a{color: #999; text-decoration: "
        "none;}.delete_link a:visited{color: #999; text-decoration: none;}.delete_link a:hover{color: #c25; "
        "background-color: #fff; font-weight: bold;}.published_link a{color: #669; }.published_link "
        "a:visited{color: #779;}.published_link a:hover{color: #66c; background-color: #fff; text-decoration: "
        "underline;}.footer_links {color: #999; text-align: center; margin-top: 35px;}.bottom_version {border-top: "
        "#eee 1px solid; color: #ccc; font-size: small; text-align: center; margin-top: 30px;}";
    const TMakerAddresses& maker = MakerAddresses();
    std::string body =
        "<p style=\"color: #555;\">This program will help you <b>create</b> your <b><font color=\"#444499\">screen "
        "shot</font> based articles</b>, reviews, tutorials, instructions, bug reports, etc., and instantly "
        "<b>publish</b> them <b>on the web</b>.</p><br/><div style=\"text-align: center; font-size: x-large; "
        "font-weight: bold; padding: 10px;\">";
    body += Link("Start new article", "kelpics://new/");
    body += "</div><br/>";
    body += projects.RecentHtml();
    // Only on a first run or with no current profile does the page add the invitation and its
    // second link to the settings.
    if (initialSettings) {
        body +=
            "<br/><div style=\"color: #555; font-size: small; text-align: justify;\"><span style=\"font-size: large; "
            "font-weight: bold;\">Initial Settings.</span>They are easy! Just choose a <font color=\"#404090\">screen "
            "shot size</font> that will fit your site layout and specify the <font color=\"#404090\">site "
            "address</font> so that your articles can be instantly published.</div><div style=\"color: #555; "
            "font-size: small; text-align: justify; padding-top: 5px;\">";
        body += Link("<b>Edit settings.</b>", "kelpics://settings/");
        body += " You can skip this step until you are ready to publish your articles.</div>";
    }
    body += "<br/><div style=\"text-align: center\">";
    body += Link("Getting started with KelPics Editor", WebOpenUrl(maker.Tutorial));
    body += "<br/><span style=\"font-size: small; color: #555;\">online tutorial</span></div>";
    body += "<br/><div class=\"footer_links\">";
    body += Link("Settings", "kelpics://settings/");
    body += " &nbsp;|&nbsp; ";
    body += Link("Feedback", WebOpenUrl(maker.Contact));
    body += " &nbsp;|&nbsp; ";
    body += Link("KelPics Blog", WebOpenUrl(maker.Blog));
    body += " ";
    // The RSS link is an image rather than text, aligned with the footer's text line.
    body += Link(ResourceImage("/GIF/rss_gif", "Subscribe to KelPics RSS feed",
                               "border=\"0\" style=\"vertical-align: middle;\""),
                 WebOpenUrl(maker.Feed));
    body += "</div>";
    body += "<div class=\"bottom_version\">KelPics Editor v" + ProgramVersion() + "</div>";
    return StyledPage(kContentBaseCss, rules, body);
}

// The selected option is chosen by pointer identity with the article's layout, so a null
// articleLayout leaves no option marked selected. Each option's value is the layout's Id.
std::string LayoutSelect(const TLayoutCollection& layouts, const TXslLayout* articleLayout, std::string_view extra) {
    std::string options;
    for (int i = 0; i < layouts.Count(); ++i) {
        const TXslLayout* layout = layouts[i];
        options += OptionTag(layout->Name().empty() ? std::string("Undefined") : layout->Name(), layout->Id(),
                             layout == articleLayout);
    }
    return SelectTag("lbLayouts", options, extra);
}

std::string ArticleFormPage(std::string_view title, std::string_view button, std::string_view back,
                            TKelPicsSettings& settings, const TKelPicsProject* article) {
    std::string rules(kProfileBoxCss);
    rules += ".input {padding-left: 20px; padding-bottom: 5px; padding-top: 5px;}";
    const std::string large = "style=\"font-size: large;\"";
    std::string body = "<br/><form method=\"get\" action=\"kelpics://project/\">";
    body += HiddenInput("hdnBack", back);
    body += "<p style=\"font-size: large; color: #333;\">Title: &nbsp;&nbsp;";
    body += TextInput("edTitle", title.empty() ? std::string_view("How to ... ?") : title, large + " size=\"40\"");
    body +=
        "<br/><span style=\"font-size: small\">Give a descriptive title to your article (instruction, review, bug "
        "report, etc). It usually is a good idea to start the title with \"How to ...\", for example: <i>\"How to "
        "clear the Internet Explorer address bar history?\"</i></span></p>";
    // The profile box and layout selector appear only when an article is open. A new article's
    // form has just the title and the buttons.
    if (article) {
        body += "<p><span style=\"color: #333; font-weight: bold;\">Publish to:</span></p>";
        body += ProfilesBox(settings.Publishers(), article->Settings().ProfileAs<TPublisherInfo>());
    }
    body += "<br/>";
    if (article) {
        body += "<div id=\"idLayouts\">Layout: ";
        body += LayoutSelect(settings.Layouts(), article->Settings().LayoutAs<TXslLayout>(), "style=\"width: 180px;\"");
        body += "</div>";
    }
    // Both buttons submit the form. Under HTML rules only the clicked button's name goes into the
    // query, which tells btnSubmit from btnCancel.
    body += "<br/>" + SubmitButton("btnSubmit", button, large) + "&nbsp;&nbsp;&nbsp;" +
            SubmitButton("btnCancel", "Back", large) + "</form>";
    return StyledPage(kContentBaseCss, rules, body);
}

}  // namespace kelpics
