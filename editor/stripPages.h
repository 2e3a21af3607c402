#pragma once
// The pages of the header strip above the page area: the title of a generated page, the
// article header of the screen editor and the preview header with its layout selector.
#include <string>
#include <string_view>

#include "settings/layouts.h"

namespace kelpics {

// The title strip of a generated page; the subtitle (red, under the title) only when given.
std::string HeaderPage(std::string_view title, std::string_view subtitle = {});
// The screen editor's strip: the article title (a link that renames it), "Publish", and
// "preview" or, while the preview shows, "hide preview".
std::string ArticleHeaderPage(std::string_view articleTitle, bool previewShown);
// The preview's strip: "Preview", the layout selector (every layout of the list, the
// article's own selected) and "hide preview".
std::string PreviewHeaderPage(const TLayoutCollection& layouts, const TXslLayout* articleLayout);

// The strip titles of the generated pages.
inline constexpr std::string_view kStartPageTitle = "KelPics Editor";
inline constexpr std::string_view kNewArticleTitle = "New Article";
inline constexpr std::string_view kRenameTitle = "Change Article Title";
inline constexpr std::string_view kSettingsTitle = "KelPics Settings";
inline constexpr std::string_view kDestinationTitle = "Destination site settings";
inline constexpr std::string_view kSignInTitle = "Please sign in";
inline constexpr std::string_view kPublishTitle = "Publish";
inline constexpr std::string_view kPublishingTitle = "Publishing ...";
inline constexpr std::string_view kResultTitle = "Operation completed";
inline constexpr std::string_view kResultErrorsSubtitle = "with errors";

}  // namespace kelpics
