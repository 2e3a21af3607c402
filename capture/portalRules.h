#pragma once
// Screen shots in a Wayland session come from the desktop portal
// (org.freedesktop.portal.Screenshot): which way a shot is taken, what each failure of the
// portal tells the user, and which of the portal's files the program reads. No Qt here.
#include <functional>
#include <optional>
#include <string>

namespace kelpics::camera {

// How the screen is copied: from the X server (an X11 session) or through the desktop
// portal (a Wayland session, where the X server sees only other X clients).
enum class TShotPath { X11, Portal };

// The environment's answer: KELPICS_CAPTURE=x11 or =portal forces a way (for tests, and for a
// portal that misbehaves); otherwise WAYLAND_DISPLAY set or XDG_SESSION_TYPE=wayland means a
// Wayland session. `env` reads a variable (nullptr when unset).
TShotPath ChooseShotPath(const std::function<const char*(const char*)>& env);

// Why steps cannot be recorded in this session (the environment as `env` gives it), or empty
// when they can: in a Wayland session no program sees the clicks made in other programs.
std::string RecordingUnavailable(const std::function<const char*(const char*)>& env);

// What went wrong with a portal shot.
enum class TPortalFailure {
    NoPortal,       // no desktop portal on the session bus (or no session bus)
    NoScreenshot,   // a portal, but without the Screenshot interface
    Cancelled,      // response 1: the user or the desktop said no
    Refused,        // response 2 (or another code): the desktop could not or would not
    TimedOut,       // no answer within the time
    BadFile,        // the answer named no file the program may read, or no picture
};

// The message box's text: what happened, and what to install or allow.
std::string PortalFailureText(TPortalFailure failure, const std::string& detail = {});

// The places of the user's own where a portal may leave its file.
struct TUserFolders {
    unsigned Uid = 0;
    std::string Home;        // $HOME
    std::string RuntimeDir;  // $XDG_RUNTIME_DIR
    std::string TempDir;     // $TMPDIR, else /tmp
    // The system's temporary folder, where portals leave their files (the wlroots portal
    // always writes /tmp/out.png) whatever $TMPDIR says.
    std::string SystemTempDir = "/tmp";
};

// The local path of the portal's answer ("file:///tmp/out.png"), when it is a file the
// program may read: a plain file:// address of an absolute path without "..", of a regular
// file (not a link) owned by the user, inside one of the user's folders. `owner` gives a
// path's owner and whether it is a regular file that is no link (nullopt otherwise).
std::optional<std::string> AcceptedPortalFile(const std::string& uri, const TUserFolders& folders,
                                              const std::function<std::optional<unsigned>(const std::string&)>& owner);

// True when the file is a leftover of the portal for the program alone (in the runtime or
// temporary folder): it is deleted once read. A file in the home folder is the user's.
bool PortalFileIsOurs(const std::string& path, const TUserFolders& folders);

}  // namespace kelpics::camera
