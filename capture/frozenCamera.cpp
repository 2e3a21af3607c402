#include "capture/frozenCamera.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>

#include <algorithm>

#include "capture/cameraForm.h"
#include "capture/handCursors.h"

namespace kelpics {

using camera::TRect;

namespace {

QRect Q(const TRect& r) { return {r.Left, r.Top, r.Width, r.Height}; }

using camera::NowMs;
// The frame's smallest size: that of the X11 capture window's client area.
constexpr int kMinFrameWidth = camera::kMinClientWidth;
constexpr int kMinFrameHeight = camera::kMinClientHeight;
// The corner that sizes the frame, and the caption bar over it.
constexpr int kGrip = 14;
constexpr int kCaptionHeight = 20;
// How long the editor has to be gone from the screen before the portal's shot.
constexpr int kStepAsideMs = 250;

void Wait(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

}  // namespace

TfrmFrozenCamera::TfrmFrozenCamera(std::function<camera::TPortalShot()> takeShot, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), takeShot_(std::move(takeShot)), tiTimer_(this) {
    setObjectName("frmFrozenCamera");
    setMouseTracking(true);
    MakeCameraControls(this, button1_, timerLabel_, cbTimer_, lblCountDown_);
    tiTimer_.setObjectName("tiTimer");
    tiTimer_.setInterval(camera::kTimerIntervalMs);
    connect(button1_, &QPushButton::clicked, this, &TfrmFrozenCamera::ShootClicked);
    connect(&tiTimer_, &QTimer::timeout, this, &TfrmFrozenCamera::TimerTick);
    keys_.SetMinimumWindow(kMinFrameWidth, kMinFrameHeight);
    setCursor(camera::OpenHandCursor());
    ApplyLayout();
}

void TfrmFrozenCamera::SetMaxSize(int width, int height) {
    limits_.SetMaxSize(width, height);
    ApplyLayout();
}

void TfrmFrozenCamera::SetTickForTests(int ms) {
    if (ms > 0) tiTimer_.setInterval(ms);
}

bool TfrmFrozenCamera::Execute() {
    shot_ = TBitmap32();
    failure_.clear();
    // The editor has just stepped aside: the desktop draws the screen without it first.
    Wait(kStepAsideMs);
    camera::TPortalShot taken = takeShot_();
    if (!taken.Ok || taken.Shot.Empty()) {
        failure_ = taken.Message;
        return false;
    }
    screen_ = std::move(taken.Shot);
    shown_ = QImage(reinterpret_cast<const uchar*>(screen_.Bits()), screen_.Width(), screen_.Height(), screen_.Width() * 4,
                    QImage::Format_ARGB32);
    EndCountdown();
    // Modal from its first show (exec() makes a window that shows already modal no more).
    setWindowModality(Qt::ApplicationModal);
    // Over the whole screen also where no window manager makes a full-screen window so. The
    // portal's picture holds every output as they lie: with several, the window covers them
    // all (their bounding box, whose top-left corner is the picture's).
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen && QGuiApplication::screens().size() > 1) {
        setGeometry(screen->virtualGeometry());
        show();
    } else {
        if (screen) setGeometry(screen->geometry());
        showFullScreen();
    }
    if (!framePlaced_) {
        // As the X11 capture window first shows: its designed size, in the middle.
        const QSize logical = (QSizeF(screen_.Width(), screen_.Height()) / devicePixelRatioF()).toSize();
        frame_ = {(logical.width() - frame_.Width) / 2, (logical.height() - frame_.Height) / 2, frame_.Width, frame_.Height};
        framePlaced_ = true;
    }
    ApplyLayout();
    activateWindow();
    setFocus();
    const int result = exec();
    bool ok = result == QDialog::Accepted;
    if (result == kDelayed) {
        // The frozen screen is gone while the delay runs, so the user can arrange what is to
        // be taken; the portal's shot follows at its end.
        QEventLoop delay;
        connect(this, &TfrmFrozenCamera::DelayOver, &delay, &QEventLoop::quit);
        tiTimer_.start();
        delay.exec();
        camera::TPortalShot taken = takeShot_();
        if (!taken.Ok || taken.Shot.Empty())
            failure_ = taken.Message;
        else
            shot_ = Crop(taken.Shot);
        ok = !shot_.Empty();
    }
    shown_ = QImage();
    screen_ = TBitmap32();
    return ok;
}

void TfrmFrozenCamera::EndCountdown() {
    countdown_.Stop();
    tiTimer_.stop();
    lblCountDown_->hide();
    cbTimer_->show();
}

void TfrmFrozenCamera::SetFrame(const TRect& frame) {
    frame_ = {frame.Left, frame.Top, std::max(frame.Width, kMinFrameWidth), std::max(frame.Height, kMinFrameHeight)};
    framePlaced_ = true;
    ApplyLayout();
}

void TfrmFrozenCamera::ApplyLayout() {
    layout_ = camera::LayOut(frame_.Width, frame_.Height, limits_.MaxShotWidth(), limits_.MaxShotHeight(),
                             devicePixelRatioF());
    const QPoint at(frame_.Left, frame_.Top);
    button1_->setGeometry(Q(layout_.Shoot).translated(at));
    timerLabel_->setGeometry(Q(layout_.TimerLabel).translated(at));
    cbTimer_->setGeometry(Q(layout_.Timer).translated(at));
    lblCountDown_->setGeometry(Q(layout_.CountDown).translated(at));
    setWindowTitle(QString::fromStdString(layout_.Caption));
    update();
}

TRect TfrmFrozenCamera::ScreenRect() const {
    if (screen_.Empty()) return {0, 0, width(), height()};
    const double scale = devicePixelRatioF();
    return {0, 0, int(screen_.Width() / scale), int(screen_.Height() / scale)};
}

TRect TfrmFrozenCamera::DeviceArea() const {
    const TRect area = camera::ToDevicePixels({frame_.Left + layout_.Image.Left, frame_.Top + layout_.Image.Top,
                                               layout_.Image.Width, layout_.Image.Height},
                                              devicePixelRatioF());
    return camera::ClampToScreen(area, {0, 0, screen_.Width(), screen_.Height()});
}

void TfrmFrozenCamera::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!shown_.isNull()) {
        QImage image = shown_;
        image.setDevicePixelRatio(devicePixelRatioF());
        p.drawImage(QPoint(0, 0), image);
    }
    // The frame as the X11 window looks: its opaque parts round the capture area, the dashed
    // red line, and its caption over it (the size of the shot).
    const QRect frame = Q(frame_);
    const QRect hole = Q(layout_.Image).translated(frame.topLeft());
    p.setClipRegion(QRegion(frame).subtracted(QRegion(hole)));
    p.fillRect(frame, palette().window());
    p.setClipping(false);
    QPen pen(Qt::red, 2, Qt::DashLine, Qt::FlatCap, Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const TRect& shape = layout_.Shape;
    p.drawRect(QRectF(frame_.Left + shape.Left + 1, frame_.Top + shape.Top + 1, shape.Width - 2, shape.Height - 2));
    const QRect caption(frame.left(), std::max(0, frame.top() - kCaptionHeight), frame.width(), kCaptionHeight);
    p.fillRect(caption, palette().highlight());
    p.setPen(palette().highlightedText().color());
    p.drawText(caption.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, windowTitle());
    // The sizing corner.
    p.setPen(palette().mid().color());
    for (int i = 4; i < kGrip; i += 4) p.drawLine(frame.right() - i, frame.bottom(), frame.right(), frame.bottom() - i);
}

