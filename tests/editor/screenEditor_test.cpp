// The screen editor driven through the window's logic: storing, moving between, inserting and
// deleting screens, undoing a delete, the image commands, the focus and the stored sizes.
#include "editor/uEditor.h"
#include "editor/recordedSteps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <tuple>

#include "editor/articlePages.h"
#include "editor/stripPages.h"
#include "editor/makerAddresses.h"
#include "editor/publishPages.h"
#include "editor/settingsPages.h"
#include "model/kelPicsImages.h"
#include "platform/codecs.h"
#include "platform/systemProxy.h"
#include "tests/support/secretShot.h"
#include "tests/support/testServer.h"
#include "tests/editor/editorFixture.h"
#include "platform/folders.h"
#include "render/kelPicsUtils.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using testutil::TempDir;
using testutil::WriteFile;
namespace fs = std::filesystem;

TEST_F(EditorFlow, StoringNavigatingInsertingAndDeletingScreens) {
    Open();
    // Screen 1: a caption and a picture.
    panel.caption = "Open the menu";
    editor->UpdateNavigation();
    EXPECT_TRUE(panel.navigation.NextEnabled);
    editor->SetScreenImage(Picture(1024, 700, Color32(200, 30, 30)));
    EXPECT_EQ(editor->View().DisplaySize().Width, 480);
    TKelScreen* first = editor->CurrentScreen();
    editor->GoNextScreen();
    // The first screen was stored: its ".bmp", its web image, the project, the list, the settings.
    const std::string folder = editor->Project()->Folder();
    EXPECT_TRUE(folders::FileExists(folder + first->Id() + ".bmp"));
    ASSERT_FALSE(first->Pic().WebImage().empty());
    EXPECT_TRUE(folders::FileExists(folder + first->Pic().WebImage()));
    EXPECT_EQ(first->Caption(), "Open the menu");
    EXPECT_EQ(first->Pic().Width(), 480);
    EXPECT_EQ(settings.LastProject(), projectFile);
    EXPECT_EQ(panel.navigation.ScreenLabel, "Screen #2. Caption");
    EXPECT_TRUE(panel.navigation.PreviousVisible);
    EXPECT_FALSE(panel.navigation.NextEnabled);  // the new screen is empty
    EXPECT_EQ(panel.caption, "");

    // Back from the empty last screen removes it.
    editor->GoPreviousScreen();
    EXPECT_EQ(editor->Project()->Instruction().Screens().Count(), 1);
    EXPECT_EQ(editor->CurrentScreen(), first);
    EXPECT_EQ(panel.caption, "Open the menu");
    EXPECT_TRUE(editor->View().HasImage()) << "the stored picture is shown again from its file";
    EXPECT_TRUE(editor->FullSizeImage().Empty());

    // Insert before the first: it becomes number 1, the old first number 2.
    editor->InsertScreenBefore();
    EXPECT_EQ(panel.navigation.ScreenLabel, "Screen #1. Caption");
    EXPECT_EQ(editor->Project()->Instruction().Screens().IndexOf(first), 1);
    EXPECT_EQ(panel.screens.size(), 2u);
    EXPECT_EQ(panel.screens[1], (TScreensMenuItem{"Screen 2.  Open the menu", false}));
    EXPECT_TRUE(panel.screens[0].Checked);
    // An empty screen cannot be deleted or inserted around.
    editor->DeleteCurrentScreen();
    EXPECT_TRUE(dialogs.questions.empty());

    // Deleting asks; No keeps it, Yes deletes it with its files.
    editor->GoToScreen(1);
    EXPECT_EQ(editor->CurrentScreen(), first);
    dialogs.answer = false;
    editor->DeleteCurrentScreen();
    EXPECT_EQ(dialogs.questions.back(), "Deleting screen: Do you want to delete current screen?\r\n\r\nOpen the menu");
    EXPECT_EQ(editor->CurrentScreen(), first);
    dialogs.answer = true;
    const std::string bmp = folder + first->Id() + ".bmp";
    editor->DeleteCurrentScreen();
    EXPECT_FALSE(folders::FileExists(bmp));
    EXPECT_EQ(editor->Project()->Instruction().Screens().Count(), 1);
    EXPECT_EQ(panel.navigation.ScreenLabel, "Screen #1. Caption");

    // Deleting the only screen leaves one new empty screen.
    panel.caption = "Only";
    editor->DeleteCurrentScreen();
    EXPECT_EQ(editor->Project()->Instruction().Screens().Count(), 1);
    EXPECT_EQ(panel.caption, "");
}

