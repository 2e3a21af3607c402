#include "capture/cameraForm.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <cmath>

#include "capture/handCursors.h"
#include "capture/screenGrab.h"

namespace kelpics {

using camera::TCameraKey;
using camera::TRect;

namespace {

QRect Q(const TRect& r) { return {r.Left, r.Top, r.Width, r.Height}; }

TRect R(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

}  // namespace

void MakeCameraControls(QWidget* owner, QPushButton*& shoot, QLabel*& timerLabel, QComboBox*& timer, QLabel*& countDown) {
    shoot = new QPushButton("Shoot", owner);
    shoot->setObjectName("Button1");
    shoot->setDefault(true);
    timerLabel = new QLabel("Timer ", owner);
    timer = new QComboBox(owner);
    timer->setObjectName("cbTimer");
    for (const auto& value : camera::kTimerValues) timer->addItem(value.Label, int(value.Seconds));
    timer->setCurrentIndex(0);
    countDown = new QLabel(owner);
    countDown->setObjectName("lblCountDown");
    countDown->setAlignment(Qt::AlignCenter);
    countDown->setStyleSheet("color: red; font-weight: bold;");
    countDown->hide();
    // The controls keep the ordinary pointer; the hands belong to the window's own parts.
    shoot->setCursor(Qt::ArrowCursor);
    timer->setCursor(Qt::ArrowCursor);
}

TCameraKey CameraKeyOf(const QKeyEvent* e) {
    const bool keypad = e->modifiers() & Qt::KeypadModifier;
    switch (e->key()) {
        case Qt::Key_Escape: return TCameraKey::Escape;
        case Qt::Key_Home: return TCameraKey::Home;
        case Qt::Key_End: return TCameraKey::End;
        case Qt::Key_PageUp: return TCameraKey::PageUp;
        case Qt::Key_PageDown: return TCameraKey::PageDown;
        case Qt::Key_Left: return TCameraKey::Left;
        case Qt::Key_Up: return TCameraKey::Up;
        case Qt::Key_Right: return TCameraKey::Right;
        case Qt::Key_Down: return TCameraKey::Down;
        case Qt::Key_Plus: return keypad ? TCameraKey::KeypadPlus : TCameraKey::Other;
        case Qt::Key_Minus: return keypad ? TCameraKey::KeypadMinus : TCameraKey::Other;
        default: return TCameraKey::Other;
    }
}

namespace {

using camera::kMinClientHeight;
using camera::kMinClientWidth;
using camera::NowMs;
// How often the end of a window manager's move or size loop is looked for.
constexpr int kLoopEndPollMs = 100;

}  // namespace

TfrmCamera::TfrmCamera(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), tiTimer_(this), tiHand_(this), loopEnd_(this) {
    setObjectName("frmCamera");
    setMinimumSize(kMinClientWidth, kMinClientHeight);
    setSizeGripEnabled(true);  // sizing also where no window manager draws a border

    MakeCameraControls(this, button1_, timerLabel_, cbTimer_, lblCountDown_);

    tiTimer_.setObjectName("tiTimer");
    tiTimer_.setInterval(camera::kTimerIntervalMs);
    tiHand_.setInterval(camera::kHandIntervalMs);
    loopEnd_.setInterval(kLoopEndPollMs);
    loopEnd_.setSingleShot(true);
    connect(button1_, &QPushButton::clicked, this, &TfrmCamera::Button1Click);
    connect(&tiTimer_, &QTimer::timeout, this, &TfrmCamera::TimerTick);
    connect(&tiHand_, &QTimer::timeout, this, [this] {
        tiHand_.stop();
        ApplyCursor(openHand_);
    });
    connect(&loopEnd_, &QTimer::timeout, this, [this] {
        if (dragging_ || camera::PointerButtonsDown())
            loopEnd_.start();
        else
            LoopEnded();
    });

    openHand_ = camera::OpenHandCursor();
    closedHand_ = camera::ClosedHandCursor();
    ApplyCursor(openHand_);
    tiHand_.start();

    move(498, 258);
    resize(camera::kDesignedClientWidth, camera::kDesignedClientHeight);
    ApplyLayout();
}

bool TfrmCamera::Available() { return QGuiApplication::platformName() == "xcb" && camera::HasXDisplay(); }

void TfrmCamera::SetMaxSize(int width, int height) {
    limits_.SetMaxSize(width, height);
    // The caption says whether the shot will be resized: it follows the new limits at once.
    ApplyLayout();
}

void TfrmCamera::SetTickForTests(int ms) {
    if (ms > 0) tiTimer_.setInterval(ms);
}

bool TfrmCamera::Execute() {
    showShot_ = false;
    ApplyLayout();
    if (!warmedUp_) {
        // The program's first copy of the screen costs more than the others (the X server's
        // and our buffers touched for the first time): paid once while the user frames the
        // shot, not between "Shoot" and the shot.
        QTimer::singleShot(0, this, [this] {
            warmedUp_ = true;
            const TRect area = camera::ClampToScreen(DeviceCaptureArea(), camera::XScreenRect());
            if (area.Empty()) return;
            TBitmap32 first = camera::GrabScreenArea(area);
            if (!first.Empty()) camera::DrawPointerInto(first, area.Left, area.Top);
        });
    }
    return exec() == QDialog::Accepted;
}

void TfrmCamera::ApplyLayout() {
    layout_ = camera::LayOut(width(), height(), limits_.MaxShotWidth(), limits_.MaxShotHeight(), devicePixelRatioF());
    button1_->setGeometry(Q(layout_.Shoot));
    timerLabel_->setGeometry(Q(layout_.TimerLabel));
    cbTimer_->setGeometry(Q(layout_.Timer));
    lblCountDown_->setGeometry(Q(layout_.CountDown));
    setWindowTitle(QString::fromStdString(layout_.Caption));
    // The capture area is cut out of the window, so the screen beneath shows through it and
    // a copy of the screen never holds the window. A taken shot is shown in it instead.
    if (showShot_)
        clearMask();
    else
        setMask(QRegion(rect()).subtracted(QRegion(Q(layout_.Image))));
    update();
}

void TfrmCamera::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const TRect& shape = layout_.Shape;
    QPen pen(Qt::red, 2, Qt::DashLine, Qt::FlatCap, Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A 2-pixel pen centred 1 pixel inside Shape1 covers exactly its 2 outer pixels.
    p.drawRect(QRectF(shape.Left + 1, shape.Top + 1, shape.Width - 2, shape.Height - 2));
    if (showShot_ && !shot_.Empty()) {
        QImage image(reinterpret_cast<const uchar*>(shot_.Bits()), shot_.Width(), shot_.Height(), shot_.Width() * 4,
                     QImage::Format_ARGB32);
        // The shot is in device pixels.
        image.setDevicePixelRatio(devicePixelRatioF());
        p.drawImage(QPoint(layout_.Image.Left, layout_.Image.Top), image);
    }
}

void TfrmCamera::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    ApplyLayout();
    WatchForLoopEnd();
}

void TfrmCamera::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (!dragging_) WatchForLoopEnd();
}

