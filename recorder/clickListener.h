#pragma once
// Every press of the left pointer button on the X server, as the step recorder needs it: held
// back by a grab of the button on the root window until the shot is copied, then passed on to
// where it was going (the clicked program gets its click, after the shot); XInput2 raw events on
// the root window where another program holds the pointer. Read on a thread and an X connection
// of its own. The shot is the top-level window under the pointer (its frame,
// under a window manager; with the window an open menu belongs to) or the whole screen, with the
// pointer drawn in. One window of ours (the recording bar) is never in a shot: where it lies
// over the shot, the windows beneath it are put back from their own pixels (the X server keeps
// them while the listener runs: Composite's automatic redirection).
// Holding a press back tells the pressed program that the pointer left its window (the grab's
// crossing events), and toolkits redraw what was hovered at once. So a copy of the window under
// the pointer is kept while the pointer rests there, made again after each redraw (Damage);
// where the window is first redrawn at or after the press's own time, that copy is the shot: the
// window as it was before the press.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "capture/cameraRules.h"
#include "platform/bitmap.h"

// Xlib's connection (Display), without Xlib's macros here.
struct _XDisplay;

namespace kelpics::camera {

// The program that shows a top-level window, as the X server tells of it: what the window of
// a click is matched with on the accessibility bus (no program there is taken at its word for
// where it lies).
struct TWindowOwner {
    bool Known = false;  // a window lies at the point (not the bare root)
    int64_t Pid = 0;     // its process (_NET_WM_PID); 0 when the window does not say
    std::string Title;   // its title (_NET_WM_NAME, else WM_NAME)
    TRect Client;        // the program's own window on the screen (inside the frame, under a
                         // window manager)
    TRect Frame;         // the root's child that holds it
    bool Popup = false;  // the window at the point is an override-redirect one (an open menu
                         // or list): Pid is its own, else that of the window it belongs to;
                         // Title, Client and Frame are that window's
    TRect PopupRect;     // the override-redirect window at the point
};

// What the X server shows at (x, y) of the screen (the top-level window there and its program);
// `hidden`: a window that is in no shot and passed over (0: none).
TWindowOwner WindowOwnerAt(::_XDisplay* dpy, int x, int y, unsigned long hidden = 0);
// The same on a connection of its own (`display`: its name, empty: $DISPLAY).
TWindowOwner WindowOwnerAt(int x, int y, const std::string& display = {});

struct TPress {
    TBitmap32 Shot;
    TRect Area;                // where the shot lies on the screen
    int X = 0, Y = 0;          // the pointer on the screen at the press
    unsigned long Window = 0;  // the top-level window (frame) under the pointer; 0 for the root
    int64_t Ms = 0;            // the press's time, the clock's milliseconds
    bool OnPopup = false;      // on a window of its own above the others (an open menu or list)
    TWindowOwner Owner;        // the window under the pointer and its program
};

class TClickListener {
public:
    // `display`: the X display's name (empty: $DISPLAY).
    explicit TClickListener(std::string display = {});
    ~TClickListener();
    TClickListener(const TClickListener&) = delete;
    TClickListener& operator=(const TClickListener&) = delete;

    // Opens the connection, asks for raw button events and starts reading; false with Error()
    // when the display or XInput 2 is missing.
    bool Start();
    void Stop();
    const std::string& Error() const { return error_; }

    // The whole screen instead of the window under the pointer.
    std::atomic<bool> WholeScreen{false};
    // Presses are no steps while paused.
    std::atomic<bool> Paused{false};
    // The top-level window (X id) that is in no shot and whose presses are no steps.
    std::atomic<unsigned long> Hidden{0};
    // Set when the stop key (Ctrl+Alt+S, kStopKeyText) is pressed anywhere. The key is taken
    // from every program while the listener runs (no program gets it); every other key, Esc
    // among them, goes on to its program and is not looked at.
    std::atomic<bool> StopKeyPressed{false};
    static constexpr const char* kStopKeyText = "Ctrl+Alt+S";
    // Whether the stop key is the listener's (false when another program holds that key).
    std::atomic<bool> StopKeyTaken{false};
    // Presses taken (shots) so far, and when the left button was last let go (-1: not yet).
    std::atomic<int> Taken{0};
    std::atomic<int64_t> LastReleaseMs{-1};
    // How long a press held back by the button grab is held after its shot for what it
    // clicked to be looked up (a button that closes its dialog is gone after the click): until
    // LookedUp() was called for it, at most this long. 0: not held for that.
    std::atomic<int> HoldForLookupMs{0};
    // The next press in order has been looked up.
    void LookedUp();
    // How long the last press held back by the button grab was held before it went on to its
    // program (shot and lookup), milliseconds; -1 while none was.
    std::atomic<int64_t> LastHeldMs{-1};
    // Presses that are no steps (on the recording bar): set before Start, called on the thread.
    std::function<bool(int x, int y)> Ignore;
    // A second press within this time and distance of the first is the same step (a double click).
    static constexpr int kDoubleClickMs = 400;
    static constexpr int kDoubleClickPixels = 4;

    // The next press in order, waiting at most `timeoutMs`; none when there was none.
    std::optional<TPress> Next(int timeoutMs);

private:
    void Run();
    // `pressTime`: the press's X server time (0: not known).
    void TakePress(int x, int y, unsigned long child, unsigned long hidden, int64_t now, unsigned long pressTime);
    // The copy of the window under the pointer made again (when it was redrawn, or the pointer
    // came to another window); dropped where no single window is there.
    void KeepCopy();
    // Damage reports waiting on the connection taken in.
    void TakeDamageReports();
    void DropCopy();
    // At the end: the button grab given up, a press it holds sent on.
    void LetHeldPressesGo();
    // Holds the press taken last until LookedUp was called for it (HoldForLookupMs at most).
    void WaitForLookup();
    // The logical button of a raw event's physical one.
    int LogicalButton(int physical) const;

    std::string displayName_;
    std::string error_;
    ::_XDisplay* display_ = nullptr;
    int xiOpcode_ = 0;
    bool composite_ = false;
    bool buttonGrab_ = false;
    unsigned stopKey_ = 0;
    // The pointer's button map (physical to logical): raw events tell the physical button.
    unsigned char buttonMap_[256] = {};
    int buttons_ = 0;
    int wakeFd_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<TPress> presses_;
    int lookedUp_ = 0;       // under mutex_
    bool stopping_ = false;  // under mutex_
    std::condition_variable lookedUpChanged_;
    // The kept copy (on the listener's thread only).
    int damageEvent_ = -1;  // the Damage extension's first event; -1: none
    struct TKeptCopy {
        unsigned long Top = 0;     // the root's child copied
        unsigned long Damage = 0;  // its Damage object
        TRect Area;
        TBitmap32 Shot;               // without the pointer
        bool Redrawn = false;         // drawn on since the copy
        unsigned long RedrawnAt = 0;  // the X server's time of the first drawing since the copy
    } kept_;
    int64_t copyDueMs_ = -1;  // when the copy is to be made again (-1: not due)
    // How long the pointer rests, or a window's drawing settles, before the copy is made again.
    static constexpr int kCopySettleMs = 30;
};

}  // namespace kelpics::camera
