// Whole articles published through the window: to the test XML-RPC server (the progress page,
// the result page, "Copy to clipboard", a failure and "Try again"), and to the local WordPress
// blog that the test command starts.
#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QTimer>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "publish/MetaWeblogClient.h"
#include "publish/XmlRpcClient.h"
#include "settings/publisherInfo.h"
#include "tests/gui/editorWindowFixture.h"
#include "tests/support/testServer.h"

namespace kelpics {
namespace {

using namespace guitest;

// Returns the variable's value, or an empty string when it is unset, so the callers' empty()
// checks treat an unset variable and one set to nothing alike.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Adds two helpers to the editor-window fixture; each test reaches the program only through clicks
// in the page and header views, typed keys and answers to modal dialogs, never by calling the
// publishing code directly.
class Publishing : public EditorWindow {
protected:
    // "Settings", "Add New", the profile dialog filled through its widgets and confirmed.
    void AddProfileThroughTheDialog(const std::string& title, const std::string& home, const std::string& user,
                                    const std::string& password) {
        // The settings link sits on the page; the header's "KelPics Settings" shows that the click
        // took effect before the page is searched for its New button.
        ASSERT_TRUE(MouseClick(Page(), "a[href='kelpics://settings/']"));
        ASSERT_TRUE(WaitForText(Header(), "KelPics Settings"));
        // The New button is clicked only once it has a position on the page (an x of zero or
        // more), because a click made while the page is still loading would miss.
        ASSERT_TRUE(WaitFor([&] { return ElementCentre(Page(), "input[name=btnNew]").x() >= 0; }));
        bool filled = false;
        int tries = 0;
        // Built before btnNew is clicked at the end of this method, so the answer is in place when
        // the profile dialog appears; tries and filled live outside the handler so they outlast
        // each call.
        TModalAnswer fill([&](QWidget* dialog) {
            // A message box means the dialog would not accept OK; the test records that as a
            // failure and closes the box so the run does not hang waiting on it.
            if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                ADD_FAILURE() << "the profile dialog refused: " << box->text().toStdString();
                box->close();
                return false;
            }
            // The profile dialog itself (the main window holds its fields too, as children of
            // its hidden dialog).
            if (!qobject_cast<QDialog*>(dialog) || !dialog->findChild<QLineEdit*>("edHomepage")) return false;
            // Focus, select-all and real key clicks replace whatever a field already holds and go
            // through the dialog's own key and change handling, as typing by hand would.
            auto type = [&](const char* name, const std::string& text) {
                auto* edit = dialog->findChild<QLineEdit*>(name);
                // An ASSERT inside this void lambda returns from the lambda only: a missing field
                // is reported and its text skipped, while the rest of the handler still runs.
                ASSERT_NE(edit, nullptr) << name;
                edit->setFocus();
                edit->selectAll();
                QTest::keyClicks(edit, QString::fromStdString(text));
            };
            type("edTitle", title);
            type("edHomepage", home);
            type("edUsername", user);
            type("edPassword", password);
            // Set before OK is clicked, so the check after the handler can tell that the fields
            // were typed even when the dialog needs several tries to close.
            filled = true;
            QTest::mouseClick(dialog->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
            // The dialog closes from the event loop on a loaded machine: given a moment.
            WaitFor([&] { return !dialog->isVisible(); }, 1000);
            // Counts the showings that stayed open after OK and prints the typed title and address
            // on tries 1, 11, 21 and so on, so a dialog that keeps refusing logs every tenth try
            // instead of every one.
            if (dialog->isVisible() && ++tries % 10 == 1)
                std::fprintf(stderr, "the profile dialog stays open: title \"%s\", home \"%s\"\n",
                             dialog->findChild<QLineEdit*>("edTitle")->text().toStdString().c_str(),
                             dialog->findChild<QLineEdit*>("edHomepage")->text().toStdString().c_str());
            // True only once the dialog has hidden itself after OK.
            return !dialog->isVisible();
        });
        ASSERT_TRUE(MouseClick(Page(), "input[name=btnNew]"));
        // Answered() is polled with WaitFor, so the dialog, shown from the click above, is handled
        // while the event loop runs.
        ASSERT_TRUE(WaitFor([&] { return fill.Answered(); }));
        ASSERT_TRUE(filled);
        // The new profile's title on the settings page shows that the dialog's values reached the
        // list before Save is clicked.
        ASSERT_TRUE(WaitForText(Page(), QString::fromStdString(title)));
        ASSERT_TRUE(MouseClick(Page(), "input[name=btnSave]"));
        // "Start new article" is the text this wait takes as the sign that saving the settings has
        // finished.
        ASSERT_TRUE(WaitForText(Page(), "Start new article"));
    }

