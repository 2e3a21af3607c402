#include "gui/wholeOnScreen.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "editor/windowPlacement.h"

namespace kelpics {

namespace {
// After the show: when the window manager has framed the window (the frame's size is known
// only then), and a second look for a slow one.
constexpr int kFramedAfterMs[] = {150, 600};

bool IsPlacedWindow(const QWidget* widget) {
    if (!widget->isWindow()) return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool;
}
}  // namespace

TWholeOnScreen::TWholeOnScreen(QObject* parent) : QObject(parent) {}

void TWholeOnScreen::Fit(QWidget* window) {
    if (!window || !window->isVisible() || window->isMaximized() || window->isFullScreen()) return;
    const QScreen* screen = window->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    const QSize frame = outer.size() - inner.size();
    const QSize least = window->minimumSize() + frame;
    const TWindowRect fitted = FitWholeOnScreen({outer.x(), outer.y(), outer.width(), outer.height()},
                                                {area.x(), area.y(), area.width(), area.height()}, least.width(),
                                                least.height());
    if (fitted.Width != outer.width() || fitted.Height != outer.height())
        window->resize(fitted.Width - frame.width(), fitted.Height - frame.height());
    if (fitted.Left != outer.x() || fitted.Top != outer.y()) window->move(fitted.Left, fitted.Top);
}

bool TWholeOnScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (IsPlacedWindow(widget)) {
            Fit(widget);
            // Again once framed, unless the window has been moved or sized meanwhile (by the
            // user, by its keys or by its own code). Framing keeps the inside's size and either
            // the frame's corner or the inside's (as the window manager's gravity has it); a
            // move changes both corners.
            QPointer<QWidget> window(widget);
            const QPoint corner = widget->frameGeometry().topLeft();
            const QRect inside = widget->geometry();
            for (const int ms : kFramedAfterMs)
                QTimer::singleShot(ms, this, [window, corner, inside] {
                    if (!window || window->size() != inside.size()) return;
                    if (window->frameGeometry().topLeft() != corner && window->geometry().topLeft() != inside.topLeft())
                        return;
                    Fit(window);
                });
        }
    }
    return false;
}

}  // namespace kelpics
