/*
 * Tests the publisher that posts an article to the native service as one multipart form request.
 * The fixture points the service base at a local test server in SetUp and puts the saved base back
 * in TearDown. Each Publisher() call builds a fresh publisher whose progress lines are appended to
 * `progress`. One test pins the exact request address and body and how a good answer is read. The
 * other runs a table of refused or unreadable answers and checks the response fields and error
 * text each one yields.
 */
#include <gtest/gtest.h>

#include "platform/errors.h"
#include "settings/publisherInfo.h"
#include "publish/publishers.h"
#include "tests/support/testServer.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using kelpics::testutil::RecordedRequest;
using kelpics::testutil::Reply;
using kelpics::testutil::TempDir;
using kelpics::testutil::TestServer;

class NativePublisher : public ::testing::Test {
protected:
    TestServer server;
    TempDir dir;
    TKelInstruction article;
    std::unique_ptr<TPublisherInfo> profile = CreatePublisherInfo(0, 1);
    std::vector<std::string> progress;
    // Taken when the fixture is built, before SetUp changes the base, so TearDown can restore the
    // base other tests expect.
    std::string savedBase = NativeServiceBase();

    void SetUp() override {
        SetNativeServiceBase(server.Url("/"));
        // The user name holds non-ASCII UTF-8 bytes and a space, and the password holds a percent
        // sign, so the test sees how each is encoded in the address and in the body.
        profile->Account().SetCredentials("J\xC3\xB6rg Smith", "pa%ss");
    }
    void TearDown() override { SetNativeServiceBase(savedBase); }

    std::unique_ptr<TKelPicsPublisher> Publisher() {
        auto p = std::make_unique<TKelPicsPublisher>(&article, dir.Path(), profile.get());
        // Every progress line of a run is appended in order; the tests check the count and some
        // positions.
        p->ProgressHook = [this](TInternetTransfer*, const std::string& t) { progress.push_back(t); };
        return p;
    }
};

TEST_F(NativePublisher, BodyLayoutAndAddress) {
    article.SetHeading(
        "100% \xC3\xBC"
        "ber");
    TKelScreen* s1 = article.Screens().Add();
    s1->SetCaption("First");
    s1->Pic().SetWebImage(s1->Id() + ".png");
    kelpics::testutil::WriteFile(dir / (s1->Id() + ".png"), std::string("\x89PNG\0\r\n", 7));
    article.Screens().Add();  // blank: no number
    TKelScreen* s3 = article.Screens().Add();
    s3->SetAnnotation("Line 1\r\nLine 2");
    s3->SetCaption("Third");  // no image file: still counted

    server.Enqueue(
        Reply::Ok("<?xml version=\"1.0\"?><kelpics version=\"1.0\"><response code=\"12\" time=\"0.2\">"
                  "<message>Thanks</message><permalink>http://127.0.0.1/i/12</permalink></response></kelpics>"));
    auto publisher = Publisher();
    publisher->Tags = "a, b";
    publisher->Run();

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The user name is percent-encoded byte by byte and its space turns into '+'; the password
    // does not appear in the address.
    EXPECT_EQ(requests[0].requestLine, "POST /J%C3%B6rg+Smith/instructions/new.xml;post HTTP/1.1");
    const std::string contentType = requests[0].Header("Content-Type");
    ASSERT_EQ(contentType.rfind("multipart/form-data; boundary=", 0), 0u);
    // 30 is the length of the "multipart/form-data; boundary=" prefix, so the rest is the
    // boundary. It has 42 characters, the first 27 of them dashes, so only the last 15 can vary
    // between runs.
    const std::string b = contentType.substr(30);
    EXPECT_EQ(b.size(), 42u);
    EXPECT_EQ(b.substr(0, 27), std::string(27, '-'));
    const std::string cd = "Content-Disposition: form-data; name=";
    // Parts come in a fixed order: title, then for each numbered screen its file, annotation and
    // caption, then password and tags. The blank second screen gets no number, so the third screen
    // becomes screen 2. It has no image, so only its annotation and caption are sent. Text goes
    // out as it stands, CRLF and percent sign included, and the body ends with the closing
    // boundary.
    EXPECT_EQ(requests[0].body, "--" + b + "\r\n" + cd +
                                    "\"instruction[title]\"\r\n\r\n100% \xC3\xBC"
                                    "ber"
                                    "\r\n--" +
                                    b + "\r\n" + cd + "\"screenshot_1\"; filename=\"" + s1->Id() +
                                    ".png\"\r\nContent-Type: image/gif\r\n\r\n" + std::string("\x89PNG\0\r\n", 7) +
                                    "\r\n--" + b + "\r\n" + cd +
                                    "\"caption_1\"\r\n\r\nFirst"
                                    "\r\n--" +
                                    b + "\r\n" + cd +
                                    "\"annotation_2\"\r\n\r\nLine 1\r\nLine 2"
                                    "\r\n--" +
                                    b + "\r\n" + cd +
                                    "\"caption_2\"\r\n\r\nThird"
                                    "\r\n--" +
                                    b + "\r\n" + cd +
                                    "\"agent_password\"\r\n\r\npa%ss"
                                    "\r\n--" +
                                    b + "\r\n" + cd +
                                    "\"tags\"\r\n\r\na, b"
                                    "\r\n--" +
                                    b + "--\r\n");

    const TKelPicsResponse& r = publisher->GetResponse();
    EXPECT_FALSE(r.Failed());
    EXPECT_EQ(r.ErrorText(), "");
    EXPECT_EQ(r.Code(), 12);
    EXPECT_EQ(r.Version(), "1.0");
    EXPECT_EQ(r.Time(), "0.2");
    EXPECT_EQ(r.Message(), "Thanks");
    EXPECT_EQ(r.PublishedUrl(), "http://127.0.0.1/i/12");
    // The third line, unchecked here, is the raw answer, as the table test shows.
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress[0], "Ready to publish...");
    EXPECT_EQ(progress[1], "Published. Analyzing server response...");
    EXPECT_EQ(progress[3], "Done.");
}

