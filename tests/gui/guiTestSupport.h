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

#include <gtest/gtest.h>

#include <cstdio>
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

inline QString BodyText(QWebEngineView* view) { return Js(view, "document.body ? document.body.innerText : ''").toString(); }

inline QString BodyHtml(QWebEngineView* view) { return Js(view, "document.body ? document.body.innerHTML : ''").toString(); }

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

// The user's choice of the next option of a selection box: a click opens its list, the Down
// key and Enter choose. False when the box is not there.
inline bool ChooseNextOption(QWebEngineView* view, const QString& selector) {
    if (!MouseClick(view, selector)) return false;
    QWidget* list = nullptr;
    WaitFor([&] { return (list = QApplication::activePopupWidget()) != nullptr; }, 3000);
    QWidget* target = list ? list : view->focusProxy();
    QTest::keyClick(target, Qt::Key_Down);
    QTest::keyClick(target, Qt::Key_Return);
    return true;
}

inline bool Exists(QWebEngineView* view, const QString& selector) {
    return Js(view, "document.querySelector(" + JsString(selector) + ")!==null").toBool();
}

// Answers the next modal dialog that the action takes (it returns true for one of its kind),
// from the event loop while the code under test waits in it; records a message box's text.
class TModalAnswer {
public:
    explicit TModalAnswer(std::function<bool(QWidget*)> action) : action_(std::move(action)) {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (answered_) return;
            if (++ticks_ % 100 == 0) {
                // A long wait: say what is on the screen, for the failure's reader.
                std::string shown;
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible())
                        shown += std::string(" ") + w->metaObject()->className() + "(" + w->objectName().toStdString() + ")";
                std::fprintf(stderr, "waiting %d s for a dialog to answer; shown:%s\n", ticks_ / 20, shown.c_str());
            }
            if (ticks_ > 600) {
                // Half a minute: the dialog the test waits for never came, or was not taken.
                // Close what is open so the test fails instead of hanging.
                ADD_FAILURE() << "no dialog was answered within 30 s";
                answered_ = true;
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
                return;
            }
            // Every visible window, the active modal one first: a window another test left
            // open must not take the answer.
            QWidgetList candidates;
            if (QWidget* modal = QApplication::activeModalWidget()) candidates << modal;
            candidates << QApplication::topLevelWidgets();
            for (QWidget* w : candidates) {
                if (!w->isVisible()) continue;
                auto* box = qobject_cast<QMessageBox*>(w);
                const std::string text = box ? box->text().toStdString() : "";
                if (!action_(w)) continue;
                if (!text.empty()) Texts.push_back(text);
                answered_ = true;
                return;
            }
        });
        timer_.start();
    }
    bool Answered() const { return answered_; }
    void Again() { answered_ = false; }
    std::vector<std::string> Texts;

private:
    std::function<bool(QWidget*)> action_;
    QTimer timer_;
    bool answered_ = false;
    int ticks_ = 0;
};

// Presses the message box's button.
inline std::function<bool(QWidget*)> Press(QMessageBox::StandardButton which) {
    return [which](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return false;
        if (QAbstractButton* b = box->button(which))
            b->click();
        else
            box->close();
        return true;
    };
}

inline void Screenshot(QWidget* window, const QString& name, int settleMs = 1000) {
    // The engine paints a moment after its document is ready (images decoded, frames
    // composited): a grab at once may show an earlier frame.
    Settle(settleMs);
    QDir().mkpath(KELPICS_SCREENSHOT_DIR);
    window->grab().save(QString(KELPICS_SCREENSHOT_DIR) + "/" + name + ".png");
}

}  // namespace kelpics::guitest
