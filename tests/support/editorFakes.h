#pragma once
// Fakes of the window for driving its logic (TEditor) headless: the views, the editor panel, the
// message boxes, the forms, the capture window and the desktop record what they were shown and
// asked, and answer what the test sets.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/editorViews.h"
#include "platform/bitmap.h"
#include "settings/publisherInfo.h"
#include "settings/users.h"

namespace kelpics::testutil {

struct FakeView : IHtmlView {
    std::string html;
    bool blank = false;
    bool enabled = true;
    int focused = 0;
    void WriteHtml(const std::string& h) override {
        html = h;
        blank = false;
    }
    void BlankView() override {
        html.clear();
        blank = true;
    }
    void SetEnabled(bool e) override { enabled = e; }
    void FocusView() override { ++focused; }
    std::vector<std::pair<std::string, std::string>> replaced, appended;
    std::vector<std::pair<std::string, bool>> displays;
    void ReplaceDiv(const std::string& id, const std::string& h) override { replaced.emplace_back(id, h); }
    void AppendToDiv(const std::string& id, const std::string& h) override { appended.emplace_back(id, h); }
    void SetDisplay(const std::string& id, bool shown) override { displays.emplace_back(id, shown); }
};

struct FakePanel : IEditorPanel {
    std::string caption, annotation, status;
    TNavigationState navigation;
    bool menus = false;
    std::vector<TScreensMenuItem> screens;
    bool previewMenu = false, shown = false, busy = false;
    int imageChanges = 0;
    std::string Caption() const override { return caption; }
    void SetCaption(const std::string& t) override { caption = t; }
    std::string Annotation() const override { return annotation; }
    void SetAnnotation(const std::string& t) override { annotation = t; }
    void ImageChanged() override { ++imageChanges; }
    void SetNavigation(const TNavigationState& s) override { navigation = s; }
    void SetArticleMenus(bool visible, const std::vector<TScreensMenuItem>& items) override {
        menus = visible;
        screens = items;
    }
    void SetPreviewMenu(bool p) override { previewMenu = p; }
    void ShowPanel(bool s) override { shown = s; }
    TEditorPart focusedPart = TEditorPart::None;
    std::vector<TEditorPart> focused;  // each part the logic put the focus into
    TEditorPart FocusedPart() const override { return focusedPart; }
    void FocusPart(TEditorPart part) override {
        focused.push_back(part);
        focusedPart = part;
    }
    void SetBusy(bool b) override { busy = b; }
    void SetStatusText(const std::string& t) override { status = t; }
    bool shootVisible = false, pasteEnabled = false;
    void SetShootButtonVisible(bool v) override { shootVisible = v; }
    void SetPasteEnabled(bool e) override { pasteEnabled = e; }
    std::string review;
    void SetReviewNote(const std::string& t) override { review = t; }
};

// The message boxes: what was said and asked; each question answered with `answer`.
struct FakeMessages : IUserMessages {
    std::vector<std::string> messages, errors, questions;
    bool answer = true;
    void ShowMessage(const std::string& t) override { messages.push_back(t); }
    void ShowError(const std::string& t) override { errors.push_back(t); }
    // Runs while a question is open (what the event loop may do meanwhile).
    std::function<void()> whileAsking;
    bool AskYesNo(const std::string& t, const std::string& c) override {
        questions.push_back(c + ": " + t);
        if (whileAsking) whileAsking();
        return answer;
    }
};

// The profile, category and login forms: the profile dialog does what the test gives it; the
// login dialog signs in as "editor".
struct FakeUserDialogs : IUserDialogs {
    std::function<bool(TPublisherLibrary&, TPublisherInfo*)> profileDialog;
    bool ProfileDialog(TPublisherLibrary& l, TPublisherInfo* p) override { return profileDialog && profileDialog(l, p); }
    std::string categoryName;
    bool categoryConfirmed = false;
    bool NewCategoryDialog(std::string& name) override {
        name = categoryName;
        return categoryConfirmed;
    }
    int logins = 0;
    bool LoginDialog(TKelPicsUser& account, const std::string&, bool& save) override {
        ++logins;
        account.SetCredentials("editor", "pw");
        save = false;
        return true;
    }
};

// The capture window and the recording bar: the shot and the recording the test gives them.
struct FakeCapture : ICaptureViews {
    std::optional<TBitmap32> shot;
    std::vector<std::pair<int, int>> captures;
    std::optional<TBitmap32> CaptureScreenShot(int w, int h) override {
        captures.emplace_back(w, h);
        return shot;
    }
    TStepRecording recording;
    std::vector<bool> recordings;  // the whole-screen choice each recording started with
    TStepRecording RecordSteps(bool wholeScreen) override {
        recordings.push_back(wholeScreen);
        return recording;
    }
};

// All three, as the window implements them.
struct FakeDialogs : FakeMessages, FakeUserDialogs, FakeCapture {};

struct FakeDesktop : IDesktop {
    std::vector<std::string> opened;
    std::string clipboard;
    void OpenInBrowser(const std::string& url) override { opened.push_back(url); }
    void CopyToClipboard(const std::string& t) override { clipboard = t; }
    std::optional<TBitmap32> clipboardImage;
    std::optional<TBitmap32> ClipboardImage() override { return clipboardImage; }
    bool ClipboardHasImage() override { return clipboardImage.has_value(); }
};

inline TBitmap32 Picture(int w, int h, TColor32 color) {
    TBitmap32 b(w, h, color);
    for (int x = 0; x < w; ++x) b.SetPixel(x, (x * 7) % h, Color32(0, 0, 0));
    return b;
}

}  // namespace kelpics::testutil
