#include "gui/htmlView.h"

#include "dialogs/blogSignInWindowForm.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "editor/kelPicsConsts.h"
#include "platform/environment.h"

namespace kelpics {

namespace {

// A page's window.status reaches the program as a tagged console message.
constexpr char kStatusTag[] = "KELPICS_STATUS:";

QString StatusScript() {
    return QString(
               "(function(){var v='';try{Object.defineProperty(window,'status',{configurable:true,"
               "get:function(){return v;},set:function(x){v=String(x);console.log('%1'+v);}});}catch(e){}})();")
        .arg(kStatusTag);
}

// setHtml takes at most 2 MiB once percent-encoded; longer pages are loaded from a file.
constexpr qsizetype kLargestInlinePage = 1900 * 1024;

qsizetype EncodedSize(const QByteArray& html) {
    qsizetype size = 0;
    for (const char c : html) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                           u == '.' || u == '_' || u == '~';
        size += plain ? 1 : 3;
    }
    return size;
}

// The web engine wants a runtime folder of the user's own.
void EnsureRuntimeFolder() {
    const char* v = environment::Raw(environment::TVariable::XdgRuntimeDir);
    if (v && *v) return;
    const std::string wanted = "/tmp/kelpics-runtime-" + std::to_string(geteuid());
    struct stat st {};
    if (mkdir(wanted.c_str(), 0700) == 0 ||
        (lstat(wanted.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid())) {
        chmod(wanted.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", wanted.c_str(), 1);
        return;
    }
    // The name is taken by someone else: a fresh folder of our own.
    std::string pattern = "/tmp/kelpics-runtime-XXXXXX";
    if (mkdtemp(pattern.data())) setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
}

// Chromium's sandbox cannot run for the root user: switched off then, and said so.
void SandboxForRoot() {
    if (geteuid() != 0) return;
    std::string flags = environment::Raw(environment::TVariable::QtWebEngineChromiumFlags)
                            ? environment::Raw(environment::TVariable::QtWebEngineChromiumFlags)
                            : "";
    if (flags.find("--no-sandbox") == std::string::npos) flags += (flags.empty() ? "" : " ") + std::string("--no-sandbox");
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    std::cerr << "kelpics-editor: running as root, so the web view's sandbox is switched off; "
                 "run the editor as a normal user to keep it.\n";
}

}  // namespace

void PrepareWebEngine() {
    EnsureRuntimeFolder();
    SandboxForRoot();
}

void RegisterHtmlViewSchemes() {
    QWebEngineUrlScheme kelpics("kelpics");
    kelpics.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(kelpics);
    QWebEngineUrlScheme res("res");
    res.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    res.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(res);
    RegisterSignInScheme();
}

QWebEngineProfile* HtmlViewProfile() {
    // No storage name: an off-the-record profile, so no cookie, cache or history of the
    // pages (the user's articles) stays on disk.
    static QWebEngineProfile* profile = [] {
        auto* p = new QWebEngineProfile();
        p->installUrlSchemeHandler("kelpics", new TCommandSchemeHandler(p));
        p->installUrlSchemeHandler("res", new TResourceSchemeHandler(p));
        QWebEngineScript status;
        status.setName("kelpics-status");
        status.setSourceCode(StatusScript());
        status.setInjectionPoint(QWebEngineScript::DocumentCreation);
        status.setWorldId(QWebEngineScript::MainWorld);
        status.setRunsOnSubFrames(true);
        p->scripts()->insert(status);
        return p;
    }();
    return profile;
}

QString JsString(const QString& text) {
    QString out;
    out.reserve(text.size() + 16);
    out += '"';
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == '"' || c == '\\' || c < 0x20 || c == '<' || c == '>' || c == '&' || c == '\'' || c == 0x2028 ||
            c == 0x2029 || c == 0x7F) {
            out += QStringLiteral("\\u%1").arg(static_cast<unsigned>(c), 4, 16, QChar('0'));
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

// ---- Scheme handlers -------------------------------------------------------------------------

void TResourceSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    // "res://" + the program's path + "/GIF/loading_gif": the name after the last "/GIF/".
    const QString path = job->requestUrl().path();
    const qsizetype at = path.lastIndexOf("/GIF/");
    const QString name = at < 0 ? QString() : path.mid(at + 5);
    static const QStringList known{"loading_gif", "loading2_gif", "rss_gif"};
    if (!known.contains(name)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    QFile file(":/res/" + name + ".gif");
    if (!file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(file.readAll());
    buffer->open(QIODevice::ReadOnly);
    job->reply("image/gif", buffer);
}

void TCommandSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
}

// ---- The page --------------------------------------------------------------------------------

TCommandPage::TCommandPage(QObject* parent) : QWebEnginePage(HtmlViewProfile(), parent) {}

bool TCommandPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (isMainFrame && type != NavigationTypeLinkClicked && type != NavigationTypeFormSubmitted) {
        // A page the view writes arrives as a "data:" address (a page itself can never go to
        // one: the engine refuses that); the engine may ask more than once for the same write.
        // Going back to an earlier page or reloading one is not the program's doing.
        if (url.scheme() == "data") return type != NavigationTypeBackForward && type != NavigationTypeReload;
        for (auto it = ownLoads_.begin(); it != ownLoads_.end(); ++it) {
            if (*it == url) {
                ownLoads_.erase(it);
                return true;
            }
        }
    }
    const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
    // The program's pages have no frames: a frame of an article loads only the view's own
    // addresses, and never runs a command or opens the browser.
    if (!isMainFrame) return IsOwnLoad(address);
    // Everything else is decided by the window's logic, with the address as the page wrote
    // it ("+" and "%C3%A4" kept). The engine reports a script's navigation, a refresh and a
    // dropped link as a click too: only one that follows the user's own action on this view
    // counts as the user's.
    const bool byUser = (type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted) && !IsOwnLoad(address) &&
                        TakeUserAction && TakeUserAction();
    return OnNavigate ? OnNavigate(address, byUser) : false;
}

namespace {

// A link that asks for a new window: its address goes through the opener's decision, and
// no window opens.
class TNewWindowPage : public QWebEnginePage {
public:
    TNewWindowPage(TCommandPage* opener) : QWebEnginePage(HtmlViewProfile(), opener), opener_(opener) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (isMainFrame && !decided_) {
            decided_ = true;
            const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
            // A new window only from a click the engine saw (a script's window.open is
            // refused by the settings' popup rule before it gets here), and only right
            // after the user's own action.
            const bool byUser = opener_->TakeUserAction && opener_->TakeUserAction();
            if (opener_->OnNavigate) opener_->OnNavigate(address, byUser);
            deleteLater();
        }
        return false;
    }

private:
    TCommandPage* opener_;
    bool decided_ = false;
};

}  // namespace

QWebEnginePage* TCommandPage::createWindow(WebWindowType) { return new TNewWindowPage(this); }

void TCommandPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int, const QString&) {
    if (message.startsWith(kStatusTag) && OnStatusText) OnStatusText(message.mid(int(sizeof(kStatusTag)) - 1));
}

