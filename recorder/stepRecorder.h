#pragma once
// Recording steps: every left click while recording is a step, its shot taken at the press (the
// click listener), what was clicked asked of the accessibility bus after it (a caption
// proposed from it), and the password fields showing over the shot found there, to be
// redacted. The bus is asked on a thread of the recorder's own, in the clicks' order: a slow
// answer never delays a shot, and a step waits for its answer, never the other way round.
#include <QRect>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recorder/clickListener.h"
#include "editor/stepCaptions.h"
#include "editor/recordedSteps.h"

namespace kelpics::camera {

struct TAccessibleHit;
struct TWindowClaim;

// The X server's word on the window under the pointer (`owner`, device pixels) in the bus's
// units (`scale` device pixels each).
TWindowClaim ClaimOf(const TWindowOwner& owner, double scale);

// What a press clicked, as its caption tells it: the object found, unless the press was on an
// open menu or list (`onPopup`) and the lookup no longer found it in one (it closed at the
// release before the lookup was done, and what lies under it was found): nothing found then.
TClickedObject ClickedAt(const TAccessibleHit& hit, bool onPopup);

class TStepRecorder {
public:
    // `display`: the X display's name (empty: $DISPLAY).
    explicit TStepRecorder(std::string display = {});
    ~TStepRecorder();
    TStepRecorder(const TStepRecorder&) = delete;
    TStepRecorder& operator=(const TStepRecorder&) = delete;

    // The listener's settings (whole screen, paused, the window in no shot, the stop key) before and
    // while recording.
    TClickListener& Listener() { return listener_; }
    const TClickListener& Listener() const { return listener_; }

    // Device pixels (the X server's) per unit of the accessibility bus's coordinates: programs
    // on a scaled desktop give their objects' places there in their own scaled units (as the
    // toolkits do). Set before Start.
    double Scale = 1.0;

    // Starts listening; false with Error() when clicks cannot be seen here.
    bool Start();
    const std::string& Error() const { return listener_.Error(); }
    // Stops listening; the steps taken so far go on to be finished (Pending() counts them).
    void StopListening();
    // Stops listening and waits until the steps taken are finished (each lookup is bounded in
    // time). The accessibility bus may ask this program too: a window's thread calls it once
    // Pending() is 0, not before.
    void Stop();

    // Shots taken so far (the steps the recording holds once finished).
    int Count() const { return listener_.Taken.load(); }
    // Steps whose lookups are still to finish.
    int Pending() const { return Count() - int(finished_.load()); }
    // Whether the accessibility bus answered (known once the recorder's thread has asked).
    bool AccessibilityBus() const { return bus_.load(); }
    // The finished steps, in the clicks' order; they are handed over once.
    std::vector<TRecordedStep> TakeSteps();

private:
    void Run();
    // Packs the next finished step's shot as a PNG.
    void PackOneShot();

    TClickListener listener_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<int> finished_{0};
    std::atomic<bool> bus_{false};
    // The session's IsEnabled was false and set while recording: put back at the end.
    bool enabledForRecording_ = false;
    std::mutex mutex_;
    std::vector<TRecordedStep> steps_;
    size_t packed_ = 0;  // the steps before it are looked at (under mutex_)
};

}  // namespace kelpics::camera
