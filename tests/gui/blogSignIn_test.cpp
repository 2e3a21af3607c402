// "Sign in through the blog ...": the real WordPress peer's authorization page over https in the
// real sign-in window, logged in and approved (or refused) through the page itself.
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "dialogs/blogSignInWindowForm.h"
#include "dialogs/profileDialogForm.h"
#include "platform/crypto.h"
#include "platform/http.h"
#include "tests/gui/guiTestSupport.h"

namespace kelpics {
namespace {

// An unset variable reads as an empty string, so callers test `.empty()`; a variable set to an
// empty value counts the same as an unset one.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Runs `step` on the active modal window of type W once it is up.
template <typename W>
void WhenModal(std::function<void(W*)> step, int attempts = 1500) {
    // Polls every 20 ms, so the default 1500 attempts wait about 30 s (1500 × 20 ms). Each retry
    // schedules a fresh single shot instead of looping, which keeps the event loop, and with it
    // the modal's own loop, running between checks.
    QTimer::singleShot(20, [step = std::move(step), attempts]() mutable {
        auto* modal = qobject_cast<W*>(QApplication::activeModalWidget());
        // qobject_cast gives null for a modal of another type, so that modal, like one not yet
        // shown, counts as not up yet.
        if (!modal || !modal->isVisible()) {
            if (attempts > 0)
                WhenModal<W>(std::move(step), attempts - 1);
            else
                ADD_FAILURE() << "no modal " << W::staticMetaObject.className() << " appeared";
            return;
        }
        // The step may close or delete the window. QPointer turns null when the window is
        // destroyed, so the check below never touches a deleted widget.
        QPointer<W> window = modal;
        step(modal);
        // Each step must close its window itself. One left visible is a failure, and it is closed
        // here so the modal loop returns and the test does not hang.
        if (window && window->isVisible()) {
            ADD_FAILURE() << W::staticMetaObject.className() << " left open";
            window->close();
        }
    });
}

// The script's result, waited for.
QVariant Run(QWebEnginePage* page, const QString& script) {
    // runJavaScript answers asynchronously: the callback fills `result` and `done` while qWaitFor
    // spins the event loop for up to 10 s. On a timeout the result stays an invalid QVariant, so
    // toBool() is false and toString() is empty.
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000)) ADD_FAILURE() << "the page did not run the script";
    return result;
}

// Waits until the page shows an element of that id (the page loaded and drawn).
bool WaitForElement(QWebEnginePage* page, const QString& id, int ms = 30000) {
    // Each poll is one Run, so a single check can itself take up to 10 s. The id goes into the
    // script between single quotes and must contain none.
    return QTest::qWaitFor(
        [&] { return Run(page, "document.readyState === 'complete' && !!document.getElementById('" + id + "')").toBool(); },
        ms);
}

