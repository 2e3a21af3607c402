#pragma once
// The window's two HTML views on Qt WebEngine: the page area and the header strip. Every
// page is a string written into the view; every navigation the user or a page's script
// starts goes to the window's logic first, which runs the command or lets it pass.
#include <QWebEnginePage>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/editorViews.h"

class QTemporaryDir;
class QWebEngineProfile;

namespace kelpics {

// Before the web engine starts: a private runtime folder when XDG_RUNTIME_DIR is unset, and
// Chromium's sandbox switched off (and said so on standard error) only for the root user,
// who cannot run it.
void PrepareWebEngine();

// Registers the "kelpics" and "res" schemes; must run before the application object exists.
void RegisterHtmlViewSchemes();

// The profile both views share: nothing kept on disk, the two scheme handlers installed.
QWebEngineProfile* HtmlViewProfile();

// A string as a JavaScript string literal that is safe inside any script.
QString JsString(const QString& text);

// Serves the program's own images ("res://PROGRAM/GIF/loading_gif" ...).
class TResourceSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

// Command addresses are decided before a request is made; a request that still comes is
// refused.
class TCommandSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

class TCommandPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit TCommandPage(QObject* parent);

    // Asked for every navigation of the page itself that is not the view's own load: true
    // lets it load. byUser: the user's own click, key or choice in this view started it (a
    // link, a form, or the page's script run by that action); never for a drop, a script's
    // timer, a refresh or history.
    std::function<bool(const std::string& url, bool byUser)> OnNavigate;
    // Whether the user has just acted on the view (a click, a key, a choice in one of its
    // popups) and that action has not led to a navigation yet; asking takes it.
    std::function<bool()> TakeUserAction;
    // The page's status text (a script's window.status).
    std::function<void(const QString& text)> OnStatusText;

    // The view's own next load from a file (a long page): let through once.
    void ExpectOwnLoad(const QUrl& url) { ownLoads_.push_back(url); }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

private:
    std::vector<QUrl> ownLoads_;
};

class THtmlView : public QWebEngineView, public IHtmlView {
    Q_OBJECT
public:
    // baseFolder: the folder relative addresses of a written page refer to.
    THtmlView(const QString& baseFolder, QWidget* parent);
    ~THtmlView() override;

    TCommandPage* CommandPage() const { return page_; }
    // Counts the pages written into the view: a navigation that comes from a page no longer
    // shown is not the user's choice on what they see.
    quint64 PageSerial() const { return pageSerial_; }
    // The view's height follows its page (at least `minimum`): a strip whose page grows is
    // never cut off.
    void FitHeightToPage(int minimum);
    // A script run when the page has loaded (at once when it has).
    void RunScript(const QString& script);

    void WriteHtml(const std::string& html) override;
    void BlankView() override;
    void SetEnabled(bool enabled) override;
    void FocusView() override;
    void ReplaceDiv(const std::string& id, const std::string& html) override;
    void AppendToDiv(const std::string& id, const std::string& html) override;
    void SetDisplay(const std::string& id, bool shown) override;

signals:
    void StatusText(const QString& text);
    // A written page finished loading (also for a blank view).
    void PageReady();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What every written page starts with: no scripts of the page before, no user action.
    void NewPage();
    void LoadFinished();
    void FitHeight();
    bool TakeUserAction();
    bool IsOwnWidget(QObject* object) const;

    TCommandPage* page_;
    QString baseFolder_;
    std::unique_ptr<QTemporaryDir> largePages_;
    bool loading_ = false;
    QString largePage_;  // the file the present long page was loaded from
    std::vector<QString> pendingScripts_;
    int fitMinimum_ = 0;
    int fittedWidth_ = -1;
    // When the user last clicked, typed or chose in the view (ms of a monotonic clock; 0
    // once a navigation has taken it).
    qint64 userActionAt_ = 0;
    quint64 pageSerial_ = 0;
};

}  // namespace kelpics