TEST_F(EditorFlow, ImageCommands) {
    TempDir files;
    Open();
    // An empty screen: take, paste and load offered; no replace, delete or save.
    EXPECT_EQ(editor->ImageMenu(), (TImageMenuState{true, false, false, false, false}));
    desktop.clipboardImage = Picture(64, 48, Color32(1, 2, 3));
    editor->ClipboardChanged();
    EXPECT_TRUE(panel.pasteEnabled);
    desktop.clipboardImage.reset();
    editor->ClipboardChanged();
    EXPECT_FALSE(panel.pasteEnabled);

    // Take: the capture window gets the profile's width and 800; Cancel changes nothing.
    editor->TakeScreenShot();
    EXPECT_EQ(dialogs.captures, (std::vector<std::pair<int, int>>{{480, 800}}));
    EXPECT_FALSE(editor->View().HasImage());
    EXPECT_TRUE(panel.shootVisible);
    dialogs.shot = Picture(800, 600, Color32(200, 0, 0));
    editor->TakeScreenShot();
    EXPECT_TRUE(editor->View().HasImage());
    EXPECT_FALSE(panel.shootVisible);
    EXPECT_TRUE(panel.navigation.NextEnabled);
    EXPECT_EQ(editor->ImageMenu(), (TImageMenuState{false, true, true, false, true}));

    // Replacing asks first; No keeps the picture.
    dialogs.answer = false;
    desktop.clipboardImage = Picture(100, 50, Color32(0, 0, 200));
    editor->PasteImage();
    EXPECT_EQ(dialogs.questions.back(),
              "Paste Image: Do you want to discard current screen shot\r\n and paste another image?");
    EXPECT_EQ(editor->FullSizeImage().Width(), 800);
    dialogs.answer = true;
    editor->PasteImage();
    EXPECT_EQ(editor->FullSizeImage().Width(), 100);

    // Load: the filter as the window offers it; an unsupported type is said; a good file shows.
    std::string askedFilter;
    std::string chosen = files / "notes.txt";
    WriteFile(chosen, "text");
    SetFileDialogs(
        [&](const std::string& filter, const std::string&) {
            askedFilter = filter;
            return chosen;
        },
        nullptr);
    editor->LoadImage();
    EXPECT_EQ(askedFilter, TEditor::kLoadImageFilter);
    EXPECT_EQ(dialogs.messages.back(), "File type is not supported");
    EXPECT_EQ(editor->FullSizeImage().Width(), 100);
    chosen = files / "shot.bmp";
    SaveBitmapFile(Picture(300, 200, Color32(0, 90, 0)), chosen);
    editor->LoadImage();
    SetFileDialogs(nullptr, nullptr);
    EXPECT_EQ(editor->FullSizeImage().Width(), 300);

    // Stored with the next screen; deleting the screen shot takes its files away.
    panel.caption = "With picture";
    TKelScreen* screen = editor->CurrentScreen();
    editor->GoNextScreen();
    editor->GoPreviousScreen();
    const std::string folder = editor->Project()->Folder();
    const std::string web = screen->Pic().WebImage();
    ASSERT_TRUE(folders::FileExists(folder + screen->Id() + ".bmp"));
    ASSERT_TRUE(folders::FileExists(folder + web));
    editor->DeleteScreenShot();
    EXPECT_EQ(dialogs.questions.back(), "Warning: Do you really want to delete this screen shot?");
    EXPECT_FALSE(folders::FileExists(folder + screen->Id() + ".bmp"));
    EXPECT_FALSE(folders::FileExists(folder + web));
    EXPECT_FALSE(editor->View().HasImage());
    EXPECT_TRUE(panel.shootVisible);
    EXPECT_EQ(screen->Pic().WebImage(), web) << "the record keeps its name and size";
    EXPECT_EQ(panel.caption, "With picture");
}

