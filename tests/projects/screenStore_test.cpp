// Storing a screen: the files it leaves in the article's folder and what the saved project,
// list and settings say of them, read back from disk.
#include "projects/screenStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "model/kelPicsImages.h"
#include "platform/codecs.h"
#include "projects/projects.h"
#include "settings/settings.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using kelpics::testutil::ReadFile;
using kelpics::testutil::TempDir;
using kelpics::testutil::WriteFile;
namespace fs = std::filesystem;

TBitmap32 Picture(int w, int h, TColor32 colour) {
    TBitmap32 b(w, h, colour);
    // A stripe, so that a picture and its copy at another size tell apart.
    for (int y = 0; y < h; ++y) b.ScanLine(y)[0] = Color32(0, 0, 0);
    return b;
}

// A data folder with one article of one screen, as the window and the tool hold them.
struct ScreenStore : ::testing::Test {
    TempDir dir;
    TKelPicsSettings settings{dir.Path()};
    TKelPicsProjectList list{dir.Path()};
    TKelPicsProject* project = nullptr;
    TKelScreen* screen = nullptr;
    TBitmap32 capture = Picture(60, 40, Color32(200, 30, 30));
    int webWrites = 0;

    void SetUp() override {
        settings.Load();
        list.Load();
        project = list.NewProject();
        project->SetTitle("Stored");
        screen = project->Instruction().Screens().Add();
    }

    // The picture as the view shows it: the capture itself at its size.
    TStoredPicture PictureOf(const TBitmap32* full, TSize display, const TBitmap32& shown) {
        TStoredPicture p;
        p.Capture = full;
        p.Display = display;
        p.WriteWebImage = [this, shown](const std::string& path) {
            ++webWrites;
            return SaveWebImage(shown, path, false);
        };
        return p;
    }

    std::string InFolder(const std::string& name) const { return project->Folder() + name; }

    // The project as the next run reads it.
    std::unique_ptr<TKelPicsProjectList> Reread() const {
        auto again = std::make_unique<TKelPicsProjectList>(dir.Path());
        again->Load();
        return again;
    }
};

TEST_F(ScreenStore, WritesBothFilesAndSavesProjectListAndSettings) {
    TScreenStore store;
    store.Picture = PictureOf(&capture, {60, 40}, capture);
    store.Picture->Marks.Places.push_back({0.25, 0.5});
    bool written = false;
    store.Picture->Written = [&] { written = true; };
    store.Caption = "Open the menu";
    store.Annotation = "Then choose.";
    EXPECT_TRUE(StoreScreen(*project, list, settings, *screen, store));
    EXPECT_TRUE(written);

    // The ".bmp" is the capture; the web image is the one the writer made, named in the record.
    const auto bmp = codecs::DecodeBmp(ReadFile(InFolder(screen->Pic().ImageFileName())));
    ASSERT_TRUE(bmp);
    EXPECT_TRUE(*bmp == capture);
    ASSERT_FALSE(screen->Pic().WebImage().empty());
    EXPECT_TRUE(screen->Pic().IsOwnWebImage(screen->Pic().WebImage()));
    const TWebImageOrigin& origin = screen->Pic().WebImageOrigin();
    EXPECT_EQ(origin.Capture, FileDigest(InFolder(screen->Pic().ImageFileName())));
    EXPECT_EQ(origin.Image, FileDigest(InFolder(screen->Pic().WebImage())));
    EXPECT_EQ(origin.Marks, screen->Pic().MarksDigest());

    // What the next run reads: the article with its screen, and the settings naming it last.
    const auto again = Reread();
    ASSERT_EQ(again->Count(), 1);
    TKelPicsProject* read = again->OpenProject(project->ProjectFile());
    ASSERT_TRUE(read);
    ASSERT_EQ(read->Instruction().Screens().Count(), 1);
    const TKelScreen& stored = *read->Instruction().Screens()[0];
    EXPECT_EQ(stored.Caption(), "Open the menu");
    EXPECT_EQ(stored.Annotation(), "Then choose.");
    EXPECT_EQ(stored.Pic().Width(), 60);
    EXPECT_EQ(stored.Pic().Height(), 40);
    EXPECT_EQ(stored.Pic().WebImage(), screen->Pic().WebImage());
    EXPECT_EQ(stored.Pic().PlaceMarks().Count(), 1);
    EXPECT_EQ(stored.Pic().WebImageOrigin(), origin);
    TKelPicsSettings settingsAgain(dir.Path());
    settingsAgain.Load();
    EXPECT_EQ(settingsAgain.LastProject(), project->ProjectFile());
}

