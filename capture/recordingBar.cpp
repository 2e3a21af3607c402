#include "capture/recordingBar.h"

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
#include <QPushButton>
#include <QScreen>

#include "capture/stepRecorder.h"

namespace kelpics {

namespace {

constexpr int kCountdownSeconds = 3;
constexpr int kPollMs = 50;
// The bar is raised again this often: a window manager raising the clicked window may have
// put it above the bar.
constexpr int kRaiseMs = 1000;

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
    layout->setContentsMargins(30, 6, 8, 6);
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
    stop_ = new QPushButton("Stop", this);
    stop_->setObjectName("btnStop");
    // No tooltips on the bar: a tooltip is a window of its own, and would be in the next shot.
    stop_->setAccessibleDescription("Ends the recording (Esc does the same)");
    wholeScreen_ = new QCheckBox("Whole screen", this);
    wholeScreen_->setObjectName("cbWholeScreen");
    wholeScreen_->setAccessibleDescription("Each step shows the whole screen, not the window clicked");
    // On the dark bar the style's own box is dark on dark: a light frame, filled when checked.
    wholeScreen_->setStyleSheet("QCheckBox { color: white; spacing: 6px; } QCheckBox::indicator { width: 13px; "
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
    adjustSize();
    // At the top of the screen, in the middle: where the clicked windows' own controls seldom are.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + 4);
    }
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
    if (recorder_->Listener().EscapePressed) {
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
    if (finishing_) text = QStringLiteral("Finishing %1 ...").arg(Steps(count));
    else if (countdown_ > 0) text = QStringLiteral("Recording starts in %1 ...").arg(countdown_);
    else if (pause_->isChecked()) text = QStringLiteral("Paused: %1").arg(Steps(count));
    else text = QStringLiteral("Recording: %1").arg(Steps(count));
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
    painter.drawEllipse(light);
}

void TfrmRecordingBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TfrmRecordingBar::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) move(event->globalPosition().toPoint() - dragOffset_);
}

void TfrmRecordingBar::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void TfrmRecordingBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) Finish();
    else QWidget::keyPressEvent(event);
}

}  // namespace kelpics