void TfrmCamera::showEvent(QShowEvent* event) {
    // The keys act wherever they go while the window shows (any control may have the focus).
    qApp->installEventFilter(this);
    QDialog::showEvent(event);
    ApplyCursor(openHand_);
}

void TfrmCamera::hideEvent(QHideEvent* event) {
    qApp->removeEventFilter(this);
    EndCountdown();
    tiHand_.stop();
    loopEnd_.stop();
    ReleaseCapture();
    dragging_ = false;
    picking_ = false;
    QDialog::hideEvent(event);
}

void TfrmCamera::Button1Click() {
    const int seconds = cbTimer_->currentIndex() >= 0 ? cbTimer_->currentData().toInt() : 0;
    if (countdown_.Start(seconds) == camera::TCountdown::TStep::Shoot) {
        TakeShot();
        return;
    }
    // (Again during a countdown: it starts over.)
    lblCountDown_->setText(QString::number(countdown_.Label()));
    cbTimer_->hide();
    lblCountDown_->show();
    tiTimer_.start();
}

void TfrmCamera::TimerTick() {
    if (countdown_.Tick() == camera::TCountdown::TStep::Show) {
        lblCountDown_->setText(QString::number(countdown_.Label()));
        return;
    }
    EndCountdown();
    TakeShot();
}

void TfrmCamera::EndCountdown() {
    countdown_.Stop();
    tiTimer_.stop();
    lblCountDown_->hide();
    cbTimer_->show();
}

void TfrmCamera::TakeShot() {
    EndCountdown();
    // The screen is copied in device pixels: on a scaled desktop the window's logical
    // pixels are several of them.
    const TRect area = camera::ClampToScreen(DeviceCaptureArea(), camera::XScreenRect());
    // Nothing of the area on the screen (the window dragged off it and not yet pushed
    // back): nothing to take, the window stays.
    if (area.Empty()) return;
    TBitmap32 shot = camera::GrabScreenArea(area);
    if (shot.Empty()) return;
    // Without the pointer image the shot simply has no pointer.
    camera::DrawPointerInto(shot, area.Left, area.Top);
    shot_ = std::move(shot);
    showShot_ = true;
    ApplyLayout();
    accept();
}

