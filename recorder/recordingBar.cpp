#include "recorder/recordingBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QEventLoop>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QCursor>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

#include "recorder/stepRecorder.h"

namespace kelpics {

namespace {

constexpr int kCountdownSeconds = 3;
constexpr int kPollMs = 50;
// The bar is raised again this often: a window manager raising the clicked window may have
// put it above the bar.
constexpr int kRaiseMs = 1000;

// Room on the left for the grip and the red light.
constexpr int kLeftMargin = 44;
// The bar's distance from the screen's edges.
constexpr int kEdgeGap = 4;
// The grip's width, left of the light.
constexpr int kGripWidth = 14;

QString Steps(int n) { return n == 1 ? QStringLiteral("1 step") : QStringLiteral("%1 steps").arg(n); }

}  // namespace

TfrmRecordingBar::TfrmRecordingBar(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint |
                          Qt::WindowDoesNotAcceptFocus) {
    setObjectName("frmRecordingBar");
    setWindowTitle("Recording steps");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    // Room on the left for the red light.
    layout->setContentsMargins(kLeftMargin, 6, 8, 6);
    layout->setSpacing(8);
    status_ = new QLabel(this);
    status_->setObjectName("lblRecording");
    status_->setStyleSheet("color: white; font-weight: bold;");
    QFont bold = status_->font();
    bold.setBold(true);
    status_->setMinimumWidth(QFontMetrics(bold).horizontalAdvance("Recording starts in 3 ...  ") + 8);
    pause_ = new QPushButton("Pause", this);
    pause_->setObjectName("btnPause");
    pause_->setCheckable(true);
    stop_ = new QPushButton(QStringLiteral("Stop (%1)").arg(camera::TClickListener::kStopKeyText), this);
    stop_->setObjectName("btnStop");
    // No tooltips on the bar: a tooltip is a window of its own, and would be in the next shot.
    stop_->setAccessibleDescription(
        QStringLiteral("Ends the recording (%1 anywhere does the same)").arg(camera::TClickListener::kStopKeyText));
    // It can be dragged by its grip, its light and its text.
    setCursor(Qt::OpenHandCursor);
    for (QWidget* w : {static_cast<QWidget*>(pause_), static_cast<QWidget*>(stop_)}) w->setCursor(Qt::ArrowCursor);
    wholeScreen_ = new QCheckBox("Whole screen", this);
    wholeScreen_->setObjectName("cbWholeScreen");
    wholeScreen_->setAccessibleDescription("Each step shows the whole screen, not the window clicked");
    // On the dark bar the style's own box is dark on dark: a light frame, filled when checked.
    wholeScreen_->setStyleSheet(
        "QCheckBox { color: white; spacing: 6px; } QCheckBox::indicator { width: 13px; "
        "height: 13px; border: 2px solid white; border-radius: 2px; background: rgb(40, 40, "
        "40); } QCheckBox::indicator:checked { background: rgb(90, 170, 255); }");
    for (QWidget* w : {static_cast<QWidget*>(pause_), static_cast<QWidget*>(stop_), static_cast<QWidget*>(wholeScreen_)})
        w->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(status_);
    layout->addWidget(wholeScreen_);
    layout->addWidget(pause_);
    layout->addWidget(stop_);
    connect(stop_, &QPushButton::clicked, this, &TfrmRecordingBar::Finish);
    connect(pause_, &QPushButton::toggled, this, [this](bool paused) {
        pause_->setText(paused ? "Go on" : "Pause");
        ShowState();
    });
    connect(wholeScreen_, &QCheckBox::toggled, this, [this](bool whole) {
        if (recorder_) recorder_->Listener().WholeScreen = whole;
    });
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, &TfrmRecordingBar::Tick);
}

TfrmRecordingBar::~TfrmRecordingBar() = default;

TStepRecording TfrmRecordingBar::Execute(bool wholeScreen) {
    TStepRecording result;
    recorder_ = std::make_unique<camera::TStepRecorder>();
    done_ = finishing_ = recording_ = false;
    pause_->setChecked(false);
    pause_->setEnabled(true);
    stop_->setEnabled(true);
    wholeScreen_->setChecked(wholeScreen);
    countdown_ = kCountdownSeconds;
    nextTick_ = QDateTime::currentMSecsSinceEpoch() + tickMs_;
    // The programs on this desktop are scaled as this one is: their places on the accessibility
    // bus are in the same units as ours.
    recorder_->Scale = devicePixelRatioF();
    camera::TClickListener& listener = recorder_->Listener();
    listener.WholeScreen = wholeScreen;
    listener.Paused = true;  // until the countdown ends
    listener.Hidden = static_cast<unsigned long>(winId());
    if (!recorder_->Start()) {
        result.Failure = recorder_->Error();
        recorder_.reset();
        return result;
    }
    // The shortcut is shown only where it works (another program may hold that key).
    stop_->setText(listener.StopKeyTaken ? QStringLiteral("Stop (%1)").arg(camera::TClickListener::kStopKeyText)
                                         : QStringLiteral("Stop"));
    adjustSize();
    move(camera::BarPlace(size(), QCursor::pos(), placed_ ? std::optional<QPoint>(place_) : std::nullopt));
    ShowState();
    show();
    raise();
    poll_.start();
    QEventLoop loop;
    QMetaObject::Connection quit = connect(&poll_, &QTimer::timeout, &loop, [this, &loop] {
        if (done_) loop.quit();
    });
    loop.exec();
    disconnect(quit);
    poll_.stop();
    hide();
    result.Steps = recorder_->TakeSteps();
    result.WholeScreen = wholeScreen_->isChecked();
    result.AccessibilityBus = recorder_->AccessibilityBus();
    recorder_.reset();
    return result;
}

