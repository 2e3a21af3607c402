/*
 * Finds where a WordPress blog's REST API answers, from the answer to its home page. The Link
 * header values are searched first, then the `<link>` tags of the HTML. An address found is kept
 * only when wpauth::OriginOf gives it the same origin as the home page. Otherwise the result is
 * the home page, cut before any query or fragment, followed by "?rest_route=/". The fetching
 * overload GETs the home page with the base request's settings, splits the answer's
 * newline-separated Link lines, and passes them to the pure overload.
 */
#include "publish/WordPressRestDiscovery.h"

#include <algorithm>

#include "platform/text.h"
#include "publish/WordPressAuthorization.h"

namespace kelpics {
namespace {

constexpr std::string_view kRel = "https://api.w.org/";

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// `<url>; rel="https://api.w.org/"` entries of one Link value (entries separated by ',').
std::string FromLinkHeader(std::string_view value) {
    size_t at = 0;
    while (at < value.size()) {
        const size_t open = value.find('<', at);
        if (open == std::string_view::npos) return {};
        const size_t close = value.find('>', open);
        if (close == std::string_view::npos) return {};
        const std::string_view url = value.substr(open + 1, close - open - 1);
        const size_t next = value.find('<', close);
        const std::string params = Lower(
            value.substr(close + 1, next == std::string_view::npos ? std::string_view::npos : next - close - 1));
        if (params.find("rel=\"" + std::string(kRel) + "\"") != std::string::npos ||
            params.find("rel=" + std::string(kRel)) != std::string::npos)
            return std::string(url);
        at = close + 1;
    }
    return {};
}

// The value of attribute `name` inside one tag's text.
std::string AttributeOf(std::string_view tag, std::string_view name) {
    // The name is searched in a lower-cased copy, but the value is cut from the original tag so
    // its case survives. Spaces may stand around '='. An unquoted value ends at whitespace or at
    // the end of the tag text.
    const std::string lower = Lower(tag);
    size_t at = 0;
    while ((at = lower.find(name, at)) != std::string::npos) {
        const bool startsWord = at > 0 && (lower[at - 1] == ' ' || lower[at - 1] == '\t' || lower[at - 1] == '\n');
        size_t p = at + name.size();
        while (p < lower.size() && lower[p] == ' ') ++p;
        if (!startsWord || p >= lower.size() || lower[p] != '=') {
            // The name matched here is not a whole attribute, for example "data-rel=" (no
            // whitespace before it) or "relation" (no '=' after it), so the search goes on past
            // it.
            at += name.size();
            continue;
        }
        ++p;
        while (p < lower.size() && lower[p] == ' ') ++p;
        if (p >= lower.size()) return {};
        const char quote = lower[p];
        if (quote == '"' || quote == '\'') {
            const size_t end = lower.find(quote, p + 1);
            if (end == std::string::npos) return {};
            return std::string(tag.substr(p + 1, end - p - 1));
        }
        const size_t end = lower.find_first_of(" \t\n>", p);
        return std::string(tag.substr(p, end == std::string::npos ? std::string::npos : end - p));
    }
    return {};
}

std::string FromHtml(std::string_view html) {
    // Only the first 4 MiB are searched. Lower keeps the length, so offsets found in `lower` index
    // the same characters of `html`.
    const std::string lower = Lower(html.substr(0, size_t{4} << 20));
    size_t at = 0;
    while ((at = lower.find("<link", at)) != std::string::npos) {
        const size_t end = lower.find('>', at);
        if (end == std::string::npos) return {};
        const std::string_view tag = html.substr(at, end - at);
        // The rel must equal the API relation exactly, ignoring letter case.
        if (Lower(AttributeOf(tag, "rel")) == kRel) {
            std::string href = AttributeOf(tag, "href");
            // The page's own escapes of '&'.
            for (size_t amp; (amp = href.find("&amp;")) != std::string::npos;) href.replace(amp, 5, "&");
            return href;
        }
        at = end;
    }
    return {};
}

}  // namespace

std::string WordPressRestDiscovery(std::string_view home, const std::vector<std::string>& linkHeaders,
                                   std::string_view html) {
    const std::string origin = wpauth::OriginOf(home);
    std::string found;
    for (const std::string& value : linkHeaders)
        if (found.empty()) found = FromLinkHeader(value);
    if (found.empty()) found = FromHtml(html);
    // An empty origin means the home page gave none, so no found address can match it and the
    // fallback is used.
    if (!found.empty() && !origin.empty() && wpauth::OriginOf(found) == origin) return found;
    std::string root(home);
    root = root.substr(0, root.find_first_of("?#"));
    if (root.empty() || root.back() != '/') root += '/';
    return root + "?rest_route=/";
}

std::string WordPressRestDiscovery(std::string_view home, const http::Request& base) {
    http::Request request = base;
    request.url = std::string(home);
    // The smaller of the base limit and 4 MiB, matching the span FromHtml scans.
    request.maxAnswerBytes = std::min(request.maxAnswerBytes, size_t{4} << 20);
    const http::Response answer = http::Get(request);
    std::vector<std::string> links;
    // Empty lines are skipped; the clamp on remove_prefix handles a last line with no '\n'.
    for (std::string_view rest = answer.links; !rest.empty();) {
        const size_t end = std::min(rest.find('\n'), rest.size());
        if (end > 0) links.emplace_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return WordPressRestDiscovery(home, links, answer.body);
}

}  // namespace kelpics
