#pragma once
// The recording bar: while steps are recorded, a small bar on top of every window says so at
// all times: a red light, the count of steps, Pause and Stop, and "Whole screen". It counts
// down three seconds before the first step may be taken. It takes no focus (the clicked
// programs keep theirs), it can be dragged by its grip, light and text, it is in no shot and a
// press on it is no step. It opens in the screen's corner farthest from the pointer, or where
// the user last dragged it. Ctrl+Alt+S anywhere or Stop ends the recording; Esc goes on to the
// recorded program (it closes their menus).
#include <QPoint>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/recordedSteps.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace kelpics {

namespace camera {
class TStepRecorder;
// Where the recording bar (of size `bar`) opens: at `placed` (where the user dragged it, kept
// whole on its screen), else in the corner of the pointer's screen farthest from `pointer`.
QPoint BarPlace(QSize bar, QPoint pointer, std::optional<QPoint> placed);
}  // namespace camera

class TfrmRecordingBar : public QWidget {
    Q_OBJECT
public:
    explicit TfrmRecordingBar(QWidget* parent = nullptr);
    ~TfrmRecordingBar() override;

    // Shows the bar (BarPlace), counts down, records until Ctrl+Alt+S or Stop, and
    // returns when the steps are finished.
    TStepRecording Execute(bool wholeScreen);
    // Tests: the countdown's tick (a second of it) lasts this long.
    void SetTickForTests(int ms) { tickMs_ = ms; }
    // Ends the recording as Stop does.
    void Finish();

    QPushButton* PauseButton() const { return pause_; }
    QPushButton* StopButton() const { return stop_; }
    QLabel* StatusLabel() const { return status_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Tick();
    void ShowState();

    std::unique_ptr<camera::TStepRecorder> recorder_;
    QLabel* status_;
    QPushButton* pause_;
    QPushButton* stop_;
    QCheckBox* wholeScreen_;
    QTimer poll_;
    int tickMs_ = 1000;
    int countdown_ = 0;  // seconds left before recording starts
    qint64 nextTick_ = 0;
    qint64 lastRaise_ = 0;
    bool recording_ = false;
    bool finishing_ = false;
    bool done_ = false;
    bool dragging_ = false;
    QPoint dragOffset_;
    bool placed_ = false;  // dragged by the user to place_
    QPoint place_;
};

}  // namespace kelpics
