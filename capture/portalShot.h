#pragma once
// One shot of the whole screen through the desktop portal (org.freedesktop.portal.Screenshot
// on the session bus), without asking the user to pick an area: the Wayland session's way to
// copy the screen. The portal answers with a file, which is read once (and deleted when it is
// the program's own leftover).
#include <QDBusConnection>

#include <string>

#include "capture/portalRules.h"
#include "platform/bitmap.h"

namespace kelpics::camera {

struct TPortalShot {
    bool Ok = false;
    TBitmap32 Shot;  // the whole screen (every output as they lie), in device pixels
    TPortalFailure Failure = TPortalFailure::NoPortal;
    std::string Message;  // PortalFailureText of the failure
};

// Asks the portal on `bus` (the session bus) and waits for its answer (the event loop runs
// meanwhile; the editor has stepped aside) at most `timeoutMs` milliseconds.
TPortalShot TakePortalShot(QDBusConnection bus, int timeoutMs = 10000);

// The user's own folders of this process (uid, $HOME, $XDG_RUNTIME_DIR, $TMPDIR or /tmp).
TUserFolders ThisUsersFolders();

}  // namespace kelpics::camera