void TfrmRecordingBar::Finish() {
    if (!recorder_ || finishing_) return;
    finishing_ = true;
    recorder_->StopListening();
    pause_->setEnabled(false);
    stop_->setEnabled(false);
    ShowState();
}

void TfrmRecordingBar::Tick() {
    if (!recorder_ || done_) return;
    if (finishing_) {
        // The steps taken are finished on the recorder's thread; this thread keeps answering
        // meanwhile (the accessibility bus may ask this program too).
        if (recorder_->Pending() <= 0) {
            recorder_->Stop();
            done_ = true;
        }
        ShowState();
        return;
    }
    if (recorder_->Listener().StopKeyPressed) {
        Finish();
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (countdown_ > 0 && now >= nextTick_) {
        --countdown_;
        nextTick_ = now + tickMs_;
        if (countdown_ == 0) recording_ = true;
    }
    if (now - lastRaise_ >= kRaiseMs) {
        lastRaise_ = now;
        raise();
    }
    ShowState();
}

void TfrmRecordingBar::ShowState() {
    if (!recorder_) return;
    const int count = recorder_->Count();
    QString text;
    if (finishing_)
        text = QStringLiteral("Finishing %1 ...").arg(Steps(count));
    else if (countdown_ > 0)
        text = QStringLiteral("Recording starts in %1 ...").arg(countdown_);
    else if (pause_->isChecked())
        text = QStringLiteral("Paused: %1").arg(Steps(count));
    else
        text = QStringLiteral("Recording: %1").arg(Steps(count));
    if (status_->text() != text) status_->setText(text);
    recorder_->Listener().Paused = countdown_ > 0 || pause_->isChecked() || finishing_;
    update();
}

void TfrmRecordingBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(40, 40, 40));
    painter.setPen(QPen(QColor(200, 0, 0), 2));
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
    // The red light: on while recording, hollow while paused or counting down.
    const int d = 14;
    const QRect light(9, (height() - d) / 2, d, d);
    const bool on = recorder_ && countdown_ == 0 && !pause_->isChecked() && !finishing_;
    painter.setPen(QPen(QColor(230, 30, 30), 2));
    painter.setBrush(on ? QColor(230, 30, 30) : Qt::transparent);
    painter.drawEllipse(light.translated(kGripWidth, 0));
    // The grip: two columns of dots, as on the handles that are dragged.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(170, 170, 170));
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 2; ++column)
            painter.drawEllipse(QRectF(8 + 5 * column, height() / 2 - 9 + 5 * row, 2.5, 2.5));
}

void TfrmRecordingBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TfrmRecordingBar::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) move(event->globalPosition().toPoint() - dragOffset_);
}

void TfrmRecordingBar::mouseReleaseEvent(QMouseEvent*) {
    if (!dragging_) return;
    dragging_ = false;
    // Where the user put it, it opens next time.
    placed_ = true;
    place_ = pos();
}

namespace camera {

QPoint BarPlace(QSize bar, QPoint pointer, std::optional<QPoint> placed) {
    QScreen* screen = QGuiApplication::screenAt(placed ? *placed : pointer);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return placed.value_or(QPoint());
    const QRect area = screen->availableGeometry();
    const auto whole = [&](QPoint p) {
        return QPoint(std::clamp(p.x(), area.left(), std::max(area.left(), area.right() + 1 - bar.width())),
                      std::clamp(p.y(), area.top(), std::max(area.top(), area.bottom() + 1 - bar.height())));
    };
    if (placed) return whole(*placed);
    // The corner farthest from the pointer: the programs' header bars and tab switchers are at
    // the top and in the middle, and what is clicked next is near the pointer.
    const QPoint corners[] = {{area.left() + kEdgeGap, area.top() + kEdgeGap},
                              {area.right() + 1 - kEdgeGap - bar.width(), area.top() + kEdgeGap},
                              {area.left() + kEdgeGap, area.bottom() + 1 - kEdgeGap - bar.height()},
                              {area.right() + 1 - kEdgeGap - bar.width(), area.bottom() + 1 - kEdgeGap - bar.height()}};
    QPoint best = corners[3];
    qint64 farthest = -1;
    for (const QPoint& corner : corners) {
        const QPoint centre = corner + QPoint(bar.width() / 2, bar.height() / 2) - pointer;
        const qint64 distance = qint64(centre.x()) * centre.x() + qint64(centre.y()) * centre.y();
        if (distance > farthest) farthest = distance, best = corner;
    }
    return whole(best);
}

}  // namespace camera

}  // namespace kelpics
