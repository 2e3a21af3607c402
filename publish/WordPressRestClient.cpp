/*
 * The REST client of a WordPress blog. Discover finds the API root from the home page's Link
 * header, then from a link tag in the page's head, and otherwise falls back to ?rest_route=/. It
 * accepts the root only on the blog's own site and reads the index to learn whether application
 * passwords are offered. Every later call goes through Call, which refuses while Root is empty.
 * Call adds Basic authorization and turns answers of 400 and up into ERestError. The term, media
 * and post methods build routes under wp/v2 with Url, parse with Parse, and read fields with Str
 * and Id, which throw when the answer lacks the expected shape.
 */
#include "publish/WordPressRestClient.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <regex>

#include "platform/crypto.h"
#include "platform/http.h"
#include "platform/text.h"
#include "publish/MetaWeblogClient.h"

namespace kelpics {

using json = nlohmann::json;

namespace {

// The same ceiling as an XML-RPC answer.
constexpr size_t kMaxAnswerBytes = size_t{64} << 20;
// Ids above this are no ids WordPress gives (and would not survive a double in JSON).
constexpr int64_t kMaxId = int64_t{1} << 53;

std::string Lower(std::string s) {
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Percent-encodes every byte except letters, digits and - _ . ~, so "a b&c" becomes "a%20b%26c".
std::string UrlEncode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high four bits give the first hex digit and the low four the second.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// WordPress keeps term names HTML-escaped ("News &amp; Views").
std::string DecodeEntities(std::string s) {
    static const std::pair<const char*, const char*> entities[] = {{"&amp;", "&"},   {"&lt;", "<"},   {"&gt;", ">"},
                                                                   {"&quot;", "\""}, {"&#039;", "'"}, {"&#39;", "'"}};
    // Each entity is replaced throughout the string before the next entity is looked for, and
    // &amp; is handled first.
    for (const auto& [from, to] : entities) {
        size_t at = 0;
        while ((at = s.find(from, at)) != std::string::npos) {
            s.replace(at, std::strlen(from), to);
            // The search resumes after the inserted text, so that text is not matched again within
            // this entity's pass.
            at += std::strlen(to);
        }
    }
    return s;
}

// A short, printable piece of what the blog said.
std::string Printable(const std::string& s) { return text::Left(text::MakeValidUtf8(s), 300); }

json Parse(const std::string& body, const std::string& what) {
    // With exceptions turned off, malformed JSON yields a discarded value rather than throwing,
    // and the message quotes at most 80 bytes of the body.
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded())
        throw Exception("The blog's answer to " + what + " is no JSON: \"" + Printable(text::Left(body, 80)) + "\"");
    return j;
}

// Only checks the shape and hands the same value back, so it can wrap a parse or stand alone.
const json& Object(const json& j, const std::string& what) {
    if (!j.is_object()) throw Exception("The blog's answer to " + what + " is not the object the REST API gives");
    return j;
}

// Gives an empty string for a non-object, a missing key or a non-string value, so callers cannot
// tell absence from an empty name.
std::string Str(const json& j, const char* key) {
    if (!j.is_object()) return {};
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An id of the blog: a whole number from 1 up.
int64_t Id(const json& j, const char* key, const std::string& what, bool zeroAllowed = false) {
    // A non-object, a missing key or a non-integer value (5.0 is a float here) falls through to
    // the throw.
    const auto it = j.is_object() ? j.find(key) : j.end();
    if (it != j.end() && (it->is_number_integer() || it->is_number_unsigned())) {
        // The library holds non-negative parsed integers as unsigned, so both kinds are checked
        // against the 2^53 ceiling, and a negative value fails.
        if (it->is_number_unsigned() ? it->get<uint64_t>() < static_cast<uint64_t>(kMaxId)
                                     : (it->get<int64_t>() >= 0 && it->get<int64_t>() < kMaxId)) {
            const int64_t v = it->get<int64_t>();
            // Zero passes only when the caller allows it, as MediaOf does for an upload's post.
            if (v > 0 || zeroAllowed) return v;
        }
    }
    throw Exception("The blog's answer to " + what + " has no \"" + key + "\" that is a number of the blog");
}

// Status 403 with message "Sorry" and code "rest_forbidden" gives "The blog refused (HTTP 403):
// Sorry [rest_forbidden]".
std::string ErrorText(long status, const json& j) {
    const std::string message = Str(j, "message"), code = Str(j, "code");
    std::string text = "The blog refused (HTTP " + std::to_string(status) + ")";
    if (!message.empty()) text += ": " + Printable(message);
    if (!code.empty()) text += " [" + Printable(code) + "]";
    return text;
}

bool SameSite(const std::string& home, const std::string& api) {
    const TParsedAddress h = SplitAddress(home), a = SplitAddress(api);
    // Hosts are compared without letter case, and a home page with no host never matches.
    if (h.host.empty() || Lower(h.host) != Lower(a.host)) return false;
    const std::string hs = Lower(h.scheme), as = Lower(a.scheme);
    // With equal schemes the ports must agree; going from http to https the ports are not
    // compared.
    if (hs == as) return h.port == a.port;
    // The same blog over TLS is as good; the other way round the password would go in clear.
    return hs == "http" && as == "https";
}

}  // namespace

ERestError::ERestError(long status, std::string code, const std::string& text)
    : Exception(text), status_(status), code_(std::move(code)) {}

std::string RestLinkFromHeaders(const std::string& links) {
    // <https://blog/wp-json/>; rel="https://api.w.org/"
    static const std::regex re(R"re(<([^>]*)>\s*;[^,<]*rel\s*=\s*"?https://api\.w\.org/"?)re", std::regex::icase);
    std::smatch m;
    return std::regex_search(links, m, re) ? text::Trim(m[1].str()) : std::string();
}

std::string RestLinkFromPage(const std::string& html) {
    // Only the head matters; a huge page is not scanned to its end. The tags are found by hand
    // and only each short tag goes to a regular expression (whose matcher recurses per
    // character: a long hostile run would exhaust the stack).
    const std::string head = Lower(html.substr(0, std::min<size_t>(html.size(), 256 << 10)));
    static const std::regex rel(R"re(\brel\s*=\s*["']https://api\.w\.org/["'])re", std::regex::icase);
    static const std::regex href(R"re(\bhref\s*=\s*["']([^"']*)["'])re", std::regex::icase);
    // Each search resumes five bytes on, past the "<link" just found.
    for (size_t at = head.find("<link"); at != std::string::npos; at = head.find("<link", at + 5)) {
        const size_t end = head.find('>', at);
        // A tag with no closing bracket ends the scan, since no later tag can close either.
        if (end == std::string::npos) break;
        if (end - at > 2000) continue;
        // The address keeps its letter case: taken from the page itself.
        const std::string t = html.substr(at, end - at + 1);
        std::smatch m;
        // The href comes from an HTML attribute, so its entities are decoded.
        if (std::regex_search(t, rel) && std::regex_search(t, m, href)) return DecodeEntities(text::Trim(m[1].str()));
    }
    return {};
}

// Root may already carry a query (the rest_route form), so the route then lands inside that
// query's value and extra parameters join with &. For example, "home?rest_route=/" with
// "wp/v2/posts" and "per_page=100" gives "home?rest_route=/wp/v2/posts&per_page=100".
std::string TWordPressRestClient::Url(const std::string& route, const std::string& query) const {
    const bool inQuery = Root.find('?') != std::string::npos;
    std::string url = Root + route;
    if (!query.empty()) url += (inQuery ? "&" : "?") + query;
    return url;
}

void TWordPressRestClient::ApplyConnection(http::Request& req) const {
    // Proxy settings are copied only when the proxy is in use. The timeouts, size ceiling, cancel
    // flag and shared session always are.
    if (proxy_.IsInUse()) {
        req.proxy.host = proxy_.ProxyServer();
        req.proxy.port = proxy_.ProxyPort();
        req.proxy.user = proxy_.ProxyUsername();
        req.proxy.password = proxy_.ProxyPassword();
        req.proxy.basicAuth = proxy_.BasicAuthentication();
    }
    req.caFile = CaFile;
    req.connectTimeoutSeconds = ConnectTimeoutSeconds;
    req.idleTimeoutSeconds = IdleTimeoutSeconds;
    req.totalTimeoutSeconds = CallTimeoutSeconds;
    req.maxAnswerBytes = kMaxAnswerBytes;
    req.cancel = Cancel;
    req.session = Session;
}

std::string TWordPressRestClient::GetPage(const std::string& url, std::string* links) {
    http::Request req;
    req.url = url;
    req.headers = {{"Accept", "*/*"}, {"User-Agent", UserAgent}};
    ApplyConnection(req);
    http::Response r = http::Get(req);
    // The response's Link headers are what RestLinkFromHeaders reads.
    if (links) *links = r.links;
    return std::move(r.body);
}

TRestApi TWordPressRestClient::Discover(const std::string& homePage) {
    if (!IsHttpAddress(homePage)) throw Exception("The blog's home page \"" + Printable(homePage) + "\" is no web address");
    std::string links;
    const std::string page = GetPage(homePage, &links);
    std::string root = RestLinkFromHeaders(links);
    if (root.empty()) root = RestLinkFromPage(page);
    // Without pretty permalinks the API answers at ?rest_route=/ of the home page.
    if (root.empty()) root = homePage + (homePage.find('?') == std::string::npos ? "?rest_route=/" : "&rest_route=/");
    // Each candidate root, including the fallback, is checked before a trailing slash is added.
    if (!IsHttpAddress(root) || !SameSite(homePage, root))
        throw Exception("The blog's home page names its REST API at " + PrintableAddress(root) +
                        ", which is not on the blog's own site: it is not used");
    // A root without a query gets a trailing slash so that routes append as path segments; a query
    // root must not get one.
    if (root.find('?') == std::string::npos && root.back() != '/') root += '/';
    const std::string index = GetPage(root, nullptr);
    const json j = Parse(index, "the REST index");
    Object(j, "the REST index");
    TRestApi api;
    api.Root = PrintableAddress(root);
    const auto auth = j.find("authentication");
    // AppPasswords is set only when the index's authentication object has an application-passwords
    // object. Its authorization address is kept only if it is on the same site.
    if (auth != j.end() && auth->is_object()) {
        const auto app = auth->find("application-passwords");
        if (app != auth->end() && app->is_object()) {
            api.AppPasswords = true;
            const auto ends = app->find("endpoints");
            if (ends != app->end()) {
                const std::string url = Str(*ends, "authorization");
                if (IsHttpAddress(url) && SameSite(homePage, url)) api.AuthorizationUrl = url;
            }
        }
    }
    // Root changes only after the index parsed as an object, so a failed discovery leaves the
    // earlier Root in place.
    Root = api.Root;
    return api;
}

std::string TWordPressRestClient::Call(const std::string& method, const std::string& url, const std::string& body,
                                       const std::string& contentType,
                                       const std::vector<std::pair<std::string, std::string>>& extraHeaders) {
    if (Root.empty()) throw Exception("The blog's REST API is not known");
    http::Request req;
    req.url = url;
    req.body = body;
    // POST leaves the method empty; every other method is named. Only GET goes through http::Get,
    // so DELETE goes through http::Post with its method set.
    req.method = method == "POST" ? std::string() : method;
    // Error answers come back as responses so their JSON code can be read.
    req.returnErrorAnswers = true;
    req.headers = {{"Accept", "application/json"}, {"User-Agent", UserAgent}};
    if (!contentType.empty()) req.headers.emplace_back("Content-Type", contentType);
    for (const auto& h : extraHeaders) req.headers.push_back(h);
    if (!UserName.empty() || !AppPassword.empty()) {
        // WordPress shows application passwords in groups of four; the blanks are not part of it.
        std::string password;
        // Blanks are stripped, so "abcd efgh" and "abcdefgh" give the same credentials.
        for (char c : AppPassword)
            if (c != ' ') password += c;
        req.headers.emplace_back("Authorization", "Basic " + crypto::Base64Encode(UserName + ":" + password));
        // The stripped copy is overwritten once the header holds its encoded form.
        std::fill(password.begin(), password.end(), '\0');
    }
    ApplyConnection(req);
    http::Response r = method == "GET" ? http::Get(req) : http::Post(req);
    if (r.status >= 400) {
        const json j = json::parse(r.body, nullptr, false);
        // A JSON error carries its code (for example term_exists, which CreateTerm catches);
        // otherwise the status line or the bare status becomes the text.
        if (!j.is_discarded() && j.is_object() && (!Str(j, "code").empty() || !Str(j, "message").empty()))
            throw ERestError(r.status, Str(j, "code"), ErrorText(r.status, j));
        throw ERestError(r.status, {},
                         r.statusLine.empty() ? "HTTP error " + std::to_string(r.status) : Printable(r.statusLine));
    }
    return std::move(r.body);
}

std::vector<TRestTerm> TWordPressRestClient::ListTerms(const std::string& taxonomy) {
    std::vector<TRestTerm> terms;
    // Pages of 100 are read until a shorter page arrives or MaxPages is reached. With 250 terms,
    // pages 1 to 3 give 100, 100 and 50.
    for (int page = 1; page <= MaxPages; ++page) {
        const std::string what = "the list of " + taxonomy;
        const json j =
            Parse(Call("GET", Url("wp/v2/" + taxonomy, "per_page=100&page=" + std::to_string(page) + "&_fields=id,name")),
                  what);
        if (!j.is_array()) throw Exception("The blog's answer to " + what + " is not a list");
        // Any term without a valid id makes the whole listing throw.
        for (const json& t : j) terms.push_back({Id(t, "id", what), DecodeEntities(Str(t, "name"))});
        if (j.size() < 100) break;
    }
    return terms;
}

int64_t TWordPressRestClient::CreateTerm(const std::string& taxonomy, const std::string& name) {
    try {
        const json j = Parse(Call("POST", Url("wp/v2/" + taxonomy), json{{"name", name}}.dump(), "application/json"),
                             "a new term");
        return Id(j, "id", "a new term");
    } catch (const ERestError& e) {
        // Made meanwhile (or only differing in letter case): the blog names the one it has.
        if (e.Code() != "term_exists") throw;
    }
    for (const TRestTerm& t : ListTerms(taxonomy))
        if (Lower(t.Name) == Lower(name)) return t.Id;
    throw Exception("The blog says the " + taxonomy + " \"" + name + "\" exists but does not list it");
}

int64_t TWordPressRestClient::TagId(const std::string& name) {
    const std::string what = "the search for a tag";
    // The search returns at most 100 tags. Only an exact case-insensitive match counts; otherwise
    // the tag is created.
    const json j = Parse(Call("GET", Url("wp/v2/tags", "per_page=100&_fields=id,name&search=" + UrlEncode(name))), what);
    if (!j.is_array()) throw Exception("The blog's answer to " + what + " is not a list");
    for (const json& t : j)
        if (Lower(DecodeEntities(Str(t, "name"))) == Lower(name)) return Id(t, "id", what);
    return CreateTerm("tags", name);
}

namespace {
TRestMedia MediaOf(const json& j, const std::string& what) {
    Object(j, what);
    TRestMedia m;
    m.Id = Id(j, "id", what);
    m.SourceUrl = Str(j, "source_url");
    // The post field is optional and may be 0.
    if (j.contains("post") && !j["post"].is_null()) m.Post = Id(j, "post", what, true);
    m.MimeType = Str(j, "mime_type");
    return m;
}

TRestPost PostOf(const json& j, const std::string& what) {
    Object(j, what);
    TRestPost p;
    p.Id = Id(j, "id", what);
    p.Status = Str(j, "status");
    p.Link = Str(j, "link");
    p.Created = Str(j, "date");
    // Every T becomes a blank, so the date's time separator becomes a space.
    std::replace(p.Created.begin(), p.Created.end(), 'T', ' ');
    return p;
}

std::string PostBody(const TRestPostFields& f) {
    // All six fields are always sent, and Draft chooses between the draft and publish statuses.
    json j = {{"title", f.Title},           {"content", f.Content}, {"status", f.Draft ? "draft" : "publish"},
              {"categories", f.Categories}, {"tags", f.Tags},       {"featured_media", f.FeaturedMedia}};
    // Bytes that are not UTF-8 are replaced rather than refused.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A file name as a header parameter: no quotes, backslashes or controls.
std::string HeaderFileName(const std::string& name) {
    std::string out;
    for (unsigned char c : name)
        if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7f) out += static_cast<char>(c);
    return out.empty() ? std::string("picture") : out;
}
}  // namespace

TRestMedia TWordPressRestClient::UploadMedia(const std::string& fileName, const std::string& bytes,
                                             const std::string& contentType, int64_t postId, const std::string& altText) {
    // The upload is attached to a post only when postId is above 0, and alt text is added only
    // when given.
    std::string query = postId > 0 ? "post=" + std::to_string(postId) : std::string();
    if (!altText.empty()) query += (query.empty() ? "" : "&") + std::string("alt_text=") + UrlEncode(altText);
    // The bytes go as the raw body, with application/octet-stream when no type is given; the file
    // name goes in Content-Disposition.
    const json j = Parse(Call("POST", Url("wp/v2/media", query), bytes,
                              contentType.empty() ? "application/octet-stream" : contentType,
                              {{"Content-Disposition", "attachment; filename=\"" + HeaderFileName(fileName) + "\""}}),
                         "an upload");
    return MediaOf(j, "an upload");
}

void TWordPressRestClient::UpdateMedia(int64_t mediaId, const std::string& altText, int64_t postId) {
    json j = {{"alt_text", altText}};
    if (postId > 0) j["post"] = postId;
    // The answer is parsed only to check that it is JSON, and nothing from it is returned.
    Parse(Call("POST", Url("wp/v2/media/" + std::to_string(mediaId)), j.dump(-1, ' ', false, json::error_handler_t::replace),
               "application/json"),
          "an upload's alt text");
}

TRestMedia TWordPressRestClient::GetMedia(int64_t mediaId) {
    // context=edit asks for the editing view of the upload.
    return MediaOf(Parse(Call("GET", Url("wp/v2/media/" + std::to_string(mediaId), "context=edit")), "an upload"),
                   "an upload");
}

void TWordPressRestClient::DeleteMedia(int64_t mediaId) {
    // force=true asks for deletion instead of the trash; the answer body is not read.
    Call("DELETE", Url("wp/v2/media/" + std::to_string(mediaId), "force=true"));
}

TRestPost TWordPressRestClient::CreatePost(const TRestPostFields& fields) {
    return PostOf(Parse(Call("POST", Url("wp/v2/posts"), PostBody(fields), "application/json"), "the new post"),
                  "the new post");
}

TRestPost TWordPressRestClient::UpdatePost(int64_t postId, const TRestPostFields& fields) {
    return PostOf(Parse(Call("POST", Url("wp/v2/posts/" + std::to_string(postId)), PostBody(fields), "application/json"),
                        "the updated post"),
                  "the updated post");
}

TRestPost TWordPressRestClient::GetPost(int64_t postId) {
    // The creation date read here is what an update compares with the recorded one.
    return PostOf(Parse(Call("GET", Url("wp/v2/posts/" + std::to_string(postId), "context=edit")), "a post"), "a post");
}

}  // namespace kelpics
