#include <gtest/gtest.h>

#include <regex>

#include "projects/projects.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/mainThread.h"
#include "settings/publisherInfo.h"
#include "publish/publishers.h"
#include "settings/settings.h"
#include "tests/support/testServer.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using kelpics::testutil::Reply;
using kelpics::testutil::TempDir;
using kelpics::testutil::TestServer;

class ProjectPublication : public ::testing::Test {
protected:
    TempDir data;
    TestServer server;
    TKelPicsSettings settings{data.Path()};
    TKelPicsProjectList list{data.Path()};
    TKelPicsProject* project = nullptr;
    // Captured as the fixture is built, before SetUp replaces the base with the test server's
    // address.
    std::string savedBase = NativeServiceBase();
    std::vector<std::string> errors;
    bool finished = false;

    void SetUp() override {
        settings.Load();
        SetNativeServiceBase(server.Url("/"));
        project = list.NewProject();
        project->SetTitle("Article");
        project->Instruction().Screens().Add()->SetCaption("One");
        project->Save();
        project->OnError = [this](const std::string& t) { errors.push_back(t); };
        project->OnFinished = [this] { finished = true; };
    }
    void TearDown() override { SetNativeServiceBase(savedBase); }

    TPublisherInfo* AddProfile(int type) {
        auto p = settings.Publishers().NewProfile(type);
        p->SetTitle("P");
        p->SetHomePage("127.0.0.1");
        p->Account().SetCredentials("me", "pw");
        TPublisherInfo* added = settings.Publishers().Add(std::move(p));
        project->Settings().SetPubInfo(added->Id());
        return added;
    }
    // Resets finished before each start, so a flag left set by an earlier publication can't end
    // the pump at once.
    void PublishAndWait(bool draft) {
        TMainThreadQueue main;
        finished = false;
        project->Publish(settings, draft, main);
        ASSERT_TRUE(main.PumpUntil([this] { return finished; }, 30000));
        // Both waits must succeed within 30 seconds; the second makes sure no transfer thread is
        // still running when the test body goes on.
        ASSERT_TRUE(TTransferThread::WaitForAll(30000));
    }
};

TEST_F(ProjectPublication, NativeServiceSuccessSetsTheAddressButNotThePostDetails) {
    AddProfile(0);
    server.Enqueue(
        Reply::Ok("<kelpics version=\"1\"><response code=\"3\"><message>ok</message>"
                  "<permalink>http://127.0.0.1/i/3</permalink></response></kelpics>"));
    // Asks for a draft, yet the checks below expect Draft to stay false and the post details to
    // stay empty; only the project's own address is set.
    PublishAndWait(true);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(project->PublishedUrl(), "http://127.0.0.1/i/3");
    EXPECT_EQ(project->PostDetails().PublishedUrl, "");
    EXPECT_FALSE(project->PostDetails().Draft);  // the service has no drafts
    // Each log line must carry a timestamp, and the first one marks the start of the publication.
    ASSERT_EQ(project->Log().size(), 4u);
    // Each line begins with the local date and time and ": ".
    const std::regex stamped("^[0-9][0-9/.:, AMP-]*[0-9M]: .+");
    for (const auto& line : project->Log()) EXPECT_TRUE(std::regex_match(line, stamped)) << line;
    EXPECT_NE(project->Log()[0].find(": Ready to publish..."), std::string::npos);
}

TEST_F(ProjectPublication, FailuresKeepTheAddresses) {
    AddProfile(0);
    // A single 500 reply becomes one error whose text is the status line, also written to the last
    // log line, and the published address stays empty.
    server.Enqueue(Reply::Status(500, "Internal Server Error"));
    PublishAndWait(false);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(project->PublishedUrl(), "");
    EXPECT_NE(project->Log().back().find(": HTTP/1.1 500 Internal Server Error"), std::string::npos);

    // No profile of that id: nothing to publish to.
    errors.clear();
    TMainThreadQueue main;
    TKelPicsProject lone(data.Path());
    lone.OnError = [this](const std::string& t) { errors.push_back(t); };
    bool done = false;
    lone.OnFinished = [&] { done = true; };
    // Settings in a separate folder hold no profile, so id 12345 matches nothing.
    TKelPicsSettings empty(data / "other/");
    lone.Settings().SetPubInfo(12345);
    lone.Publish(empty, false, main);
    // OnFinished has already run without pumping the queue, so this failure is reported
    // synchronously and no publisher is made.
    EXPECT_TRUE(done);
    EXPECT_EQ(errors, (std::vector<std::string>{"Destination site is not specified"}));
    EXPECT_EQ(lone.Publisher(), nullptr);
}

TEST_F(ProjectPublication, ASecondStartWhileOneRunsIsRefused) {
    AddProfile(0);
    Reply slow = Reply::Ok("<kelpics><response code=\"1\"/></kelpics>");
    // The 500 ms delay keeps the first publication running while the second call is made.
    slow.delayMs = 500;
    server.Enqueue(slow);
    TMainThreadQueue main;
    project->Publish(settings, false, main);
    EXPECT_TRUE(project->Publishing());
    TPublisher* running = project->Publisher();
    // Refused: the running publisher is kept, and only the refusal message reaches OnError.
    project->Publish(settings, false, main);
    EXPECT_EQ(project->Publisher(), running);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "A publication of this article is still running");
    // Nor can the article be deleted or dropped from the list meanwhile.
    EXPECT_THROW(list.DeleteProject(project), Exception);
    EXPECT_THROW(list.Remove(project), Exception);
    EXPECT_EQ(list.IndexOf(project), 0);
    EXPECT_TRUE(folders::FileExists(project->ProjectFile()));
    // The test lets the first publication end before it finishes, so Publishing() is false again.
    ASSERT_TRUE(main.PumpUntil([this] { return finished; }, 30000));
    EXPECT_FALSE(project->Publishing());
    ASSERT_TRUE(TTransferThread::WaitForAll(30000));
}

TEST_F(ProjectPublication, PreviewShowsOnlyImagesThatExist) {
    AddProfile(1);
    ResolveAgainst(project->Settings(), settings);
    TKelScreen* with = project->Instruction().Screens()[0];
    with->Pic().SetWebImage(with->Id() + ".png");
    // Only the first screen's image is written; the second names a file that doesn't exist.
    kelpics::testutil::WriteFile(project->PathInFolder(with->Pic().WebImage()), "png");
    TKelScreen* without = project->Instruction().Screens().Add();
    without->SetCaption("Two");
    without->Pic().SetWebImage(without->Id() + ".png");
    const std::string page = project->BuildPreview();
    EXPECT_NE(page.find("file://" + project->Folder() + with->Id() + ".png"), std::string::npos) << page;
    // The second screen's image is left out while its caption "Two" still shows, and an address
    // for a missing file is empty.
    EXPECT_EQ(page.find(without->Id()), std::string::npos);
    EXPECT_NE(page.find("Two"), std::string::npos);
    EXPECT_EQ(project->ImageAddress("missing.png"), "");
}

}  // namespace
}  // namespace kelpics
