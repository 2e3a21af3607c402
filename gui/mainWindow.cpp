/*
 * Implements the program's main window as a Qt main window: a fixed-height header HTML view sits
 * above a stack that switches between the page view and the screen editor panel, with menus and
 * panel widgets wired to TEditor commands. The window is also the editor's callback side: it is
 * passed to TEditor as panel, messages, dialogs, capture views and desktop, so the logic drives
 * widgets, boxes, camera windows and the clipboard through it. Each user command runs through Run,
 * which turns a thrown std::exception into an error box. Navigation requests from the views are
 * refused and replayed from the event loop. After construction, Start shows the window, and
 * closeEvent asks the editor before letting it close.
 */
#include "gui/mainWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QVBoxLayout>
#include <QWebEngineSettings>

#include <cstdlib>

#include "editor/articlePages.h"
#include "capture/cameraForm.h"
#include "capture/frozenCamera.h"
#include "capture/portalRules.h"
#include "recorder/recordingBar.h"
#include "dialogs/loginDialogForm.h"
#include "dialogs/newCategoryDialogForm.h"
#include "dialogs/profileDialogForm.h"
#include "editor/windowPlacement.h"
#include "gui/wholeOnScreen.h"
#include "model/kelPicsImages.h"
#include "platform/environment.h"
#include "publish/internetTransfer.h"

namespace kelpics {

namespace {

// Serves as application name, window title and the caption of every information and error box.
const char* const kAppTitle = "KelPics Editor";

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Message texts write their line breaks as CR LF.
QString MessageText(const std::string& text) {
    // Qt breaks lines on a bare LF, so each CR LF pair becomes one LF: "a\r\nb" shows as two
    // lines; a lone CR is left as it is.
    QString s = Q(text);
    s.replace("\r\n", "\n");
    return s;
}

// Runs a modal file dialog; an open dialog accepts only an existing file. Returns an empty string
// when the user cancels or nothing is selected, and the given extension is appended by Qt to a
// typed name that has none.
std::string AskFile(QWidget* owner, bool save, const std::string& filter, const std::string& defaultExt) {
    QFileDialog dialog(owner, save ? "Save As" : "Open");
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(QtFileFilter(filter));
    if (!defaultExt.empty()) dialog.setDefaultSuffix(Q(defaultExt));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first().toStdString();
}

}  // namespace

// Turns a "label|patterns|label|patterns" filter into Qt's form: "Text|*.txt;*.log|All|*.*" gives
// "Text (*.txt *.log);;All (*.*)". A trailing label with no pattern part is dropped, because the
// loop needs both i and i + 1.
QString QtFileFilter(const std::string& filter) {
    const QStringList parts = Q(filter).split('|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        // SkipEmptyParts keeps "*.a;;*.b" to two patterns, and trimming lets "*.a; *.b" read the
        // same.
        for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) patterns << p.trimmed();
        out << parts[i].trimmed() + " (" + patterns.join(' ') + ")";
    }
    return out.join(";;");
}

// Sets the application-wide name, the desktop file name the desktop uses to match windows to their
// entry and icon, and the default window icon.
void NameApplication() {
    QApplication::setApplicationName(kAppTitle);
    QApplication::setDesktopFileName("kelpics-editor");
    QApplication::setWindowIcon(QIcon(":/res/kelpics-editor.png"));
}

// Runs call on the GUI thread and returns only after it has ended. On the GUI thread itself it
// runs directly, since a blocking queued call to one's own thread would wait on itself.
void TQtMainThread::RunAndWait(const std::function<void()>& call) {
    if (QThread::currentThread() == qApp->thread()) {
        call();
        return;
    }
    // The lambda may hold call by reference because BlockingQueuedConnection keeps this thread
    // waiting until the main thread has run it.
    QMetaObject::invokeMethod(
        qApp, [&call] { call(); }, Qt::BlockingQueuedConnection);
}

