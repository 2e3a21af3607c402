/*
 * Chooses how a shot is taken, words the portal's failures and vets the file a portal names.
 * AcceptedPortalFile checks the address text and the owner that a callback reports.
 * TPortalFile::Open then reopens that path by descriptors from the most specific user folder,
 * without following links below it. Read, MadeSince and Delete work only through the descriptors
 * Open keeps, and Delete compares device and inode with what Open saw, so a name swapped after the
 * open is left alone.
 */
#include "capture/portalRules.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kelpics::camera {

namespace {

// A null pointer and an empty value both count as unset, so "VAR=" behaves like no variable at
// all.
bool Set(const char* v) { return v && *v; }

// `path` lies inside `folder` (both absolute, without "..").
bool Inside(const std::string& path, std::string folder) {
    // A relative or empty folder never matches. Trailing slashes are trimmed, and one character
    // must follow the slash: with folder "/tmp//" trimmed to "/tmp", "/tmp/out.png" is inside,
    // while "/tmp/" and "/tmpx/a" are not.
    if (folder.empty() || folder[0] != '/') return false;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder == "/") return false;  // the whole file system is nobody's own folder
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// %XX escapes of a file address decoded; nullopt for a malformed one or an escaped NUL or "/".
std::optional<std::string> PercentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the '%': "%4" at the end has i+2 == size and is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "%41" gives 4*16+1 = 65. An escaped "/" is refused so it cannot hide a step from the
        // step check in AcceptedPortalFile, and an escaped NUL is refused because it would cut the
        // path short at the system call.
        const char c = char(hi * 16 + lo);
        if (c == '\0' || c == '/') return std::nullopt;
        out += c;
        // Skips the two hex digits; the loop's ++i then moves past the second.
        i += 2;
    }
    return out;
}

}  // namespace

TShotPath ChooseShotPath(const std::function<const char*(const char*)>& env) {
    // Any other forced value falls through to the session test below.
    if (const char* forced = env("KELPICS_CAPTURE"); Set(forced)) {
        if (std::strcmp(forced, "portal") == 0) return TShotPath::Portal;
        if (std::strcmp(forced, "x11") == 0) return TShotPath::X11;
    }
    const char* session = env("XDG_SESSION_TYPE");
    // WAYLAND_DISPLAY alone is enough, even when XDG_SESSION_TYPE says something else.
    if (Set(env("WAYLAND_DISPLAY")) || (Set(session) && std::strcmp(session, "wayland") == 0)) return TShotPath::Portal;
    return TShotPath::X11;
}

std::string RecordingUnavailable(const std::function<const char*(const char*)>& env) {
    const char* session = env("XDG_SESSION_TYPE");
    // The same Wayland test as ChooseShotPath but without KELPICS_CAPTURE, so forcing x11 does not
    // make recording possible. The empty result means steps can be recorded.
    if (Set(env("WAYLAND_DISPLAY")) || (Set(session) && std::strcmp(session, "wayland") == 0))
        return "Recording steps needs an X11 session: on Wayland no program can see the clicks made in other "
               "programs. Log in to an X11 session (such as \"GNOME on Xorg\") to record steps.";
    if (!Set(env("DISPLAY"))) return "Recording steps needs an X11 display, and this session has none.";
    return {};
}

std::string PortalFailureText(TPortalFailure failure, const std::string& detail) {
    std::string text;
    switch (failure) {
        case TPortalFailure::NoPortal:
            text =
                "Taking a screen shot in this Wayland session needs the desktop portal, and none answers. "
                "Install xdg-desktop-portal with the portal of your desktop (xdg-desktop-portal-gnome, "
                "xdg-desktop-portal-kde or xdg-desktop-portal-wlr) and log in again.";
            break;
        case TPortalFailure::NoScreenshot:
            text =
                "The desktop portal of this session takes no screen shots. Install the portal of your desktop "
                "that does (xdg-desktop-portal-gnome, xdg-desktop-portal-kde or xdg-desktop-portal-wlr) and "
                "log in again.";
            break;
        case TPortalFailure::Cancelled:
            text =
                "The screen shot was not allowed. Allow KelPics Editor to take screen shots when the desktop "
                "asks (or in its privacy settings) and try again.";
            break;
        case TPortalFailure::Refused:
            text =
                "The desktop refused to take the screen shot. Try again; if it keeps refusing, look at the "
                "desktop's privacy settings for screen shots.";
            break;
        case TPortalFailure::TimedOut:
            text =
                "The desktop portal did not answer within 10 seconds, so no screen shot was taken. Try again; "
                "if it keeps happening, log in again (or start the editor with KELPICS_CAPTURE=x11 to copy "
                "the screen from the X server).";
            break;
        case TPortalFailure::BadFile: text = "The screen shot that the desktop portal made could not be read."; break;
    }
    // The detail follows after a blank line with CRLF breaks, and every text ends with the
    // paste-or-load hint.
    if (!detail.empty()) text += "\r\n\r\n" + detail;
    return text + "\r\n\r\nYou can also paste an image or load one from a file.";
}

