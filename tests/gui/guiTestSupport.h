#pragma once
// Driving the real window in tests: waiting while the event loop runs, scripts in a view,
// clicks by script and by mouse, answering modal boxes, screenshots.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWebEngineView>

#include <functional>
#include <string>
#include <vector>

#include "gui/htmlView.h"

namespace kelpics::guitest {

inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Lets the event loop run for a while (for what must not happen).
inline void Settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

inline QVariant Js(QWebEngineView* view, const QString& script) {
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& r) {
        result = r;
        done = true;
    });
    WaitFor([&] { return done; }, 10000);
    return result;
}

inline QString BodyText(QWebEngineView* view) {
    return Js(view, "document.body ? document.body.innerText : ''").toString();
}

inline QString BodyHtml(QWebEngineView* view) {
    return Js(view, "document.body ? document.body.innerHTML : ''").toString();
}

// Waits until the view's text holds `text`.
inline bool WaitForText(QWebEngineView* view, const QString& text, int timeoutMs = 20000) {
    return WaitFor([&] { return BodyText(view).contains(text); }, timeoutMs);
}

// A click by script on the first element the selector finds; false when there is none.
inline bool ScriptClick(QWebEngineView* view, const QString& selector) {
    return Js(view, "(function(){var e=document.querySelector(" + JsString(selector) +
                        ");if(!e)return false;e.click();return true;})()")
        .toBool();
}

// The centre of the element in the view's coordinates; (-1, -1) when there is none.
inline QPoint ElementCentre(QWebEngineView* view, const QString& selector) {
    const QVariantList r = Js(view, "(function(){var e=document.querySelector(" + JsString(selector) +
                                        ");if(!e)return [-1,-1];e.scrollIntoView({block:'center'});"
                                        "var r=e.getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()")
                               .toList();
    if (r.size() != 2) return {-1, -1};
    return QPoint(int(r[0].toDouble()), int(r[1].toDouble()));
}

// A real mouse click at the element, as a user makes it; waits for the element to be there
// (a page being written).
inline bool MouseClick(QWebEngineView* view, const QString& selector, int timeoutMs = 10000) {
    QPoint at;
    if (!WaitFor([&] { return (at = ElementCentre(view, selector)).x() >= 0; }, timeoutMs)) return false;
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    QTest::mouseMove(target, at);
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
    return true;
}

inline bool Exists(QWebEngineView* view, const QString& selector) {
    return Js(view, "document.querySelector(" + JsString(selector) + ")!==null").toBool();
}

// Answers the next modal dialog of the given kind with the action, from the event loop
// while the code under test waits in it; records the box's text.
class TModalAnswer {
public:
    explicit TModalAnswer(std::function<void(QWidget*)> action) : action_(std::move(action)) {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || answered_) return;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) Texts.push_back(box->text().toStdString());
            answered_ = true;
            action_(modal);
        });
        timer_.start();
    }
    bool Answered() const { return answered_; }
    void Again() { answered_ = false; }
    std::vector<std::string> Texts;

private:
    std::function<void(QWidget*)> action_;
    QTimer timer_;
    bool answered_ = false;
};

// Presses the message box's button.
inline std::function<void(QWidget*)> Press(QMessageBox::StandardButton which) {
    return [which](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (QAbstractButton* b = box->button(which)) {
                b->click();
                return;
            }
            box->close();
        }
    };
}

inline void Screenshot(QWidget* window, const QString& name) {
    QDir().mkpath(KELPICS_SCREENSHOT_DIR);
    window->grab().save(QString(KELPICS_SCREENSHOT_DIR) + "/" + name + ".png");
}

}  // namespace kelpics::guitest