void TfrmCamera::ApplyCursor(const QCursor& cursor) { setCursor(cursor); }

TRect TfrmCamera::WindowRect() const { return R(frameGeometry()); }

TRect TfrmCamera::CaptureArea() const {
    const QPoint origin = mapToGlobal(QPoint(layout_.Image.Left, layout_.Image.Top));
    return {origin.x(), origin.y(), layout_.Image.Width, layout_.Image.Height};
}

TRect TfrmCamera::DeviceCaptureArea() const {
    const double scale = devicePixelRatioF();
    if (scale == 1.0) return CaptureArea();
    // The capture area's device pixels are those of the hole cut into the window's shape:
    // its logical rectangle scaled, from the window's place as the X server has it.
    int x = 0, y = 0;
    if (!camera::WindowOrigin(winId(), x, y)) {
        const QPoint origin = mapToGlobal(QPoint(0, 0));
        x = int(std::lround(origin.x() * scale));
        y = int(std::lround(origin.y() * scale));
    }
    const TRect inside = camera::ToDevicePixels(layout_.Image, scale);
    return {x + inside.Left, y + inside.Top, inside.Width, inside.Height};
}

TRect TfrmCamera::ScreenRect() const {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) return R(screen->geometry());
    return camera::XScreenRect();
}

void TfrmCamera::PlaceWindow(const TRect& frame) {
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    if (frame.Left != outer.x() || frame.Top != outer.y()) move(frame.Left, frame.Top);
    if (frame.Width != outer.width() || frame.Height != outer.height())
        resize(frame.Width - (outer.width() - inner.width()), frame.Height - (outer.height() - inner.height()));
}

void TfrmCamera::WatchForLoopEnd() {
    if (isVisible()) loopEnd_.start();
}

void TfrmCamera::LoopEnded() {
    const TRect window = WindowRect();
    const TRect placed = camera::PushAreaOnScreen(window, CaptureArea(), ScreenRect());
    if (placed != window) PlaceWindow(placed);
    ApplyCursor(openHand_);
}

bool TfrmCamera::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Every key reaches its window first: acting there acts once per key.
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched->isWindowType() && isVisible()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (HookKey(key)) return true;
        if (watched == windowHandle() && isVisible()) FormKey(key);
    }
    return QDialog::eventFilter(watched, event);
}

bool TfrmCamera::HookKey(QKeyEvent* key) {
    const Qt::KeyboardModifiers mods = key->modifiers();
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    keys_.SetMinimumWindow(minimumWidth() + outer.width() - inner.width(),
                           minimumHeight() + outer.height() - inner.height());
    const TRect window = WindowRect();
    const camera::TKeyOutcome out = keys_.Key(CameraKeyOf(key), mods & Qt::ShiftModifier, mods & Qt::ControlModifier, window,
                                              ScreenRect(), NowMs());
    if (out.Close) {
        reject();
        return false;
    }
    if (out.Window != window) PlaceWindow(out.Window);
    return !out.PassOn;
}

void TfrmCamera::FormKey(QKeyEvent* key) {
    if (key->type() == QEvent::KeyPress) {
        const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::ShiftModifier;
        if ((key->modifiers() & both) == both && !captured_) {
            grabMouse();
            captured_ = true;
        }
        return;
    }
    const TRect window = WindowRect();
    const TRect sized = keys_.KeyReleased(CameraKeyOf(key), window, ScreenRect());
    ReleaseCapture();
    if (sized != window) PlaceWindow(sized);
}

void TfrmCamera::ReleaseCapture() {
    if (!captured_) return;
    releaseMouse();
    captured_ = false;
}

void TfrmCamera::mousePressEvent(QMouseEvent* event) {
    if (captured_) {
        // The captured mouse's click picks a place: the window goes right of it on release.
        ReleaseCapture();
        picking_ = true;
        ApplyCursor(Qt::CrossCursor);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    dragMoved_ = false;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    tiHand_.start();
    ApplyCursor(closedHand_);
}

void TfrmCamera::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    if (!dragMoved_) {
        // The move loop begins: the closed hand stays until it ends.
        dragMoved_ = true;
        tiHand_.stop();
        ApplyCursor(closedHand_);
    }
    move(event->globalPosition().toPoint() - dragOffset_);
}

void TfrmCamera::mouseReleaseEvent(QMouseEvent* event) {
    if (picking_) {
        picking_ = false;
        move(x() + int(event->position().x()) + 5, y());
        ApplyCursor(openHand_);
        return;
    }
    if (!dragging_) return;
    dragging_ = false;
    ApplyCursor(openHand_);
    if (dragMoved_) LoopEnded();
}

}  // namespace kelpics
