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

struct TAccessibleHit {
    TClickedObject Object;   // Found is false when nothing was found
    QRect Extents;           // the object's rectangle on the screen (pixels)
    bool Password = false;   // a password field (its extents are to be redacted)
    QString Service, Path;   // the object on the bus (to read its state again)
    bool InPopup = false;    // found in an open menu or list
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

    // The deepest accessible object at (x, y), screen pixels.
    TAccessibleHit At(int x, int y) const;
    // Whether the object found is checked now (after the click); none when it cannot be read.
    std::optional<bool> CheckedNow(const TAccessibleHit& hit) const;
    // The screen rectangles of the password fields showing in the windows that overlap `area`
    // (screen pixels). The walk looks at kMaxPasswordSearch objects at most per window.
    // `giveUp`, when given, is asked before each call: true ends the walk with what it found.
    // The program `first` (a service on the bus: the one clicked) is walked before the others,
    // so a slow program elsewhere does not use up the lookup's time before it.
    std::vector<QRect> PasswordFields(const QRect& area, const std::function<bool()>& giveUp = {},
                                      const QString& first = {}) const;

    // The accessibility bus's address, as above; empty when there is none.
    static QString FindBusAddress(int timeoutMs);

    static constexpr int kMaxDepth = 32;
    static constexpr int kMaxPasswordSearch = 3000;
    // Each lookup as a whole takes at most this long, however slowly the programs answer.
    static constexpr int kBudgetMs = 2000;

private:
    int TimeoutMs;
    QString BusAddress;
    QString ConnectionName;
    std::optional<QDBusConnection> Bus;
};

}  // namespace kelpics::camera
