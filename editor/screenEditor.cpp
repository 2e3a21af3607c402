// The window's logic, its screen editor: showing, storing and moving between screens, and
// the image commands.
#include "editor/uEditor.h"

#include <algorithm>

#include "editor/articlePages.h"
#include "editor/makerAddresses.h"
#include "editor/recordedSteps.h"
#include "editor/publishPages.h"
#include "editor/settingsPages.h"
#include "editor/stripPages.h"
#include "model/kelPicsImages.h"
#include "model/markDrawing.h"
#include "platform/atomicFile.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/xml.h"
#include "projects/screenStore.h"
#include "render/kelPicsUtils.h"
#include "render/webPicture.h"

namespace kelpics {

namespace {
constexpr const char* kUnit = "uEditor";

// The hourglass for the life of the object, also when a failure ends the operation.
class TBusy {
public:
    explicit TBusy(IEditorPanel& panel) : panel_(panel) { panel_.SetBusy(true); }
    ~TBusy() { panel_.SetBusy(false); }

private:
    IEditorPanel& panel_;
};
}  // namespace

// ---- Screen editor --------------------------------------------------------------------------

void TEditor::EnterScreenEditor() {
    if (!project_) throw EAssertionFailed("No active project", kUnit);
    ShowArticleHeader();
    page_.BlankView();
    page_.SetEnabled(false);
    ShowArticleScreen();
    editorShown_ = true;
    panel_.ShowPanel(true);
    FocusEditor();
}

void TEditor::FocusEditor() {
    if (!project_ || !screen_) return;
    TEditorPart part = leftPart_;
    if (part == TEditorPart::None || leftPartProject_ != project_->ProjectFile())
        part = view_.HasImage() ? TEditorPart::Image : TEditorPart::Caption;
    // A new screen starts with its caption; the image view takes keys only with a picture.
    if (CurrentScreenIsEmpty() || (part == TEditorPart::Image && !view_.HasImage())) part = TEditorPart::Caption;
    panel_.FocusPart(part);
}

void TEditor::ShowArticleScreen() {
    TKelScreens& screens = project_->Instruction().Screens();
    if (!screen_) screen_ = screens.Count() == 0 ? screens.Add() : screens.First();
    ApplyArticleLimits();
    ShowCurrentScreen();
}

void TEditor::ApplyArticleLimits() {
    if (!project_) return;
    auto* profile = project_->Settings().ProfileAs<TPublisherInfo>();
    view_.SetMaxWidth(profile ? profile->MaxWidth() : settings_.MaxWidth());
}

void TEditor::ShowCurrentScreen() {
    if (!screen_) throw EAssertionFailed("Internal error: Screen is not defined.", kUnit);
    RebuildScreensMenu();
    panel_.SetAnnotation(screen_->Annotation());
    panel_.SetCaption(screen_->Caption());
    panel_.SetReviewNote(screen_->NeedsReview() ? kReviewText : "");
    view_.InfoBar().SetText("");
    const std::string file = project_ ? ExistingScreenFile(project_->Folder(), screen_->Pic().ImageFileName()) : "";
    std::optional<TBitmap32> picture;
    std::string failure;
    try {
        if (!file.empty()) picture = LoadImageFile(file);
    } catch (const std::exception& e) {
        // A bitmap that cannot be shown (too large, unreadable) leaves the view empty, so
        // the previous screen's picture is never stored as this screen's.
        failure = e.what();
    }
    fullSize_ = TBitmap32();
    if (picture && !picture->Empty()) {
        view_.ShowImageAtSize(*picture, screen_->Pic().Width(), screen_->Pic().Height(), MarksOfPic(screen_->Pic()));
    } else {
        view_.ClearView();
    }
    // What the screen's files hold: a store writes them again only after a change.
    shownSize_ = view_.DisplaySize();
    shownMarks_ = view_.Marks();
    panel_.SetStatusText("");
    panel_.ImageChanged();
    panel_.SetShootButtonVisible(!view_.HasImage());
    UpdateNavigation();
    if (!failure.empty()) messages_.ShowError(failure);
}

void TEditor::StoreCurrentScreen(bool withImage) {
    if (!project_) return;
    if (project_->Instruction().Screens().Count() == 0 || !screen_) {
        if (!project_->IsBlank()) project_->Save();
        return;
    }
    TBusy busy(panel_);
    // The folder first: whether the web image is there is asked of it.
    project_->EnsureFolder();
    TScreenStore store;
    // A cropped picture (or one whose crop was undone) is the screen's capture now.
    const std::shared_ptr<const TBitmap32> changed = view_.ChangedPicture();
    if (withImage && view_.HasImage() && ImageNeedsStoring()) {
        TStoredPicture& picture = store.Picture.emplace();
        if (changed)
            picture.Capture = changed.get();
        else if (!fullSize_.Empty())
            picture.Capture = &fullSize_;
        picture.Display = view_.DisplaySize();
        picture.Marks = view_.Marks();
        picture.WriteWebImage = [this](const std::string& path) { return view_.RenderDisplay(path, false); };
        // Both files written: the next store has nothing new to write (a failure before keeps
        // the picture for the next try).
        picture.Written = [this] {
            fullSize_ = TBitmap32();
            view_.PictureKept();
            shownSize_ = view_.DisplaySize();
            shownMarks_ = view_.Marks();
        };
    }
    store.Annotation = panel_.Annotation();
    store.Caption = panel_.Caption();
    StoreScreen(*project_, projects_, settings_, *screen_, store);
}

bool TEditor::ImageNeedsStoring() const {
    // A new picture, another size, other marks, or a web image that is not there.
    if (!fullSize_.Empty() || view_.ChangedPicture() || !(view_.DisplaySize() == shownSize_) ||
        !(view_.Marks() == shownMarks_))
        return true;
    return !project_ || !screen_ || ExistingScreenFile(project_->Folder(), screen_->Pic().WebImageFileName()).empty();
}

bool TEditor::ScreenHasFiles() const {
    if (!project_ || !screen_) return false;
    const TKelPic& pic = screen_->Pic();
    return !ExistingScreenFile(project_->Folder(), pic.ImageFileName()).empty() ||
           !ExistingScreenFile(project_->Folder(), pic.WebImageFileName()).empty();
}

bool TEditor::CurrentScreenIsEmpty() const {
    // A screen whose picture cannot be shown but whose files are there is not empty: it is
    // never removed without the question.
    return text::Trim(panel_.Caption()).empty() && text::Trim(panel_.Annotation()).empty() && !view_.HasImage() &&
           !ScreenHasFiles();
}

void TEditor::UpdateNavigation() {
    if (!project_ || !screen_) return;
    const TKelScreens& screens = project_->Instruction().Screens();
    const int i = screens.IndexOf(screen_);
    const int n = screens.Count();
    TNavigationState state;
    state.ScreenLabel = "Screen #" + std::to_string(i + 1) + ". Caption";
    const bool more = i < n - 1;
    state.NextCaption = more ? "Next screen >>" : "Add screen >>";
    state.NextMenuCaption = more ? "Next screen" : "Add screen";
    state.PreviousVisible = i > 0;
    state.NextEnabled = !CurrentScreenIsEmpty();
    panel_.SetNavigation(state);
}

void TEditor::GoNextScreen() {
    if (!project_ || !screen_) return;
    StoreCurrentScreen(true);
    TKelScreens& screens = project_->Instruction().Screens();
    screen_ = screens.IsLast(screen_) ? screens.Add() : screens.Next(screen_);
    ShowCurrentScreen();
}

void TEditor::GoPreviousScreen() {
    if (!project_ || !screen_) return;
    TKelScreens& screens = project_->Instruction().Screens();
    TKelScreen* previous = screens.Previous(screen_);
    if (!previous) return;
    if (CurrentScreenIsEmpty())
        screens.Remove(screen_);  // never stored: no files to touch
    else
        StoreCurrentScreen(true);
    screen_ = previous;
    ShowCurrentScreen();
}

void TEditor::GoToScreen(int index) {
    if (!project_) return;
    TKelScreens& screens = project_->Instruction().Screens();
    if (index < 0 || index >= screens.Count()) return;
    StoreCurrentScreen(true);
    screen_ = screens[index];
    ShowCurrentScreen();
}

void TEditor::InsertScreenBefore() {
    if (!project_ || !screen_ || CurrentScreenIsEmpty()) return;
    StoreCurrentScreen(true);
    screen_ = project_->Instruction().Screens().InsertBefore(screen_);
    ShowCurrentScreen();
}

void TEditor::InsertScreenAfter() {
    if (!project_ || !screen_ || CurrentScreenIsEmpty()) return;
    StoreCurrentScreen(true);
    screen_ = project_->Instruction().Screens().InsertAfter(screen_);
    ShowCurrentScreen();
}

void TEditor::DeleteCurrentScreen() {
    if (!project_ || !screen_ || CurrentScreenIsEmpty()) return;
    if (!messages_.AskYesNo("Do you want to delete current screen?\r\n\r\n" + screen_->Caption(), "Deleting screen")) return;
    TDeleted kept = KeepForUndo(true);
    TKelScreens& screens = project_->Instruction().Screens();
    // Deleting again goes on forwards, so a run of deletes never walks back into the screens
    // before; at the end the previous one shows.
    TKelScreen* next = screens.Next(screen_);
    if (!next) next = screens.Previous(screen_);
    if (!next) next = screens.Add();
    if (!next) throw EAssertionFailed("Internal error: Cannot remove screen.", kUnit);
    project_->RemoveScreen(screen_);
    deleted_.push_back(std::move(kept));
    fullSize_ = TBitmap32();
    if (!project_->IsBlank()) project_->Save();
    screen_ = next;
    ShowCurrentScreen();
}

TEditor::TDeleted TEditor::KeepForUndo(bool wholeScreen) {
    // Stored first, so what comes back is what the user saw (a picture not written yet too).
    StoreCurrentScreen(true);
    TDeleted kept;
    kept.WholeScreen = wholeScreen;
    kept.Index = project_->Instruction().Screens().IndexOf(screen_);
    kept.Id = screen_->Id();
    kept.Record.SetRoot(screen_->WriteXml(kept.Record));
    if (!project_->Folder().empty()) {
        for (const std::string& name : {screen_->Pic().ImageFileName(), screen_->Pic().WebImageFileName()}) {
            const std::string path = ExistingScreenFile(project_->Folder(), name);
            if (path.empty()) continue;
            if (auto bytes = folders::ReadFileBytes(path))
                kept.Files.emplace_back(folders::ExtractFileName(path), std::move(*bytes));
        }
    }
    return kept;
}

void TEditor::RestoreFiles(const TDeleted& deleted) {
    if (deleted.Files.empty()) return;
    project_->EnsureFolder();
    for (const auto& [name, bytes] : deleted.Files) files::WriteFileAtomically(project_->PathInFolder(name), bytes);
}

TKelScreen* TEditor::FindScreen(const std::string& id) const {
    const TKelScreens& screens = project_->Instruction().Screens();
    for (int i = 0; i < screens.Count(); ++i)
        if (screens[i]->Id() == id) return screens[i];
    return nullptr;
}

bool TEditor::UndoDelete() {
    if (!project_ || deleted_.empty()) return false;
    TDeleted& last = deleted_.back();
    TKelScreens& screens = project_->Instruction().Screens();
    TKelScreen* owner = last.WholeScreen ? nullptr : FindScreen(last.Id);
    if (!last.WholeScreen && owner) {
        const bool hasPicture = owner == screen_
                                    ? view_.HasImage() || ScreenHasFiles()
                                    : !ExistingScreenFile(project_->Folder(), owner->Pic().ImageFileName()).empty();
        if (hasPicture) {
            Refuse("The screen has another picture now. Delete it first to bring back the deleted screen shot.");
            return false;
        }
    }
    // Where the user is now: an empty screen (the one a delete of the last screen left) goes,
    // any other is stored.
    if (screen_ && screen_ != owner && CurrentScreenIsEmpty()) {
        screens.Remove(screen_);
        screen_ = nullptr;
    } else if (screen_) {
        StoreCurrentScreen(true);
    }
    TKelScreen* restored = owner;
    if (restored) {
        // The shot comes back into its screen, which keeps its present caption and annotation.
        restored->Pic().ReadXml(last.Record.Root().SelectSingle("kel_pic"));
        restored->Pic().SetId(restored->Id());
    } else {
        // The screen (or the screen a shot was deleted from, deleted since) at its place.
        const int index = std::clamp(last.Index, 0, screens.Count());
        restored = index < screens.Count() ? screens.InsertBefore(screens[index]) : screens.Add();
        restored->ReadXml(last.Record.Root());
    }
    RestoreFiles(last);
    deleted_.pop_back();
    fullSize_ = TBitmap32();
    project_->Save();
    screen_ = restored;
    ShowCurrentScreen();
    return true;
}

void TEditor::CloseProject() {
    if (project_) {
        if (screen_ && CurrentScreenIsEmpty()) {
            project_->Instruction().Screens().Remove(screen_);
            screen_ = nullptr;
        } else {
            StoreCurrentScreen(true);
        }
        if (project_->IsBlank()) projects_.Remove(project_);
    }
    if (settings_.IsInitial()) settings_.Save();
    // What was deleted comes back only while its article is open.
    deleted_.clear();
    project_ = nullptr;
    screen_ = nullptr;
    preview_ = false;
    fullSize_ = TBitmap32();
    view_.ClearView();
    RebuildScreensMenu();
}

void TEditor::RebuildScreensMenu() {
    std::vector<TScreensMenuItem> items;
    if (project_) {
        const TKelScreens& screens = project_->Instruction().Screens();
        for (int i = 0; i < screens.Count(); ++i)
            items.push_back({"Screen " + std::to_string(i + 1) + ".  " + screens[i]->Caption(), screens[i] == screen_});
    }
    panel_.SetArticleMenus(project_ != nullptr, items);
}

void TEditor::SetScreenImage(const TBitmap32& picture) {
    if (!project_ || !screen_ || picture.Empty()) return;
    fullSize_ = picture;
    // The marks stay with the screen (a redaction area keeps covering its place).
    const TScreenMarks marks = view_.Marks();
    view_.ShowImage(picture, marks);
    panel_.ImageChanged();
    ImageCommandDone();
}

// ---- Image commands -------------------------------------------------------------------------

const char* const TEditor::kLoadImageFilter =
    "Picture files |*.jpg;*.jpeg;*.gif;*.bmp;*.png|Jpeg files (*.jpeg,*.jpg)|*.jpg;*.jpeg;|Gif files "
    "(*.gif)|*.gif;|Bitmap files (*.bmp)|*.bmp;|Png files (*.png)|*.png;|All files (*.*)|*.*";

void TEditor::ImageCommandDone() {
    panel_.SetShootButtonVisible(!view_.HasImage());
    UpdateNavigation();
}

bool TEditor::MayDiscardImage(const char* text, const char* title) {
    return !view_.HasImage() || messages_.AskYesNo(text, title);
}

void TEditor::TakeScreenShot() {
    if (!project_ || !screen_) return;
    if (!MayDiscardImage("Do you want to discard current screen shot\r\n and take a new screen shot?",
                         "Take a new screen shot"))
        return;
    auto* profile = project_->Settings().ProfileAs<TPublisherInfo>();
    const int maxWidth = profile ? profile->MaxWidth() : settings_.MaxWidth();
    if (auto shot = capture_.CaptureScreenShot(maxWidth, 800); shot && !shot->Empty()) SetScreenImage(*shot);
    ImageCommandDone();
}

void TEditor::PasteImage() {
    if (!project_ || !screen_) return;
    if (!MayDiscardImage("Do you want to discard current screen shot\r\n and paste another image?", "Paste Image")) return;
    auto picture = desktop_.ClipboardImage();
    if (picture && !picture->Empty()) {
        SetScreenImage(*picture);
    } else {
        // Nothing to paste: the image is cleared.
        fullSize_ = TBitmap32();
        view_.ClearView();
        panel_.ImageChanged();
    }
    ImageCommandDone();
}

void TEditor::LoadImage() {
    if (!project_ || !screen_) return;
    if (!MayDiscardImage("Do you want to discard current screen shot\r\n and paste another image?", "Paste Image")) return;
    const std::string path = AskOpenFileName(kLoadImageFilter, "");
    if (!path.empty()) LoadImageFrom(path);
    ImageCommandDone();
}

void TEditor::LoadImageFrom(const std::string& path) {
    try {
        auto picture = folders::FileExists(path) ? LoadImageFile(path) : std::nullopt;
        if (picture && !picture->Empty())
            SetScreenImage(*picture);
        else
            messages_.ShowMessage(FormatMessage("Cannot load file \"%s\": it is not a picture that can be read.", path));
    } catch (const Exception& e) {
        messages_.ShowMessage(e.what());
    }
}

void TEditor::DropImageFile(const std::string& path) {
    if (!project_ || !screen_ || !editorShown_ || path.empty()) return;
    if (!folders::FileExists(path)) {
        messages_.ShowMessage(FormatMessage("Cannot load \"%s\": only a picture file can be dropped here.", path));
        return;
    }
    if (!MayDiscardImage("Do you want to discard current screen shot\r\n and load the dropped picture?", "Load image"))
        return;
    LoadImageFrom(path);
    ImageCommandDone();
}

void TEditor::DeleteScreenShot() {
    if (!project_ || !screen_ || !view_.HasImage()) return;
    if (!messages_.AskYesNo("Do you really want to delete this screen shot?", "Warning")) return;
    TDeleted kept = KeepForUndo(false);
    project_->DeleteScreenFiles(screen_);
    deleted_.push_back(std::move(kept));
    fullSize_ = TBitmap32();
    ShowCurrentScreen();
    ImageCommandDone();
}

void TEditor::SaveScreenShotAs() {
    if (view_.HasImage()) view_.RenderDisplay("", true);
}

TImageMenuState TEditor::ImageMenu() {
    const bool has = view_.HasImage();
    return {!has, has, has, desktop_.ClipboardHasImage(), has};
}

void TEditor::ClipboardChanged() { panel_.SetPasteEnabled(desktop_.ClipboardHasImage()); }

}  // namespace kelpics
