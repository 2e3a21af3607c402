#include "platform/http.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/errors.h"
#include "tests/support/testServer.h"
#include "tests/testutil.h"

namespace kelpics::http {
namespace {

using kelpics::testutil::Reply;
using kelpics::testutil::TestServer;

std::string ErrorOf(const Request& r) {
    try {
        Post(r);
    } catch (const Exception& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(Http, PostsHeadersAndBodyAndCollectsTheAnswer) {
    TestServer server;
    server.Enqueue(Reply::Ok("<answer/>", "text/xml; charset=UTF-8"));
    Request r;
    r.url = server.Url("/xmlrpc.php");
    r.headers = {{"Content-Type", "text/xml"}, {"User-Agent", "KelPics Editor 1"}, {"Content-Length", "999"}};
    // NOLINTNEXTLINE(bugprone-string-constructor): the closing zero too
    r.body = std::string("body \xC3\xA4 with a zero \0 byte", 27);
    const Response answer = Post(r);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "<answer/>");
    EXPECT_EQ(answer.contentType, "text/xml; charset=UTF-8");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "POST /xmlrpc.php HTTP/1.1");
    EXPECT_EQ(requests[0].body, r.body);
    EXPECT_EQ(requests[0].Header("Content-Length"), "27");  // the real length, whatever was given
    EXPECT_EQ(requests[0].Header("User-Agent"), "KelPics Editor 1");
    EXPECT_EQ(requests[0].Header("Expect"), "");
}

TEST(Http, FailuresAreClearErrors) {
    TestServer server;
    Request r;
    r.url = server.Url("/x");

    server.Enqueue(Reply::Status(404, "Not Found", "<html>gone</html>"));
    EXPECT_EQ(ErrorOf(r), "HTTP/1.1 404 Not Found");

    server.Enqueue(Reply::Drop());
    EXPECT_NE(ErrorOf(r).find("Cannot reach " + r.url), std::string::npos);

    // A server that accepts and never answers.
    server.Enqueue(Reply::Silent());
    r.idleTimeoutSeconds = 1;
    EXPECT_NE(ErrorOf(r).find("did not answer in time"), std::string::npos);

    // An answer above the limit is refused, not kept.
    server.Enqueue(Reply::Huge("<a>", 3u << 20));
    r.maxAnswerBytes = 2u << 20;
    const std::string big = ErrorOf(r);
    EXPECT_NE(big.find("is larger than 2 MiB"), std::string::npos) << big;

    // Nothing listens on this port any more.
    int freePort;
    {
        TestServer gone;
        freePort = gone.Port();
    }
    Request refused;
    refused.url = "http://127.0.0.1:" + std::to_string(freePort) + "/";
    EXPECT_NE(ErrorOf(refused).find("Cannot reach"), std::string::npos);

    Request other;
    other.url = "file:///etc/passwd";
    EXPECT_NE(ErrorOf(other).find("only http and https"), std::string::npos);
}

TEST(Http, CancelStopsTheTransfer) {
    TestServer server;
    server.Enqueue(Reply::Silent());
    std::atomic<bool> cancel{true};
    Request r;
    r.url = server.Url("/");
    r.cancel = &cancel;
    EXPECT_EQ(ErrorOf(r), "The transfer was cancelled");
}

// A TLS peer on 127.0.0.1 with a self-signed certificate (openssl s_server).
class TlsPeer {
public:
    TlsPeer() {
        if (system("command -v openssl >/dev/null 2>&1") != 0) return;
        const std::string d = dir_.Path();
        const std::string gen =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout " +
            d + "key.pem -out " + d + "cert.pem >/dev/null 2>&1";
        if (system(gen.c_str()) != 0) return;
        {
            TestServer probe;  // a port that was free a moment ago
            port_ = probe.Port();
        }
        pid_ = fork();
        if (pid_ == 0) {
            execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept",
                   ("127.0.0.1:" + std::to_string(port_)).c_str(), "-cert", (d + "cert.pem").c_str(), "-key",
                   (d + "key.pem").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Wait (bounded) until it accepts connections.
        for (int i = 0; i < 100 && !ready_; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port_));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ready_ = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            close(fd);
            if (!ready_) usleep(50000);
        }
    }
    ~TlsPeer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Ready() const { return ready_; }
    std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::string CertFile() const { return dir_.Path() + "cert.pem"; }

private:
    kelpics::testutil::TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool ready_ = false;
};

TEST(Http, TlsPeersAreVerified) {
    TlsPeer peer;
    if (!peer.Ready()) GTEST_SKIP() << "openssl s_server is not available";
    Request r;
    r.url = peer.Url();
    r.connectTimeoutSeconds = 10;
    r.idleTimeoutSeconds = 10;
    // Unknown certificate: refused, never an unverified connection.
    const std::string refused = ErrorOf(r);
    EXPECT_NE(refused.find("certificate"), std::string::npos) << refused;
    // Trusted through the profile's certificate file: the handshake goes through (s_server
    // answers a POST with an HTTP error page or closes, but no certificate error).
    r.caFile = peer.CertFile();
    r.idleTimeoutSeconds = 2;
    const std::string trusted = ErrorOf(r);
    EXPECT_EQ(trusted.find("certificate"), std::string::npos) << trusted;
}

}  // namespace
}  // namespace kelpics::http

namespace kelpics::http {
namespace {

// Requests of one session go over one connection while the server keeps it open; without a
// session, and after the server closed it, each takes a new one.
TEST(HttpSession, RequestsOfASessionShareTheKeptAliveConnection) {
    const struct {
        bool keptAlive;  // the server keeps connections open
        bool session;
        int connections;  // for five requests
    } cases[] = {{true, true, 1}, {true, false, 5}, {false, true, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keptAlive ? "kept alive" : "closed") + (c.session ? ", session" : ", none"));
        TestServer server([](const testutil::RecordedRequest& r) { return Reply::Ok("answer to " + r.body, "text/plain"); });
        if (c.keptAlive) server.KeepConnectionsAlive();
        Session session;
        for (int i = 0; i < 5; ++i) {
            Request request;
            request.url = server.Url("/x");
            request.body = "call " + std::to_string(i);
            if (c.session) request.session = &session;
            // Every request gets its own answer, also over a reused connection.
            EXPECT_EQ(Post(request).body, "answer to call " + std::to_string(i));
        }
        EXPECT_EQ(server.Connections(), c.connections);
        ASSERT_EQ(server.Requests().size(), 5u);
    }
}

}  // namespace
}  // namespace kelpics::http
