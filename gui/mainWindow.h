#pragma once
// The main window: the header strip, the page area and the screen editor over it, the menus
// and the status bar. It shows what the window's logic (TEditor) gives it and hands every
// user action to it; it takes no decision of its own.
#include <QActionGroup>
#include <QMainWindow>
#include <QStackedWidget>

#include <memory>
#include <optional>

#include "editor/editorViews.h"
#include "editor/uEditor.h"
#include "gui/editorPanel.h"
#include "gui/htmlView.h"

namespace kelpics {

class TfrmCamera;
class TfrmFrozenCamera;
class TfrmRecordingBar;
class TfrmProfile;
class TfrmLogin;
class TfrmNewCategory;

// The main thread of a Qt program: a worker's call runs in the event loop and the worker
// waits for it.
class TQtMainThread : public IMainThread {
public:
    void RunAndWait(const std::function<void()>& call) override;
};

class TfrmEditor : public QMainWindow,
                   public IEditorPanel,
                   public IUserMessages,
                   public IUserDialogs,
                   public ICaptureViews,
                   public IDesktop {
    Q_OBJECT
public:
    TfrmEditor(TKelPicsSettings& settings, TKelPicsProjectList& projects, QWidget* parent = nullptr);
    ~TfrmEditor() override;

    TEditor& Editor() { return *editor_; }
    THtmlView* HeaderView() const { return wbHeader_; }
    THtmlView* PageView() const { return wbHTML_; }
    TEditorPanel* Panel() const { return panel_; }
    QAction* PreviewAction() const { return miPreview_; }
    QMenu* ScreensMenu() const { return tmiScreens_; }
    // Puts the screen list into the "Screens" menu, as its opening does.
    void ShowScreenList();
    QMenu* ViewMenu() const { return miView_; }
    QAction* ExportArticleAction() const { return miExportArticle_; }
    QAction* UndoDeleteAction() const { return miUndoDelete_; }
    // The image view's popup menu as built for its present state (shown by a right click).
    QMenu* BuildImageMenu();

    // Places the window as the settings say and shows the start page.
    void Start();

    // ---- IEditorPanel
    std::string Caption() const override;
    void SetCaption(const std::string& text) override;
    std::string Annotation() const override;
    void SetAnnotation(const std::string& text) override;
    void ImageChanged() override;
    void SetNavigation(const TNavigationState& state) override;
    void SetArticleMenus(bool visible, const std::vector<TScreensMenuItem>& screens) override;
    void SetPreviewMenu(bool previewShown) override;
    void ShowPanel(bool shown) override;
    TEditorPart FocusedPart() const override;
    void FocusPart(TEditorPart part) override;
    void SetBusy(bool busy) override;
    void SetStatusText(const std::string& text) override;
    void SetShootButtonVisible(bool visible) override;
    void SetPasteEnabled(bool enabled) override;
    void SetReviewNote(const std::string& text) override;

    // ---- IUserMessages, IUserDialogs, ICaptureViews
    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    bool ProfileDialog(TPublisherLibrary& profiles, TPublisherInfo* profile) override;
    bool NewCategoryDialog(std::string& name) override;
    bool LoginDialog(TKelPicsUser& account, const std::string& siteTitle, bool& saveUserData) override;
    std::optional<TBitmap32> CaptureScreenShot(int maxWidth, int maxHeight) override;
    TStepRecording RecordSteps(bool wholeScreen) override;
    TfrmRecordingBar* RecordingBar() const { return frmRecordingBar_.get(); }
    QAction* RecordStepsAction() const { return miRecordSteps_; }

    // ---- IDesktop
    void OpenInBrowser(const std::string& url) override;
    void CopyToClipboard(const std::string& text) override;
    std::optional<TBitmap32> ClipboardImage() override;
    bool ClipboardHasImage() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Waits (running the event loop) until no transfer's worker is left.
    static void WaitForTransfers();
    void BuildMenus();
    void WireEditor();
    // Runs a user action of the window; a failure is shown in the error message box.
    void Run(const std::function<void()>& action);
    // A handler that runs the logic's operation as a user action.
    std::function<void()> Runs(void (TEditor::*operation)());
    // The same for moving between screens from elsewhere than the button itself.
    std::function<void()> Moves(QPushButton* button, void (TEditor::*operation)());
    void Navigate(const std::string& url, TViewSource source, bool byUser);
    // "Export article ...": the folder and the format asked for, then the logic exports.
    void ExportArticle();
    void EnableScreenMoves();
    // Ctrl+Z undoes the change of the part that has the focus while that part has one to undo
    // (the marks of the image view, the text of the caption and the annotation); otherwise it
    // brings back the screen or shot deleted last.
    void ShareUndoKey();
    // A picture file dropped on the image view is loaded; links and anything else are not taken.
    void TakeDroppedFiles();
    // Hidden while a capture window frames a shot; shown again after. Its result.
    bool AsideWhile(const std::function<bool()>& framing);

    TKelPicsSettings& settings_;
    TQtMainThread mainThread_;
    THtmlView* wbHeader_;
    THtmlView* wbHTML_;
    QStackedWidget* area_;
    TEditorPanel* panel_;
    std::unique_ptr<TEditor> editor_;
    std::unique_ptr<TfrmProfile> frmProfile_;
    std::unique_ptr<TfrmLogin> frmLogin_;
    std::unique_ptr<TfrmNewCategory> frmNewCategory_;
    std::unique_ptr<TfrmCamera> frmCamera_;
    std::unique_ptr<TfrmFrozenCamera> frmFrozenCamera_;
    std::unique_ptr<TfrmRecordingBar> frmRecordingBar_;
    QMenu* miView_ = nullptr;
    QMenu* tmiScreens_ = nullptr;
    QAction* miPreview_ = nullptr;
    QAction* miExportArticle_ = nullptr;
    QString exportFolder_;
    QAction* miPreviousScreen_ = nullptr;
    QAction* miNextScreen_ = nullptr;
    QAction* miInsertBefore_ = nullptr;
    QAction* miInsertAfter_ = nullptr;
    QAction* miDeleteScreen_ = nullptr;
    QAction* miUndoDelete_ = nullptr;
    QAction* miRecordSteps_ = nullptr;
    QActionGroup* screenItems_ = nullptr;
    // The screen list the menu shows when it opens, and whether its items show it already.
    std::vector<TScreensMenuItem> screenList_;
    bool screenListShown_ = true;
    bool pasteEnabled_ = false;
    // The part of the panel that had the focus last while the panel showed.
    TEditorPart lastPart_ = TEditorPart::None;
    TNavigationState navigation_;
    int busy_ = 0;
    bool closing_ = false;
};

// The application's name, desktop entry and icon, after the application object exists. No
// display name is set: the toolkit would append it to every window's title (the capture
// window's title is the shot's size alone, the dialogs keep their own).
void NameApplication();

// The Windows-style filter of the product's dialogs ("Text|*.a;*.b|...") in Qt's form
// ("Text (*.a *.b);;...").
QString QtFileFilter(const std::string& filter);

}  // namespace kelpics