// ---- The view --------------------------------------------------------------------------------

namespace {

// How long after the user's click, key or choice its navigation may come: the engine's round
// trip, which takes seconds on a loaded machine (a refused click would be a click lost). The
// action is taken by the first navigation and forgotten with the page.
constexpr qint64 kUserActionWindowMs = 10000;

qint64 NowMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed() + 1;
}

}  // namespace

THtmlView::THtmlView(const QString& baseFolder, QWidget* parent)
    : QWebEngineView(parent), page_(new TCommandPage(this)), baseFolder_(baseFolder) {
    setPage(page_);
    // A dropped link never navigates (the engine would take it for a click); nothing is
    // dropped on the views at all.
    page_->settings()->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    setAcceptDrops(false);
    page_->TakeUserAction = [this] { return TakeUserAction(); };
    // The user's own input reaches the view's widgets (the engine's render widget and its
    // popups, such as a selection box's list) before the engine: watched for every one.
    qApp->installEventFilter(this);
    page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    page_->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    page_->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    page_->OnStatusText = [this](const QString& text) { emit StatusText(text); };
    connect(page_, &QWebEnginePage::linkHovered, this, [this](const QString& url) { emit StatusText(url); });
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) { LoadFinished(); });
}

THtmlView::~THtmlView() = default;

void THtmlView::NewPage() {
    pendingScripts_.clear();
    loading_ = true;
    // The user's action belonged to the page before.
    ++pageSerial_;
    userActionAt_ = 0;
}

void THtmlView::WriteHtml(const std::string& html) {
    NewPage();
    const QByteArray bytes = QByteArray::fromStdString(html);
    const QUrl base = QUrl::fromLocalFile(baseFolder_.endsWith('/') ? baseFolder_ : baseFolder_ + '/');
    if (EncodedSize(bytes) <= kLargestInlinePage) {
        page_->setHtml(QString::fromUtf8(bytes), base);
        return;
    }
    // A long page (a long preview): from a file of a folder only this user can read; the
    // file of the page before goes.
    if (!largePages_) largePages_ = std::make_unique<QTemporaryDir>();
    if (!largePage_.isEmpty()) QFile::remove(largePage_);
    static int counter = 0;
    const QString path = largePages_->filePath(QStringLiteral("page-%1.html").arg(++counter));
    largePage_ = path;
    QFile file(path);
    if (largePages_->isValid() && file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(bytes);
        file.close();
        const QUrl url = QUrl::fromLocalFile(path);
        page_->ExpectOwnLoad(url);
        page_->load(url);
    } else {
        page_->setHtml(QString::fromUtf8(bytes.left(1000 * 1000)), base);
    }
}

void THtmlView::BlankView() {
    NewPage();
    // "about:blank" is one of the window's own loads: its decision lets it through.
    page_->load(QUrl("about:blank"));
}