// Builds widgets first, then the editor that needs the views, then the panel that needs the
// editor's view, and only then menus and wiring that need the panel.
TfrmEditor::TfrmEditor(TKelPicsSettings& settings, TKelPicsProjectList& projects, QWidget* parent)
    : QMainWindow(parent), settings_(settings) {
    setObjectName("frmEditor");
    setWindowTitle(kAppTitle);
    setWindowIcon(QIcon(":/res/kelpics-editor.png"));
    resize(kEditorDesignedWidth, kEditorDesignedHeight);
    setMinimumSize(kEditorMinWidth, kEditorMinHeight);
    setMaximumWidth(kEditorMaxWidth);

    // A white, self-filling central widget keeps the area behind the views white while pages load.
    auto* central = new QWidget(this);
    central->setAutoFillBackground(true);
    QPalette white = central->palette();
    white.setColor(QPalette::Window, Qt::white);
    central->setPalette(white);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QString base = Q(settings.DataFolder());
    wbHeader_ = new THtmlView(base, central);
    wbHeader_->setObjectName("wbHeader");
    wbHeader_->FitHeightToPage(73);
    // The header never takes focus or scrolls, so keyboard use stays in the page view or panel.
    wbHeader_->setFocusPolicy(Qt::NoFocus);
    wbHeader_->page()->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    wbHTML_ = new THtmlView(base, central);
    wbHTML_->setObjectName("wbHTML");
    // The stack holds the page view and, once created below, the panel; ShowPanel switches between
    // them.
    area_ = new QStackedWidget(central);
    area_->addWidget(wbHTML_);
    column->addWidget(wbHeader_);
    column->addWidget(area_, 1);
    setCentralWidget(central);
    statusBar()->setObjectName("StatusBar1");

    // The window is passed once for each callback role it fills (panel, messages, dialogs, capture
    // views, desktop), and mainThread_ lets the editor run work on the GUI thread.
    editor_ = std::make_unique<TEditor>(settings, projects, *wbHTML_, *wbHeader_, *this, *this, *this, *this, *this,
                                        mainThread_);
    panel_ = new TEditorPanel(editor_->View(), area_);
    area_->addWidget(panel_);
    // The page view is shown first; the panel appears only when the editor calls ShowPanel(true).
    area_->setCurrentWidget(wbHTML_);

    // Every window of the program opens whole on its screen (this one, the capture window,
    // the recording bar, the dialogs and message boxes).
    qApp->installEventFilter(new TWholeOnScreen(this));

    // The dialogs are made once and reused for every call; each is parented to this window.
    frmProfile_ = std::make_unique<TfrmProfile>(this);
    frmLogin_ = std::make_unique<TfrmLogin>(this);
    frmNewCategory_ = std::make_unique<TfrmNewCategory>(this);

    // BuildMenus must precede WireEditor: WireEditor copies the record item's enabled state and
    // tooltip onto the panel's record button.
    BuildMenus();
    WireEditor();
    frmRecordingBar_ = std::make_unique<TfrmRecordingBar>();
    // The file dialog callbacks capture this; the destructor clears them again so nothing keeps
    // calling into a destroyed window.
    SetFileDialogs([this](const std::string& f, const std::string& e) { return AskFile(this, false, f, e); },
                   [this](const std::string& f, const std::string& e) { return AskFile(this, true, f, e); });
}

TfrmEditor::~TfrmEditor() {
    // Transfers are drained before the callbacks are cleared and before members they may message
    // are destroyed.
    WaitForTransfers();
    SetFileDialogs({}, {});
}

