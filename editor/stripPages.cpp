#include "editor/stripPages.h"

#include "editor/articlePages.h"
#include "render/kelPicsUtils.h"

namespace kelpics {

namespace {
constexpr std::string_view kCrLf = "\r\n";

// Every strip page starts from kStripBaseCss; `rules` carries only the page's own additions.
std::string StripPage(std::string_view rules, std::string_view body) { return StyledPage(kStripBaseCss, rules, body); }
}  // namespace

std::string HeaderPage(std::string_view title, std::string_view subtitle) {
    std::string rules;
    rules.append(kCrLf).append("h1 { text-align: center; padding: 10px; }");
    rules.append(kCrLf).append(".subheader {margin-top: -25px; color: #C00; text-align: center;}");
    // The title is escaped so that markup in it shows as text.
    std::string body = "<h1>" + HtmlEscape(title) + " </h1>";
    // An empty subtitle leaves the div out, so no empty red line takes space under the title.
    if (!subtitle.empty()) body += "<div class=\"subheader\">" + HtmlEscape(subtitle) + "</div>";
    return StripPage(rules, body);
}

std::string ArticleHeaderPage(std::string_view articleTitle, bool previewShown) {
    std::string rules;
    for (std::string_view rule :
         {".page_body a:visited{ color: #03C;}",
          ".project_title:link {color: #333333; text-decoration: none; BORDER-LEFT: 0px; padding: 0px; }",
          ".project_title:visited {color: #333333; text-decoration: none; BORDER-LEFT: 0px; padding: 0px;}",
          ".project_title:active {color: #333333; text-decoration: underline;}",
          ".project_title:hover {color: #333373; text-decoration: underline;}"})
        rules.append(kCrLf).append(rule);
    std::string body = "<table width=\"95%\" border=\"0\" align=\"center\"><tr height=\"45\"><td><b>";
    // The title is cut to 100 before it is escaped, so the cut can never fall inside an entity
    // that escaping adds.
    body += Link(HtmlEscape(Truncate(articleTitle, 100)), "kelpics://project_rename/",
                 "class=\"project_title\" title=\"Change title\"");
    body += "</b></td><td width=\"90\" align=\"right\">";
    body += Link("<b>Publish</b>", "kelpics://publish/");
    body += "</td></tr><tr><td colspan=\"2\" align=\"right\">";
    body += "<span style=\"font-size: small;\">";
    // Only one of the two links is shown: while the preview is on, the strip offers to hide it.
    body += previewShown ? Link("hide preview", "kelpics://hide_preview/") : Link("preview", "kelpics://preview/");
    body += "</span>";
    body += "</td></tr></table>";
    return StripPage(rules, body);
}

std::string PreviewHeaderPage(const TLayoutCollection& layouts, const TXslLayout* articleLayout) {
    std::string rules;
    rules.append(kCrLf).append("h2 { text-align: center; }.page_body a:visited{ color: #03C;}");
    const std::string selector =
        LayoutSelect(layouts, articleLayout,
                     "style=\"width: 180px;background-color: #f7fdff;\" "
                     "onChange=\"javascript:document.location='kelpics://layout_changed?id='+encodeURIComponent("
                     "this.options[this.selectedIndex].value); return false;\"");
    std::string body =
        "<div style=\"float:left; padding: 10px;\"><span style=\"font-size:24px\"><b>Preview</b></span></div>";
    body +=
        "<div style=\"padding: 15px 15px 2px 5px; float: right; line-height: 2.5; font-size: small; "
        "text-align: right;\" id=\"layouts\"><div id=\"idLayouts\">Layout: ";
    body += selector;
    body += "</div>";
    body += Link("hide preview", "kelpics://hide_preview/");
    body += "</div>";
    return StripPage(rules, body);
}

}  // namespace kelpics