// Deleting screens and shots: a run of deletes goes forwards, and each delete comes back with
// its files (byte for byte) where it was, the last first, while the article is open.
class DeletingScreens : public EditorFlow {
protected:
    std::string folder;
    // Screens "One" ... with a picture each, the editor left on a new empty screen after them.
    void MakeScreens(const std::vector<std::string>& captions) {
        Open();
        int shade = 40;
        for (const std::string& caption : captions) {
            panel.caption = caption;
            panel.annotation = "About " + caption;
            editor->SetScreenImage(Picture(640, 400, Color32(shade, 100, 200)));
            shade += 40;
            editor->GoNextScreen();
        }
        folder = editor->Project()->Folder();
    }
    std::vector<std::string> Captions() const {
        std::vector<std::string> out;
        const TKelScreens& screens = editor->Project()->Instruction().Screens();
        for (int i = 0; i < screens.Count(); ++i) out.push_back(screens[i]->Caption());
        return out;
    }
    // The screen's two files and their bytes.
    std::map<std::string, std::string> FilesOf(const TKelScreen& screen) const {
        std::map<std::string, std::string> out;
        for (const std::string& name : {screen.Pic().ImageFileName(), screen.Pic().WebImageFileName()})
            if (auto bytes = folders::ReadFileBytes(folder + name)) out[name] = *bytes;
        return out;
    }
};

TEST_F(DeletingScreens, DeleteGoesToTheNextScreenAndThePreviousOnlyAtTheEnd) {
    MakeScreens({"One", "Two", "Three", "Four"});
    editor->GoToScreen(1);
    editor->DeleteCurrentScreen();
    EXPECT_EQ(panel.caption, "Three") << "the next screen shows, not the one before";
    editor->DeleteCurrentScreen();
    EXPECT_EQ(panel.caption, "Four");
    // The empty screen after "Four" is there too: removing it by going back leaves "Four" last.
    editor->GoToScreen(2);
    editor->GoPreviousScreen();
    editor->GoNextScreen();
    ASSERT_EQ(Captions(), (std::vector<std::string>{"One", "Four", ""}));
    editor->GoPreviousScreen();  // the empty last screen goes
    ASSERT_EQ(Captions(), (std::vector<std::string>{"One", "Four"}));
    editor->DeleteCurrentScreen();
    EXPECT_EQ(panel.caption, "One") << "at the end the previous screen shows";
    EXPECT_EQ(Captions(), (std::vector<std::string>{"One"}));
}

TEST_F(DeletingScreens, UndoBringsBackEachDeletedScreenWithItsFilesWhereItWas) {
    MakeScreens({"One", "Two", "Three"});
    TKelScreens& screens = editor->Project()->Instruction().Screens();
    // "Two" gets a mark before it goes: the mark comes back too.
    editor->GoToScreen(1);
    TScreenMarks marks;
    marks.Places.push_back({0.25, 0.5});
    editor->View().SetMarks(marks);
    editor->GoToScreen(2);
    editor->GoToScreen(1);
    const std::string twoId = screens[1]->Id();
    const auto twoFiles = FilesOf(*screens[1]);
    const auto threeFiles = FilesOf(*screens[2]);
    ASSERT_EQ(twoFiles.size(), 2u);
    EXPECT_FALSE(editor->CanUndoDelete());

    editor->DeleteCurrentScreen();  // "Two"; "Three" shows
    editor->DeleteCurrentScreen();  // "Three"; the empty screen after it shows
    for (const auto& [name, bytes] : twoFiles) EXPECT_FALSE(folders::FileExists(folder + name)) << name;
    ASSERT_EQ(Captions(), (std::vector<std::string>{"One", ""}));

    // The last delete first: "Three" back at its place, the empty screen it left gone.
    EXPECT_TRUE(editor->UndoDelete());
    EXPECT_EQ(Captions(), (std::vector<std::string>{"One", "Three"}));
    EXPECT_EQ(panel.caption, "Three");
    EXPECT_EQ(FilesOf(*editor->CurrentScreen()), threeFiles);
    EXPECT_TRUE(editor->View().HasImage());

    EXPECT_TRUE(editor->UndoDelete());
    EXPECT_EQ(Captions(), (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(editor->CurrentScreen()->Id(), twoId);
    EXPECT_EQ(panel.caption, "Two");
    EXPECT_EQ(panel.annotation, "About Two");
    EXPECT_EQ(FilesOf(*editor->CurrentScreen()), twoFiles) << "the files come back byte for byte";
    EXPECT_EQ(editor->View().Marks(), marks);
    EXPECT_FALSE(editor->CanUndoDelete());
    EXPECT_FALSE(editor->UndoDelete());

    // What came back is in the article file: it is there after closing and opening again.
    editor->CloseArticle();
    Open();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"One", "Two", "Three"}));
}

