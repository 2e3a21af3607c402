#pragma once
// The start page and the pieces of the article pages that need no window state: the recent
// articles, the first-run invitation, the maker's links, and the layout selector.
#include <string>
#include <string_view>

#include "projects/projects.h"
#include "settings/layouts.h"
#include "settings/settings.h"

namespace kelpics {

// The program's version, four numbers joined by "." (major, minor, release, build).
std::string ProgramVersion();
// The program's about text: its name, version and what it does.
std::string AboutText();

// The start page. `initialSettings`: the settings have never been saved, or no site profile
// is current; the page then invites the user to the settings.
std::string StartPage(const TKelPicsProjectList& projects, bool initialSettings);

// The new-article and rename form: the title (or "How to ... ?" when empty), with an open
// article its profile box and layout selector, the submit button and "Back".
std::string ArticleFormPage(std::string_view title, std::string_view button, std::string_view back,
                            TKelPicsSettings& settings, const TKelPicsProject* article);

// The "lbLayouts" selector: every layout in order (an empty name reads "Undefined"), the
// article's own selected.
std::string LayoutSelect(const TLayoutCollection& layouts, const TXslLayout* articleLayout, std::string_view extra);

}  // namespace kelpics