void TfrmEditor::WaitForTransfers() {
    // A worker hands its last messages to the main thread and waits for them: keep the
    // event loop running until every worker has ended (their own time-outs bound this).
    while (TTransferThread::Running() > 0) {
        // Polls: up to 50 ms of event handling, then a 5 ms pause, until the worker count reaches
        // zero.
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
}

// Only std::exception and its subclasses become an error box; any other thrown type passes on to
// the caller.
void TfrmEditor::Run(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

// Turns a TEditor member function into a slot: Runs(&TEditor::NewArticle) yields a callable that
// runs editor_->NewArticle() inside Run.
std::function<void()> TfrmEditor::Runs(void (TEditor::*operation)()) {
    return [this, operation] { Run([this, operation] { (editor_.get()->*operation)(); }); };
}

// Like Runs, but the button first takes the focus, so a label click or menu item leaves the focus
// where a button click would.
std::function<void()> TfrmEditor::Moves(QPushButton* button, void (TEditor::*operation)()) {
    // A side label or menu item moves between screens as the button does, the focus first
    // going to the button.
    return [this, button, operation] {
        button->setFocus();
        Run([this, operation] { (editor_.get()->*operation)(); });
    };
}

void TfrmEditor::Navigate(const std::string& url, TViewSource source, bool byUser) {
    // Runs after the view's navigation has been refused, from the event loop, so a command
    // that writes another page never does so inside the engine's own call. A navigation from
    // a page that has been replaced meanwhile (a result page that came, the preview hidden)
    // runs nothing: it was not a choice on what the user sees now.
    THtmlView* view = source == TViewSource::Page ? wbHTML_ : wbHeader_;
    // The view's page serial is taken now; the queued call compares it against the serial at the
    // time it runs.
    const quint64 page = view->PageSerial();
    QMetaObject::invokeMethod(
        this,
        [this, url, source, byUser, view, page] {
            if (view->PageSerial() != page) return;
            // The [&] captures refer to the outer lambda's own copies, which live until Run
            // returns.
            Run([&] { editor_->BeforeNavigate(url, source, byUser); });
        },
        Qt::QueuedConnection);
}

// Builds File, View, Screens and Help menus; View and Screens stay hidden and Export disabled
// until SetArticleMenus shows an article.
void TfrmEditor::BuildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("miFile");
    QAction* newArticle = file->addAction("&New Article");
    newArticle->setObjectName("miNewArticle");
    connect(newArticle, &QAction::triggered, this, Runs(&TEditor::NewArticle));
    miExportArticle_ = file->addAction("&Export article ...");
    miExportArticle_->setObjectName("miExportArticle");
    miExportArticle_->setEnabled(false);
    connect(miExportArticle_, &QAction::triggered, this, [this] { Run([this] { ExportArticle(); }); });
    file->addSeparator();
    QAction* exit = file->addAction("E&xit");
    exit->setObjectName("miExit");
    // Exit goes through close, so it meets the same closeEvent checks as the title bar button.
    connect(exit, &QAction::triggered, this, &QWidget::close);

    miView_ = menuBar()->addMenu("&View");
    miView_->setObjectName("miView");
    miPreview_ = miView_->addAction("Preview");
    miPreview_->setObjectName("miPreview");
    connect(miPreview_, &QAction::triggered, this,
            [this] { Run([this] { editor_->PreviewShown() ? editor_->HidePreview() : editor_->ShowPreview(); }); });
    QAction* start = miView_->addAction("Start Page");
    start->setObjectName("miStartPage");
    // "Start Page" closes the current article, which brings back the start page.
    connect(start, &QAction::triggered, this, Runs(&TEditor::CloseArticle));

    tmiScreens_ = menuBar()->addMenu("&Screens");
    tmiScreens_->setObjectName("tmiScreens");
    miPreviousScreen_ = tmiScreens_->addAction("Previous");
    // Page Up and Page Down are shortcuts here; EnableScreenMoves disables them whenever the page
    // view shows, so the page can scroll with them.
    miPreviousScreen_->setShortcut(QKeySequence(Qt::Key_PageUp));
    connect(miPreviousScreen_, &QAction::triggered, this, Moves(panel_->btnPrevious, &TEditor::GoPreviousScreen));
    miNextScreen_ = tmiScreens_->addAction("Next");
    miNextScreen_->setShortcut(QKeySequence(Qt::Key_PageDown));
    connect(miNextScreen_, &QAction::triggered, this, Moves(panel_->btnNext, &TEditor::GoNextScreen));
    miInsertBefore_ = tmiScreens_->addAction("Insert Before Current");
    connect(miInsertBefore_, &QAction::triggered, this, Runs(&TEditor::InsertScreenBefore));
    miInsertAfter_ = tmiScreens_->addAction("Insert After Current");
    connect(miInsertAfter_, &QAction::triggered, this, Runs(&TEditor::InsertScreenAfter));
    miDeleteScreen_ = tmiScreens_->addAction("Delete Current");
    connect(miDeleteScreen_, &QAction::triggered, this, Runs(&TEditor::DeleteCurrentScreen));
    miUndoDelete_ = tmiScreens_->addAction("Undo Delete");
    miUndoDelete_->setObjectName("miUndoDelete");
    // The standard Undo key is shared with the panel's own undo through TUndoKeyFilter.
    miUndoDelete_->setShortcut(QKeySequence::Undo);
    miUndoDelete_->setEnabled(false);
    connect(miUndoDelete_, &QAction::triggered, this, [this] { Run([this] { editor_->UndoDelete(); }); });
    tmiScreens_->addSeparator();
    miRecordSteps_ = tmiScreens_->addAction("Record steps ...");
    miRecordSteps_->setObjectName("miRecordSteps");
    connect(miRecordSteps_, &QAction::triggered, this, Runs(&TEditor::RecordSteps));
    // Where clicks cannot be seen, the item says why.
    tmiScreens_->setToolTipsVisible(true);
    // An empty reason means recording is possible; otherwise the item is disabled and its tooltip
    // shows the reason.
    const std::string blocked = camera::RecordingUnavailable(environment::ByName);
    miRecordSteps_->setEnabled(blocked.empty());
    miRecordSteps_->setToolTip(blocked.empty() ? QString("Click through a task: each click becomes a screen") : Q(blocked));
    tmiScreens_->addSeparator();
    // An exclusive group leaves at most one screen item ticked at a time.
    screenItems_ = new QActionGroup(this);
    screenItems_->setExclusive(true);
    // The screen items are made or refreshed only when the menu is about to open.
    connect(tmiScreens_, &QMenu::aboutToShow, this, &TfrmEditor::ShowScreenList);
    QMenu* help = menuBar()->addMenu("&Help");
    help->setObjectName("miHelp");
    QAction* about = help->addAction("&About KelPics Editor");
    about->setObjectName("miAbout");
    connect(about, &QAction::triggered, this,
            [this] { QMessageBox::about(this, "About KelPics Editor", QString::fromStdString(AboutText())); });
    miView_->menuAction()->setVisible(false);
    tmiScreens_->menuAction()->setVisible(false);
}

// Asks for a folder and a format; cancelling either dialog exports nothing. The chosen folder is
// remembered as the next starting folder.
void TfrmEditor::ExportArticle() {
    const QString folder = QFileDialog::getExistingDirectory(this, "Export article to folder", exportFolder_);
    if (folder.isEmpty()) return;
    exportFolder_ = folder;
    const QStringList formats = {"HTML page", "Markdown"};
    bool chosen = false;
    const QString format = QInputDialog::getItem(this, "Export article", "Format:", formats, 0, false, &chosen);
    if (!chosen) return;
    // The second format ("Markdown") selects Markdown; the first selects HTML.
    editor_->ExportArticle(folder.toStdString(), format == formats[1] ? TExportFormat::Markdown : TExportFormat::Html);
}

void TfrmEditor::WireEditor() {
    // Makes a view's navigation handler: the view's own loads go ahead (true); any other URL is
    // refused (false) and replayed through Navigate, tagged with its source view.
    const auto decides = [this](TViewSource source) {
        return [this, source](const std::string& url, bool byUser) {
            if (IsOwnLoad(url)) return true;
            Navigate(url, source, byUser);
            return false;
        };
    };
    wbHTML_->CommandPage()->OnNavigate = decides(TViewSource::Page);
    wbHeader_->CommandPage()->OnNavigate = decides(TViewSource::Header);
    for (THtmlView* view : {wbHTML_, wbHeader_})
        connect(view, &THtmlView::StatusText, this, [this](const QString& text) { statusBar()->showMessage(text); });

    connect(panel_->edScreenHeader, &QLineEdit::textChanged, this, Runs(&TEditor::UpdateNavigation));
    // Annotation edits refresh navigation only while a screen is current; the caption's handler
    // has no such check.
    connect(panel_->memoAnnotation, &QPlainTextEdit::textChanged, this, [this] {
        if (editor_->CurrentScreen()) Run([this] { editor_->UpdateNavigation(); });
    });
    connect(panel_->btnNext, &QPushButton::clicked, this, Runs(&TEditor::GoNextScreen));
    connect(panel_->btnPrevious, &QPushButton::clicked, this, Runs(&TEditor::GoPreviousScreen));
    connect(panel_->lblNext, &TSideLabel::clicked, this, Moves(panel_->btnNext, &TEditor::GoNextScreen));
    connect(panel_->lblPrev, &TSideLabel::clicked, this, Moves(panel_->btnPrevious, &TEditor::GoPreviousScreen));
    connect(panel_->btnOK, &QPushButton::clicked, this, Runs(&TEditor::CloseArticle));
    connect(panel_->btnReviewed, &QPushButton::clicked, this, Runs(&TEditor::ScreenChecked));
    connect(panel_->ivScreenshot->ShootButton(), &QPushButton::clicked, this, Runs(&TEditor::TakeScreenShot));
    QPushButton* record = panel_->ivScreenshot->RecordButton();
    connect(record, &QPushButton::clicked, this, Runs(&TEditor::RecordSteps));
    // The panel's record button copies the menu item's availability, and its tooltip only when
    // recording is unavailable.
    record->setEnabled(miRecordSteps_->isEnabled());
    if (!record->isEnabled()) record->setToolTip(miRecordSteps_->toolTip());
    connect(panel_->ivScreenshot, &TImageView::ResizeStatus, this,
            [this](const QString& text) { statusBar()->showMessage(text); });
    connect(panel_->ivScreenshot, &TImageView::MenuRequested, this, [this](const QPoint& at) {
        // The image menu is built fresh from the editor's current state at each request, and
        // deleted once exec has returned.
        QMenu* menu = BuildImageMenu();
        menu->exec(at);
        menu->deleteLater();
    });
    panel_->ivScreenshot->ProjectOpen = [this] { return editor_->Project() != nullptr; };
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, Runs(&TEditor::ClipboardChanged));
    // Closing is queued, so the editor's own call finishes before closeEvent runs.
    editor_->OnReadyToClose = [this] { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); };
    ShareUndoKey();
    TakeDroppedFiles();
    connect(panel_->ivScreenshot->LoadButton(), &QPushButton::clicked, this, Runs(&TEditor::LoadImage));
    // Where the focus is in the panel, for coming back to it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Only a focus move inside the visible panel updates lastPart_; focus leaving the panel
        // keeps the last part recorded.
        if (!now || !panel_->isVisible()) return;
        if (now == panel_->edScreenHeader)
            lastPart_ = TEditorPart::Caption;
        else if (now == panel_->memoAnnotation)
            lastPart_ = TEditorPart::Annotation;
        else if (now == panel_->ivScreenshot || panel_->ivScreenshot->isAncestorOf(now))
            lastPart_ = TEditorPart::Image;
    });
}