TEST_F(NativePublisher, AnswersThatAreNoSuccess) {
    article.SetHeading("T");
    // The error text is what the result page's error box shows.
    struct Case {
        std::string answer;
        int code;
        const char* message;
        std::string error;
    } cases[] = {
        {"<kelpics><response code=\"0\"><message>Rejected: the title is already taken</message><permalink>p</permalink>"
         "</response></kelpics>",
         0, "Rejected: the title is already taken", "Rejected: the title is already taken"},
        {"<kelpics><response code=\"-3\"/></kelpics>", -3, "", "The service did not accept the article (code -3)."},
        {"<kelpics><response code=\"abc\"/></kelpics>", -1, "", "The service did not accept the article (code -1)."},
        {"<kelpics><response><message>no code</message></response></kelpics>", -1, "no code", "no code"},
        {"<other><response code=\"5\"/></other>", -1, "",
         "The service's answer could not be read. It began with: <other><response code=\"5\"/></other>"},
        {"<kelpics><response code=\"5\"><message>broken", -1, "",
         "The service's answer could not be read. It began with: <kelpics><response code=\"5\"><message>broken"},
        {"<html>\r\n<body>Bad Gateway</body></html>", -1, "",
         "The service's answer could not be read. It began with: <html>"},
        {" \r\n\n" + std::string(300, 'x'), -1, "",
         "The service's answer could not be read. It began with: " + std::string(200, 'x') + "..."},
        {" \n\t", -1, "", "The service's answer could not be read: it was empty."},
        {"", -1, "", "The service's answer could not be read: it was empty."},
    };
    // Traced from the table: code 0 with a message fails, and that message becomes the error text.
    // A code that is no number, or no code at all, reads as -1; without a message the error text
    // names the code. A wrong root element or XML cut short is unreadable and keeps no message.
    // The quoted text skips leading whitespace, stops at the first line break and is cut to 200
    // characters plus "...". Blank or empty answers get their own text.
    for (const auto& c : cases) {
        server.Enqueue(Reply::Ok(c.answer));
        // Cleared each round because every Publisher() appends to the same fixture vector.
        progress.clear();
        auto publisher = Publisher();
        publisher->Run();  // a refused article is no transfer error
        EXPECT_TRUE(publisher->GetResponse().Failed()) << c.answer;
        EXPECT_EQ(publisher->GetResponse().Code(), c.code) << c.answer;
        EXPECT_EQ(publisher->GetResponse().Message(), c.message) << c.answer;
        EXPECT_EQ(publisher->GetResponse().ErrorText(), c.error) << c.answer;
        // The log keeps the whole answer.
        ASSERT_EQ(progress.size(), 4u);
        EXPECT_EQ(progress[2], c.answer);
    }
    // An HTTP error ends the publication with the client's text.
    server.Enqueue(Reply::Status(503, "Service Unavailable"));
    // A 503 status is thrown from Run as an Exception instead of being put into the response like
    // a refusal.
    EXPECT_THROW(Publisher()->Run(), Exception);
}

}  // namespace
}  // namespace kelpics