    // "Publish" in the strip, then "Post >>" on the form; waits for the result page.
    void Publish() {
        // Publish is a link in the header strip, while the form and its Post button are on the
        // page.
        ASSERT_TRUE(MouseClick(Header(), "a[href='kelpics://publish/']"));
        ASSERT_TRUE(WaitForText(Header(), "Publish"));
        ASSERT_TRUE(WaitFor([&] { return ElementCentre(Page(), "input[name=btnNext]").x() >= 0; }));
        // The form is captured before Post is clicked, so the screenshot shows it filled.
        Screenshot(window.get(), "05-publish-form");
        ASSERT_TRUE(MouseClick(Page(), "input[name=btnNext]"));
        // Two minutes allow for a real blog taking images one by one; a failure prints the page's
        // text to show where the transfer stopped.
        ASSERT_TRUE(WaitForText(Header(), "Operation completed", 120000)) << BodyText(Page()).toStdString();
    }
};

// A local XML-RPC server whose answers depend on the method named in each request body, so one
// handler serves a new post, an update, a failing post and the uploads.
TEST_F(Publishing, ToTheTestServerWithProgressResultCopyAndTryAgain) {
    // Captured by reference, so switching it between publications changes the server's answers
    // without a new handler.
    bool failPost = false;
    testutil::TestServer blog;
    blog.SetHandler([&](const testutil::RecordedRequest& r) {
        // After the first publication the article has a post: publishing again updates it.
        const bool edit = r.body.find("metaWeblog.editPost") != std::string::npos;
        // A new post is answered with the id "42" and an update with true, unless failPost is set.
        if (r.body.find("metaWeblog.newPost") != std::string::npos || edit) {
            // An XML-RPC error response with code 500 and the text "The blog said no", which the
            // result page is later expected to show.
            if (failPost)
                return testutil::Reply::Ok(
                    "<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultCode</name>"
                    "<value><int>500</int></value></member><member><name>faultString</name><value><string>The blog "
                    "said no</string></value></member></struct></value></fault></methodResponse>");
            return testutil::Reply::Ok(
                testutil::Answer(edit ? "<value><boolean>1</boolean></value>" : "<value><string>42</string></value>"));
        }
        // getPost is answered with a post whose status is publish.
        if (r.body.find("metaWeblog.getPost") != std::string::npos)
            return testutil::Reply::Ok(
                testutil::Answer("<value><struct><member><name>post_status</name><value>publish"
                                 "</value></member></struct></value>"));
        // The upload's answer points to an address on the same test server, so the article's image
        // link stays local.
        if (r.body.find("metaWeblog.newMediaObject") != std::string::npos) {
            testutil::Reply slow = testutil::Reply::Ok(testutil::Answer("<value><struct><member><name>url</name><value>" +
                                                                        blog.Url("/shot.png") +
                                                                        "</value></member></struct></value>"));
            // 1500 ms is what holds the transfer on the progress page for the image check and the
            // screenshot below.
            slow.delayMs = 1500;  // long enough to see the progress page
            return slow;
        }
        // Every other call gets an empty array, so any list the program asks for comes back with
        // nothing in it.
        return testutil::Reply::Ok(testutil::Answer("<value><array><data></data></array></value>"));
    });
    // The profile points at the test server's root and carries a login, so publishing starts
    // without asking for one.
    AddProfileThroughTheDialog("Test blog", blog.Url("/"), "editor", "secret");
    NewArticle("Published through the window");
    LoadImage("terminal-xterm-man-800x600.png");
    QTest::keyClicks(Panel()->edScreenHeader, "A terminal");

    // Post is clicked here without the Publish helper, which would wait straight for the result
    // and miss the progress page.
    ASSERT_TRUE(MouseClick(Header(), "a[href='kelpics://publish/']"));
    ASSERT_TRUE(WaitFor([&] { return ElementCentre(Page(), "input[name=btnNext]").x() >= 0; }));
    ASSERT_TRUE(MouseClick(Page(), "input[name=btnNext]"));
    // The progress page with its busy bar, then the result.
    ASSERT_TRUE(WaitForText(Header(), "Publishing ..."));
    // Waits until the busy image under #loading has finished loading at its natural width of 220
    // pixels, so the screenshot shows it drawn rather than as an empty box.
    EXPECT_TRUE(WaitFor([&] {
        return Js(Page(),
                  "(function(){var i=document.querySelector('#loading img');"
                  "return i!==null && i.complete && i.naturalWidth===220;})()")
            .toBool();
    }));
    // 300 ms delay before the capture; the check after it confirms the page was still the progress
    // page, meaning the delayed upload had not finished yet.
    Screenshot(window.get(), "06-publishing", 300);
    EXPECT_TRUE(BodyText(Header()).contains("Publishing ...")) << "the screenshot shows the progress page";
    ASSERT_TRUE(WaitForText(Header(), "Operation completed", 60000));
    // The header says "Operation completed" in both outcomes; only the absence of "with errors"
    // shows success.
    EXPECT_FALSE(BodyText(Header()).contains("with errors"));
    ASSERT_TRUE(WaitFor([&] { return ElementCentre(Page(), "input[value='Copy to clipboard']").x() >= 0; }));
    Screenshot(window.get(), "07-result-page");
    // The log holds the progress lines the transfer sent.
    EXPECT_FALSE(Js(Page(), "document.getElementById('log').innerText").toString().trimmed().isEmpty());
    // The address field on the result page is what "Copy to clipboard" is expected to copy.
    const QString address = Js(Page(), "document.querySelector('input[name=edURL]').value").toString();
    EXPECT_FALSE(address.isEmpty());
    // The clipboard is seeded with other text, so its matching the address afterwards can come
    // only from the button.
    QGuiApplication::clipboard()->setText("before");
    ASSERT_TRUE(MouseClick(Page(), "input[value='Copy to clipboard']"));
    // Five seconds for the clipboard to change, with its actual text printed on failure.
    EXPECT_TRUE(WaitFor([&] { return QGuiApplication::clipboard()->text() == address; }, 5000))
        << QGuiApplication::clipboard()->text().toStdString();

    // A blog that refuses: "with errors", its message, and "Try again" publishes again.
    failPost = true;
    // failPost is already set, so the second publication from the editor is refused by the server.
    ASSERT_TRUE(MouseClick(Page(), "a[href^='kelpics://show/']"));  // "Edit Current"
    ASSERT_TRUE(WaitFor([&] { return Panel()->isVisible(); }));
    ASSERT_TRUE(MouseClick(Header(), "a[href='kelpics://publish/']"));
    ASSERT_TRUE(WaitFor([&] { return ElementCentre(Page(), "input[name=btnNext]").x() >= 0; }));
    ASSERT_TRUE(MouseClick(Page(), "input[name=btnNext]"));
    // The refusal gives the "with errors" header, and the server's error text appears on the page.
    ASSERT_TRUE(WaitForText(Header(), "with errors", 60000));
    EXPECT_TRUE(WaitForText(Page(), "The blog said no"));
    // Cleared before "Try again", so the retried publication is answered normally.
    failPost = false;
    ASSERT_TRUE(MouseClick(Page(), "a[href^='kelpics://publish_retry/']"));
    // Both conditions must hold: a header still saying "with errors" does not pass even though it
    // also says "Operation completed".
    ASSERT_TRUE(WaitFor(
        [&] { return !BodyText(Header()).contains("with errors") && BodyText(Header()).contains("Operation completed"); },
        60000));
}

// A blog that never answers: "Cancel" on the publishing page, clicked in the window, ends the
// transfer at once and the result page says it was cancelled.
TEST_F(Publishing, CancelOnThePublishingPageEndsAStalledTransfer) {
    // Silent never answers, so the first request stays open until something ends it.
    testutil::TestServer blog;
    blog.SetHandler([](const testutil::RecordedRequest&) { return testutil::Reply::Silent(); });
    AddProfileThroughTheDialog("Stalled blog", blog.Url("/"), "editor", "secret");
    NewArticle("Never answered");
    LoadImage("terminal-xterm-man-800x600.png");
    QTest::keyClicks(Panel()->edScreenHeader, "Waiting");
    ASSERT_TRUE(MouseClick(Header(), "a[href='kelpics://publish/']"));
    ASSERT_TRUE(WaitFor([&] { return ElementCentre(Page(), "input[name=btnNext]").x() >= 0; }));
    ASSERT_TRUE(MouseClick(Page(), "input[name=btnNext]"));
    ASSERT_TRUE(WaitForText(Header(), "Publishing ..."));
    // At least one request must reach the server, which shows the transfer really started and is
    // now waiting on the server.
    ASSERT_TRUE(WaitFor([&] { return !blog.Requests().empty(); }, 30000));
    ASSERT_TRUE(WaitFor([&] { return ElementCentre(Page(), "input[name=btnStop]").x() >= 0; }));
    // The progress lines the page adds move the button: the click is made once the first call's
    // line is there, and made again should it have landed beside the button. All of it well
    // within the call's own limit of a minute, so Cancel ended the transfer, not the limit.
    ASSERT_TRUE(WaitForText(Page(), "Synchronizing categories"));
    bool ended = false;
    // Up to five rounds of a click and a wait of about five seconds each, about 25 seconds at
    // most, which stays under the call's one-minute limit.
    for (int click = 0; click < 5 && !ended; ++click) {
        // The click can fail once the transfer has ended and the button is gone; the short 100 ms
        // look for "with errors" then lets this round pass instead of failing.
        ASSERT_TRUE(MouseClick(Page(), "input[name=btnStop]") || WaitForText(Header(), "with errors", 100));
        ended = WaitForText(Header(), "with errors", 5000);
    }
    ASSERT_TRUE(ended) << BodyText(Page()).toStdString();
    EXPECT_TRUE(WaitForText(Page(), "cancelled"));
    // Exactly one request: the stalled call, and nothing sent after Cancel.
    EXPECT_EQ(blog.Requests().size(), 1u);
}

// A profile saved with an empty username and password, so publishing must ask for the login in a
// dialog of its own.
TEST_F(Publishing, AProfileWithoutItsLoginAsksForItInTheLoginDialog) {
    testutil::TestServer blog;
    blog.SetHandler([&](const testutil::RecordedRequest& r) {
        if (r.body.find("metaWeblog.newPost") != std::string::npos)
            return testutil::Reply::Ok(testutil::Answer("<value><string>7</string></value>"));
        if (r.body.find("metaWeblog.newMediaObject") != std::string::npos)
            return testutil::Reply::Ok(testutil::Answer("<value><struct><member><name>url</name><value>" +
                                                        blog.Url("/shot.png") + "</value></member></struct></value>"));
        return testutil::Reply::Ok(testutil::Answer("<value><array><data></data></array></value>"));
    });
    // Empty user and password go through the same dialog steps, leaving both fields blank.
    AddProfileThroughTheDialog("Blog without a login", blog.Url("/"), "", "");
    NewArticle("Asked for the login");
    LoadImage("terminal-xterm-man-800x600.png");
    QTest::keyClicks(Panel()->edScreenHeader, "Login first");
    std::string band;
    // Answers only the login dialog: it has a username field and OK but no homepage field, which
    // is what tells it apart from the profile dialog.
    TModalAnswer login([&](QWidget* dialog) {
        auto* user = dialog->findChild<QLineEdit*>("edUsername");
        auto* ok = dialog->findChild<QPushButton*>("btnOK");
        if (!user || !ok || dialog->findChild<QLineEdit*>("edHomepage")) return false;
        // The profile label's text is kept for the check after the publication, which expects it
        // to start with a space.
        if (auto* label = dialog->findChild<QLabel*>("lblProfile")) band = label->text().toStdString();
        // Spaces on both sides of the name, to show they are kept and sent as typed.
        QTest::keyClicks(user, " writer ");
        // With a username but no password OK stays disabled; typing "pw" enables it.
        EXPECT_FALSE(ok->isEnabled()) << "no password yet";
        QTest::keyClicks(dialog->findChild<QLineEdit*>("edPassword"), "pw");
        EXPECT_TRUE(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
        return !dialog->isVisible();
    });
    ASSERT_TRUE(MouseClick(Header(), "a[href='kelpics://publish/']"));
    ASSERT_TRUE(MouseClick(Page(), "input[name=btnNext]"));
    // The dialog appears after Post is clicked, so its answer is awaited before the result page.
    ASSERT_TRUE(WaitFor([&] { return login.Answered(); }));
    EXPECT_EQ(band, " Blog without a login");
    ASSERT_TRUE(WaitForText(Header(), "Operation completed", 60000));
    EXPECT_FALSE(BodyText(Header()).contains("with errors")) << BodyText(Page()).toStdString();
    // The blog got the login exactly as typed.
    bool sent = false;
    // Any recorded request holding the padded name as an XML-RPC string proves the login was sent
    // unchanged.
    for (const auto& r : blog.Requests()) sent = sent || r.body.find("<string> writer </string>") != std::string::npos;
    EXPECT_TRUE(sent);
}

// A server that never answers keeps the publication running while the window is asked to close.
TEST_F(Publishing, ClosingWhileAPublicationRunsAsksStopsAndKeepsTheArticle) {
    testutil::TestServer blog;
    blog.SetHandler([&](const testutil::RecordedRequest&) { return testutil::Reply::Silent(); });
    AddProfileThroughTheDialog("Silent blog", blog.Url("/"), "editor", "secret");
    NewArticle("Closed while publishing");
    LoadImage("terminal-xterm-man-800x600.png");
    QTest::keyClicks(Panel()->edScreenHeader, "Kept");
    ASSERT_TRUE(MouseClick(Header(), "a[href='kelpics://publish/']"));
    ASSERT_TRUE(MouseClick(Page(), "input[name=btnNext]"));
    ASSERT_TRUE(WaitForText(Header(), "Publishing ..."));
    // Once the server has seen a request, the publication is known to be in progress.
    ASSERT_TRUE(WaitFor([&] { return !blog.Requests().empty(); }));
    // "No" keeps the window and the publication.
    TModalAnswer no(Press(QMessageBox::No));
    // QWidget::close returns false when the close was refused, which "No" is expected to cause.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(no.Answered());
    EXPECT_TRUE(window->isVisible());
    // The refused close leaves the transfer running.
    EXPECT_TRUE(Editor().TransfersRunning());
    // "Yes" stops it; the window closes once the worker has ended.
    TModalAnswer yes(Press(QMessageBox::Yes));
    // The return value is not checked: the window hides only after the worker ends, which the wait
    // below covers.
    window->close();
    EXPECT_TRUE(yes.Answered());
    // Up to a minute for the worker to stop and the window to hide.
    ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }, 60000));
    EXPECT_FALSE(Editor().TransfersRunning());
    // The data folder's path is taken before the fixture's objects are released, so the folder can
    // be read back afterwards.
    const std::string folder = data.Path();
    // Window, project list and settings are released in this order before the folder is read, so
    // the check sees what is on disk and not what is in memory.
    window.reset();
    projects.reset();
    settings.reset();
    // Nothing lost: the article and its screen are on disk.
    TKelPicsProjectList list(folder);
    list.Load();
    bool found = false;
    for (int i = 0; i < list.Count(); ++i) {
        // Only the article made in this test is examined; other projects in the folder are
        // skipped.
        if (list[i]->Title() != "Closed while publishing") continue;
        found = true;
        TKelPicsProject* article = list.OpenProject(list[i]->ProjectFile());
        ASSERT_NE(article, nullptr);
        // Its one screen must be there with the caption typed before the close.
        ASSERT_EQ(article->Instruction().Screens().Count(), 1);
        EXPECT_EQ(article->Instruction().Screens()[0]->Caption(), "Kept");
    }
    EXPECT_TRUE(found);
}