// Logs in on the blog's login page and presses the authorization page's button `button`
// ("approve" or "reject").
void LogInAndPress(TBlogSignInWindow* window, const QString& button) {
    QWebEnginePage* page = window->View()->page();
    ASSERT_TRUE(WaitForElement(page, "user_login")) << page->url().toString().toStdString();
    EXPECT_TRUE(window->AddressBar()->text().startsWith(QString::fromStdString(Env("KELPICS_WP_TLS_URL"))));
    // The visible address must be free of any query string; a '?' anywhere fails the check.
    EXPECT_EQ(window->AddressBar()->text().indexOf('?'), -1) << "the address bar shows a query";
    // The values are spliced in between single quotes without escaping, so the user and password
    // must hold no quote or backslash. The trailing `true` gives the script a plain value to
    // return.
    Run(page, "document.getElementById('user_login').value = " + QString::fromStdString("'" + Env("KELPICS_WP_USER") + "'") +
                  "; document.getElementById('user_pass').value = " +
                  QString::fromStdString("'" + Env("KELPICS_WP_PASSWORD") + "'") +
                  "; document.getElementById('wp-submit').click(); true");
    ASSERT_TRUE(WaitForElement(page, button)) << page->url().toString().toStdString();
    // WordPress refuses a second password of the same name for a user: one an earlier run left
    // is revoked first, through the blog's own REST API from the logged-in page.
    Run(page,
        "window.kpClean = 'pending';"
        "wp.apiRequest({path: '/wp/v2/users/me/application-passwords'}).then(function (list) {"
        "  var gone = list.filter(function (p) { return p.name === 'KelPics Editor'; }).map(function (p) {"
        "    return wp.apiRequest({path: '/wp/v2/users/me/application-passwords/' + p.uuid, method: 'DELETE'}); });"
        "  return jQuery.when.apply(jQuery, gone);"
        "}).then(function () { window.kpClean = 'done'; }, function () { window.kpClean = 'failed'; }); true");
    // The flag stays 'pending' until the list request and every DELETE have settled. jQuery.when
    // with no deferreds resolves at once, so no earlier password means 'done' straight away. Any
    // failed request sets 'failed', which the next assertion catches.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Run(page, "window.kpClean").toString() != "pending"; }, 20000));
    ASSERT_EQ(Run(page, "window.kpClean").toString().toStdString(), "done");
    guitest::Screenshot(window, "secret-signin-window");
    Run(page, "document.getElementById('" + button + "').click(); true");
    // The window closing is the sign that the page finished the authorization. On a timeout, the
    // first 1500 characters of the page's text go into the failure message.
    if (!QTest::qWaitFor([&] { return !window->isVisible(); }, 30000))
        ADD_FAILURE()
            << "the window did not close; the page says: "
            << Run(page, "document.body ? document.body.innerText.substring(0, 1500) : ''").toString().toStdString();
}

struct SignInFixture : ::testing::Test {
    void SetUp() override {
        // Both the URL and the CA file are needed; a missing one skips the test. If
        // KELPICS_REQUIRE_PEERS holds any non-empty value, it fails instead, and FAIL() returns
        // from SetUp before the skip.
        if (Env("KELPICS_WP_TLS_URL").empty() || Env("KELPICS_WP_CA_FILE").empty()) {
            if (!Env("KELPICS_REQUIRE_PEERS").empty()) FAIL() << "KELPICS_WP_TLS_URL is not set";
            GTEST_SKIP() << "KELPICS_WP_TLS_URL is not set (start scripts/peers/wordpress.sh)";
        }
        // The raw pointer is taken before ownership moves into `list`, so `blog` stays valid only
        // while the list holds the profile. The "typed-before" credentials are what the refused
        // and closed cases expect to survive.
        auto made = list.NewProfile(kWordPressType);
        blog = static_cast<TWordPressPublisherInfo*>(made.get());
        blog->SetTitle("Peer over https");
        blog->SetHomePage(Env("KELPICS_WP_TLS_URL"));
        blog->SetCaFile(Env("KELPICS_WP_CA_FILE"));
        blog->Account().SetCredentials("admin", "typed-before");
        list.Add(std::move(made));
    }
    TPublisherLibrary list;
    TWordPressPublisherInfo* blog = nullptr;
};

// The application password answers the blog's REST API as the user.
long long StatusOfMe(const std::string& user, const std::string& password) {
    http::Request request;
    request.caFile = Env("KELPICS_WP_CA_FILE");
    // The caller's `user:password` pair goes out as HTTP Basic authorization.
    request.url = Env("KELPICS_WP_TLS_URL") + "?rest_route=/wp/v2/users/me";
    request.headers.push_back({"Authorization", "Basic " + crypto::Base64Encode(user + ":" + password)});
    try {
        // Any exception, such as no connection or a TLS failure, maps to 401, so callers see it as
        // "not accepted". For that reason the wrong-password checks compare against 200 with
        // EXPECT_NE.
        return http::Get(request).status;
    } catch (const std::exception&) {
        return 401;
    }
}

