#pragma once
// Screen shots in a Wayland session come from the desktop portal
// (org.freedesktop.portal.Screenshot): which way a shot is taken, what each failure of the
// portal tells the user, and which of the portal's files the program reads. No Qt here.
#include <sys/stat.h>
#include <time.h>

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
    NoPortal,      // no desktop portal on the session bus (or no session bus)
    NoScreenshot,  // a portal, but without the Screenshot interface
    Cancelled,     // response 1: the user or the desktop said no
    Refused,       // response 2 (or another code): the desktop could not or would not
    TimedOut,      // no answer within the time
    BadFile,       // the answer named no file the program may read, or no picture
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

// True when the file lies where a portal leaves a leftover for the program alone (the runtime
// or temporary folder). A file in the home folder is the user's and always stays.
bool PortalFileIsOurs(const std::string& path, const TUserFolders& folders);

// The portal's file, opened for reading through the user's folder that holds it (the most
// specific of them) without following any link below that folder: each folder on the way is
// opened with O_NOFOLLOW | O_DIRECTORY from the one above, the file itself with O_NOFOLLOW, so
// a link anywhere on the path ("lnk/x.png", "lnk" leading into the pictures folder or out of
// every folder of the user's) is refused. Only a regular file of the user's opens.
class TPortalFile {
public:
    // `path` is an answer that AcceptedPortalFile took; none when it does not open as above.
    static std::optional<TPortalFile> Open(const std::string& path, const TUserFolders& folders);
    TPortalFile(TPortalFile&& other) noexcept;
    TPortalFile& operator=(TPortalFile&&) = delete;
    TPortalFile(const TPortalFile&) = delete;
    ~TPortalFile();

    // Its bytes (up to `maxBytes`: a larger file gives none); empty when it cannot be read.
    std::string Read(size_t maxBytes) const;
    // True when the file was made (written and last changed) at or after `moment` (the
    // realtime clock, as CLOCK_REALTIME_COARSE gives it: file times are taken from that clock).
    bool MadeSince(const struct timespec& moment) const;
    // Deletes the name in its folder when it still names the file that was opened; false
    // otherwise, and when it cannot.
    bool Delete() const;

private:
    TPortalFile() = default;
    int folder_ = -1, file_ = -1;
    std::string name_;
    unsigned long long device_ = 0, inode_ = 0;
    struct timespec modified_ {
    }, changed_{};
};

}  // namespace kelpics::camera