TEST_F(Publishing, AWholeArticleToTheLocalWordPress) {
    // Without KELPICS_WP_URL the test is skipped, unless KELPICS_REQUIRE_PEERS is set, in which
    // case FAIL ends it as a failure before the skip.
    if (Env("KELPICS_WP_URL").empty()) {
        if (!Env("KELPICS_REQUIRE_PEERS").empty()) FAIL() << "KELPICS_WP_URL is not set";
        GTEST_SKIP() << "KELPICS_WP_URL is not set (scripts/peers/wordpress.sh start)";
    }
    // The login for the local blog comes from the environment as well.
    AddProfileThroughTheDialog("Local WordPress", Env("KELPICS_WP_URL"), Env("KELPICS_WP_USER"), Env("KELPICS_WP_PASSWORD"));
    NewArticle("A whole article through the window");
    // Three screens: a file, the clipboard, a file.
    LoadImage("ui-gnome-calculator-800x600.png");
    QTest::keyClicks(Panel()->edScreenHeader, "The calculator");
    QTest::keyClicks(Panel()->memoAnnotation, "Open it from the menu.");
    // Next moves on to a new, empty screen for the clipboard image.
    QTest::mouseClick(Panel()->btnNext, Qt::LeftButton);
    // Loaded from the test images folder; a null image would mean the file could not be read.
    QImage copied(QString::fromStdString(kImages + "web-settings-form-1024x700.png"));
    ASSERT_FALSE(copied.isNull());
    QGuiApplication::clipboard()->setImage(copied);
    // The menu is built only once the clipboard reports an image, so the paste action's enabled
    // state reflects the image.
    ASSERT_TRUE(WaitFor([&] { return QGuiApplication::clipboard()->mimeData()->hasImage(); }));
    // The menu is owned by the unique_ptr and deleted at the end of the test.
    std::unique_ptr<QMenu> menu(window->BuildImageMenu());
    ASSERT_TRUE(menu->findChild<QAction*>("pmiPasteImage")->isEnabled());
    menu->findChild<QAction*>("pmiPasteImage")->trigger();
    QTest::keyClicks(Panel()->edScreenHeader, "Its settings");
    QTest::mouseClick(Panel()->btnNext, Qt::LeftButton);
    LoadImage("desktop-wallpaper-apps-1920x1080.png");
    QTest::keyClicks(Panel()->edScreenHeader, "The desktop");

    // The preview in two layouts.
    window->PreviewAction()->trigger();
    ASSERT_TRUE(WaitForText(Header(), "Preview"));
    ASSERT_TRUE(WaitForText(Page(), "The desktop"));
    // The first layout's HTML is kept, so a change can be detected after the next option is
    // chosen.
    const QString first = BodyHtml(Page());
    ASSERT_GE(Js(Header(), "document.querySelector('select[name=lbLayouts]').options.length").toInt(), 2);
    // Index 0 first, so that choosing the next option is bound to select a different layout.
    Js(Header(), "document.querySelector('select[name=lbLayouts]').selectedIndex=0;");
    ASSERT_TRUE(ChooseNextOption(Header(), "select[name=lbLayouts]"));
    // The page must differ from the first layout and still show the last screen's caption.
    ASSERT_TRUE(WaitFor([&] {
        const QString now = BodyHtml(Page());
        return now != first && now.contains("The desktop");
    }));
    // Every screen's web image shows.
    EXPECT_TRUE(WaitFor([&] {
        // At least three images, one per screen, each fully loaded with a non-zero width.
        return Js(Page(),
                  "(function(){var a=Array.from(document.images);return a.length>=3 && "
                  "a.every(function(i){return i.complete && i.naturalWidth>0;});})()")
            .toBool();
    })) << BodyHtml(Page()).toStdString();
    Screenshot(window.get(), "08-preview-second-layout");
    window->PreviewAction()->trigger();
    ASSERT_TRUE(WaitFor([&] { return Panel()->isVisible(); }));

    Publish();
    // The helper has already waited for the result page; this checks that it was not a failure.
    EXPECT_FALSE(BodyText(Header()).contains("with errors")) << BodyText(Page()).toStdString();
    const QString address = Js(Page(), "document.querySelector('input[name=edURL]').value").toString();
    // The post's address must lie on the same blog as the profile.
    EXPECT_TRUE(address.startsWith(QString::fromStdString(Env("KELPICS_WP_URL")))) << address.toStdString();
    Screenshot(window.get(), "09-result-wordpress");
    // When a project is open, the address stored in its post details must equal the one on the
    // result page.
    EXPECT_EQ(Editor().Project() ? QString::fromStdString(Editor().Project()->PostDetails().Address()) : address, address);
}