void THtmlView::SetEnabled(bool enabled) { setEnabled(enabled); }

void THtmlView::FocusView() { setFocus(Qt::OtherFocusReason); }

void THtmlView::RunScript(const QString& script) {
    if (loading_)
        pendingScripts_.push_back(script);
    else
        page_->runJavaScript(script);
}

void THtmlView::LoadFinished() {
    loading_ = false;
    // The views keep no history: the pages are the program's state, not places to go back to.
    page_->history()->clear();
    std::vector<QString> scripts;
    scripts.swap(pendingScripts_);
    for (const QString& script : scripts) page_->runJavaScript(script);
    emit PageReady();
}

namespace {

// The first div (in document order) whose id is exactly the given one.
QString FindDiv(const std::string& id) {
    return "var id=" + JsString(QString::fromStdString(id)) +
           ";var all=document.getElementsByTagName('div');var e=null;"
           "for(var i=0;i<all.length;i++){if(all[i].id===id){e=all[i];break;}}";
}

}  // namespace

void THtmlView::ReplaceDiv(const std::string& id, const std::string& html) {
    RunScript("(function(){" + FindDiv(id) + "if(e)e.outerHTML=" + JsString(QString::fromStdString(html)) + ";})();");
}

void THtmlView::AppendToDiv(const std::string& id, const std::string& html) {
    RunScript("(function(){" + FindDiv(id) + "if(e)e.insertAdjacentHTML('beforeend'," +
              JsString(QString::fromStdString(html)) + ");})();");
}

void THtmlView::SetDisplay(const std::string& id, bool shown) {
    RunScript("(function(){var id=" + JsString(QString::fromStdString(id)) +
              ";var all=document.getElementsByTagName('*');for(var i=0;i<all.length;i++){if(all[i].id===id)"
              "all[i].style.display='" +
              (shown ? "block" : "none") + "';}})();");
}

bool THtmlView::IsOwnWidget(QObject* object) const {
    // The engine's widgets are children of the view; a popup keeps the view as its parent
    // though it is a window of its own.
    for (auto* w = qobject_cast<QWidget*>(object); w; w = w->parentWidget())
        if (w == this) return true;
    return false;
}

bool THtmlView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
        case QEvent::TouchBegin:
        case QEvent::TouchEnd:
            if (IsOwnWidget(watched)) userActionAt_ = NowMs();
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            // Nothing is dropped on a view: not a link (which would navigate), not a file.
            if (IsOwnWidget(watched)) {
                event->ignore();
                return true;
            }
            break;
        default: break;
    }
    return QWebEngineView::eventFilter(watched, event);
}

bool THtmlView::TakeUserAction() {
    const bool recent = userActionAt_ != 0 && NowMs() - userActionAt_ <= kUserActionWindowMs;
    userActionAt_ = 0;
    return recent;
}

void THtmlView::FitHeightToPage(int minimum) {
    fitMinimum_ = minimum;
    setFixedHeight(minimum);
    connect(this, &THtmlView::PageReady, this, &THtmlView::FitHeight);
}

void THtmlView::FitHeight() {
    if (fitMinimum_ <= 0) return;
    fittedWidth_ = width();
    // The bottom of the lowest text, control or picture of the page (what would be cut off),
    // and a few pixels below it.
    page_->runJavaScript(
        "(function(){var b=document.body;if(!b)return 0;var r=0;var w=document.createTreeWalker(b,NodeFilter.SHOW_TEXT);"
        "var g=document.createRange();while(w.nextNode()){if(!/\\S/.test(w.currentNode.data))continue;"
        "g.selectNodeContents(w.currentNode);var t=g.getBoundingClientRect();if(t.height>0)r=Math.max(r,t.bottom);}"
        "var c=b.querySelectorAll('input,select,button,textarea,img');for(var i=0;i<c.length;i++){"
        "var e=c[i].getBoundingClientRect();if(e.height>0)r=Math.max(r,e.bottom);}"
        "return Math.ceil(r+window.scrollY)+2;})()",
        [this](const QVariant& result) {
            const int wanted = std::max(fitMinimum_, result.toInt());
            if (wanted != height()) setFixedHeight(wanted);
        });
}

void THtmlView::resizeEvent(QResizeEvent* event) {
    QWebEngineView::resizeEvent(event);
    // Another width may wrap the page's text onto more lines.
    if (fitMinimum_ > 0 && width() != fittedWidth_ && !loading_) FitHeight();
}

void THtmlView::contextMenuEvent(QContextMenuEvent* event) {
    // Only the editing actions: the pages are the program's, not web pages to reload or go
    // back in.
    QMenu menu(this);
    for (const auto action : {QWebEnginePage::Cut, QWebEnginePage::Copy, QWebEnginePage::Paste}) {
        QAction* a = page_->action(action);
        if (a->isEnabled()) menu.addAction(a);
    }
    menu.addAction(page_->action(QWebEnginePage::SelectAll));
    menu.exec(event->globalPos());
}

}  // namespace kelpics
