#pragma once
// What the window's logic needs of the screen: small interfaces that the Qt window
// implements and the tests fake. Nothing here knows a widget.
#include <optional>
#include <string>
#include <vector>

#include "editor/recordedSteps.h"
#include "platform/bitmap.h"

namespace kelpics {

class TKelPicsUser;
class TPublisherInfo;
class TPublisherLibrary;

// One HTML view: the page area or the header strip.
class IHtmlView {
public:
    virtual ~IHtmlView() = default;
    // Replaces the view's document with the page.
    virtual void WriteHtml(const std::string& html) = 0;
    // An empty document ("about:blank").
    virtual void BlankView() = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual void FocusView() = 0;
    // Page updates without reloading: the element of that id replaced by the HTML, HTML
    // appended inside it, or the element shown or hidden. A page without it stays unchanged.
    virtual void ReplaceDiv(const std::string& id, const std::string& html) = 0;
    virtual void AppendToDiv(const std::string& id, const std::string& html) = 0;
    virtual void SetDisplay(const std::string& id, bool shown) = 0;
};

// The navigation of the screen editor as UpdateNavigation leaves it.
struct TNavigationState {
    std::string ScreenLabel;       // "Screen #3. Caption"
    std::string NextCaption;       // "Next screen >>" or "Add screen >>" (button, side label's hint)
    std::string NextMenuCaption;   // "Next screen" or "Add screen"
    bool PreviousVisible = false;  // button and side label shown, menu item enabled
    bool NextEnabled = false;      // button enabled, side label shown, "Next" and the inserts enabled

    friend bool operator==(const TNavigationState&, const TNavigationState&) = default;
};

// One item of the screen list at the end of the "Screens" menu.
struct TScreensMenuItem {
    std::string Caption;   // "Screen 3.  Caption"
    bool Checked = false;  // the current screen
    friend bool operator==(const TScreensMenuItem&, const TScreensMenuItem&) = default;
};

// The parts of the screen editor that take the keyboard.
enum class TEditorPart { None, Caption, Image, Annotation };

// The editor panel over the page area and the parts of the window that follow the article.
class IEditorPanel {
public:
    virtual ~IEditorPanel() = default;
    // The caption edit and the annotation memo, as the user left them.
    virtual std::string Caption() const = 0;
    virtual void SetCaption(const std::string& text) = 0;
    virtual std::string Annotation() const = 0;
    virtual void SetAnnotation(const std::string& text) = 0;
    // The image view shows the logic's screen-shot view again (after it changed).
    virtual void ImageChanged() = 0;
    virtual void SetNavigation(const TNavigationState& state) = 0;
    // The menus "View" and "Screens" are visible only with an open article; the screen list.
    virtual void SetArticleMenus(bool visible, const std::vector<TScreensMenuItem>& screens) = 0;
    // The menu item "Preview" reads "Hide Preview" while the preview shows.
    virtual void SetPreviewMenu(bool previewShown) = 0;
    virtual void ShowPanel(bool shown) = 0;
    // The part of the panel that has the keyboard focus, or had it last while the panel showed
    // (None before any had it).
    virtual TEditorPart FocusedPart() const = 0;
    virtual void FocusPart(TEditorPart part) = 0;
    // The hourglass while a store runs.
    virtual void SetBusy(bool busy) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    // "Take screen shot" in the middle of the empty image view.
    virtual void SetShootButtonVisible(bool visible) = 0;
    // "Paste image" of the image view's popup menu.
    virtual void SetPasteEnabled(bool enabled) = 0;
    // The current screen's mark to be checked (kReviewText), shown beside it with a button
    // that runs TEditor::ScreenChecked; empty: none.
    virtual void SetReviewNote(const std::string& text) { (void)text; }
};

// The image view's popup menu as it opens.
struct TImageMenuState {
    bool TakeVisible = false;     // "Take screen shot"
    bool ReplaceVisible = false;  // "Replace screen shot"
    bool DeleteVisible = false;   // "Delete screen shot"
    bool PasteEnabled = false;    // "Paste image" (always visible)
    bool SaveVisible = false;     // "Save screen shot as ..."
    friend bool operator==(const TImageMenuState&, const TImageMenuState&) = default;
};

// Messages and questions (message boxes with the application's title).
class IUserMessages {
public:
    virtual ~IUserMessages() = default;
    virtual void ShowMessage(const std::string& text) = 0;
    // A failure the user must see (the error box).
    virtual void ShowError(const std::string& text) = 0;
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
};

// The modal forms of the site profiles and the sign-in.
class IUserDialogs {
public:
    virtual ~IUserDialogs() = default;
    // The site-profile dialog for `profile` of the list, or for a new profile when none is
    // given; true when confirmed (the dialog then has changed, replaced or added the profile).
    virtual bool ProfileDialog(TPublisherLibrary& profiles, TPublisherInfo* profile) = 0;
    // The new-category dialog; true with the name typed when confirmed with OK.
    virtual bool NewCategoryDialog(std::string& name) = 0;
    // The login dialog for the account of the site titled `siteTitle`; `saveUserData` as the
    // dialog leaves it. True when confirmed.
    virtual bool LoginDialog(TKelPicsUser& account, const std::string& siteTitle, bool& saveUserData) = 0;
};

// Taking a shot and recording steps, each with the main window hidden meanwhile.
class ICaptureViews {
public:
    virtual ~ICaptureViews() = default;
    // The capture window, shown modally with the main window hidden meanwhile, its largest
    // shot size set first; the shot when it closed with OK.
    virtual std::optional<TBitmap32> CaptureScreenShot(int maxWidth, int maxHeight) = 0;
    // The recording bar, with the main window hidden meanwhile: the steps clicked through until
    // Ctrl+Alt+S or Stop. `wholeScreen`: the bar's choice at the start.
    virtual TStepRecording RecordSteps(bool wholeScreen) = 0;
};

// The desktop around the window.
class IDesktop {
public:
    virtual ~IDesktop() = default;
    // The default web browser shows the address (only ever called with http or https).
    virtual void OpenInBrowser(const std::string& url) = 0;
    virtual void CopyToClipboard(const std::string& text) = 0;
    // The clipboard's picture; none when it holds no bitmap.
    virtual std::optional<TBitmap32> ClipboardImage() = 0;
    virtual bool ClipboardHasImage() = 0;
};

}  // namespace kelpics