// The blog forgets the application password, asked with that password itself, so the peer
// is left as the test found it.
void RevokeItself(const std::string& user, const std::string& password) {
    // An empty password means none was issued, so there is nothing to revoke.
    if (password.empty()) return;
    http::Request request;
    request.caFile = Env("KELPICS_WP_CA_FILE");
    request.headers.push_back({"Authorization", "Basic " + crypto::Base64Encode(user + ":" + password)});
    request.url = Env("KELPICS_WP_TLS_URL") + "?rest_route=/wp/v2/users/me/application-passwords/introspect";
    try {
        const std::string body = http::Get(request).body;
        // The uuid comes from a plain text search: the 36 characters after the 8-character
        // `"uuid":"` prefix, which is the length of a hyphenated UUID. A failed ASSERT_NE returns
        // from this function only.
        const size_t at = body.find("\"uuid\":\"");
        ASSERT_NE(at, std::string::npos) << "no uuid in the introspection";
        const std::string uuid = body.substr(at + 8, 36);
        request.url = Env("KELPICS_WP_TLS_URL") + "?rest_route=/wp/v2/users/me/application-passwords/" + uuid;
        // The delete travels as a POST with a method-override header while keeping the password's
        // own authorization. Once it has gone through, that same password must be refused.
        request.headers.push_back({"X-HTTP-Method-Override", "DELETE"});
        http::Post(request);
        EXPECT_EQ(StatusOfMe(user, password), 401) << "the application password was not revoked";
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
}

// wp.getProfile over the blog's https XML-RPC end point: true when it answers with the
// user's profile (not a fault).
bool XmlRpcProfileAnswers(const std::string& user, const std::string& password) {
    http::Request request;
    request.caFile = Env("KELPICS_WP_CA_FILE");
    request.url = Env("KELPICS_WP_TLS_XMLRPC");
    request.headers.push_back({"Content-Type", "text/xml"});
    // The body is built without XML escaping, so the user and password must hold no XML special
    // characters.
    request.body =
        "<?xml version=\"1.0\"?><methodCall><methodName>wp.getProfile</methodName><params>"
        "<param><value><int>1</int></value></param><param><value><string>" +
        user + "</string></value></param><param><value><string>" + password +
        "</string></value></param></params></methodCall>";
    try {
        const http::Response answer = http::Post(request);
        // The call counts as answered only if the reply has no fault element and does contain
        // user_id. An exception counts as no answer.
        return answer.body.find("<fault>") == std::string::npos && answer.body.find("user_id") != std::string::npos;
    } catch (const std::exception&) {
        return false;
    }
}

// The sign-in step is scheduled inside the profile step, before the sign-in click, because that
// click opens the sign-in window as a modal.
TEST_F(SignInFixture, ApprovedOnTheBlogsPageTheProfileHasTheApplicationPassword) {
    TfrmProfile form(nullptr);
    std::string shownPassword;
    WhenModal<TfrmProfile>([&](TfrmProfile* dlg) {
        guitest::Screenshot(dlg, "secret-profile-dialog-before");
        WhenModal<TBlogSignInWindow>([&](TBlogSignInWindow* w) {
            LogInAndPress(w, "approve");
            EXPECT_EQ(w->Result().outcome, wpauth::TOutcome::Approved) << w->Result().problem;
        });
        // The next lines read the fields as the sign-in left them, so the test relies on this
        // click returning only after the sign-in step has run and the window has closed.
        dlg->findChild<QPushButton*>("btnSignIn")->click();
        shownPassword = dlg->findChild<QLineEdit*>("edAppPassword")->text().toStdString();
        EXPECT_EQ(dlg->findChild<QLineEdit*>("edAppPassword")->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dlg->findChild<QLineEdit*>("edUsername")->text().toStdString(), Env("KELPICS_WP_USER"));
        EXPECT_EQ(dlg->findChild<QLineEdit*>("edPassword")->text().toStdString(), shownPassword);
        guitest::Screenshot(dlg, "secret-profile-dialog");
        dlg->findChild<QPushButton*>("btnOK")->click();
    });
    ASSERT_TRUE(form.Execute(blog, &list, false));
    // The profile is read back from the list by id, so the checks see what the list stores after
    // OK.
    const auto* after = static_cast<TWordPressPublisherInfo*>(list.FindById(blog->Id()));
    EXPECT_EQ(after->AppLogin().UserName(), Env("KELPICS_WP_USER"));
    // A 24-character password is expected. The all-A string below has the same length, so it is
    // well formed but wrong.
    EXPECT_EQ(after->AppPassword().size(), 24u);
    EXPECT_EQ(after->AppPassword(), shownPassword);
    // The new application password is the account's password too, and the blog takes it:
    // over its REST API, and over XML-RPC as the publishing uses it.
    EXPECT_EQ(after->Account().UserName(), Env("KELPICS_WP_USER"));
    EXPECT_EQ(after->Account().Password(), after->AppPassword());
    EXPECT_EQ(StatusOfMe(Env("KELPICS_WP_USER"), after->AppPassword()), 200);
    EXPECT_NE(StatusOfMe(Env("KELPICS_WP_USER"), "AAAAAAAAAAAAAAAAAAAAAAAA"), 200);
    EXPECT_TRUE(XmlRpcProfileAnswers(Env("KELPICS_WP_USER"), after->Account().Password()));
    EXPECT_FALSE(XmlRpcProfileAnswers(Env("KELPICS_WP_USER"), "AAAAAAAAAAAAAAAAAAAAAAAA"));
    // Revoking at the end leaves the peer clean for the next run; LogInAndPress's cleanup covers
    // any run that stops before this line.
    RevokeItself(Env("KELPICS_WP_USER"), after->AppPassword());
}

// After a refusal, the application password stays empty and the account keeps the credentials set
// in SetUp.
TEST_F(SignInFixture, RefusedOnTheBlogsPageTheProfileStaysAsItWas) {
    TfrmProfile form(nullptr);
    WhenModal<TfrmProfile>([&](TfrmProfile* dlg) {
        WhenModal<TBlogSignInWindow>([&](TBlogSignInWindow* w) {
            LogInAndPress(w, "reject");
            EXPECT_EQ(w->Result().outcome, wpauth::TOutcome::Refused) << w->Result().problem;
        });
        dlg->findChild<QPushButton*>("btnSignIn")->click();
        EXPECT_EQ(dlg->findChild<QLineEdit*>("edAppPassword")->text().toStdString(), "");
        dlg->findChild<QPushButton*>("btnOK")->click();
    });
    ASSERT_TRUE(form.Execute(blog, &list, false));
    const auto* after = static_cast<TWordPressPublisherInfo*>(list.FindById(blog->Id()));
    EXPECT_EQ(after->AppPassword(), "");
    EXPECT_EQ(after->Account().UserName(), "admin");
    EXPECT_EQ(after->Account().Password(), "typed-before");
}

// Closing the window before logging in gives no outcome to check; only the untouched profile is
// verified.
TEST_F(SignInFixture, ClosedWindowLeavesTheProfile) {
    TfrmProfile form(nullptr);
    WhenModal<TfrmProfile>([&](TfrmProfile* dlg) {
        WhenModal<TBlogSignInWindow>([&](TBlogSignInWindow* w) {
            ASSERT_TRUE(WaitForElement(w->View()->page(), "user_login"));
            w->close();
        });
        dlg->findChild<QPushButton*>("btnSignIn")->click();
        EXPECT_EQ(dlg->findChild<QLineEdit*>("edAppPassword")->text().toStdString(), "");
        dlg->findChild<QPushButton*>("btnOK")->click();
    });
    ASSERT_TRUE(form.Execute(blog, &list, false));
    EXPECT_EQ(static_cast<TWordPressPublisherInfo*>(list.FindById(blog->Id()))->AppPassword(), "");
}

}  // namespace
}  // namespace kelpics
