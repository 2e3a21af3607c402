#pragma once
// The main window's logic: it owns the window's state (the open article, the current screen,
// the preview flag, the full-size image and the screen-shot view), runs the commands of the
// generated pages and the screen editor's operations, and reaches the screen only through
// the interfaces of editorViews.h. The publish flow (TPublishFlow) and the profile and settings
// flow (TSettingsFlow) are its own classes: the window's actions call the editor, which hands
// them over. The settings and the project list belong to the program and outlive the editor.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/editorViews.h"
#include "editor/flowHost.h"
#include "editor/kelPicsConsts.h"
#include "editor/pageUpdates.h"
#include "editor/publishFlow.h"
#include "editor/settingsFlow.h"
#include "editor/toolImgView32.h"
#include "platform/mainThread.h"
#include "publish/WordPressPublisher.h"
#include "platform/bitmap.h"
#include "platform/xml.h"
#include "projects/articleExport.h"
#include "projects/projects.h"
#include "settings/settings.h"

namespace kelpics {

struct TRecordedStep;

// Which view reported a navigation.
enum class TViewSource { Page, Header };

class TEditor : private IFlowHost {
public:
    TEditor(TKelPicsSettings& settings, TKelPicsProjectList& projects, IHtmlView& page, IHtmlView& header,
            IEditorPanel& panel, IUserMessages& messages, IUserDialogs& dialogs, ICaptureViews& capture, IDesktop& desktop,
            IMainThread& mainThread);
    ~TEditor();

    TKelPicsProject* Project() const override { return project_; }
    TKelScreen* CurrentScreen() const override { return screen_; }
    bool PreviewShown() const override { return preview_; }
    TScreenShotView& View() { return view_; }
    const TBitmap32& FullSizeImage() const { return fullSize_; }
    // The flows the pages' commands are handed over to.
    TPublishFlow& Publishing() { return publishFlow_; }
    TSettingsFlow& Profiles() { return settingsFlow_; }

    // ---- Dispatch -----------------------------------------------------------------------
    // A navigation of one of the views: true when the view loads it itself; otherwise the
    // command runs (a failure is shown in the error box) and the navigation is cancelled.
    // While the page area shows the article preview, its links are the article's: an http
    // or https address that the user clicked (byUser) opens in the browser and nothing else
    // runs; a navigation the article starts by itself (a script, a refresh) opens nothing.
    bool BeforeNavigate(const std::string& url, TViewSource source, bool byUser = true);

    // ---- Start and close ----------------------------------------------------------------
    // What the window's start does besides its widgets: on a first run the proxy settings
    // take the desktop's proxy; then the start page.
    void Start();
    // What closing the window does besides capturing its placement into the settings' Gui:
    // the open article is stored and closed, the settings saved. When the article cannot be
    // stored the user is asked whether to close anyway: false when the window stays.
    bool Close();
    // Asked before the window closes. True when nothing runs. While a publication or a
    // category load runs, the user is asked whether to stop it: on No the window stays; on
    // Yes the transfers are told to stop and OnReadyToClose runs once the last has ended
    // (the window closes then). False in both cases.
    bool QueryClose();
    std::function<void()> OnReadyToClose;
    // A publication or a category load is running.
    bool TransfersRunning() const;

    // ---- Pages and modes ----------------------------------------------------------------
    void SetHeader(const std::string& title, const std::string& subtitle = {}) override;
    void ShowStartPage();
    void CloseArticle();
    void NewArticle();
    void RenameArticle();
    void SubmitArticleForm(const TCommandQuery& query);
    void GoBack(const std::string& back) override;
    void ShowSettingsPage();

    void ShowPreview();
    void HidePreview();

    // "Export article ...": the open article, stored first, written into the folder in that
    // format with its images; the status bar says where. The page's path, or empty text when
    // no article is open or it is being published (refused in words).
    std::string ExportArticle(const std::string& folder, TExportFormat format);
    void ReturnToEditor();

    // ---- Screen editor ------------------------------------------------------------------
    void StoreCurrentScreen(bool withImage) override;
    bool CurrentScreenIsEmpty() const override;
    // The screen editor (not a page) shows.
    bool EditorShown() const { return editorShown_; }
    void UpdateNavigation();
    void GoNextScreen();
    void GoPreviousScreen();
    void GoToScreen(int index);
    void InsertScreenBefore();
    // A screen of each recorded step after the current screen (an empty current screen takes
    // the first), each stored at once; the editor then shows the first of them.
    void AddRecordedSteps(const std::vector<TRecordedStep>& steps);
    // The user has checked the current screen: its mark to be checked goes (and is stored).
    void ScreenChecked();
    void InsertScreenAfter();
    // "Delete Current": after the question the screen and its files go, and the next screen
    // shows (the previous one when it was the last). Kept for UndoDelete.
    void DeleteCurrentScreen();
    // Ctrl+Z of the screen editor: the screen or screen shot deleted last comes back, with its
    // caption, annotation, marks and files, where it was; the editor shows it. Every delete is
    // kept for as long as the article is open. False when nothing came back (none kept, or a
    // shot whose screen has another picture now: said in words, and kept).
    bool UndoDelete();
    bool CanUndoDelete() const { return !deleted_.empty(); }
    // The common step of taking, pasting and loading a picture: it becomes the current
    // screen's full-size image and the view shows it at its fit size.
    void SetScreenImage(const TBitmap32& picture);

