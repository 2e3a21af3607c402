/*
 * Tests how the WordPress publisher uploads screen images several at a time. The fixture serves a
 * fake XML-RPC blog on kept-alive connections. Its handler slows each image upload, tracks in two
 * atomics the most uploads on their way at once, and answers the upload named `faulty` with a
 * fault. A run must ask for categories first, upload all twenty images, then post and read the
 * post back. Progress lines and published images must stay in screen order however the uploads
 * overlap. A second test checks that a failed upload stops later uploads and the post, while
 * uploads already started finish.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "publish/WordPressPublisher.h"
#include "render/xslPageBuilder.h"
#include "settings/publisherInfo.h"
#include "tests/support/testServer.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using kelpics::testutil::Answer;
using kelpics::testutil::RecordedRequest;
using kelpics::testutil::Reply;
using kelpics::testutil::TempDir;
using kelpics::testutil::TestServer;

// Pulls the string value of the struct member called "name", the uploaded file's name, out of an
// upload request's body; without a match it yields an empty string.
std::string UploadName(const RecordedRequest& r) {
    std::smatch m;
    std::regex_search(r.body, m, std::regex("<name>name</name>\\s*<value><string>([^<]*)</string>"));
    return m[1].str();
}

// A blog on kept-alive connections whose uploads take a while; it counts how many are on their
// way at once and answers the upload named `faulty` with a fault at once.
class ParallelUploads : public ::testing::Test {
protected:
    static constexpr int kScreens = 20;
    TestServer server;
    TempDir dir;
    TKelInstruction article;
    std::unique_ptr<TPublisherInfo> profile = CreatePublisherInfo(1, 7);
    TLayoutCollection layouts;
    std::vector<std::string> progress;
    // Raised and lowered by the handler, which can run on several server threads at once; the
    // maximum is reset before each run.
    std::atomic<int> inFlight{0};
    std::atomic<int> mostInFlight{0};
    // An upload with this name gets the fault reply straight away, without being counted as in
    // flight and without sleeping.
    std::string faulty;
    // The time each counted upload is held open on the server, which is what lets several overlap.
    int uploadMs = 60;

    void SetUp() override {
        server.KeepConnectionsAlive();
        server.SetHandler([this](const RecordedRequest& r) { return Blog(r); });
        profile->SetHomePage("127.0.0.1:" + std::to_string(server.Port()) + "/blog");
        profile->Account().SetCredentials("editor", "pw");
        AddBuiltInLayouts(layouts);
        article.SetHeading("Twenty screens");
        for (int i = 1; i <= kScreens; ++i) {
            TKelScreen* s = article.Screens().Add();
            s->SetCaption("Screen " + std::to_string(i));
            s->Pic().SetWebImage(s->Id() + ".png");
            // Each file's bytes differ by screen number, so no two uploads are identical.
            kelpics::testutil::WriteFile(dir / (s->Id() + ".png"), "\x89PNG" + std::to_string(i));
        }
    }

    Reply Blog(const RecordedRequest& r) {
        const std::string method = testutil::MethodName(r);
        if (method == "metaWeblog.getCategories") return Reply::Ok(Answer("<value><array><data></data></array></value>"));
        if (method == "metaWeblog.newMediaObject") {
            const std::string name = UploadName(r);
            if (name == faulty)
                return Reply::Ok(
                    "<?xml version=\"1.0\"?><methodResponse><fault><value><struct>"
                    "<member><name>faultCode</name><value><int>500</int></value></member>"
                    "<member><name>faultString</name><value><string>Could not write file</string></value>"
                    "</member></struct></value></fault></methodResponse>");
            // Counted only after the fault check, so the failing upload never adds to the measured
            // overlap.
            const int now = ++inFlight;
            // Lifts mostInFlight to now unless it is already higher. On a lost race,
            // compare_exchange_weak reloads seen, and the loop retries while now is still larger.
            // Example: with seen 2 and now 3 it stores 3; with seen 4 and now 3 it leaves 4.
            for (int seen = mostInFlight.load(); now > seen && !mostInFlight.compare_exchange_weak(seen, now);) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(uploadMs));
            --inFlight;
            // The id is 700 plus the screen number taken from the name, so screen 1 gets 701; the
            // test checks these ids against PublishedImages.
            return Reply::Ok(Answer("<value><struct><member><name>url</name><value><string>" + Address(name) +
                                    "</string></value></member><member><name>id</name><value><string>" +
                                    std::to_string(700 + ScreenOf(name)) + "</string></value></member></struct></value>"));
        }
        if (method == "metaWeblog.newPost") return Reply::Ok(Answer("<value><string>42</string></value>"));
        if (method == "metaWeblog.getPost")
            return Reply::Ok(
                Answer("<value><struct><member><name>link</name><value><string>http://127.0.0.1/?p=42"
                       "</string></value></member></struct></value>"));
        // Any other method gets a 400, which would turn into a failed run.
        return Reply::Status(400, "Bad Request");
    }
    std::string Address(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(server.Port()) + "/uploads/" + name;
    }
    // Reads N from a name like "screen-N.png", e.g. 12 from "screen-12.png"; returns 0 when the
    // pattern is absent.
    static int ScreenOf(const std::string& name) {
        std::smatch m;
        return std::regex_search(name, m, std::regex("screen-([0-9]+)")) ? std::stoi(m[1].str()) : 0;
    }
    std::unique_ptr<TWordPressPublisher> Publisher(int parallel) {
        auto p = std::make_unique<TWordPressPublisher>(&article, dir.Path(), profile.get());
        p->SetLayoutItem(layouts.First());
        p->ParallelUploads = parallel;
        p->ProgressHook = [this](TInternetTransfer*, const std::string& t) { progress.push_back(t); };
        return p;
    }
    // Method names of all requests the server has seen since the fixture was built, across every
    // run in the test.
    std::vector<std::string> Methods() const {
        std::vector<std::string> out;
        for (const auto& r : server.Requests()) out.push_back(testutil::MethodName(r));
        return out;
    }
};

TEST_F(ParallelUploads, GoUpAtOnceOverKeptAliveConnectionsAndEverythingElseStaysInOrder) {
    struct Case {
        int parallel;
        int mostAtOnce;   // at most this many uploads on their way at once ...
        int leastAtOnce;  // ... and at least this many at some moment
    };
    // Asking for 9 still expects at most 4 at once, so the publisher caps uploads at 4; with 4 or
    // more, at least 2 must overlap at some moment.
    for (const Case c : {Case{1, 1, 1}, Case{4, 4, 2}, Case{9, 4, 2}}) {
        SCOPED_TRACE("parallel uploads " + std::to_string(c.parallel));
        // The server keeps the requests and connections of earlier cases, so these counts mark
        // where this run begins.
        const size_t before = server.Requests().size();
        const int connectionsBefore = server.Connections();
        mostInFlight = 0;
        progress.clear();
        auto publisher = Publisher(c.parallel);
        publisher->Run();
        ASSERT_FALSE(publisher->GetResponse().Failed()) << publisher->GetResponse().ErrorText();

        // The whole publication over as many kept-alive connections as uploads go at once.
        EXPECT_LE(server.Connections() - connectionsBefore, c.mostAtOnce);
        EXPECT_LE(mostInFlight.load(), c.mostAtOnce);
        EXPECT_GE(mostInFlight.load(), c.leastAtOnce);

        // Categories first, the post after the last upload.
        std::vector<std::string> methods = Methods();
        // Drops the requests of earlier cases.
        methods.erase(methods.begin(), methods.begin() + static_cast<std::ptrdiff_t>(before));
        std::vector<std::string> expected{"metaWeblog.getCategories"};
        expected.insert(expected.end(), kScreens, "metaWeblog.newMediaObject");
        expected.insert(expected.end(), {"metaWeblog.newPost", "metaWeblog.getPost"});
        EXPECT_EQ(methods, expected);

        // The progress lines as one upload after another gives them, in screen order.
        std::vector<std::string> lines{"Ready to publish...", "Synchronizing categories ..."};
        for (int i = 1; i <= kScreens; ++i) {
            const std::string name = "screen-" + std::to_string(i) + ".png";
            lines.push_back("Uploading image file (" + std::to_string(i) + " of 20): " + name);
            lines.push_back("Uploaded as: " + Address(name));
        }
        lines.insert(lines.end(), {"Building article code ...", "Posting article ...", "Done."});
        // Even with overlapping uploads, the lines come out as if the uploads ran one after
        // another, each "Uploading" line directly followed by its "Uploaded as" line.
        EXPECT_EQ(progress, lines);

        // Every screen's picture in the post and the record, in screen order, with its id.
        const std::string post = server.Requests().at(server.Requests().size() - 2).body;
        size_t at = 0;
        for (int i = 1; i <= kScreens; ++i) {
            const size_t found = post.find(Address("screen-" + std::to_string(i) + ".png"), at);
            EXPECT_NE(found, std::string::npos) << "screen " << i;
            // Each search starts where the previous address was found, so the addresses must
            // appear in screen order.
            if (found != std::string::npos) at = found;
        }
        ASSERT_EQ(publisher->PublishedImages().size(), static_cast<size_t>(kScreens));
        for (int i = 0; i < kScreens; ++i) {
            EXPECT_EQ(publisher->PublishedImages()[i].File, article.Screens()[i]->Pic().WebImageFileName());
            // Screen index i is screen number i+1, so its id is 701 + i.
            EXPECT_EQ(publisher->PublishedImages()[i].AttachmentId, std::to_string(701 + i));
        }
    }
}

TEST_F(ParallelUploads, AFailedUploadEndsThePublicationAndNothingIsSentAfterIt) {
    // The third screen's upload fails at once while the others before and after it take long:
    // the uploads on their way are awaited, none starts after the failure, nothing is posted.
    faulty = "screen-3.png";
    uploadMs = 400;
    // With 4 at once, screens 1 to 4 are under way when screen 3 fails; screen 5 and later must
    // never start.
    auto publisher = Publisher(4);
    try {
        publisher->Run();
        FAIL() << "no error";
    } catch (const Exception& e) {
        // The error names the screen's image file, then the fault code and fault string; the
        // double space is part of the expected text.
        EXPECT_EQ(std::string(e.what()),
                  "Error during uploading image " + article.Screens()[2]->Id() + ".png\r\n500:  Could not write file");
    }
    std::multiset<std::string> uploaded;
    for (const auto& r : server.Requests())
        if (testutil::MethodName(r) == "metaWeblog.newMediaObject") uploaded.insert(UploadName(r));
    // A multiset, since uploads over several connections can arrive in any order.
    EXPECT_EQ(uploaded, (std::multiset<std::string>{"screen-1.png", "screen-2.png", "screen-3.png", "screen-4.png"}));
    const std::vector<std::string> methods = Methods();
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "metaWeblog.newPost"), 0);
    // One getCategories request plus the uploads, with no newPost or getPost.
    EXPECT_EQ(methods.size(), 1u + uploaded.size());

    // The lines end at the failed upload, as they do one upload after another.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), "Uploading image file (3 of 20): screen-3.png");
    // Only screens 1 and 2 report "Uploaded as"; screen 4 finished after the failure and gets no
    // line.
    EXPECT_EQ(std::count_if(progress.begin(), progress.end(),
                            [](const std::string& l) { return l.rfind("Uploaded as: ", 0) == 0; }),
              2);
    // The uploads that were made, the one after the failure too, are the publication's.
    std::vector<std::string> made;
    for (const TRecordedImage& image : publisher->PublishedImages()) made.push_back(image.Url);
    // Screen 4's upload still counts among the published images, though no progress line names it.
    EXPECT_EQ(made, (std::vector<std::string>{Address("screen-1.png"), Address("screen-2.png"), Address("screen-4.png")}));
}

}  // namespace
}  // namespace kelpics
