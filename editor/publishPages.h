#pragma once
// The pages of publishing: the publish form, the progress page and the result page.
#include <string>
#include <string_view>

#include "projects/projects.h"
#include "settings/publisherInfo.h"

namespace kelpics {

// The form for the article and its profile (set).
std::string PublishFormPage(const TKelPicsProject& article, const TPublisherInfo& profile, std::string_view back);
std::string PublishingPage();
// The result of the article's last publication, with its operation log.
std::string ResultPage(const TKelPicsProject& article);
// Whether the article's last publication failed (also when it has no publisher).
bool PublicationFailed(const TKelPicsProject& article);

}  // namespace kelpics