TEST_F(DeletingScreens, UndoOfTheOnlyScreenLeavesNoEmptyScreenBehind) {
    MakeScreens({"Only"});
    editor->GoToScreen(0);
    editor->GoNextScreen();
    editor->GoPreviousScreen();  // the empty screen after it goes
    ASSERT_EQ(Captions(), (std::vector<std::string>{"Only"}));
    editor->DeleteCurrentScreen();
    ASSERT_EQ(Captions(), (std::vector<std::string>{""}));
    ASSERT_TRUE(editor->UndoDelete());
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Only"}));
    EXPECT_TRUE(editor->View().HasImage());
}

TEST_F(DeletingScreens, UndoBringsBackADeletedShotIntoItsScreen) {
    MakeScreens({"One", "Two"});
    editor->GoToScreen(0);
    TKelScreen* one = editor->CurrentScreen();
    const auto files = FilesOf(*one);
    editor->DeleteScreenShot();
    ASSERT_FALSE(editor->View().HasImage());
    for (const auto& [name, bytes] : files) ASSERT_FALSE(folders::FileExists(folder + name)) << name;

    // From another screen: the editor goes to the shot's screen and shows it again.
    editor->GoToScreen(1);
    ASSERT_TRUE(editor->UndoDelete());
    EXPECT_EQ(editor->CurrentScreen(), one);
    EXPECT_TRUE(editor->View().HasImage());
    EXPECT_EQ(FilesOf(*one), files);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"One", "Two", ""})) << "no screen more or less";

    // A shot whose screen has another picture now is not put over it: said, and kept.
    editor->DeleteScreenShot();
    editor->SetScreenImage(Picture(300, 200, Color32(9, 9, 9)));
    EXPECT_FALSE(editor->UndoDelete());
    EXPECT_EQ(editor->FullSizeImage().Width(), 300);
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_NE(dialogs.messages.back().find("another picture"), std::string::npos);
    EXPECT_TRUE(editor->CanUndoDelete());
}

TEST_F(DeletingScreens, WhatWasDeletedIsForgottenWhenTheArticleCloses) {
    MakeScreens({"One", "Two"});
    editor->GoToScreen(0);
    editor->DeleteCurrentScreen();
    ASSERT_TRUE(editor->CanUndoDelete());
    editor->CloseArticle();
    Open();
    EXPECT_FALSE(editor->CanUndoDelete());
    EXPECT_FALSE(editor->UndoDelete());
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Two", ""}));
}

// The keyboard focus on entering the editor and on coming back to it from a page: where the
// user left it in that article, the caption of a new screen, never the annotation unasked.
TEST_F(EditorFlow, ComingBackToTheEditorPutsTheFocusWhereTheUserLeftIt) {
    Open();
    ASSERT_FALSE(panel.focused.empty());
    EXPECT_EQ(panel.focused.back(), TEditorPart::Caption) << "a new screen starts with its caption";
    panel.caption = "Open the menu";
    editor->SetScreenImage(Picture(640, 400, Color32(10, 120, 10)));

    struct Case {
        const char* name;
        TEditorPart left;
        std::function<void()> away, back;
    };
    const std::vector<Case> cases = {
        {"preview and back", TEditorPart::Image, [&] { editor->ShowPreview(); }, [&] { editor->HidePreview(); }},
        {"rename and back", TEditorPart::Annotation, [&] { editor->RenameArticle(); }, [&] { editor->GoBack("hideHtml"); }},
        {"a page, then the article opened again (Edit Current)", TEditorPart::Image, [&] { editor->ShowSettingsPage(); },
         [&] { Open(); }},
        {"preview from the caption", TEditorPart::Caption, [&] { editor->ShowPreview(); }, [&] { editor->HidePreview(); }},
    };
    for (const Case& c : cases) {
        panel.focusedPart = c.left;
        c.away();
        ASSERT_FALSE(panel.shown) << c.name;
        panel.focusedPart = TEditorPart::None;  // a page had the focus meanwhile
        panel.focused.clear();
        c.back();
        ASSERT_TRUE(panel.shown) << c.name;
        ASSERT_FALSE(panel.focused.empty()) << c.name;
        EXPECT_EQ(panel.focused.back(), c.left) << c.name;
    }

    // Another article knows nothing of it.
    const std::string other = projectFile;
    editor->GoNextScreen();
    editor->GoPreviousScreen();
    panel.focusedPart = TEditorPart::Annotation;
    editor->ShowPreview();
    editor->CloseArticle();
    projectFile = SecondArticleFile("Second");
    Open();
    EXPECT_EQ(panel.focused.back(), TEditorPart::Caption) << "its first screen is new";
    projectFile = other;
    panel.focused.clear();
    Open();
    EXPECT_EQ(panel.focused.back(), TEditorPart::Annotation) << "where it was left in this article";

    // Left in the annotation of a screen that is new: the caption.
    editor->GoNextScreen();
    panel.focusedPart = TEditorPart::Annotation;
    editor->ShowPreview();
    editor->HidePreview();
    EXPECT_EQ(panel.focused.back(), TEditorPart::Caption);
}