std::optional<std::string> AcceptedPortalFile(const std::string& uri, const TUserFolders& folders,
                                              const std::function<std::optional<unsigned>(const std::string&)>& owner) {
    constexpr std::string_view kScheme = "file://";
    if (uri.compare(0, kScheme.size(), kScheme) != 0) return std::nullopt;
    std::string rest = uri.substr(kScheme.size());
    // "file://localhost/..." names this machine too.
    if (rest.compare(0, 10, "localhost/") == 0) rest.erase(0, 9);
    // '?' and '#' are refused before decoding, so an escaped "%3F" still passes as a literal '?'
    // in a name.
    if (rest.empty() || rest[0] != '/' || rest.find_first_of("?#") != std::string::npos) return std::nullopt;
    auto path = PercentDecoded(rest);
    if (!path) return std::nullopt;
    // No step up and no empty or "." step: the path is what it says.
    for (size_t at = 0; at < path->size();) {
        const size_t next = path->find('/', at + 1);
        const std::string step = path->substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        if (step.empty() || step == "." || step == "..") return std::nullopt;
        if (next == std::string::npos) break;
        at = next;
    }
    // An empty folder string never matches, because Inside refuses it.
    if (!Inside(*path, folders.Home) && !Inside(*path, folders.RuntimeDir) && !Inside(*path, folders.TempDir) &&
        !Inside(*path, folders.SystemTempDir))
        return std::nullopt;
    const auto uid = owner(*path);
    if (!uid || *uid != folders.Uid) return std::nullopt;
    return path;
}

// The home folder is left out, so a file there is never counted as a leftover to delete.
bool PortalFileIsOurs(const std::string& path, const TUserFolders& folders) {
    return Inside(path, folders.RuntimeDir) || Inside(path, folders.TempDir) || Inside(path, folders.SystemTempDir);
}

namespace {

// Seconds are compared first, then nanoseconds; an equal time counts as not before.
bool NotBefore(const struct timespec& t, const struct timespec& moment) {
    return t.tv_sec > moment.tv_sec || (t.tv_sec == moment.tv_sec && t.tv_nsec >= moment.tv_nsec);
}

}  // namespace

std::optional<TPortalFile> TPortalFile::Open(const std::string& path, const TUserFolders& folders) {
    // The most specific of the user's folders that holds the path: the walk starts there (the
    // folder itself is found as the environment names it).
    std::string top;
    // `folder` is a copy, so trimming leaves `folders` as it is. The longest match wins: with Home
    // "/home/u" and TempDir "/home/u/tmp", the walk for "/home/u/tmp/a.png" starts at
    // "/home/u/tmp".
    for (std::string folder : {folders.Home, folders.RuntimeDir, folders.TempDir, folders.SystemTempDir}) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (Inside(path, folder) && folder.size() > top.size()) top = folder;
    }
    if (top.empty()) return std::nullopt;
    std::vector<std::string> steps;
    // With top "/tmp" and path "/tmp/a/b.png", `at` starts at 5 and the steps are "a" and "b.png".
    // `at <= size` turns a trailing slash into a final empty step, which is refused below.
    for (size_t at = top.size() + 1; at <= path.size();) {
        size_t next = path.find('/', at);
        if (next == std::string::npos) next = path.size();
        steps.push_back(path.substr(at, next - at));
        at = next + 1;
    }
    for (const std::string& step : steps)
        if (step.empty() || step == "." || step == "..") return std::nullopt;

    TPortalFile out;
    out.folder_ = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (out.folder_ < 0) return std::nullopt;
    // Each step but the last opens from the previous descriptor, and the previous one is closed.
    // On a failure, the destructor of `out` closes whatever is still held.
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
        const int below = openat(out.folder_, steps[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (below < 0) return std::nullopt;
        close(out.folder_);
        out.folder_ = below;
    }
    out.name_ = steps.back();
    // Non-blocking: a named pipe in the file's place must not hang the open.
    out.file_ = openat(out.folder_, out.name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (out.file_ < 0) return std::nullopt;
    struct stat st {};
    // fstat reads the opened descriptor, so the type and owner checked are those of the file
    // actually opened, not of whatever the name points to now.
    if (fstat(out.file_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != folders.Uid) return std::nullopt;
    // Device and inode are kept for Delete, and the two times for MadeSince.
    out.device_ = st.st_dev;
    out.inode_ = st.st_ino;
    out.modified_ = st.st_mtim;
    out.changed_ = st.st_ctim;
    return out;
}

TPortalFile::TPortalFile(TPortalFile&& other) noexcept
    : folder_(other.folder_), file_(other.file_), name_(std::move(other.name_)), device_(other.device_),
      inode_(other.inode_), modified_(other.modified_), changed_(other.changed_) {
    // The moved-from object holds -1, so only the new one closes the descriptors.
    other.folder_ = other.file_ = -1;
}

TPortalFile::~TPortalFile() {
    if (file_ >= 0) close(file_);
    if (folder_ >= 0) close(folder_);
}

std::string TPortalFile::Read(size_t maxBytes) const {
    struct stat st {};
    // The size is taken now. pread resumes at offset `got`, retries on EINTR and stops at end of
    // file or on error; the resize keeps only the bytes read, so a file that shrank gives fewer
    // bytes.
    if (fstat(file_, &st) != 0 || st.st_size <= 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) return {};
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = pread(file_, bytes.data() + got, bytes.size() - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    bytes.resize(got);
    return bytes;
}

bool TPortalFile::MadeSince(const struct timespec& moment) const {
    // Both the modification time and the status-change time must be at or after `moment`.
    return NotBefore(modified_, moment) && NotBefore(changed_, moment);
}

bool TPortalFile::Delete() const {
    struct stat now {};
    // The name is looked up again under the held folder descriptor without following a link.
    // Nothing is unlinked when it now names another file.
    if (fstatat(folder_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != device_ || now.st_ino != inode_)
        return false;
    return unlinkat(folder_, name_.c_str(), 0) == 0;
}

}  // namespace kelpics::camera