namespace {
// Lets Ctrl+Z through to the window's "Undo Delete" unless the part with the focus has a
// change of its own to undo.
class TUndoKeyFilter : public QObject {
public:
    // ownUndo_ tells, for a watched widget, whether that widget has an undo step of its own.
    TUndoKeyFilter(QObject* parent, std::function<bool(QObject*)> ownUndo) : QObject(parent), ownUndo_(std::move(ownUndo)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt sends ShortcutOverride to the focused widget before matching window shortcuts;
        // accepting it keeps the key for the widget, ignoring it lets the window's "Undo Delete"
        // fire.
        if (event->type() != QEvent::ShortcutOverride) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->matches(QKeySequence::Undo)) return false;
        if (ownUndo_(watched)) {
            key->accept();
        } else {
            key->ignore();
        }
        // Returning true for every Undo key stops the widget's own override handling from changing
        // the decision made here.
        return true;
    }

private:
    std::function<bool(QObject*)> ownUndo_;
};
}  // namespace

namespace {
// The local file of a drop that carries exactly one, and nothing but it; empty otherwise (a
// web link, several files, text).
QString DroppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile()) return {};
    return urls.first().toLocalFile();
}

class TDropFilter : public QObject {
public:
    TDropFilter(QObject* parent, std::function<bool()> open, std::function<void(const QString&)> take)
        : QObject(parent), open_(std::move(open)), take_(std::move(take)) {}

protected:
    // Accepts a drag only while open_ holds and the data is one local file; otherwise it is
    // ignored and the cursor shows that no drop is possible. Every drag and drop event is consumed
    // here.
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* drag = static_cast<QDragMoveEvent*>(event);
                if (open_() && !DroppedFile(drag->mimeData()).isEmpty()) {
                    drag->setDropAction(Qt::CopyAction);
                    drag->accept();
                } else {
                    drag->ignore();
                }
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                const QString file = open_() ? DroppedFile(drop->mimeData()) : QString();
                if (file.isEmpty()) {
                    drop->ignore();
                    return true;
                }
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
                // Its questions and messages come after the drop has ended.
                QMetaObject::invokeMethod(
                    parent(), [take = take_, file] { take(file); }, Qt::QueuedConnection);
                return true;
            }
            default: return false;
        }
    }