// Web images of the screen in other formats go only when a new one was written; another
// screen's files and the new one stay.
TEST_F(ScreenStore, OtherWebImagesGoOnlyWhenANewOneWasWritten) {
    struct Case {
        const char* name;
        bool withPicture;
        bool oldOnesStay;
    };
    for (const Case c : {Case{"a new web image", true, false}, Case{"texts only", false, true}}) {
        SCOPED_TRACE(c.name);
        project->EnsureFolder();
        const std::string id = screen->Pic().Id();
        for (const char* ext : {".jpg", ".gif", ".png"}) WriteFile(InFolder(id + ext), "an older web image");
        WriteFile(InFolder("other.jpg"), "another screen's");
        TScreenStore store;
        if (c.withPicture) store.Picture = PictureOf(&capture, {60, 40}, capture);
        store.Caption = "Texts";
        EXPECT_EQ(StoreScreen(*project, list, settings, *screen, store), c.withPicture);
        int left = 0;
        for (const char* ext : {".jpg", ".gif", ".png"}) left += fs::exists(InFolder(id + ext));
        if (c.oldOnesStay) {
            EXPECT_EQ(left, 3);
        } else {
            EXPECT_EQ(left, 1);
            EXPECT_NE(ReadFile(InFolder(screen->Pic().WebImage())), "an older web image");
        }
        EXPECT_TRUE(fs::exists(InFolder("other.jpg")));
        for (const char* ext : {".jpg", ".gif", ".png"}) fs::remove(InFolder(id + ext));
    }
}

// Marks or size changed, no new capture: the ".bmp" stays, the web image is made again, the
// texts not given stay.
TEST_F(ScreenStore, WithoutACaptureTheBmpAndTheTextsNotGivenStay) {
    TScreenStore first;
    first.Picture = PictureOf(&capture, {60, 40}, capture);
    first.Caption = "Kept";
    StoreScreen(*project, list, settings, *screen, first);
    const std::string bmpBefore = ReadFile(InFolder(screen->Pic().ImageFileName()));

    TScreenStore second;
    const TBitmap32 smaller = Picture(30, 20, Color32(30, 200, 30));
    second.Picture = PictureOf(nullptr, {30, 20}, smaller);
    second.Picture->Marks.Places.push_back({0.5, 0.5});
    EXPECT_TRUE(StoreScreen(*project, list, settings, *screen, second));
    EXPECT_EQ(ReadFile(InFolder(screen->Pic().ImageFileName())), bmpBefore);
    const auto web = LoadImageFile(InFolder(screen->Pic().WebImage()));
    ASSERT_TRUE(web);
    EXPECT_EQ(web->Width(), 30);
    EXPECT_EQ(screen->Pic().Width(), 30);
    EXPECT_EQ(screen->Pic().PlaceMarks().Count(), 1);
    EXPECT_EQ(screen->Caption(), "Kept");
    EXPECT_EQ(webWrites, 2);
}

// A web image that cannot be written: nothing is saved, and the caller is not told the picture
// is written (its next store writes it again).
TEST_F(ScreenStore, AFailedWebImageSavesNothing) {
    TScreenStore store;
    store.Picture = PictureOf(&capture, {60, 40}, capture);
    store.Picture->WriteWebImage = [](const std::string&) -> std::string { throw std::runtime_error("disk full"); };
    bool written = false;
    store.Picture->Written = [&] { written = true; };
    store.Caption = "Never saved";
    EXPECT_THROW(StoreScreen(*project, list, settings, *screen, store), std::runtime_error);
    EXPECT_FALSE(written);
    EXPECT_FALSE(fs::exists(project->ProjectFile()));
    EXPECT_FALSE(fs::exists(list.ListFile()));
    EXPECT_FALSE(fs::exists(settings.SettingsFile()));
}

}  // namespace
}  // namespace kelpics