void TfrmFrozenCamera::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    ApplyLayout();
}

bool TfrmFrozenCamera::Key(QKeyEvent* key) {
    const Qt::KeyboardModifiers mods = key->modifiers();
    const camera::TKeyOutcome out = keys_.Key(CameraKeyOf(key), mods & Qt::ShiftModifier, mods & Qt::ControlModifier, frame_,
                                              ScreenRect(), NowMs());
    if (out.Close) {
        EndCountdown();
        reject();
        return true;
    }
    if (out.Window != frame_) SetFrame(out.Window);
    return !out.PassOn;
}

void TfrmFrozenCamera::showEvent(QShowEvent* event) {
    // The keys act wherever they go while the window shows (a control may have the focus).
    qApp->installEventFilter(this);
    QDialog::showEvent(event);
}

void TfrmFrozenCamera::hideEvent(QHideEvent* event) {
    qApp->removeEventFilter(this);
    drag_ = TDrag::None;
    QDialog::hideEvent(event);
}

bool TfrmFrozenCamera::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Every key reaches its window first: acting there acts once per key.
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched->isWindowType() && isVisible()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (Key(key)) return true;
        if (type == QEvent::KeyRelease) {
            const TRect sized = keys_.KeyReleased(CameraKeyOf(key), frame_, ScreenRect());
            if (sized != frame_) SetFrame(sized);
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmFrozenCamera::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QRect frame = Q(frame_);
    const QRect hole = Q(layout_.Image).translated(frame.topLeft());
    if (event->button() != Qt::LeftButton || !frame.contains(at) || hole.contains(at)) return;
    const bool corner = at.x() > frame.right() - kGrip && at.y() > frame.bottom() - kGrip;
    drag_ = corner ? TDrag::Size : TDrag::Move;
    dragStart_ = at;
    dragFrame_ = frame_;
    if (drag_ == TDrag::Move) setCursor(camera::ClosedHandCursor());
}

