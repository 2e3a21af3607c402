/*
 * Carries out HTTP and HTTPS requests through libcurl's easy interface, collecting the answer's
 * status line, a few headers and the body in memory. Post and Get both go through Perform, which
 * sets every option afresh on either the session's handle or a handle of its own. libcurl's
 * callbacks fill a Transfer record that Perform shares with them. Afterwards Perform turns
 * failures, error statuses and redirects into kelpics::Exception texts, and otherwise returns the
 * answer.
 */
#include "platform/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "platform/errors.h"
#include "platform/text.h"

namespace kelpics::http {

namespace {

void InitCurl() {
    // Global libcurl set-up happens once per process, in whichever thread gets here first; Session
    // and Perform both call this before they make a handle.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one transfer, shared by the three callbacks and Perform. The flags tell apart reasons
// that libcurl reports only as a failed transfer.
struct Transfer {
    const Request* request = nullptr;
    Response response;
    bool tooLarge = false;
    bool cancelled = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Returning fewer bytes than were given makes libcurl abort, and the flag lets Perform report
    // the size limit rather than a write error. The test counts the bytes already kept, so a body
    // of exactly maxAnswerBytes is accepted.
    if (t->response.body.size() + n > t->request->maxAnswerBytes) {
        t->tooLarge = true;
        return 0;
    }
    t->response.body.append(data, n);
    return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const std::string line = text::Trim(std::string_view(data, n));
    if (line.rfind("HTTP/", 0) == 0) {
        // A new answer starts (after a proxy's CONNECT answer or a 100 Continue).
        t->response.statusLine = line;
        t->response.contentType.clear();
        t->response.location.clear();
        t->response.links.clear();
    } else if (text::StartsWithIgnoreAsciiCase(line, "link:")) {
        // The cap is checked before appending, so links can pass 8000 bytes by one value of at
        // most 2000 bytes plus its newline.
        if (t->response.links.size() < 8000)
            t->response.links += text::Left(text::MakeValidUtf8(text::Trim(line.substr(5))), 2000) + "\n";
    } else if (text::StartsWithIgnoreAsciiCase(line, "content-type:")) {
        // The substr offsets are the lengths of the prefixes: 5 for "link:", 13 for
        // "content-type:" and 9 for "location:".
        t->response.contentType = text::Trim(line.substr(13));
    } else if (text::StartsWithIgnoreAsciiCase(line, "location:")) {
        t->response.location = text::Left(text::MakeValidUtf8(text::Trim(line.substr(9))), 2000);
    }
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // A non-zero return aborts the transfer. libcurl calls this while the transfer runs, even when
    // no data moves, because NOPROGRESS is switched off below.
    if (t->request->cancel && t->request->cancel->load()) {
        t->cancelled = true;
        return 1;
    }
    return 0;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

// As a friend of Session, this gives this file the raw handle behind Session's opaque pointer.
struct SessionAccess {
    static CURL* Handle(Session& s) { return static_cast<CURL*>(s.handle_); }
};

Session::Session() {
    InitCurl();
    handle_ = curl_easy_init();
    // A Session that cannot get a handle never comes into being, so the destructor and Perform can
    // assume the handle is there.
    if (!handle_) throw Exception("Cannot start an HTTP transfer");
}

Session::~Session() { curl_easy_cleanup(static_cast<CURL*>(handle_)); }

namespace {
Response Perform(const Request& request, bool post);
}

long long TotalTimeoutMs(const Request& request) {
    // A minBytesPerSecond of zero counts as one byte per second. With the defaults and a 1 MiB
    // body: 60 × 1000 + 1048576 × 1000 / 16384 = 60000 + 64000 = 124000 ms.
    const long long perByte = request.minBytesPerSecond ? static_cast<long long>(request.minBytesPerSecond) : 1;
    return static_cast<long long>(request.totalTimeoutSeconds) * 1000 +
           static_cast<long long>(request.body.size()) * 1000 / perByte;
}

Response Post(const Request& request) { return Perform(request, true); }
Response Get(const Request& request) { return Perform(request, false); }

namespace {

Response Perform(const Request& request, bool post) {
    InitCurl();
    const bool https = text::StartsWithIgnoreAsciiCase(request.url, "https://");
    if (!https && !text::StartsWithIgnoreAsciiCase(request.url, "http://"))
        throw Exception("Unsupported address \"" + request.url + "\": only http and https are used");

    std::unique_ptr<CURL, CurlDeleter> curl;
    CURL* c = nullptr;
    if (request.session) {
        // The options go; the open connection stays for this request.
        c = SessionAccess::Handle(*request.session);
        curl_easy_reset(c);
    } else {
        // Without a session, the handle belongs to the unique_ptr and is cleaned up, together with
        // its connection, on every return or throw.
        curl.reset(curl_easy_init());
        if (!curl) throw Exception("Cannot start an HTTP transfer");
        c = curl.get();
    }
    Transfer t;
    t.request = &request;

    // The header list must outlive curl_easy_perform, so it is owned here until the function
    // returns.
    std::unique_ptr<curl_slist, ListDeleter> headers;
    curl_slist* list = nullptr;
    bool hasExpect = false;
    for (const auto& [name, value] : request.headers) {
        // libcurl computes Content-Length from the body itself.
        if (text::EqualsIgnoreAsciiCase(name, "Content-Length")) continue;
        // A caller's own Expect header, whatever its value, takes the place of the empty one added
        // below.
        if (text::EqualsIgnoreAsciiCase(name, "Expect")) hasExpect = true;
        list = curl_slist_append(list, (name + ": " + value).c_str());
    }
    // No "Expect: 100-continue" round trip before large bodies.
    if (!hasExpect) list = curl_slist_append(list, "Expect:");
    headers.reset(list);

    // libcurl writes its detailed failure text here; the text stays empty unless something failed,
    // and in that case the messages below fall back to curl_easy_strerror.
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // Only http and https are allowed, and libcurl follows no redirects; Perform reports 3xx
    // answers itself.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // libcurl neither installs signal handlers nor raises signals.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (post) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl does not copy the body, so request.body must stay unchanged until the transfer
        // ends, which holds because Perform blocks until then.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // A custom method still sends the POST body; for Get, the method field is ignored.
        if (!request.method.empty()) curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, request.connectTimeoutSeconds);
    // Less than one byte per second for idleTimeoutSeconds counts as idle and aborts the transfer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, request.idleTimeoutSeconds);
    // A server that sends a byte now and then is never idle: the whole transfer has its limit.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(TotalTimeoutMs(request)));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) {
        // The given file is trusted in addition to the system's store.
        curl_easy_setopt(c, CURLOPT_CAINFO, request.caFile.c_str());
        // CAINFO alone would replace the default store, so the system's certificate folder is
        // named too.
        curl_easy_setopt(c, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    if (!request.proxy.host.empty()) {
        curl_easy_setopt(c, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        // Only the host part of the configured proxy address is used; the port comes from its own
        // field.
        const std::string proxyHost = text::UrlHost(request.proxy.host);
        curl_easy_setopt(c, CURLOPT_PROXY, proxyHost.c_str());
        curl_easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(request.proxy.port));
        // Credentials are set only when one of them is given; basicAuth forces Basic, and
        // otherwise libcurl may pick any scheme the proxy offers.
        if (!request.proxy.user.empty() || !request.proxy.password.empty()) {
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, request.proxy.user.c_str());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, request.proxy.password.c_str());
        }
        curl_easy_setopt(c, CURLOPT_PROXYAUTH, static_cast<long>(request.proxy.basicAuth ? CURLAUTH_BASIC : CURLAUTH_ANY));
        // A proxy of ours forwards plain http itself; https goes through a CONNECT tunnel.
    } else {
        // Never take a proxy from the environment behind the user's back.
        curl_easy_setopt(c, CURLOPT_PROXY, "");
    }

    const CURLcode rc = curl_easy_perform(c);
    // The status is read before the error checks, because a failed transfer can still carry the
    // last status, and the checks below use it.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
    if (rc != CURLE_OK) {
        // The order matters: an aborted write or progress callback also yields an error code, so
        // the flags are tested before the code itself.
        if (t.tooLarge)
            throw Exception("The answer of " + request.url + " is larger than " +
                            std::to_string(request.maxAnswerBytes >> 20) + " MiB");
        if (t.cancelled) throw Exception("The transfer was cancelled");
        if (rc == CURLE_OPERATION_TIMEDOUT) {
            throw Exception("The server at " + request.url + " did not answer in time (" +
                            std::string(errorText[0] ? errorText : curl_easy_strerror(rc)) + ")");
        }
        // A proxy that refuses the login answers its CONNECT with 407.
        if (t.response.status >= 400 && !t.response.statusLine.empty()) throw Exception(t.response.statusLine);
        std::string msg = errorText[0] ? errorText : curl_easy_strerror(rc);
        throw Exception("Cannot reach " + request.url + ": " + msg);
    }
    // Error answers are returned only when asked for, with their body, which is still bound by the
    // size limit.
    if (t.response.status >= 400 && request.returnErrorAnswers) return std::move(t.response);
    if (t.response.status >= 400)
        throw Exception(t.response.statusLine.empty() ? "HTTP error " + std::to_string(t.response.status)
                                                      : t.response.statusLine);
    if (t.response.status >= 300 && t.response.status < 400) {
        // Redirects are not followed (the body would go elsewhere unasked); say where to.
        std::string msg = "The server at " + request.url + " answered \"" +
                          (t.response.statusLine.empty() ? "HTTP " + std::to_string(t.response.status)
                                                         : text::MakeValidUtf8(t.response.statusLine)) +
                          "\"";
        // For example, a 301 with Location "/new" gives: The server at <url> answered "HTTP/1.1
        // 301 Moved Permanently" and points to /new: correct the address in the site profile.
        if (!t.response.location.empty()) msg += " and points to " + t.response.location;
        msg += ": correct the address in the site profile";
        throw Exception(msg);
    }
    return std::move(t.response);
}

}  // namespace

}  // namespace kelpics::http
