/*
 * Tests the transfer thread that runs a TInternetTransfer off the main thread and hands its events
 * back through a TMainThreadQueue. It also checks what a TPublisher takes from its profile.
 * ScriptedTransfer plays back preset progress lines and then either throws or succeeds. RunToEnd
 * starts it, pumps the queue until done and waits for the thread to end. The publisher test uses a
 * subclass whose DoPublish does nothing, so only the base class's handling of home page, account
 * and draft flag is seen.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "publish/internetTransfer.h"
#include "settings/publisherInfo.h"

namespace kelpics {
namespace {

class ScriptedTransfer : public TInternetTransfer {
public:
    std::vector<std::string> progress;
    std::string failWith;
    std::thread::id ranOn;
    TGeneralResponse response;

    TGeneralResponse& GetResponse() override { return response; }
    // Records its thread and reports each line through ReportProgress; it then throws when
    // failWith is set and otherwise marks the response succeeded.
    void Run() override {
        ranOn = std::this_thread::get_id();
        for (const auto& p : progress) ReportProgress(p);
        if (!failWith.empty()) throw Exception(failWith);
        response.SetSucceeded();
    }
};

// Runs a transfer in its thread and records, on the main thread, every event in order.
std::vector<std::string> RunToEnd(TInternetTransfer* transfer) {
    TMainThreadQueue main;
    std::vector<std::string> events;
    bool done = false;
    const auto mainId = std::this_thread::get_id();
    // The callbacks capture these locals by reference, so the function waits below for every
    // transfer thread before returning.
    auto thread = std::make_unique<TTransferThread>(transfer, main);
    thread->OnError = [&](TTransferThread*, const std::string& t) {
        EXPECT_EQ(std::this_thread::get_id(), mainId);
        events.push_back("error: " + t);
    };
    thread->OnProgress = [&](TTransferThread*, const std::string& t) {
        EXPECT_EQ(std::this_thread::get_id(), mainId);
        events.push_back("progress: " + t);
    };
    // Sets the flag that PumpUntil polls; the done event is expected last, after every progress or
    // error event.
    thread->OnDone = [&](TTransferThread* t) {
        EXPECT_EQ(t->Transfer(), transfer);
        events.push_back("done");
        done = true;
    };
    // Ownership passes to Start, so the test keeps no pointer to the thread.
    TTransferThread::Start(std::move(thread));
    // Runs the queued events on this thread until done is set, with 10000 as the limit.
    EXPECT_TRUE(main.PumpUntil([&] { return done; }, 10000));
    EXPECT_TRUE(TTransferThread::WaitForAll(10000));
    return events;
}

TEST(Transfer, EventsArriveOnTheMainThreadInOrderWithDoneLast) {
    ScriptedTransfer ok;
    ok.progress = {"one", "two", "three"};
    EXPECT_EQ(RunToEnd(&ok), (std::vector<std::string>{"progress: one", "progress: two", "progress: three", "done"}));
    EXPECT_FALSE(ok.response.Failed());
    EXPECT_NE(ok.ranOn, std::this_thread::get_id());

    ScriptedTransfer failing;
    failing.failWith = "Cannot reach the blog";
    // The thrown text arrives as an error event and is also written into the response's error
    // text.
    EXPECT_EQ(RunToEnd(&failing), (std::vector<std::string>{"error: Cannot reach the blog", "done"}));
    EXPECT_TRUE(failing.response.Failed());
    EXPECT_EQ(failing.response.ErrorText(), "Cannot reach the blog");
    // The hooks are unbound once the thread is gone.
    EXPECT_FALSE(failing.ProgressHook);

    // Without a transfer, only the done event comes.
    EXPECT_EQ(RunToEnd(nullptr), (std::vector<std::string>{"done"}));
}

class NoopPublisher : public TPublisher {
public:
    using TPublisher::TPublisher;
    void DoPublish() override {}
};

TEST(Transfer, PublisherTakesItsProfile) {
    TKelInstruction article;
    auto blog = CreatePublisherInfo(1, 3);
    auto native = CreatePublisherInfo(0, 4);
    ASSERT_TRUE(blog && native);
    blog->SetHomePage("  myblog.example/wp ");
    blog->Account().SetCredentials("ann", "pw");

    NoopPublisher toBlog(&article, "/p/", blog.get());
    EXPECT_EQ(toBlog.HomePage(), "http://myblog.example/wp");
    // Its own copy of the account: what the profile does later does not reach it.
    ASSERT_NE(toBlog.Account(), nullptr);
    EXPECT_NE(toBlog.Account(), &blog->Account());
    blog->Account().SetCredentials("bob", "other");
    // Destroying the profile leaves the publisher's copy of the account intact.
    blog.reset();
    EXPECT_EQ(toBlog.Account()->UserName(), "ann");
    EXPECT_EQ(toBlog.Account()->Password(), "pw");
    // SetDraft returns the draft state after the call: true, then false on this profile, and false
    // on the other profile or with no profile.
    EXPECT_TRUE(toBlog.SetDraft(true));
    EXPECT_TRUE(toBlog.IsDraft());
    EXPECT_FALSE(toBlog.SetDraft(false));

    NoopPublisher toService(&article, "/p/", native.get());
    EXPECT_FALSE(toService.SetDraft(true));
    EXPECT_FALSE(toService.IsDraft());

    NoopPublisher nowhere(&article, "/p/", nullptr);
    EXPECT_EQ(nowhere.Account(), nullptr);
    EXPECT_EQ(nowhere.HomePage(), "");
    EXPECT_FALSE(nowhere.SetDraft(true));
    // Without a profile the response counts as failed even though nothing has run.
    EXPECT_TRUE(nowhere.GetResponse().Failed());
}

}  // namespace
}  // namespace kelpics
