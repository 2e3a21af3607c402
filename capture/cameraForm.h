#pragma once
// The capture window: a small always-on-top tool window whose inside is cut out of its
// shape, so the screen beneath shows through (and never the window itself in a copy),
// framed by a dashed red line. The user drags or sizes it over what to capture, or moves
// it with the keys, optionally picks a delay, and presses "Shoot": the pixels inside the
// frame, with the pointer, become the shot and the window closes with OK. The rules it
// follows live in cameraRules.
#include <QCursor>
#include <QDialog>
#include <QTimer>

#include "capture/cameraRules.h"
#include "platform/bitmap.h"

class QComboBox;
class QKeyEvent;
class QLabel;
class QPushButton;

namespace kelpics {

// The capture windows' controls: "Shoot", the timer's label and choice, the countdown.
void MakeCameraControls(QWidget* owner, QPushButton*& shoot, QLabel*& timerLabel, QComboBox*& timer, QLabel*& countDown);
// The capture windows' keys (Esc, Home, End, Page Up, Page Down, the arrows, keypad + and -).
camera::TCameraKey CameraKeyOf(const QKeyEvent* key);

class TfrmCamera : public QDialog {
    Q_OBJECT

public:
    // Created once and reused: between shots it keeps its place, size and delay.
    explicit TfrmCamera(QWidget* parent = nullptr);

    // The size above which the editor will scale a shot down; each value is taken only when
    // above 16 and at most 800 (480 x 800 at first).
    void SetMaxSize(int width, int height);
    // Shows the window modally until a shot is taken (true) or Esc or the close box ends it
    // (false).
    bool Execute();
    // The last shot: exactly the capture area's size (the part of it on the primary screen).
    const TBitmap32& Shot() const { return shot_; }
    // False in a session without an X display (a Wayland session without XWayland, or the
    // application not on its xcb platform): the screen cannot be copied there.
    static bool Available();
    // Tests only: the countdown ticks this often; the countdown itself still counts whole
    // seconds of the product's interval.
    void SetTickForTests(int ms);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool warmedUp_ = false;
    void ApplyLayout();
    void Button1Click();
    void TimerTick();
    void TakeShot();
    void EndCountdown();
    void ApplyCursor(const QCursor& cursor);
    // The window's frame and the capture area, in screen coordinates.
    camera::TRect WindowRect() const;
    camera::TRect CaptureArea() const;
    // The capture area in the screen's device pixels, where the shot is copied from.
    camera::TRect DeviceCaptureArea() const;
    camera::TRect ScreenRect() const;
    void PlaceWindow(const camera::TRect& frame);
    // A move or size by the mouse (ours or the window manager's) has ended once no button is
    // held any more: then the capture area is pushed back onto the screen.
    void WatchForLoopEnd();
    void LoopEnded();
    // The keys while the window shows, whichever window they go to: true when swallowed.
    bool HookKey(QKeyEvent* key);
    // The keys that went on to this window (after the controls were passed over).
    void FormKey(QKeyEvent* key);
    void ReleaseCapture();

    camera::TShotLimits limits_;
    camera::TCameraKeys keys_;
    camera::TCountdown countdown_;
    camera::TCameraLayout layout_;
    TBitmap32 shot_;
    bool showShot_ = false;

    QPushButton* button1_;
    QLabel* timerLabel_;
    QComboBox* cbTimer_;
    QLabel* lblCountDown_;
    QTimer tiTimer_;
    QTimer tiHand_;
    QTimer loopEnd_;
    QCursor openHand_;
    QCursor closedHand_;

    // Dragging the window by its opaque parts.
    bool dragging_ = false;
    bool dragMoved_ = false;
    QPoint dragOffset_;
    // The mouse captured with Ctrl+Shift; the next click picks where the window goes.
    bool captured_ = false;
    bool picking_ = false;
};

}  // namespace kelpics