// A file dropped on the image view: a picture is taken like "Load image ..."; a folder or a
// file that is no picture is refused in words; a present picture is replaced only after Yes.
TEST_F(EditorFlow, ADroppedPictureFileIsLoaded) {
    TempDir files;
    Open();
    // A real PNG under a name of its own (its type read from its bytes would be the same).
    const std::string picture = files / "dropped.png";
    fs::copy_file(std::string(KELPICS_TEST_DATA_DIR) + "/images/photo-like-plasma-640x480.png", picture);
    const std::string text = files / "notes.txt";
    WriteFile(text, "text");

    struct Case {
        std::string path;
        const char* says;  // in the message; empty: taken
    };
    for (const Case& c : std::vector<Case>{{files.Path(), "only a picture file"},
                                           {files / "missing.png", "only a picture file"},
                                           {text, "not supported"}}) {
        dialogs.messages.clear();
        editor->DropImageFile(c.path);
        EXPECT_FALSE(editor->View().HasImage()) << c.path;
        ASSERT_EQ(dialogs.messages.size(), 1u) << c.path;
        EXPECT_NE(dialogs.messages[0].find(c.says), std::string::npos) << dialogs.messages[0];
    }
    dialogs.messages.clear();
    editor->DropImageFile(picture);
    EXPECT_TRUE(dialogs.messages.empty()) << (dialogs.messages.empty() ? "" : dialogs.messages[0]);
    EXPECT_EQ(editor->FullSizeImage().Width(), 640);
    EXPECT_FALSE(panel.shootVisible);
    EXPECT_TRUE(panel.navigation.NextEnabled);

    const std::string second = files / "second.bmp";
    SaveBitmapFile(Picture(200, 100, Color32(150, 0, 0)), second);
    dialogs.answer = false;
    editor->DropImageFile(second);
    EXPECT_EQ(editor->FullSizeImage().Width(), 640) << "No keeps the picture";
    EXPECT_NE(dialogs.questions.back().find("dropped picture"), std::string::npos);
    dialogs.answer = true;
    editor->DropImageFile(second);
    EXPECT_EQ(editor->FullSizeImage().Width(), 200);

    // Not while a page shows.
    editor->ShowPreview();
    editor->DropImageFile(picture);
    EXPECT_EQ(editor->FullSizeImage().Width(), 0) << "stored, and nothing new taken";
    editor->HidePreview();
    EXPECT_EQ(editor->View().DisplaySize().Width, 200) << "the picture of before the drop";
}

// A BMP header that claims 20000 x 20000 pixels: more than any picture may have.
std::string HugeBmpHeader() {
    std::string h = "BM";
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) h += char((v >> (8 * i)) & 0xFF);
    };
    auto put16 = [&](uint16_t v) {
        h += char(v & 0xFF);
        h += char(v >> 8);
    };
    put32(54 + 64);
    put32(0);
    put32(54);
    put32(40);
    put32(20000);
    put32(20000);
    put16(1);
    put16(32);
    for (int i = 0; i < 6; ++i) put32(0);
    h += std::string(64, '\x7f');
    return h;
}