void TfrmFrozenCamera::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (drag_ == TDrag::None) {
        const QRect frame = Q(frame_);
        const bool corner = frame.contains(at) && at.x() > frame.right() - kGrip && at.y() > frame.bottom() - kGrip;
        setCursor(corner ? QCursor(Qt::SizeFDiagCursor) : camera::OpenHandCursor());
        return;
    }
    const QPoint delta = at - dragStart_;
    TRect moved = dragFrame_;
    if (drag_ == TDrag::Move) {
        moved.Left += delta.x();
        moved.Top += delta.y();
    } else {
        moved.Width += delta.x();
        moved.Height += delta.y();
    }
    SetFrame(moved);
}

void TfrmFrozenCamera::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || drag_ == TDrag::None) return;
    drag_ = TDrag::None;
    setCursor(camera::OpenHandCursor());
    // The capture area back on the screen, as the X11 window is pushed back after a drag.
    const TRect area{frame_.Left + layout_.Image.Left, frame_.Top + layout_.Image.Top, layout_.Image.Width,
                     layout_.Image.Height};
    const TRect placed = camera::PushAreaOnScreen(frame_, area, ScreenRect());
    if (placed != frame_) SetFrame(placed);
}

void TfrmFrozenCamera::ShootClicked() {
    const int seconds = cbTimer_->currentIndex() >= 0 ? cbTimer_->currentData().toInt() : 0;
    if (countdown_.Start(seconds) == camera::TCountdown::TStep::Shoot) {
        shot_ = Crop(screen_);
        if (!shot_.Empty()) accept();
        return;
    }
    lblCountDown_->setText(QString::number(countdown_.Label()));
    done(kDelayed);
}

void TfrmFrozenCamera::TimerTick() {
    if (countdown_.Tick() == camera::TCountdown::TStep::Show) {
        lblCountDown_->setText(QString::number(countdown_.Label()));
        return;
    }
    EndCountdown();
    emit DelayOver();
}

TBitmap32 TfrmFrozenCamera::Crop(const TBitmap32& screen) const {
    const TRect area = camera::ClampToScreen(DeviceArea(), {0, 0, screen.Width(), screen.Height()});
    if (area.Empty()) return {};
    TBitmap32 shot(area.Width, area.Height);
    for (int y = 0; y < area.Height; ++y)
        std::copy_n(screen.ScanLine(area.Top + y) + area.Left, area.Width, shot.ScanLine(y));
    return shot;
}

}  // namespace kelpics