private:
    std::function<bool()> open_;
    std::function<void(const QString&)> take_;
};
}  // namespace

// Drag events reach a scroll area's viewport, so the filter sits there. Drops are taken only while
// the screen editor shows a current screen.
void TfrmEditor::TakeDroppedFiles() {
    QWidget* target = panel_->ivScreenshot->viewport();
    target->setAcceptDrops(true);
    target->installEventFilter(new TDropFilter(
        this, [this] { return editor_->EditorShown() && editor_->CurrentScreen(); },
        [this](const QString& file) { Run([this, file] { editor_->DropImageFile(file.toStdString()); }); }));
}

// Installs one filter on the caption, the annotation and the image view; every other widget
// returns false, so Ctrl+Z there goes to "Undo Delete".
void TfrmEditor::ShareUndoKey() {
    auto* filter = new TUndoKeyFilter(this, [this](QObject* watched) {
        if (watched == panel_->edScreenHeader) return panel_->edScreenHeader->isUndoAvailable();
        if (watched == panel_->memoAnnotation) return panel_->memoAnnotation->document()->isUndoAvailable();
        // The image view's own undo is asked of the editor's view.
        if (watched == panel_->ivScreenshot) return editor_->View().CanUndo();
        return false;
    });
    for (QObject* part :
         std::initializer_list<QObject*>{panel_->edScreenHeader, panel_->memoAnnotation, panel_->ivScreenshot})
        part->installEventFilter(filter);
}

// Which items are visible, and whether paste is enabled, come from the editor's image menu state
// at the moment the menu opens.
QMenu* TfrmEditor::BuildImageMenu() {
    const TImageMenuState state = editor_->ImageMenu();
    auto* menu = new QMenu(this);
    menu->setObjectName("pmImage");
    auto add = [&](const char* name, const char* text, bool visible, const std::function<void()>& action) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        a->setVisible(visible);
        connect(a, &QAction::triggered, this, [this, action] { Run(action); });
        return a;
    };
    // Take and Replace run the same command; the state shows only the one that fits whether a shot
    // exists.
    add("pmiTakeScreenshot", "Take screen shot", state.TakeVisible, [this] { editor_->TakeScreenShot(); });
    add("pmiReplaceScreenshot", "Replace screen shot", state.ReplaceVisible, [this] { editor_->TakeScreenShot(); });
    add("pmiDeleteScreenshot", "Delete screen shot", state.DeleteVisible, [this] { editor_->DeleteScreenShot(); });
    menu->addSeparator();
    QAction* copy = add("pmiCopyImage", "Copy picture", state.SaveVisible, [this] { panel_->ivScreenshot->CopyPicture(); });
    // A widget shortcut makes Ctrl+C act only while the menu itself has the keyboard.
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    QAction* paste = add("pmiPasteImage", "Paste image", true, [this] { editor_->PasteImage(); });
    paste->setEnabled(state.PasteEnabled);
    // The clipboard may change while the menu is open.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, paste,
            [this, paste] { paste->setEnabled(pasteEnabled_); });
    add("pmiLoadImage", "Load image ...", true, [this] { editor_->LoadImage(); });
    menu->addSeparator();
    add("pmiSaveScreenshot", "Save screen shot as ...", state.SaveVisible, [this] { editor_->SaveScreenShotAs(); });
    return menu;
}

