#pragma once
// Where a WordPress blog's REST API answers, found from its home page: the Link header
// `<...>; rel="https://api.w.org/"`, else the page's `<link rel="https://api.w.org/" href="...">`,
// else (a site without pretty permalinks) the home page with `?rest_route=/`.
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"

namespace kelpics {

// The API root of the blog at `home`, from the home page's answer: its Link header values and
// its HTML. An address found must be http or https on the home page's origin; otherwise, or
// when none is found, the `?rest_route=/` form of the home page.
std::string WordPressRestDiscovery(std::string_view home, const std::vector<std::string>& linkHeaders,
                                   std::string_view html);

// Fetches the home page (with the request's proxy, CA file and limits) and finds the root as
// above. Throws kelpics::Exception as http::Get does.
std::string WordPressRestDiscovery(std::string_view home, const http::Request& base);

}  // namespace kelpics
