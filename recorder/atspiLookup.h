#pragma once
// What the desktop's accessibility bus (AT-SPI) says lies at a point of the screen: the deepest
// accessible object there, walked down from the top-level window under the point (or from an
// open menu, which lies above the windows), with what a step's caption needs. Every call on the
// bus is bounded in time and the walk in depth: no bus, a program that does not answer or nothing
// at the point gives "none found", never a hang.
#include <QDBusConnection>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "editor/stepCaptions.h"

namespace kelpics::camera {

// What the X server says of the window under the pointer (clickListener's TWindowOwner), in
// the bus's units: the only program whose word counts for what was clicked is the one that
// shows that window.
struct TWindowClaim {
    bool Known = false;  // a window lies at the point
    qint64 Pid = 0;      // its process; 0 when the window does not say
    QString Title;
    QRect Client, Frame;  // the program's own window and the frame around it
    bool Popup = false;   // the window at the point is an open menu or list of that program
    QRect PopupRect;
};

struct TAccessibleHit {
    TClickedObject Object;  // Found is false when nothing was found
    QRect Extents;          // the object's rectangle on the screen (pixels)
    bool Password = false;  // a password field (its extents are to be redacted)
    QString Service, Path;  // the object on the bus (to read its state again)
    bool InPopup = false;   // found in an open menu or list
    // The program on the bus that shows the window under the pointer; empty when none does
    // (a program without accessibility, or none at the point).
    QString Owner;
    // Whether it could not be told: the bus did not answer in time, or more than one program
    // claims that window and none by its process.
    bool OwnerUnsure = false;
};

// What the search of the windows over an area found.
struct TFieldSearch {
    // Every program's password fields over the area, those of the program `owner` first.
    std::vector<QRect> Passwords;
    // Whether the owner's windows over the area were searched through (in time, every object).
    bool OwnerFinished = true;
    // The text fields of the owner's windows over the area that the search saw (password
    // fields among them): what may show a password when the search did not finish.
    std::vector<QRect> OwnerTextFields;
    // Whether every program on the bus was searched (there are not more than kMaxPrograms).
    bool AllPrograms = true;
};

class TAtspiLookup {
public:
    // Connects to the accessibility bus: AT_SPI_BUS_ADDRESS when set, otherwise the address that
    // org.a11y.Bus on the session bus gives. Each call waits at most `callTimeoutMs`.
    explicit TAtspiLookup(int callTimeoutMs = 200);
    ~TAtspiLookup();
    TAtspiLookup(const TAtspiLookup&) = delete;
    TAtspiLookup& operator=(const TAtspiLookup&) = delete;

    bool Connected() const { return Bus.has_value() && Bus->isConnected(); }
    QString Address() const { return BusAddress; }

    // The deepest accessible object at (x, y), screen pixels, of the program that shows
    // `window` there (matched by its process, else by its window's place and title; nothing
    // when no program on the bus does). An open menu or list counts only when `window` is one.
    TAccessibleHit At(int x, int y, const TWindowClaim& window) const;
    // Whether the object found is checked now (after the click); none when it cannot be read.
    std::optional<bool> CheckedNow(const TAccessibleHit& hit) const;
    // The password fields showing in the windows that overlap `area` (screen pixels). Every
    // program is searched at once, each on a thread of its own with a time of its own
    // (kBudgetMs), so no program's slow answers use up another's time; a window's walk looks
    // at kMaxPasswordSearch objects at most. `giveUp`, when given, is asked before each call:
    // true ends the search with what it found (unfinished). `owner`: the program (a service
    // on the bus) of the window clicked, whose search is told apart.
    TFieldSearch PasswordFields(const QRect& area, const std::function<bool()>& giveUp = {},
                                const QString& owner = {}) const;

    // The accessibility bus's address, as above; empty when there is none.
    static QString FindBusAddress(int timeoutMs);
    // The session's word to programs that an assistive technology is at work (org.a11y.Status
    // IsEnabled on org.a11y.Bus): browsers give their pages' objects to the bus only while it
    // is true. None when it cannot be read; Set gives whether it was set.
    static std::optional<bool> AccessibilityEnabled(int timeoutMs);
    static bool SetAccessibilityEnabled(bool enabled, int timeoutMs);

    static constexpr int kMaxDepth = 32;
    static constexpr int kMaxPasswordSearch = 3000;
    // The programs on the bus searched at most (each on a thread of its own).
    static constexpr int kMaxPrograms = 256;
    // Each program's part of a lookup takes at most this long, however slowly it answers.
    static constexpr int kBudgetMs = 2000;
    // Telling which program shows a window that does not say its process: each program's
    // windows are looked at for this long at most (all programs at once).
    static constexpr int kMatchBudgetMs = 500;

private:
    // The process of a program on the bus, as the bus tells it.
    std::optional<qint64> ProcessOf(const QString& service) const;

    int TimeoutMs;
    QString BusAddress;
    QString ConnectionName;
    std::optional<QDBusConnection> Bus;
};

}  // namespace kelpics::camera
