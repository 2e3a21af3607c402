#pragma once
// The WordPress REST API (/wp/v2/...) of a blog, with Basic authorization of a user name and an
// application password: finding the API from the blog's home page, categories and tags, media
// uploads and their alt text, posts. Every call goes through platform/http with the proxy, TLS
// rules and answer limits of the XML-RPC client; a failure throws kelpics::Exception (ERestError
// with WordPress's own code and message when the blog explained it).
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "settings/proxySettings.h"

namespace kelpics {

namespace http {
class Session;
struct Request;
}  // namespace http

// An error answer of the API: the HTTP status and WordPress's "code" ("rest_post_invalid_id")
// with its "message" in the text.
class ERestError : public Exception {
public:
    ERestError(long status, std::string code, const std::string& text);
    long Status() const { return status_; }
    const std::string& Code() const { return code_; }

private:
    long status_;
    std::string code_;
};

// What the blog's REST index says: where the API is, whether it takes application passwords
// and the address of its page that makes one.
struct TRestApi {
    std::string Root;  // "https://blog/wp-json/" or "https://blog/?rest_route=/"
    bool AppPasswords = false;
    std::string AuthorizationUrl;
};

struct TRestTerm {
    int64_t Id = 0;
    std::string Name;
};

struct TRestMedia {
    int64_t Id = 0;
    std::string SourceUrl;
    int64_t Post = 0;  // the post it is attached to, 0: none
    std::string MimeType;
};

struct TRestPost {
    int64_t Id = 0;
    std::string Status;
    std::string Link;
    std::string Created;  // "YYYY-MM-DD hh:mm:ss" of the blog's "date"
};

// What a post is made or replaced with.
struct TRestPostFields {
    std::string Title;
    std::string Content;
    bool Draft = false;
    std::vector<int64_t> Categories;
    std::vector<int64_t> Tags;
    int64_t FeaturedMedia = 0;  // 0: none
};

class TWordPressRestClient {
public:
    // The API root, as Discover gives it.
    std::string Root;
    std::string UserName;
    std::string AppPassword;
    std::string UserAgent;
    std::string CaFile;
    long ConnectTimeoutSeconds = 30;
    long IdleTimeoutSeconds = 120;
    long CallTimeoutSeconds = 60;
    const std::atomic<bool>* Cancel = nullptr;
    // Set: the calls go over this kept-alive connection; none: a new connection each.
    http::Session* Session = nullptr;
    // The pages of a list read at most (100 items each).
    int MaxPages = 50;

    TProxySettings& Proxy() { return proxy_; }
    void AssignProxy(const TProxySettings* settings) { proxy_.Assign(settings); }

    // Finds the API of the blog at this home page: the Link header rel="https://api.w.org/",
    // else the page's <link rel="https://api.w.org/">, else "?rest_route=/" of the home page;
    // then reads its index. An API on another host than the home page is refused (the
    // application password would go there).
    TRestApi Discover(const std::string& homePage);

    // The address of a route ("wp/v2/posts") with a query ("a=1&b=2", may be empty).
    std::string Url(const std::string& route, const std::string& query = {}) const;

    // All categories or tags ("categories", "tags") of the blog, every page up to MaxPages.
    std::vector<TRestTerm> ListTerms(const std::string& taxonomy);
    // The term of that name, made when the blog has none; its id.
    int64_t CreateTerm(const std::string& taxonomy, const std::string& name);
    // The tag's id by its name (letter case ignored), made when missing.
    int64_t TagId(const std::string& name);

    // The file's bytes as a new upload, attached to the post when postId is above 0, with that
    // alt text when one is given.
    TRestMedia UploadMedia(const std::string& fileName, const std::string& bytes, const std::string& contentType,
                           int64_t postId, const std::string& altText = {});
    // Sets the upload's alt text and, when postId is above 0, the post it is attached to.
    void UpdateMedia(int64_t mediaId, const std::string& altText, int64_t postId);
    TRestMedia GetMedia(int64_t mediaId);
    void DeleteMedia(int64_t mediaId);

    TRestPost CreatePost(const TRestPostFields& fields);
    TRestPost UpdatePost(int64_t postId, const TRestPostFields& fields);
    // The post as the blog has it (context=edit: drafts and the trash too); ERestError 404
    // when the blog has none of that id.
    TRestPost GetPost(int64_t postId);

    // GET, POST or DELETE of a route; the answer's body. Throws on a transport failure and on
    // an error answer.
    std::string Call(const std::string& method, const std::string& url, const std::string& body = {},
                     const std::string& contentType = {},
                     const std::vector<std::pair<std::string, std::string>>& extraHeaders = {});

private:
    // The proxy, the CA file, the time limits, the answer's limit, the cancel flag and the
    // kept-alive connection every request of this client goes with.
    void ApplyConnection(http::Request& req) const;
    std::string GetPage(const std::string& url, std::string* links);

    TProxySettings proxy_;
};

// A "rel" of the API in Link header lines or a page: its address, or empty.
std::string RestLinkFromHeaders(const std::string& links);
std::string RestLinkFromPage(const std::string& html);

}  // namespace kelpics