// Publishing the article again through the window: the form offers to update its post (the
// default, with the post's address and the last categories ticked) or to make a new one.
TEST_F(Publishing, PublishingAgainUpdatesThePostOrMakesANewOneAsChosen) {
    if (Env("KELPICS_WP_URL").empty()) {
        if (!Env("KELPICS_REQUIRE_PEERS").empty()) FAIL() << "KELPICS_WP_URL is not set";
        GTEST_SKIP() << "KELPICS_WP_URL is not set (scripts/peers/wordpress.sh start)";
    }
    AddProfileThroughTheDialog("Local WordPress", Env("KELPICS_WP_URL"), Env("KELPICS_WP_USER"), Env("KELPICS_WP_PASSWORD"));
    NewArticle("Updated through the window");
    LoadImage("ui-gnome-calculator-800x600.png");
    QTest::keyClicks(Panel()->edScreenHeader, "The calculator");

    // The first publication, with the blog's categories loaded and "Linux" ticked.
    ASSERT_TRUE(MouseClick(Header(), "a[href='kelpics://publish/']"));
    ASSERT_TRUE(WaitFor([&] { return ElementCentre(Page(), "input[name=btnNext]").x() >= 0; }));
    // Before the first publication the form has no choice between updating and a new post.
    EXPECT_FALSE(Exists(Page(), "input[name=rdPost]")) << "no post yet: nothing to choose";
    // Loads the blog's categories into the form.
    ASSERT_TRUE(MouseClick(Page(), "a[href^='kelpics://profile_categories_load/']"));
    // Returns the name of the checkbox in the category row whose text is exactly "Linux", or an
    // empty string while no such row exists.
    const QString findLinux =
        "(function(){var d=Array.from(document.querySelectorAll('#categories div>div>div'));"
        "for(var e of d){if(e.textContent.trim()==='Linux')return e.querySelector('input').name;}"
        "return '';})()";
    // The categories arrive from the blog after the click, so the script is polled until it finds
    // the row.
    ASSERT_TRUE(WaitFor([&] { return !Js(Page(), findLinux).toString().isEmpty(); })) << BodyHtml(Page()).toStdString();
    const QString linux = Js(Page(), findLinux).toString();
    ASSERT_TRUE(MouseClick(Page(), "input[name=" + linux + "]"));
    ASSERT_TRUE(MouseClick(Page(), "input[name=btnNext]"));
    ASSERT_TRUE(WaitForText(Header(), "Operation completed", 120000)) << BodyText(Page()).toStdString();
    ASSERT_TRUE(WaitForText(Page(), "has been successfully published"));
    const QString first = Js(Page(), "document.querySelector('input[name=edURL]').value").toString();
    // The post id kept by the project is compared after each later publication.
    const std::string postId = Editor().Project()->PublishedPost().PostId;
    ASSERT_FALSE(postId.empty());

    // Back in the editor, a caption changed, published again: the form offers the update.
    ASSERT_TRUE(MouseClick(Page(), "a[href^='kelpics://show/']"));
    ASSERT_TRUE(WaitFor([&] { return Panel()->isVisible(); }));
    // Select-all first, so the typed text replaces the caption instead of adding to it.
    Panel()->edScreenHeader->selectAll();
    QTest::keyClicks(Panel()->edScreenHeader, "The calculator, again");
    ASSERT_TRUE(MouseClick(Header(), "a[href='kelpics://publish/']"));
    // The choice between updating and a new post appears only now that the article has a post.
    ASSERT_TRUE(WaitFor([&] { return Exists(Page(), "input[name=rdPost]"); }));
    // Update is checked by default, the address of the first post is shown, and the Linux box is
    // still ticked from the last publication.
    EXPECT_TRUE(Js(Page(), "document.querySelector('input[name=rdPost][value=update]').checked").toBool());
    EXPECT_TRUE(BodyText(Page()).contains(first)) << "the post's address";
    EXPECT_TRUE(Js(Page(), "document.querySelector('input[name=" + linux + "]').checked").toBool())
        << "the last publication's category";
    Screenshot(window.get(), "23-publish-form-update");
    ASSERT_TRUE(MouseClick(Page(), "input[name=btnNext]"));
    ASSERT_TRUE(WaitForText(Header(), "Operation completed", 120000)) << BodyText(Page()).toStdString();
    ASSERT_TRUE(WaitForText(Page(), "has been successfully updated")) << BodyText(Page()).toStdString();
    EXPECT_EQ(Js(Page(), "document.querySelector('input[name=edURL]').value").toString(), first);
    // Updating keeps the same post id and the same address.
    EXPECT_EQ(Editor().Project()->PublishedPost().PostId, postId);
    Screenshot(window.get(), "24-result-updated");

    // "Publish as a new post": another post and address.
    ASSERT_TRUE(MouseClick(Page(), "a[href^='kelpics://show/']"));
    ASSERT_TRUE(WaitFor([&] { return Panel()->isVisible(); }));
    ASSERT_TRUE(MouseClick(Header(), "a[href='kelpics://publish/']"));
    ASSERT_TRUE(WaitFor([&] { return Exists(Page(), "input[name=rdPost]"); }));
    // While updating is chosen the button and the line say so; a new post turns them back.
    const QString button = "document.querySelector('input[name=btnNext]').value";
    EXPECT_EQ(Js(Page(), button).toString(), "Update post >>");
    EXPECT_TRUE(BodyText(Page()).contains("This article will update the post at " + first))
        << BodyText(Page()).toStdString();
    // Choosing a new post is awaited before the label and the line are checked, since the page
    // changes them itself.
    ASSERT_TRUE(MouseClick(Page(), "input[name=rdPost][value=new]"));
    ASSERT_TRUE(
        WaitFor([&] { return Js(Page(), "document.querySelector('input[name=rdPost][value=new]').checked").toBool(); }));
    EXPECT_TRUE(WaitFor([&] { return Js(Page(), button).toString() == "Post >>"; }));
    EXPECT_TRUE(BodyText(Page()).contains("This article will be posted on")) << BodyText(Page()).toStdString();
    EXPECT_FALSE(BodyText(Page()).contains("will update"));
    ASSERT_TRUE(MouseClick(Page(), "input[name=btnNext]"));
    ASSERT_TRUE(WaitForText(Header(), "Operation completed", 120000)) << BodyText(Page()).toStdString();
    ASSERT_TRUE(WaitForText(Page(), "has been successfully published"));
    // A new post gets a different address and id from the first.
    EXPECT_NE(Js(Page(), "document.querySelector('input[name=edURL]').value").toString(), first);
    EXPECT_NE(Editor().Project()->PublishedPost().PostId, postId);
}