TEST_F(EditorFlow, AnUnshowableBitmapLeavesTheViewEmptyAndIsNeverOverwritten) {
    Open();
    panel.caption = "First";
    editor->SetScreenImage(Picture(300, 200, Color32(200, 10, 10)));
    editor->GoNextScreen();
    panel.caption = "Second";
    editor->SetScreenImage(Picture(320, 240, Color32(10, 10, 200)));
    editor->GoNextScreen();
    const TKelScreen& first = *editor->Project()->Instruction().Screens()[0];
    const std::string bmp = editor->Project()->Folder() + first.Pic().ImageFileName();
    const std::string web = first.Pic().WebImage();
    WriteFile(bmp, HugeBmpHeader());
    editor->GoToScreen(1);
    ASSERT_TRUE(editor->View().HasImage());
    editor->GoToScreen(0);
    EXPECT_FALSE(editor->View().HasImage()) << "the second screen's picture is not shown as the first's";
    EXPECT_EQ(dialogs.errors.size(), 1u);
    editor->GoNextScreen();
    EXPECT_EQ(testutil::ReadFile(bmp), HugeBmpHeader());
    EXPECT_EQ(editor->Project()->Instruction().Screens()[0]->Pic().WebImage(), web);
}

TEST_F(EditorFlow, TheViewTakesTheArticlesWidthLimitOnItsReturnToTheEditor) {
    Open();
    ASSERT_EQ(editor->View().MaxWidth(), settings.MaxWidth());
    auto narrow = settings.Publishers().NewProfile(kWordPressType);
    narrow->SetTitle("Narrow column");
    narrow->SetHomePage("http://127.0.0.1:9/");
    narrow->SetMaxWidth(300);
    TPublisherInfo* profile = settings.Publishers().Add(std::move(narrow));
    panel.caption = "Wide";
    editor->SetScreenImage(Picture(200, 100, Color32(10, 10, 10)));
    // The article moves to the narrow profile on a page (here: between preview and editor).
    editor->Project()->Settings().SetProfile(profile);
    Click("kelpics://preview/", TViewSource::Header);
    Click("kelpics://hide_preview/", TViewSource::Header);
    editor->SetScreenImage(Picture(600, 400, Color32(10, 10, 10)));
    EXPECT_EQ(editor->View().DisplaySize(), (TSize{300, 200}));
}

// "Take screen shot" shows exactly while the shown screen has no image, however it was shown.
TEST_F(EditorFaults, TheShootButtonFollowsTheShownScreen) {
    Open();
    EXPECT_TRUE(panel.shootVisible);
    panel.caption = "One";
    editor->SetScreenImage(Picture(120, 80, Color32(200, 0, 0)));
    EXPECT_FALSE(panel.shootVisible);
    editor->GoNextScreen();
    EXPECT_TRUE(panel.shootVisible) << "a new empty screen";
    editor->GoPreviousScreen();
    EXPECT_FALSE(panel.shootVisible) << "back from an empty screen";
    editor->InsertScreenAfter();
    EXPECT_TRUE(panel.shootVisible) << "an inserted screen";
    editor->GoToScreen(0);
    EXPECT_FALSE(panel.shootVisible);
    editor->InsertScreenBefore();
    EXPECT_TRUE(panel.shootVisible);
    panel.caption = "Captioned, no image";
    editor->GoNextScreen();  // to "One", with its picture
    panel.shootVisible = true;
    Click("kelpics://project_rename/", TViewSource::Header);
    Click("kelpics://project/?hdnBack=hideHtml&edTitle=Renamed&btnSubmit=Save");
    EXPECT_FALSE(panel.shootVisible) << "after the rename page";
    Click("kelpics://start/", TViewSource::Header);
    panel.shootVisible = false;
    Open();
    EXPECT_TRUE(panel.shootVisible) << "an opened article whose first screen has no picture";
    editor->GoToScreen(1);
    EXPECT_FALSE(panel.shootVisible);
}