    // ---- Image commands -----------------------------------------------------------------
    void TakeScreenShot();
    // "Record steps ...": steps recorded with the recording bar become screens after the
    // current one (an empty current screen takes the first); the editor shows the first.
    void RecordSteps();
    void PasteImage();
    void LoadImage();
    // A file dropped on the image view: taken as "Load image ..." takes the file chosen. Only
    // a regular file (the window hands over local files only, never a link); anything else
    // is refused in words.
    void DropImageFile(const std::string& path);
    void DeleteScreenShot();
    void SaveScreenShotAs();
    // The popup menu's items as it opens.
    TImageMenuState ImageMenu();
    // The clipboard changed: "Paste image" follows whether it holds a bitmap.
    void ClipboardChanged();
    // The filter of the open dialog of "Load image ...".
    static const char* const kLoadImageFilter;

private:
    // The action of one command with its query.
    void RunCommand(int command, const TCommandQuery& query);
    // Opens http and https addresses in the browser; anything else is refused.
    void OpenInBrowser(const std::string& url);

    void ShowPage(const std::string& html) override;
    void OpenArticle(const std::string& path);
    void DeleteArticle(const std::string& path);
    void ChangeLayout(const std::string& id);
    void LeavePreview() override { preview_ = false; }
    void ShowArticle(TKelPicsProject* article) override;
    void EnterScreenEditor();
    void ShowCurrentScreen();
    // The current screen's ".bmp" or web image is in the project folder.
    bool ScreenHasFiles() const;
    // Before a publication: true when no screen is marked to be checked, or the user chose to
    // publish all the same.
    bool ScreensCheckedForPublishing() override;
    void CloseProject();
    void RebuildScreensMenu();
    void ShowArticleHeader();
    // The screen-shot view takes the article's limits (its profile's maximum width).
    void ApplyArticleLimits();
    // The article becomes the open one (its record bound to the settings), not in preview.
    void TakeArticle(TKelPicsProject* project);
    // The current screen (the first when there is none) shown in the editor panel, at the
    // article's limits.
    void ShowArticleScreen();
    // The keyboard focus on entering or coming back to the screen editor: where the user left
    // it in this article; else the caption of a screen without a picture, the image view of one
    // with a picture.
    void FocusEditor();
    // After every image command: the shoot button and the navigation follow the view.
    void ImageCommandDone();
    bool MayDiscardImage(const char* text, const char* title);
    // The picture of the file becomes the screen's; a file that is no picture is said.
    void LoadImageFrom(const std::string& path);
    // A refusal or failure in words: in the page's error box when the page shows one,
    // otherwise in a message box.
    void Refuse(const std::string& text) override;
    // The view's picture differs from the screen's files (new, resized, web image missing).
    bool ImageNeedsStoring() const;

    // A deleted screen (or only its shot) as it was stored, with the bytes of its files.
    struct TDeleted {
        bool WholeScreen = true;
        int Index = 0;
        std::string Id;                                          // the screen's (and its picture's)
        xml::Document Record;                                    // the screen's element as the article file keeps it
        std::vector<std::pair<std::string, std::string>> Files;  // name in the folder, bytes
    };
    // The current screen stored, then kept with its files as they are now.
    TDeleted KeepForUndo(bool wholeScreen);
    void RestoreFiles(const TDeleted& deleted);
    TKelScreen* FindScreen(const std::string& id) const;
    std::vector<TDeleted> deleted_;

    TKelPicsSettings& settings_;
    TKelPicsProjectList& projects_;
    IHtmlView& page_;
    IHtmlView& header_;
    IEditorPanel& panel_;
    IUserMessages& messages_;
    IUserDialogs& dialogs_;
    ICaptureViews& capture_;
    IDesktop& desktop_;

    TKelPicsProject* project_ = nullptr;
    TKelScreen* screen_ = nullptr;
    bool preview_ = false;
    TBitmap32 fullSize_;
    TScreenShotView view_;
    IMainThread& mainThread_;
    bool closing_ = false;
    bool toldNoAccessibility_ = false;
    bool editorShown_ = false;
    // Where the focus was when the screen editor last gave way to a page, and in which article.
    TEditorPart leftPart_ = TEditorPart::None;
    std::string leftPartProject_;
    bool pageHasErrorBox_ = false;
    // The display size the screen's stored files were shown or written at.
    TSize shownSize_;
    // The marks the screen's stored files were written with.
    TScreenMarks shownMarks_;
    // After a transfer ended: a close that waits for it goes on.
    void TransferEnded() override;

    // The flows, last: they use the views and the state above.
    TPageUpdates pageUpdates_;
    TSettingsFlow settingsFlow_;
    TPublishFlow publishFlow_;
};

}  // namespace kelpics