// The featured image chosen on the publish form: off at first, the screen's upload becomes the
// post's featured image, and the profile remembers the choice for the next publication. A new
// article for a profile made now is in the block editor's layout.
TEST_F(Publishing, TheFeaturedImageIsChosenOnTheFormAndRemembered) {
    if (Env("KELPICS_WP_URL").empty()) {
        if (!Env("KELPICS_REQUIRE_PEERS").empty()) FAIL() << "KELPICS_WP_URL is not set";
        GTEST_SKIP() << "KELPICS_WP_URL is not set (scripts/peers/wordpress.sh start)";
    }
    AddProfileThroughTheDialog("Local WordPress", Env("KELPICS_WP_URL"), Env("KELPICS_WP_USER"), Env("KELPICS_WP_PASSWORD"));
    NewArticle("A featured image through the window");
    ASSERT_NE(Editor().Project(), nullptr);
    // A profile made now gives a new article the "blocks" layout.
    EXPECT_EQ(Editor().Project()->Settings().Layout(), "blocks");
    LoadImage("ui-gnome-calculator-800x600.png");
    QTest::keyClicks(Panel()->edScreenHeader, "The calculator");
    QTest::mouseClick(Panel()->btnNext, Qt::LeftButton);
    LoadImage("desktop-wallpaper-apps-1920x1080.png");
    QTest::keyClicks(Panel()->edScreenHeader, "The desktop");

    ASSERT_TRUE(MouseClick(Header(), "a[href='kelpics://publish/']"));
    ASSERT_TRUE(WaitFor([&] { return ElementCentre(Page(), "input[name=chkFeatured]").x() >= 0; }));
    // The form offers one screen's picture as the featured image; the checkbox starts off.
    EXPECT_TRUE(BodyText(Page()).contains("'s picture as the featured image"));
    EXPECT_FALSE(Js(Page(), "document.querySelector('input[name=chkFeatured]').checked").toBool()) << "off by default";
    ASSERT_TRUE(MouseClick(Page(), "input[name=chkFeatured]"));
    ASSERT_TRUE(WaitFor([&] { return Js(Page(), "document.querySelector('input[name=chkFeatured]').checked").toBool(); }));
    // The field is focused and its text selected through script, so the key sent next replaces it.
    Js(Page(), "var e=document.querySelector('input[name=edFeatured]');e.focus();e.select();");
    // Key events go to the web view's focus proxy, which passes them to the focused field.
    QTest::keyClicks(Page()->focusProxy(), "2");
    // Waits until the page's field reads "2", the second screen.
    ASSERT_TRUE(WaitFor([&] { return Js(Page(), "document.querySelector('input[name=edFeatured]').value") == "2"; }));
    ASSERT_TRUE(MouseClick(Page(), "input[name=btnNext]"));
    ASSERT_TRUE(WaitForText(Header(), "Operation completed", 120000)) << BodyText(Page()).toStdString();
    ASSERT_TRUE(WaitForText(Page(), "has been successfully published")) << BodyText(Page()).toStdString();
    const TPublishedPost& post = Editor().Project()->PublishedPost();
    // One upload per screen; the number 2 on the form is counted from one, so it names Images[1].
    ASSERT_EQ(post.Images.size(), 2u);
    ASSERT_FALSE(post.Images[1].AttachmentId.empty());

    // The blog's post has the second screen's upload as its featured image.
    TWordPressClient client;
    client.SetEndPoint(Env("KELPICS_WP_XMLRPC"), "");
    TRpcCaller caller;
    caller.Host = client.Host;
    caller.Port = client.Port;
    caller.EndPointPath = client.EndPointPath;
    TRpcFunction call;
    // getPost takes the post id, the username and the password, in this order.
    call.SetObjectMethod("metaWeblog.getPost");
    call.AddItemString(post.PostId);
    call.AddItemString(Env("KELPICS_WP_USER"));
    call.AddItemString(Env("KELPICS_WP_PASSWORD"));
    const TRpcValue answer = caller.Call(call);
    // Anything but a struct fails here and prints the error message when there is one.
    ASSERT_EQ(answer.Type(), TDataType::dtStruct) << (answer.IsError() ? answer.ErrorMsg() : "");
    // wp_post_thumbnail holds the featured image's attachment id.
    const TRpcValue& thumbnail = answer.AsStruct().Keys("wp_post_thumbnail");
    // The id may come back as an integer or a string; both are compared as text.
    EXPECT_EQ(thumbnail.Type() == TDataType::dtInteger ? std::to_string(thumbnail.AsInteger()) : thumbnail.AsString(),
              post.Images[1].AttachmentId);

    // The next publication's form shows the choice again.
    ASSERT_TRUE(MouseClick(Page(), "a[href^='kelpics://show/']"));
    ASSERT_TRUE(WaitFor([&] { return Panel()->isVisible(); }));
    ASSERT_TRUE(MouseClick(Header(), "a[href='kelpics://publish/']"));
    ASSERT_TRUE(WaitFor([&] { return ElementCentre(Page(), "input[name=chkFeatured]").x() >= 0; }));
    // The profile kept the choice: the box is ticked and the field still reads "2".
    EXPECT_TRUE(Js(Page(), "document.querySelector('input[name=chkFeatured]').checked").toBool());
    EXPECT_EQ(Js(Page(), "document.querySelector('input[name=edFeatured]').value").toString(), "2");
}