// A crafted size neither blows up the view nor rewrites the screen's files; a changed size does.
TEST_F(EditorFaults, StoredSizesAreHeldAndAnUnchangedScreenIsNeverRewritten) {
    Open();
    panel.caption = "Small shot";
    editor->SetScreenImage(Picture(320, 200, Color32(200, 0, 0)));
    editor->GoNextScreen();
    editor->GoPreviousScreen();
    TKelScreen* screen = editor->CurrentScreen();
    const std::string folder = editor->Project()->Folder();
    const std::string bmp = folder + screen->Pic().ImageFileName(), web = folder + screen->Pic().WebImage();
    const std::string bmpBytes = testutil::ReadFile(bmp), webBytes = testutil::ReadFile(web);
    for (const auto& [w, h, shown] : {std::tuple{100000, 100000, TSize{480, 480}}, std::tuple{8000, 8000, TSize{480, 480}},
                                      std::tuple{320, 200, TSize{320, 200}}}) {
        screen->Pic().SetWidth(w);
        screen->Pic().SetHeight(h);
        editor->Project()->Save();
        Click("kelpics://start/", TViewSource::Header);
        fs::last_write_time(web, fs::file_time_type::clock::now() - std::chrono::hours(1));
        const auto stamp = fs::last_write_time(web);
        Open();
        screen = editor->CurrentScreen();
        EXPECT_EQ(editor->View().DisplaySize(), shown) << w;
        EXPECT_EQ(editor->View().ImageLayer()->Location, (TFloatRect{0, 0, float(shown.Width), float(shown.Height)}));
        Click("kelpics://start/", TViewSource::Header);
        EXPECT_EQ(testutil::ReadFile(bmp), bmpBytes) << w;
        EXPECT_EQ(testutil::ReadFile(web), webBytes) << w;
        EXPECT_EQ(fs::last_write_time(web), stamp) << w;
        Open();
        screen = editor->CurrentScreen();
    }
    // A change of size is stored.
    editor->View().SelectImageLayer();
    editor->View().Resizing({0, 0, 320, 200}, {0, 0, 160, 100}, TDragState::SizeBR, ssLeft, true);
    Click("kelpics://start/", TViewSource::Header);
    EXPECT_NE(testutil::ReadFile(web), webBytes);
    EXPECT_EQ(testutil::ReadFile(bmp), bmpBytes);
}

// A screen whose ".bmp" is gone but whose web image is there is kept, also with no caption.
TEST_F(EditorFaults, AScreenWithFilesIsNeverRemovedSilently) {
    Open();
    panel.caption = "First";
    editor->GoNextScreen();
    editor->SetScreenImage(Picture(200, 100, Color32(0, 0, 200)));
    const TKelScreen* second = editor->CurrentScreen();
    editor->GoNextScreen();
    editor->GoPreviousScreen();
    const std::string folder = editor->Project()->Folder();
    const std::string id = second->Id();
    fs::remove(folder + second->Pic().ImageFileName());
    ASSERT_TRUE(folders::FileExists(folder + second->Pic().WebImage()));
    Click("kelpics://start/", TViewSource::Header);
    Open();
    editor->GoToScreen(1);
    EXPECT_FALSE(editor->View().HasImage());
    EXPECT_FALSE(editor->CurrentScreenIsEmpty());
    editor->GoPreviousScreen();
    editor->GoNextScreen();
    Click("kelpics://start/", TViewSource::Header);
    TKelPicsProject reread(data.Path());
    reread.SetProjectFile(projectFile);
    reread.Open();
    ASSERT_EQ(reread.Instruction().Screens().Count(), 2);
    EXPECT_EQ(reread.Instruction().Screens()[1]->Id(), id);
}

// A store that fails keeps the new picture: the next store writes it.
TEST_F(EditorFaults, AFailedStoreKeepsTheNewPictureForTheNextOne) {
    Open();
    panel.caption = "Replaced";
    editor->SetScreenImage(Picture(200, 100, Color32(200, 0, 0)));
    editor->StoreCurrentScreen(true);
    TKelScreen* screen = editor->CurrentScreen();
    const std::string folder = editor->Project()->Folder();
    // Every web image name taken by a folder: the next web image cannot be written.
    fs::remove(folder + screen->Pic().WebImage());
    for (const char* ext : {".jpg", ".gif", ".png"}) fs::create_directory(folder + screen->Id() + ext);
    editor->SetScreenImage(Picture(200, 100, Color32(0, 0, 200)));
    EXPECT_ANY_THROW(editor->StoreCurrentScreen(true));
    for (const char* ext : {".jpg", ".gif", ".png"}) fs::remove(folder + screen->Id() + ext);
    editor->StoreCurrentScreen(true);
    const auto web = LoadImageFile(folder + screen->Pic().WebImage());
    ASSERT_TRUE(web && !web->Empty());
    EXPECT_EQ(web->Pixel(100, 50), Color32(0, 0, 200)) << "the web image holds the new picture";
    const auto bmp = LoadImageFile(folder + screen->Pic().ImageFileName());
    ASSERT_TRUE(bmp && !bmp->Empty());
    EXPECT_EQ(bmp->Pixel(100, 50), Color32(0, 0, 200));
}

}  // namespace
}  // namespace kelpics
