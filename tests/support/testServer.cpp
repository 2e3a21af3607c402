/*
 * Runs a loopback HTTP server for tests. The constructor binds a free port and starts Run on a
 * thread of its own. Run accepts connections and either serves one request on its own thread or,
 * once keep-alive is on, hands each connection to a new thread that serves many. Serve reads one
 * request, records it, takes the next queued reply or else the handler's answer, and writes it as
 * the reply's options say. The queue, the handler and the record are shared under mutex_, and
 * every wait loop checks stop_ so the destructor can join all the threads.
 */
#include "tests/support/testServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "platform/text.h"

namespace kelpics::testutil {

namespace {

// Waits until the socket is readable or the server stops; false when it stops.
bool WaitReadable(int fd, const std::atomic<bool>& stop, int timeoutMs = 10000) {
    // Polling in 50 ms slices lets a stop be seen quickly even during a wait of up to timeoutMs.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!stop.load()) {
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, 50);
        if (r > 0) return true;
        // A poll of 0 before the deadline goes round again; an error or a passed deadline gives
        // up.
        if (r < 0 || std::chrono::steady_clock::now() > end) return false;
    }
    return false;
}

void SendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a peer that has closed into an error return instead of a SIGPIPE that
        // would end the test program; partial sends are resumed, and errors end the send silently.
        const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

// Headers are CRLF-separated lines, and names are compared ignoring case, so "content-length:  12"
// asked for as "Content-Length" gives "12"; on the last line end is size(), so pos steps past it
// and the loop ends.
std::string RecordedRequest::Header(const std::string& name) const {
    size_t pos = 0;
    while (pos < headers.size()) {
        size_t end = headers.find("\r\n", pos);
        if (end == std::string::npos) end = headers.size();
        const std::string line = headers.substr(pos, end - pos);
        const size_t colon = line.find(':');
        if (colon != std::string::npos && text::EqualsIgnoreAsciiCase(line.substr(0, colon), name))
            return text::Trim(line.substr(colon + 1));
        pos = end + 2;
    }
    return {};
}

TestServer::TestServer(Handler handler) : TestServer(Loopback::V4, std::move(handler)) {}

TestServer::TestServer(Loopback loopback, Handler handler) : loopback_(loopback), handler_(std::move(handler)) {
    // The loopback address of either family, any free port.
    sockaddr_storage addr{};
    // len is the chosen family's structure size, used by both bind and getsockname.
    socklen_t len = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
    if (loopback == Loopback::V6) {
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_loopback;
        len = sizeof *v6;
    } else {
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *v4;
    }
    // The port in the zeroed address is 0, so bind picks a free one, which getsockname then reads
    // back.
    listenFd_ = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listenFd_, 16) != 0)
        throw std::runtime_error(loopback == Loopback::V6 ? "test server: cannot listen on ::1"
                                                          : "test server: cannot listen on 127.0.0.1");
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(loopback == Loopback::V6 ? v6->sin6_port : v4->sin_port);
    // The thread starts last, once listenFd_ and port_ are set.
    thread_ = std::thread([this] { Run(); });
}

TestServer::~TestServer() {
    // Run must have ended before connectionThreads_ is walked, since Run appends to it; stop_ ends
    // every loop within one poll or sleep slice.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (std::thread& t : connectionThreads_) t.join();
    if (listenFd_ >= 0) close(listenFd_);
}

