/*
 * Builds a TEditor in SetUp from settings and a project list loaded out of a fresh temporary
 * folder, then creates and saves one titled article and keeps its project file path, so a test can
 * open it through Open. Click sends an address through BeforeNavigate as the page would and
 * expects it to return false. SlowBlog's handler chooses each reply by the method name found in
 * the request body and holds it back by delayMs, and PostTitles reads back what was sent to
 * newPost. EditorFaults adds a current blog profile and a Wait that pumps the main-thread queue
 * before waiting on the transfer threads.
 */
#pragma once
// The fixtures of the window's logic driven headless: a TEditor over the fakes of the window,
// with real settings, a real project list in a temporary folder and one listed article; and a
// blog on 127.0.0.1 that answers slowly.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/makerAddresses.h"
#include "editor/uEditor.h"
#include "platform/mainThread.h"
#include "render/kelPicsUtils.h"
#include "tests/support/editorFakes.h"
#include "tests/support/testServer.h"
#include "tests/testutil.h"

namespace kelpics {

using testutil::FakeDesktop;
using testutil::FakeDialogs;
using testutil::FakePanel;
using testutil::FakeView;
using testutil::Picture;
using testutil::TempDir;

class EditorFlow : public ::testing::Test {
protected:
    // Must stay declared before settings and projects: members are built in declaration order, and
    // both of them read data.Path() in their initializers.
    TempDir data;
    TKelPicsSettings settings{data.Path()};
    TKelPicsProjectList projects{data.Path()};
    FakeView page, header;
    FakePanel panel;
    FakeDialogs dialogs;
    FakeDesktop desktop;
    TMainThreadQueue mainThread;
    // Declared after everything the editor is handed, so it is destroyed first, while the fakes,
    // settings and queue it refers to still exist.
    std::unique_ptr<TEditor> editor;
    std::string projectFile;

    void SetUp() override {
        settings.Load();
        projects.Load();
        // One FakeDialogs object fills three dialog parameters, so every dialog the editor opens
        // is recorded in the same place.
        editor = std::make_unique<TEditor>(settings, projects, page, header, panel, dialogs, dialogs, dialogs, desktop,
                                           mainThread);
        // The article is made after the editor exists, in the same list the editor holds; its own
        // Save comes before the list's Save.
        TKelPicsProject* p = projects.NewProject();
        p->SetTitle("How to crop");
        p->Save();
        projects.Save();
        projectFile = p->ProjectFile();
    }
    // Page is the usual source; the address is printed when the expectation fails, so a failing
    // call is named.
    void Click(const std::string& url, TViewSource source = TViewSource::Page) {
        EXPECT_FALSE(editor->BeforeNavigate(url, source)) << url;
    }
    void Open() { Click(ShowUrl(projectFile)); }
    std::string SecondArticleFile(const std::string& title) {
        TKelPicsProject* p = projects.NewProject();
        p->SetTitle(title);
        p->Save();
        projects.Save();
        return p->ProjectFile();
    }
};

// A blog on 127.0.0.1 that answers every call after a delay, failing newPost when told.
struct SlowBlog {
    testutil::TestServer server;
    // Atomic so a test can change these while the server's handler reads them. newPost fails with
    // 500 until a test sets failPost to false.
    std::atomic<bool> failPost{true};
    std::atomic<int> delayMs{300};
    SlowBlog() {
        server.SetHandler([this](const testutil::RecordedRequest& r) {
            // Every other call gets an empty array; the checks below replace it for newMediaObject
            // and newPost.
            testutil::Reply reply = testutil::Reply::Ok(testutil::Answer("<value><array><data></data></array></value>"));
            if (r.body.find("metaWeblog.newMediaObject") != std::string::npos)
                reply = testutil::Reply::Ok(testutil::Answer(
                    "<value><struct><member><name>url</name><value>http://127.0.0.1/a.png</value></member></struct></value>"));
            if (r.body.find("metaWeblog.newPost") != std::string::npos)
                reply = failPost ? testutil::Reply::Status(500, "Internal Server Error")
                                 : testutil::Reply::Ok(testutil::Answer("<value><string>42</string></value>"));
            // The delay holds back every reply, the 500 too.
            reply.delayMs = delayMs;
            return reply;
        });
    }
    // One entry per newPost request, in the order the server recorded them: 80 characters from the
    // title member's name tag on, so the tag and the markup after the value are included; substr
    // stops at the body's end, and an entry is "" when the body has no title.
    std::vector<std::string> PostTitles() {
        std::vector<std::string> titles;
        for (const auto& r : server.Requests()) {
            if (r.body.find("metaWeblog.newPost") == std::string::npos) continue;
            const auto at = r.body.find("<name>title</name>");
            titles.push_back(at == std::string::npos ? "" : r.body.substr(at, 80));
        }
        return titles;
    }
};

class EditorFaults : public EditorFlow {
protected:
    TPublisherInfo* AddBlog(const std::string& url) {
        auto fresh = settings.Publishers().NewProfile(kWordPressType);
        fresh->SetTitle("Blog");
        fresh->SetHomePage(url);
        fresh->Account().SetCredentials("me", "pw");
        // The profile is moved into the list; the pointer Add returns is the one made current and
        // handed back.
        TPublisherInfo* blog = settings.Publishers().Add(std::move(fresh));
        settings.Publishers().SetCurrent(blog);
        return blog;
    }
    std::string SecondArticle(const std::string& title) {
        TKelPicsProject* p = projects.NewProject();
        p->SetTitle(title);
        p->Save();
        projects.Save();
        return p->ProjectFile();
    }
    // A failed ASSERT here ends only Wait, not the calling test, so the transfer wait is skipped
    // after a pump timeout. Both waits are given 30000.
    void Wait(const std::function<bool()>& done) {
        ASSERT_TRUE(mainThread.PumpUntil(done, 30000));
        ASSERT_TRUE(TTransferThread::WaitForAll(30000));
    }
};

}  // namespace kelpics