// Must run once after construction: restores placement, starts the editor, then shows the window.
void TfrmEditor::Start() {
    // With no screen known, placement is fitted into a 1024 by 768 area at the origin.
    const QRect available = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    const TWindowPlacement placement = RestorePlacement(settings_.Gui(), {x(), y(), width(), height()},
                                                        {available.x(), available.y(), available.width(),
                                                         available.height()});
    // The views get their render widgets with their first pages. Added to a window already
    // shown, they make the toolkit destroy and remake its X window (a flicker at start, a
    // maximized state lost, a window id that dies): so the pages come first, and the window
    // shows once the render widgets are there (or after a few seconds in any case).
    Run([this] { editor_->Start(); });
    QElapsedTimer waited;
    waited.start();
    // Waits until both views have a focus proxy (their render widgets), for at most 5000 ms.
    while ((!wbHTML_->focusProxy() || !wbHeader_->focusProxy()) && waited.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    // Left and top are the window's outer corner, title bar included (as the placement keeps
    // them), so the title bar is where the placement says.
    resize(placement.Rect.Width, placement.Rect.Height);
    move(placement.Rect.Left, placement.Rect.Top);
    if (placement.Maximized)
        showMaximized();
    else
        show();
}

// Asks the editor, saves the placement, then lets the editor close; a refusal at either step keeps
// the window open.
void TfrmEditor::closeEvent(QCloseEvent* event) {
    // After one successful close, a repeated close event (such as the queued one from
    // OnReadyToClose) is accepted without asking again.
    if (closing_) return event->accept();
    bool mayClose = true;
    Run([&] { mayClose = editor_->QueryClose(); });
    if (!mayClose) return event->ignore();
    // The normal placement's outer corner: the inside's less the window manager's frame.
    const QRect normal = normalGeometry();
    // geometry() is the inside and frameGeometry() the outer box, so their difference is the
    // frame; with a 30 pixel title bar, the inside's y of 130 stores an outer top of 100.
    const QPoint frame = geometry().topLeft() - frameGeometry().topLeft();
    CapturePlacement(settings_.Gui(), isMaximized(),
                     {normal.x() - frame.x(), normal.y() - frame.y(), normal.width(), normal.height()});
    bool closed = true;
    Run([&] { closed = editor_->Close(); });
    if (!closed) return event->ignore();
    closing_ = true;
    event->accept();
}

// ---- IEditorPanel --------------------------------------------------------------------------

std::string TfrmEditor::Caption() const { return panel_->edScreenHeader->text().toStdString(); }

void TfrmEditor::SetCaption(const std::string& text) {
    // Blocking signals keeps a value set by the model from firing textChanged and a navigation
    // update.
    QSignalBlocker quiet(panel_->edScreenHeader);
    panel_->edScreenHeader->setText(Q(text));
}

std::string TfrmEditor::Annotation() const {
    // The memo's lines as the model keeps them: CR LF between lines.
    QString text = panel_->memoAnnotation->toPlainText();
    // Each LF becomes CR LF: two lines "a" and "b" go to the model as "a\r\nb".
    text.replace("\n", "\r\n");
    return text.toStdString();
}

// The reverse of Annotation, with signals blocked as in SetCaption.
void TfrmEditor::SetAnnotation(const std::string& text) {
    QSignalBlocker quiet(panel_->memoAnnotation);
    QString s = Q(text);
    s.replace("\r\n", "\n");
    panel_->memoAnnotation->setPlainText(s);
}

void TfrmEditor::ImageChanged() { panel_->ivScreenshot->ImageChanged(); }

void TfrmEditor::SetNavigation(const TNavigationState& state) {
    panel_->SetNavigation(state);
    // The state is kept so EnableScreenMoves can redo the menu items when the panel is shown or
    // hidden.
    navigation_ = state;
    EnableScreenMoves();
}

// Delete is enabled whenever the editor shows; Insert Before and Insert After follow the Next
// button's enabled flag.
void TfrmEditor::EnableScreenMoves() {
    // Moving between screens (Page Up, Page Down and their menu items) only while the screen
    // editor shows: on a page the keys scroll the page.
    const bool editor = area_->currentWidget() == panel_;
    miPreviousScreen_->setEnabled(editor && navigation_.PreviousVisible);
    miNextScreen_->setText(Q(navigation_.NextMenuCaption));
    miNextScreen_->setEnabled(editor && navigation_.NextEnabled);
    miInsertBefore_->setEnabled(editor && navigation_.NextEnabled);
    miInsertAfter_->setEnabled(editor && navigation_.NextEnabled);
    miDeleteScreen_->setEnabled(editor);
    miUndoDelete_->setEnabled(editor && editor_->CanUndoDelete());
}

// Shows or hides the article menus, and stores the screen list only when it differs from the one
// kept.
void TfrmEditor::SetArticleMenus(bool visible, const std::vector<TScreensMenuItem>& screens) {
    miView_->menuAction()->setVisible(visible);
    miExportArticle_->setEnabled(visible);
    tmiScreens_->menuAction()->setVisible(visible);
    // The screen list is made when the menu opens: an article of thousands of screens would
    // otherwise remake thousands of items at every move.
    if (screens == screenList_) return;
    screenList_ = screens;
    // Marking the list unbuilt defers the rebuild to the menu's next opening, unless the menu is
    // open now.
    screenListShown_ = false;
    if (tmiScreens_->isVisible()) ShowScreenList();
}

// Builds at most once per stored list. Rebuilding reuses items: 5 old items and 3 screens update
// items 0 to 2 and remove 3 and 4; 5 old and 7 new update 5 and add 2.
void TfrmEditor::ShowScreenList() {
    if (screenListShown_) return;
    screenListShown_ = true;
    const QList<QAction*> old = screenItems_->actions();
    const size_t n = screenList_.size();
    // A caption is the user's text: an "&" in it is a letter, not a menu's underline.
    auto text = [this](size_t i) { return Q(screenList_[i].Caption).replace('&', "&&"); };
    // Items already there keep their place and only change their text and tick.
    for (size_t i = 0; i < n && i < size_t(old.size()); ++i) {
        QAction* a = old[qsizetype(i)];
        if (a->text() != text(i)) a->setText(text(i));
        if (a->isChecked() != screenList_[i].Checked) a->setChecked(screenList_[i].Checked);
    }
    for (qsizetype i = qsizetype(n); i < old.size(); ++i) {
        screenItems_->removeAction(old[i]);
        tmiScreens_->removeAction(old[i]);
        // deleteLater lets an item be removed while its own menu or signal is still being handled.
        old[i]->deleteLater();
    }
    for (size_t i = size_t(old.size()); i < n; ++i) {
        QAction* a = tmiScreens_->addAction(text(i));
        a->setCheckable(true);
        a->setChecked(screenList_[i].Checked);
        screenItems_->addAction(a);
        // Items keep their place, so item i always stands for screen i and its captured index
        // stays right.
        const int index = int(i);
        connect(a, &QAction::triggered, this, [this, index] { Run([this, index] { editor_->GoToScreen(index); }); });
    }
}

void TfrmEditor::SetPreviewMenu(bool previewShown) { miPreview_->setText(previewShown ? "Hide Preview" : "Preview"); }

void TfrmEditor::ShowPanel(bool shown) {
    // The cast gives both branches of the conditional the same type.
    area_->setCurrentWidget(shown ? static_cast<QWidget*>(panel_) : wbHTML_);
    // Side labels are placed only once the panel is current.
    if (shown) panel_->PlaceSideLabels();
    EnableScreenMoves();
}

TEditorPart TfrmEditor::FocusedPart() const { return lastPart_; }

// An unknown part changes neither the focus nor lastPart_.
void TfrmEditor::FocusPart(TEditorPart part) {
    QWidget* widget = part == TEditorPart::Image        ? static_cast<QWidget*>(panel_->ivScreenshot)
                      : part == TEditorPart::Annotation ? static_cast<QWidget*>(panel_->memoAnnotation)
                      : part == TEditorPart::Caption    ? static_cast<QWidget*>(panel_->edScreenHeader)
                                                        : nullptr;
    if (!widget) return;
    widget->setFocus(Qt::OtherFocusReason);
    lastPart_ = part;
}

// Counts nested busy calls, so only the first sets the wait cursor and only the last clears it.
// Busy, busy, not busy leaves the cursor on; a not busy at zero is ignored.
void TfrmEditor::SetBusy(bool busy) {
    if (busy) {
        if (busy_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (busy_ > 0 && --busy_ == 0) {
        QApplication::restoreOverrideCursor();
    }
}

void TfrmEditor::SetStatusText(const std::string& text) { statusBar()->showMessage(Q(text)); }

// The shoot, record and load buttons are shown or hidden together.
void TfrmEditor::SetShootButtonVisible(bool visible) {
    panel_->ivScreenshot->ShootButton()->setVisible(visible);
    panel_->ivScreenshot->RecordButton()->setVisible(visible);
    panel_->ivScreenshot->LoadButton()->setVisible(visible);
}

void TfrmEditor::SetPasteEnabled(bool enabled) { pasteEnabled_ = enabled; }

void TfrmEditor::SetReviewNote(const std::string& text) { panel_->SetReviewNote(Q(text)); }

// ---- IUserMessages, IUserDialogs, ICaptureViews ---------------------------------------------

void TfrmEditor::ShowMessage(const std::string& text) { QMessageBox::information(this, kAppTitle, MessageText(text)); }

void TfrmEditor::ShowError(const std::string& text) { QMessageBox::critical(this, kAppTitle, MessageText(text)); }

bool TfrmEditor::AskYesNo(const std::string& text, const std::string& caption) {
    return QMessageBox::question(this, Q(caption), MessageText(text), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

// Passing no profile opens the dialog for a new one.
bool TfrmEditor::ProfileDialog(TPublisherLibrary& profiles, TPublisherInfo* profile) {
    return frmProfile_->Execute(profile, &profiles, profile == nullptr);
}

bool TfrmEditor::NewCategoryDialog(std::string& name) { return frmNewCategory_->Ask(name); }

bool TfrmEditor::LoginDialog(TKelPicsUser& account, const std::string& siteTitle, bool& saveUserData) {
    // The login result is read from the form after it closes, not from Execute.
    frmLogin_->Execute(&account, siteTitle, saveUserData);
    return frmLogin_->Accepted();
}

// Hides the window while framing runs and shows and activates it again afterwards, whatever
// framing returns.
bool TfrmEditor::AsideWhile(const std::function<bool()>& framing) {
    // The editor steps aside while the user frames the shot.
    hide();
    const bool shot = framing();
    show();
    activateWindow();
    return shot;
}

std::optional<TBitmap32> TfrmEditor::CaptureScreenShot(int maxWidth, int maxHeight) {
    // The portal path takes the whole screen through the desktop portal; the frozen camera window
    // is made on first use and reused.
    if (camera::ChooseShotPath(environment::ByName) == camera::TShotPath::Portal) {
        // A Wayland session: the whole screen through the desktop portal, framed frozen.
        if (!frmFrozenCamera_)
            frmFrozenCamera_ = std::make_unique<TfrmFrozenCamera>(
                [] { return camera::TakePortalShot(QDBusConnection::sessionBus()); });
        frmFrozenCamera_->SetMaxSize(maxWidth, maxHeight);
        if (!AsideWhile([this] { return frmFrozenCamera_->Execute(); })) {
            // A cancelled framing has no failure text and shows nothing; only a failure is
            // reported.
            if (!frmFrozenCamera_->Failure().empty()) ShowMessage(frmFrozenCamera_->Failure());
            return std::nullopt;
        }
        return frmFrozenCamera_->Shot();
    }
    // Without an X11 display the user is told how else to get an image, and no shot is returned.
    if (!TfrmCamera::Available()) {
        ShowMessage(
            "Taking a screen shot needs an X11 display (or XWayland), and this session has none. "
            "Paste an image or load one from a file instead.");
        return std::nullopt;
    }
    if (!frmCamera_) frmCamera_ = std::make_unique<TfrmCamera>();
    frmCamera_->SetMaxSize(maxWidth, maxHeight);
    // A cancelled framing or an empty shot both give no image.
    if (!AsideWhile([this] { return frmCamera_->Execute(); }) || frmCamera_->Shot().Empty()) return std::nullopt;
    return frmCamera_->Shot();
}

// The lambda always reports true; the caller gets whatever the recording bar returned.
TStepRecording TfrmEditor::RecordSteps(bool wholeScreen) {
    TStepRecording recording;
    AsideWhile([&] {
        recording = frmRecordingBar_->Execute(wholeScreen);
        return true;
    });
    return recording;
}

// ---- IDesktop ------------------------------------------------------------------------------

void TfrmEditor::OpenInBrowser(const std::string& url) {
    // The logic hands over http and https addresses only (TEditor::OpenInBrowser).
    const QUrl address = QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::StrictMode);
    if (address.isValid()) QDesktopServices::openUrl(address);
}

void TfrmEditor::CopyToClipboard(const std::string& text) { QGuiApplication::clipboard()->setText(Q(text)); }

// No image is returned when the clipboard has no data, no image, or an image that does not convert
// to a valid QImage.
std::optional<TBitmap32> TfrmEditor::ClipboardImage() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasImage()) return std::nullopt;
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) return std::nullopt;
    return FromQImage(image);
}

bool TfrmEditor::ClipboardHasImage() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasImage();
}

}  // namespace kelpics
