#pragma once
// One HTTP POST over libcurl: given headers and body, the answer collected in memory, through
// an HTTP proxy when one is set. Requests of one session go over the connection the last one
// left open (kept alive) instead of a new one each. TLS peers are verified against the system's CA store (and an
// extra CA or self-signed certificate file when one is given). Redirects are not followed.
#include <atomic>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kelpics::http {

struct Proxy {
    std::string host;  // empty: no proxy
    int port = 0;
    std::string user;
    std::string password;
    bool basicAuth = false;
};

// A kept-alive connection (libcurl's handle and its connection cache) for requests made one
// after another: the next request to the same server and proxy goes over the connection the
// last one left open, when the server kept it open. One thread at a time uses a session.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    friend struct SessionAccess;
    void* handle_ = nullptr;
};

struct Request {
    std::string url;  // http:// or https:// only
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Proxy proxy;
    // A PEM file of certificates to trust besides the system's (for blogs on private
    // certificates); empty: the system's store alone.
    std::string caFile;
    long connectTimeoutSeconds = 30;
    // The transfer is aborted when nothing moves for this long.
    long idleTimeoutSeconds = 120;
    // The whole transfer, answer included, ends after this long plus a second for every
    // `minBytesPerSecond` bytes of the body, however slowly the server keeps it going.
    long totalTimeoutSeconds = 60;
    size_t minBytesPerSecond = size_t{16} << 10;
    // Answers larger than this are refused.
    size_t maxAnswerBytes = size_t{64} << 20;
    // When set and true, the transfer stops as soon as possible.
    const std::atomic<bool>* cancel = nullptr;
    // The method Post sends instead of POST ("DELETE", "PUT"); empty: POST.
    std::string method;
    // Set: an answer 400 and up is returned like any other (for APIs that explain an error in
    // the body) instead of thrown.
    bool returnErrorAnswers = false;
    // Set: the request goes over this session's connection (opened when it has none open);
    // none: over a connection of its own, closed after the answer.
    Session* session = nullptr;
};

struct Response {
    long status = 0;
    std::string statusLine;  // "HTTP/1.1 200 OK"
    std::string contentType;
    std::string location;  // the Location header of a redirect
    // The Link headers' values, one a line (RFC 8288), at most a few kB.
    std::string links;
    std::string body;
};

// The overall limit of a request in milliseconds (see totalTimeoutSeconds).
long long TotalTimeoutMs(const Request& request);

// Posts the request. Throws kelpics::Exception with a clear text on a connection failure, a
// time-out, an answer above the limit, a cancellation, an HTTP error status (400 and up;
// the text is the status line, e.g. "HTTP/1.1 404 Not Found"), or a redirect (300 to 399;
// the text names the status and the address the server points to). Texts never hold the
// proxy password or the body.
Response Post(const Request& request);
// The same for a GET of the request's address (the body is not sent).
Response Get(const Request& request);

}  // namespace kelpics::http
