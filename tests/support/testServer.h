#pragma once
// A small HTTP server on 127.0.0.1 for the transfer tests: it records every request and
// answers each with what the test asks (status, body, delays, dropped connections, huge
// bodies, no answer at all). One connection at a time and one request each, or (kept alive)
// every connection on a thread of its own with many requests each; it stops when destroyed.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelpics::testutil {

struct RecordedRequest {
    std::string requestLine;  // "POST /xmlrpc.php HTTP/1.1"
    std::string headers;      // raw header lines
    std::string body;
    int connection = 0;                                 // 1 for the first connection the server accepted, and so on
    std::string Header(const std::string& name) const;  // value of the first such header, or ""
};

struct Reply {
    int status = 200;
    std::string reason = "OK";
    std::string contentType = "text/xml";
    std::string body;
    // Extra bytes of filler appended to the body (for answers too big to keep in a test).
    size_t fillerBytes = 0;
    int delayMs = 0;              // wait before answering
    bool dropConnection = false;  // close without answering
    bool neverAnswer = false;     // keep the connection open and silent until the server stops
    std::string extraHeaders;     // raw "Name: value\r\n" lines
    // Above 0: the head at once, then the body this many bytes a second (a slow blog that is
    // never quite idle).
    int bytesPerSecond = 0;

    static Reply Ok(std::string body, std::string contentType = "text/xml") {
        Reply r;
        r.body = std::move(body);
        r.contentType = std::move(contentType);
        return r;
    }
    static Reply Status(int status, std::string reason, std::string body = {}) {
        Reply r;
        r.status = status;
        r.reason = std::move(reason);
        r.contentType = "text/html";
        r.body = std::move(body);
        return r;
    }
    static Reply Drop() {
        Reply r;
        r.dropConnection = true;
        return r;
    }
    static Reply Silent() {
        Reply r;
        r.neverAnswer = true;
        return r;
    }
    static Reply Trickle(std::string body, int bytesPerSecond) {
        Reply r;
        r.body = std::move(body);
        r.bytesPerSecond = bytesPerSecond;
        return r;
    }
    static Reply Huge(std::string head, size_t filler) {
        Reply r;
        r.body = std::move(head);
        r.fillerBytes = filler;
        return r;
    }
};

// The XML-RPC method a request calls ("" for a request that calls none).
inline std::string MethodName(const RecordedRequest& r) {
    const size_t start = r.body.find("<methodName>"), end = r.body.find("</methodName>");
    return start != std::string::npos && end != std::string::npos && end > start
               ? r.body.substr(start + 12, end - start - 12)
               : std::string();
}

// An XML-RPC answer whose one parameter is the given value element.
inline std::string Answer(const std::string& value) {
    return "<?xml version=\"1.0\"?>\n<methodResponse><params><param>" + value + "</param></params></methodResponse>";
}

class TestServer {
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    enum class Loopback { V4, V6 };  // 127.0.0.1 or ::1
    explicit TestServer(Handler handler = {});
    explicit TestServer(Loopback loopback, Handler handler = {});
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path = "/") const;
    // Answers used in order; when none are queued, the handler answers (else 200 and "").
    void Enqueue(Reply reply);
    void SetHandler(Handler handler);
    std::vector<RecordedRequest> Requests() const;
    // From now on connections stay open for further requests (up to a bounded number each) and
    // are served at the same time, each on a thread of its own. Call before the first request.
    void KeepConnectionsAlive();
    // The connections accepted so far.
    int Connections() const { return connections_.load(); }

private:
    void Run();
    // One request of the connection; true when the connection stays open for another.
    bool Serve(int fd, int connection);

    Loopback loopback_ = Loopback::V4;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Reply> queue_;
    Handler handler_;
    std::vector<RecordedRequest> requests_;
    std::thread thread_;
    std::atomic<bool> keepAlive_{false};
    std::atomic<int> connections_{0};
    std::vector<std::thread> connectionThreads_;
};

}  // namespace kelpics::testutil