// The native service through the window, after the site-profile dialog has been used for a
// blog: the dialog shows the native profile as what it is each time (no kind of an earlier
// showing selected, its fields disabled) and lets the publication go on; the result page shows
// the service's refusal, that an answer could not be read, and the address a success gave.
TEST_F(Publishing, ToTheNativeServiceAfterTheDialogWasUsedForABlog) {
    testutil::TestServer blog;
    // Every request gets a 404, so this blog profile never publishes anything.
    blog.SetHandler([](const testutil::RecordedRequest&) { return testutil::Reply::Status(404, "Not Found"); });
    AddProfileThroughTheDialog("A blog first", blog.Url("/"), "editor", "secret");

    std::string answer;
    testutil::TestServer service;
    // The lambda reads answer by reference, so each publication below sets the reply just before
    // Post is clicked.
    service.SetHandler([&](const testutil::RecordedRequest&) { return testutil::Reply::Ok(answer); });
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): a copy to put back
    const std::string savedBase = NativeServiceBase();
    SetNativeServiceBase(service.Url("/"));
    // Its destructor puts the saved service address back when the test's scope ends, including on
    // an early return from a failed ASSERT.
    struct TRestore {
        std::string base;
        ~TRestore() { SetNativeServiceBase(base); }
    } restore{savedBase};
    // A second blog, so that the list, at three, keeps a profile that does not validate.
    auto other = settings->Publishers().NewProfile(kWordPressType);
    other->SetTitle("Another blog");
    other->SetHomePage(blog.Url("/other/"));
    ASSERT_NE(settings->Publishers().Add(std::move(other)), nullptr);
    // The native profile is added and made the current one, so Publish uses it.
    TPublisherInfo* native = settings->Publishers().Add(settings->Publishers().NewProfile(kNativeServiceType));
    ASSERT_NE(native, nullptr);
    native->Account().SetCredentials("writer", "pw");
    settings->Publishers().SetCurrent(native);
    // Its id is kept so the profile can be found again later to check its type.
    const int nativeId = native->Id();

    // Every showing of the site-profile dialog, answered with OK: what it showed, and any
    // message box that refused OK (it is closed and the dialog cancelled, so nothing hangs).
    struct TShown {
        // What one showing of the dialog displayed: the type box's index and text, whether title,
        // homepage and username were enabled, and the title.
        int typeIndex;
        QString typeText;
        bool titleEnabled, homeEnabled, userEnabled;
        QString title;
    };
    std::vector<TShown> shown;
    std::vector<std::string> refusals;
    // A timer polling every 50 ms answers every showing, since the dialog can appear many times
    // and from different pages.
    QTimer answerer;
    bool clicking = false;
    answerer.setInterval(50);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        // A message box is recorded and closed, and its parent dialog rejected if still visible,
        // so the publication is not left waiting on it.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            refusals.push_back(box->text().toStdString());
            box->close();
            if (auto* dialog = qobject_cast<QDialog*>(box->parentWidget()); dialog && dialog->isVisible()) dialog->reject();
            return;
        }
        auto* dialog = qobject_cast<QDialog*>(modal);
        // While a click is pending the same showing is neither recorded again nor clicked twice;
        // only dialogs with a homepage field are handled.
        if (clicking || !dialog || !dialog->findChild<QLineEdit*>("edHomepage")) return;
        auto* type = dialog->findChild<QComboBox*>("cbType");
        auto* title = dialog->findChild<QLineEdit*>("edTitle");
        // With no type selected the index is -1 and currentText is empty, so the placeholder text
        // is recorded instead.
        shown.push_back({type->currentIndex(), type->currentIndex() < 0 ? type->placeholderText() : type->currentText(),
                         title->isEnabled(), dialog->findChild<QLineEdit*>("edHomepage")->isEnabled(),
                         dialog->findChild<QLineEdit*>("edUsername")->isEnabled(), title->text()});
        // Clicked from an event of its own, so that this timer still runs while a message box
        // that refuses OK waits in its own loop.
        if (clicking) return;
        clicking = true;
        // A QPointer makes the queued click a no-op if the dialog's OK button is deleted before it
        // runs.
        QPointer<QPushButton> ok = dialog->findChild<QPushButton*>("btnOK");
        // The click runs from its own zero-delay event, so the timer keeps firing even if OK opens
        // a message box with its own event loop.
        QTimer::singleShot(0, [ok, &clicking] {
            if (ok) QTest::mouseClick(ok, Qt::LeftButton);
            clicking = false;
        });
    });
    answerer.start();

    NewArticle("To the native service");
    LoadImage("terminal-xterm-man-800x600.png");
    QTest::keyClicks(Panel()->edScreenHeader, "A terminal");
    // ASSERTs inside this lambda return only from the lambda, so each call is wrapped in
    // ASSERT_NO_FATAL_FAILURE to stop the test.
    auto publish = [&](const std::string& serviceAnswer) {
        answer = serviceAnswer;
        ASSERT_TRUE(MouseClick(Header(), "a[href='kelpics://publish/']"));
        // A failure prints the last refusal, if any, and the page's text.
        ASSERT_TRUE(WaitFor([&] { return ElementCentre(Page(), "input[name=btnNext]").x() >= 0; }))
            << "refused: " << (refusals.empty() ? "" : refusals.back()) << "\n"
            << BodyText(Page()).toStdString();
        ASSERT_TRUE(MouseClick(Page(), "input[name=btnNext]"));
        ASSERT_TRUE(WaitForText(Header(), "Operation completed", 60000)) << BodyText(Page()).toStdString();
    };
    // Returns the text of the page's div.error, or an empty string when there is none.
    auto errorBox = [&] {
        return Js(Page(),
                  "(function(){var e=document.querySelector('div.error');"
                  "return e?e.innerText:'';})()")
            .toString()
            .toStdString();
    };
    auto backToTheEditor = [&] {
        ASSERT_TRUE(MouseClick(Page(), "a[href^='kelpics://show/']"));  // "Edit Current"
        ASSERT_TRUE(WaitFor([&] { return Panel()->isVisible(); }));
    };

    // A refusal: its words in the error box.
    ASSERT_NO_FATAL_FAILURE(
        publish("<?xml version=\"1.0\"?><kelpics version=\"1.0\"><response code=\"0\"><message>"
                "Rejected: the title is already taken</message></response></kelpics>"));
    // The service's code 0 with a message leads to "with errors" and its words shown in the error
    // box.
    EXPECT_TRUE(BodyText(Header()).contains("with errors"));
    EXPECT_EQ(errorBox(), "Rejected: the title is already taken");
    Screenshot(window.get(), "native-refused");
    // The dialog must have been shown at least once before publishing, and nothing may have
    // refused its OK.
    ASSERT_FALSE(shown.empty()) << "the native profile never validates: the dialog comes first";
    EXPECT_TRUE(refusals.empty()) << (refusals.empty() ? "" : refusals.front());
    // Every showing for the native profile had no type selected, showed "KelPics" as placeholder
    // and had its title, homepage and username fields disabled.
    for (const TShown& s : shown) {
        EXPECT_EQ(s.typeIndex, -1);
        EXPECT_EQ(s.typeText, "KelPics");
        EXPECT_FALSE(s.titleEnabled || s.homeEnabled || s.userEnabled);
    }
    // Answering the dialog with OK kept the profile and its native type.
    ASSERT_NE(settings->Publishers().FindById(nativeId), nullptr);
    EXPECT_EQ(settings->Publishers().FindById(nativeId)->Type(), kNativeServiceType) << "still the native profile";

    // An answer that is not the service's.
    ASSERT_NO_FATAL_FAILURE(backToTheEditor());
    ASSERT_NO_FATAL_FAILURE(publish("<html><head><title>502 Bad Gateway</title></head>\n<body>nginx</body></html>"));
    EXPECT_TRUE(BodyText(Header()).contains("with errors"));
    // An answer not in the service's format is reported with the start of its text.
    EXPECT_EQ(errorBox(),
              "The service's answer could not be read. It began with: <html><head><title>502 Bad Gateway</title></head>");

    // A success: the address the service gave, in the field and behind "View in Browser".
    ASSERT_NO_FATAL_FAILURE(backToTheEditor());
    // The address the service returns, on the test server itself.
    const std::string address = service.Url("/writer/instructions/77");
    ASSERT_NO_FATAL_FAILURE(
        publish("<?xml version=\"1.0\"?><kelpics version=\"1.0\"><response code=\"77\"><message>"
                "Thanks</message><permalink>" +
                address + "</permalink></response></kelpics>"));
    EXPECT_FALSE(BodyText(Header()).contains("with errors")) << BodyText(Page()).toStdString();
    EXPECT_EQ(Js(Page(), "document.querySelector('input[name=edURL]').value").toString().toStdString(), address);
    // The "View in Browser" link's decoded href must contain the address; JsString quotes it for
    // the script.
    EXPECT_TRUE(Js(Page(),
                   "Array.from(document.links).some(function(a){return a.innerText.trim()==='View in Browser'"
                   "&&decodeURIComponent(a.href).indexOf(" +
                       JsString(QString::fromStdString(address)) + ")>=0;})")
                    .toBool())
        << BodyHtml(Page()).toStdString();
    // No placeholder text where the address or other details belong.
    EXPECT_FALSE(BodyText(Page()).contains("N/A"));
    Screenshot(window.get(), "native-published");

    // The blog's profile again: its own kind and fields.
    const size_t before = shown.size();
    const TPublisherInfo* first = nullptr;
    // The blog profile is found by its title in the settings list.
    for (int i = 0; i < settings->Publishers().Count(); ++i)
        if (settings->Publishers().Items(i)->Title() == "A blog first") first = settings->Publishers().Items(i);
    ASSERT_NE(first, nullptr);
    // The settings page shows "[edit]" for the profile chosen in its list: the current one.
    settings->Publishers().SetCurrent(const_cast<TPublisherInfo*>(first));
    // The start page and then the settings page are opened after the current profile changed, so
    // the settings page is shown fresh.
    ASSERT_TRUE(MouseClick(Page(), "a[href='kelpics://start/']"));
    ASSERT_TRUE(WaitForText(Page(), "Start new article"));
    ASSERT_TRUE(MouseClick(Page(), "a[href='kelpics://settings/']"));
    ASSERT_TRUE(WaitForText(Header(), "KelPics Settings"));
    // The edit link is found by the profile's id in its address.
    ASSERT_TRUE(MouseClick(Page(), "a[href='kelpics://profile_edit/?id=" + QString::number(first->Id()) + "']"));
    // Waits for the timer to record the new showing before stopping it.
    ASSERT_TRUE(WaitFor([&] { return shown.size() > before; }));
    // Stopped here so no later dialog adds to shown before the checks.
    answerer.stop();
    // The blog profile shows its own type with all three fields enabled and its title, and nothing
    // refused OK.
    EXPECT_EQ(shown.back().typeText, "WordPress Blog");
    EXPECT_TRUE(shown.back().titleEnabled && shown.back().homeEnabled && shown.back().userEnabled);
    EXPECT_EQ(shown.back().title, "A blog first");
    EXPECT_TRUE(refusals.empty());
}

}  // namespace
}  // namespace kelpics
