#pragma once
// The capture window of a Wayland session. A Wayland program can neither place a see-through
// window at a known place on the screen nor read what lies beneath it; so the whole screen is
// taken once through the desktop portal and shown frozen, full-screen, and the user frames
// the part to keep with the same frame, keys, mouse moves and size caption as the X11 capture
// window. A delay (5 s, 10 s) steps aside and takes the portal's shot again when it has run
// out; the framed part of that shot is kept.
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include "capture/cameraRules.h"
#include "capture/portalShot.h"

namespace kelpics {

class TfrmFrozenCamera : public QDialog {
    Q_OBJECT
public:
    // `takeShot` takes the whole screen (the portal's shot, or a test's).
    explicit TfrmFrozenCamera(std::function<camera::TPortalShot()> takeShot, QWidget* parent = nullptr);

    void SetMaxSize(int width, int height);
    // Takes the screen, shows it frozen and lets the user frame the shot: true with Shot()
    // when "Shoot" took it; false on Esc, or when the portal gave nothing (Failure() then says
    // why in words).
    bool Execute();
    const TBitmap32& Shot() const { return shot_; }
    const std::string& Failure() const { return failure_; }

    // The frame (the X11 capture window's client area), in the window's logical pixels.
    const camera::TRect& Frame() const { return frame_; }
    void SetFrame(const camera::TRect& frame);
    // The part of the frozen picture inside the frame, in its device pixels.
    camera::TRect DeviceArea() const;
    // Tests only: the countdown ticks this often.
    void SetTickForTests(int ms);

signals:
    void DelayOver();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ApplyLayout();
    void ShootClicked();
    void TimerTick();
    void EndCountdown();
    // The framed part of a screen's picture.
    TBitmap32 Crop(const TBitmap32& screen) const;
    static constexpr int kDelayed = 2;  // exec()'s result for a delayed shot
    // The frozen screen in the window's logical pixels.
    camera::TRect ScreenRect() const;
    bool Key(QKeyEvent* key);

    std::function<camera::TPortalShot()> takeShot_;
    camera::TShotLimits limits_;
    camera::TCameraKeys keys_;
    camera::TCountdown countdown_;
    camera::TCameraLayout layout_;
    camera::TRect frame_{0, 0, camera::kDesignedClientWidth, camera::kDesignedClientHeight};
    bool framePlaced_ = false;
    TBitmap32 screen_;  // the frozen screen, device pixels
    QImage shown_;      // the same for painting
    TBitmap32 shot_;
    std::string failure_;

    QPushButton* button1_;
    QLabel* timerLabel_;
    QComboBox* cbTimer_;
    QLabel* lblCountDown_;
    QTimer tiTimer_;
    enum class TDrag { None, Move, Size } drag_ = TDrag::None;
    QPoint dragStart_;
    camera::TRect dragFrame_;
};

}  // namespace kelpics
