// The sign-in window against pages that send crafted answers to our scheme: served from a
// real HTTP server on 127.0.0.1, caught by the real web view.
#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

#include "dialogs/blogSignInWindowForm.h"
#include "tests/support/testServer.h"

namespace kelpics {
namespace {

using testutil::Reply;
using testutil::TestServer;

// Each test runs the real sign-in window on a page served by a local TestServer, whose script or
// redirect sends an answer to the kelpics-auth scheme. SignIn runs the window modally and returns
// what it caught. Each case then checks the outcome, and that a password comes back only with an
// approval.
constexpr const char* kState = "0123456789abcdef0123456789abcdef";
constexpr const char* kPassword = "AbCdEfGhIjKlMnOpQrStUvWx";

// The script sits inline in the body, so it runs as soon as the page loads, with no further
// request.
Reply Page(const std::string& script) {
    return Reply::Ok("<!DOCTYPE html><html><body><p>Signing in</p><script>" + script + "</script></body></html>",
                     "text/html");
}

// The address goes inside single quotes in the script, so the page navigates there at once.
Reply GoTo(const std::string& address) { return Page("location.href = " + std::string("'") + address + "';"); }

// The reply for the page's own path; anything else the engine asks (an icon) is not found.
TestServer::Handler Serve(const std::string& path, Reply reply) {
    // The spaces around the path match it as a whole token of the request line, for example "
    // /elsewhere " in "GET /elsewhere HTTP/1.1". A request for another path gets 404.
    return [path, reply](const testutil::RecordedRequest& r) {
        return r.requestLine.find(" " + path + " ") != std::string::npos ? reply : Reply::Status(404, "Not Found");
    };
}

std::string EncodedOrigin(const TestServer& s) { return "http%3A%2F%2F127.0.0.1%3A" + std::to_string(s.Port()); }

wpauth::TCallback SignIn(const std::string& page) {
    // The same kState is in every well-formed answer, so only an answer that carries it can match
    // this window.
    TBlogSignInWindow window(nullptr, page, kState, {});
    // A window nobody answers closes after a while (the result then says so).
    QTimer::singleShot(20000, &window, &QDialog::reject);
    // exec blocks until the window accepts, refuses or is rejected by the timer.
    window.exec();
    return window.Result();
}

TEST(BlogSignInHostile, CraftedAnswersAreCaughtAndRefused) {
    TestServer blog;
    // Every crafted answer but one carries the blog's own site_url, so each case differs from the
    // good one mainly in the field it tests.
    const std::string site = "&site_url=" + EncodedOrigin(blog);
    const std::string good = std::string("kelpics-auth://done?state=") + kState + site +
                             "&user_login=writer&password=" + kPassword;
    struct Case {
        const char* what;
        Reply reply;
        wpauth::TOutcome outcome;
    };
    const Case cases[] = {
        {"a well-formed approval (the window works)", GoTo(good), wpauth::TOutcome::Approved},
        {"a refusal sent by the server's redirect",
         [] {
             Reply r = Reply::Status(302, "Found");
             // The header text ends with its own CRLF, so the Location line is complete.
             r.extraHeaders = std::string("Location: kelpics-auth://done?state=") + kState + "&success=false\r\n";
             return r;
         }(),
         wpauth::TOutcome::Refused},
        {"another site's user",
         GoTo(std::string("kelpics-auth://done?state=") + kState +
              "&site_url=https%3A%2F%2Fother.example&user_login=writer&password=" + kPassword),
         wpauth::TOutcome::Invalid},
        {"no values", GoTo("kelpics-auth://done"), wpauth::TOutcome::Invalid},
        {"empty values", GoTo(std::string("kelpics-auth://done?state=") + kState + site + "&user_login=&password="),
         wpauth::TOutcome::Invalid},
        {"control characters",
         GoTo(std::string("kelpics-auth://done?state=") + kState + site + "&user_login=wri%0D%0Ater&password=" + kPassword),
         wpauth::TOutcome::Invalid},
        {"huge", GoTo(good + "&pad=" + std::string(20000, 'x')), wpauth::TOutcome::Invalid},
        {"a guessed state",
         GoTo("kelpics-auth://done?state=ffffffffffffffffffffffffffffffff" + site +
              "&user_login=writer&password=" + kPassword),
         wpauth::TOutcome::Invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case replaces the handler on the same server, so its port and `site` stay valid.
        blog.SetHandler(Serve("/wp-admin/authorize-application.php", c.reply));
        const wpauth::TCallback got = SignIn(blog.Url("/wp-admin/authorize-application.php"));
        EXPECT_EQ(got.outcome, c.outcome) << got.problem;
        // This catches a timeout: the outcome must come from a caught answer, not from the 20 s
        // reject.
        EXPECT_NE(got.problem, "The window was closed") << "the answer was never caught";
        if (c.outcome == wpauth::TOutcome::Approved) {
            EXPECT_EQ(got.userLogin, "writer");
            EXPECT_EQ(got.password, kPassword);
        } else {
            EXPECT_EQ(got.password, "");
        }
    }
}

// The blog's page leads to a page of another host (here: another port), which sends a
// well-formed approval naming the blog: refused, the answer did not come from the blog.
TEST(BlogSignInHostile, AnAnswerFromAnotherHostsPageIsRefused) {
    TestServer blog, other;
    const std::string approval = std::string("kelpics-auth://done?state=") + kState + "&site_url=" + EncodedOrigin(blog) +
                                 "&user_login=writer&password=" + kPassword;
    other.SetHandler(Serve("/elsewhere", GoTo(approval)));
    // The chain is blog page, then the other host's page, then the approval naming the blog.
    blog.SetHandler(Serve("/wp-admin/authorize-application.php", GoTo(other.Url("/elsewhere"))));
    const wpauth::TCallback got = SignIn(blog.Url("/wp-admin/authorize-application.php"));
    EXPECT_EQ(got.outcome, wpauth::TOutcome::Invalid);
    EXPECT_EQ(got.problem, "The answer did not come from the blog's page");
    EXPECT_EQ(got.password, "");
    bool reached = false;
    // This proves the other host's page was really loaded, so the refusal comes from where the
    // answer came from, not from a failed navigation.
    for (const auto& r : other.Requests()) reached = reached || r.requestLine.find("/elsewhere") != std::string::npos;
    EXPECT_TRUE(reached) << "the other host's page was not reached";
}

}  // namespace
}  // namespace kelpics