std::string TestServer::Url(const std::string& path) const {
    return std::string(loopback_ == Loopback::V6 ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

void TestServer::Enqueue(Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(reply));
}

void TestServer::SetHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<RecordedRequest> TestServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void TestServer::KeepConnectionsAlive() { keepAlive_ = true; }

void TestServer::Run() {
    constexpr size_t kMaxConnectionThreads = 256;
    constexpr int kMaxRequestsPerConnection = 1000;
    while (!stop_.load()) {
        // The one-second wait times out regularly so stop_ is checked again.
        if (!WaitReadable(listenFd_, stop_, 1000)) continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // The count is incremented before use, so the first connection is 1.
        const int connection = ++connections_;
        // Past 256 threads, connections are served here, one request each.
        if (keepAlive_.load() && connectionThreads_.size() < kMaxConnectionThreads) {
            connectionThreads_.emplace_back([this, fd, connection] {
                // The loop ends when Serve says the connection closes, or after 1000 requests.
                for (int i = 0; i < kMaxRequestsPerConnection && Serve(fd, connection); ++i) {
                }
                close(fd);
            });
            continue;
        }
        Serve(fd, connection);
        close(fd);
    }
}

bool TestServer::Serve(int fd, int connection) {
    // Read the head, then as many body bytes as Content-Length says.
    std::string data;
    size_t headEnd = std::string::npos;
    char buf[65536];
    // Reads until the blank line; more than 1 MiB without one gives up.
    while (headEnd == std::string::npos) {
        if (!WaitReadable(fd, stop_)) return false;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        data.append(buf, static_cast<size_t>(n));
        headEnd = data.find("\r\n\r\n");
        if (data.size() > (size_t{1} << 20) && headEnd == std::string::npos) return false;
    }
    RecordedRequest req;
    req.connection = connection;
    // For "GET / HTTP/1.1\r\nHost: a\r\n\r\n", firstLineEnd is 14 and headEnd is 23, so headers is
    // substr(16, 7), which is "Host: a".
    const size_t firstLineEnd = data.find("\r\n");
    req.requestLine = data.substr(0, firstLineEnd);
    req.headers = data.substr(firstLineEnd + 2, headEnd - firstLineEnd - 2);
    const std::string lengthText = req.Header("Content-Length");
    const size_t length = lengthText.empty() ? 0 : std::stoul(lengthText);
    // Body bytes read along with the head count toward Content-Length.
    req.body = data.substr(headEnd + 4);
    while (req.body.size() < length) {
        if (!WaitReadable(fd, stop_)) return false;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        req.body.append(buf, static_cast<size_t>(n));
    }
    Reply reply;
    {
        // The request is recorded before any reply is chosen. The handler is copied and called
        // with the lock released, so it may call Enqueue or Requests. With neither a queued reply
        // nor a handler, the default Reply, 200 OK with an empty body, is sent.
        std::unique_lock<std::mutex> lock(mutex_);
        requests_.push_back(req);
        if (!queue_.empty()) {
            reply = std::move(queue_.front());
            queue_.erase(queue_.begin());
        } else if (handler_) {
            Handler h = handler_;
            lock.unlock();
            reply = h(req);
        }
    }
    if (reply.delayMs > 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.delayMs);
        while (!stop_.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (reply.dropConnection) return false;
    // Incoming bytes are read and dropped until the peer closes or the server stops.
    if (reply.neverAnswer) {
        // Silent until the client gives up (or the server stops).
        while (!stop_.load()) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                char c;
                if (recv(fd, &c, 1, MSG_DONTWAIT) <= 0) return false;
            }
        }
        return false;
    }
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    // The Content-Length includes the filler, so the client expects the whole size.
    head += "Content-Length: " + std::to_string(reply.body.size() + reply.fillerBytes) + "\r\n";
    // Trickled and filler replies always close the connection.
    const bool keepOpen = keepAlive_.load() && reply.bytesPerSecond <= 0 && reply.fillerBytes == 0;
    head += std::string(keepOpen ? "Connection: keep-alive\r\n" : "Connection: close\r\n") + reply.extraHeaders + "\r\n";
    // Sends one chunk of bytesPerSecond bytes, then sleeps about a second; for example, 100 bytes
    // at 40 go out as 40, 40 and 20 over about three seconds.
    if (reply.bytesPerSecond > 0) {
        SendAll(fd, head);
        for (size_t sent = 0; sent < reply.body.size() && !stop_.load();) {
            const size_t n = std::min(static_cast<size_t>(reply.bytesPerSecond), reply.body.size() - sent);
            if (send(fd, reply.body.data() + sent, n, MSG_NOSIGNAL) <= 0) return false;
            sent += n;
            for (int i = 0; i < 100 && !stop_.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    SendAll(fd, head + reply.body);
    // Filler goes out in pieces of up to 64 KiB, counting what each send actually wrote.
    const std::string filler(65536, 'x');
    for (size_t sent = 0; sent < reply.fillerBytes && !stop_.load();) {
        const size_t n = std::min(filler.size(), reply.fillerBytes - sent);
        const ssize_t w = send(fd, filler.data(), n, MSG_NOSIGNAL);
        if (w <= 0) break;
        sent += static_cast<size_t>(w);
    }
    return keepOpen;
}

}  // namespace kelpics::testutil
