#pragma once
// Keeps every window of the program whole on the screen it opens on: as a window shows, and
// again once the window manager has put its frame round it, the window is moved (and made
// smaller where it is larger than the screen's available area) so that its frame lies wholly
// in that area, at every scale of the desktop.
#include <QObject>

class QWidget;

namespace kelpics {

class TWholeOnScreen : public QObject {
public:
    explicit TWholeOnScreen(QObject* parent);
    // The window moved and sized onto its screen now, with the frame it has.
    static void Fit(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace kelpics
