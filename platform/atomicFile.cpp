/*
 * Writes files through a temporary sibling that is flushed, then renamed over the target. The
 * first write into a folder in a process removes such temporaries left there by earlier processes.
 * DamageGuard remembers one damaged path from Loaded; in BeforeSave it renames that file aside
 * with KeepAside and reports this through ReportNotice, whose sink is process-wide state behind a
 * mutex. WriteOutputFile chooses between atomic replacement and writing into an existing file that
 * is not a regular file.
 */
#include "platform/atomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <regex>
#include <set>
#include <vector>

#include "platform/errors.h"

namespace kelpics::files {

namespace {

// When this process started (near enough: when the library was loaded).
const timespec kProcessStart = [] {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
}();

// Compares the modification time with the process start, seconds first and then nanoseconds within
// the same second; a file modified later in the start second counts as this process's own.
bool OlderThanProcess(const struct stat& st) {
    return st.st_mtim.tv_sec < kProcessStart.tv_sec ||
           (st.st_mtim.tv_sec == kProcessStart.tv_sec && st.st_mtim.tv_nsec < kProcessStart.tv_nsec);
}

constexpr const char* kTempMarker = ".tmp-kelpics-";

// Writes all bytes; 0 or the error number.
int WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked, so the loop resumes after them; an interrupted
        // call is retried.
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Our temporary files: ".<name>.tmp-kelpics-XXXXXX", and the ".<name>.XXXXXX" that earlier
// versions used for the program's own files.
bool IsOurTemporaryName(const std::string& name) {
    static const std::regex current(R"(\..+\.tmp-kelpics-[A-Za-z0-9]{6})");
    static const std::regex earlier(
        R"(\.(index\.xml|projects\.xml|settings\.xml|[0-9A-F]{40}\.(bmp|jpg|gif|png))\.[A-Za-z0-9]{6})");
    // The length and leading-dot tests skip the regular expressions for most names.
    // ".settings.xml.tmp-kelpics-a1B2c3" matches the current pattern.
    return name.size() > 8 && name[0] == '.' && (std::regex_match(name, current) || std::regex_match(name, earlier));
}

// Removes the temporary files that processes before this one left in the folder (a save
// killed in the middle). Each folder is looked at once per process: files made later are
// this process's own, or another's that is still writing.
void RemoveStaleTemporaries(const std::string& folder) {
    static std::mutex mutex;
    static std::set<std::string> done;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The folder is claimed under the lock and scanned outside it, so a later caller for the
        // same folder returns at once.
        if (!done.insert(folder).second) return;
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + '/';
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsOurTemporaryName(name)) continue;
        struct stat st {};
        const std::string path = prefix + name;
        // Only regular files (lstat does not follow links) that the effective user owns and that
        // were last modified before this process started are removed. Failures to remove are
        // ignored.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || !OlderThanProcess(st))
            continue;
        unlink(path.c_str());
    }
    closedir(dir);
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view bytes, SaveOptions options) {
    auto fail = [&](int err) { throw Exception("Cannot save file \"" + path + "\": " + std::strerror(err)); };
    const size_t slash = path.rfind('/');
    // "docs/a.xml" gives the folder "docs/" and the base "a.xml". Without a slash the folder is
    // "." and the temporary name gets no prefix. A path ending in "/" has no base and fails with
    // EISDIR.
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) fail(EISDIR);

    RemoveStaleTemporaries(folder);
    std::string tmpl = (slash == std::string::npos ? std::string() : folder) + "." + base + kTempMarker + "XXXXXX";
    // mkstemp replaces the six X's in place, so it needs a writable, null-terminated buffer.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) fail(errno);
    const std::string tmp(name.data());

    // Mode of the new file: owner-only when asked, else that of the file it replaces (unless
    // the usual mode is asked for), else the usual mode for new files.
    mode_t mode = 0600;
    if (!options.ownerOnly) {
        struct stat st {};
        if (!options.modeOfNewFile && stat(path.c_str(), &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            // The umask can only be read by setting it, so it is set to 0 and put back at once.
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
    }
    // Each step runs only if every step before it succeeded, except close, which always runs. The
    // first error is kept; on any error the temporary file is removed and the target is left
    // untouched.
    int err = 0;
    if (fchmod(fd, mode) != 0) err = errno;
    if (!err) err = WriteAll(fd, bytes);
    if (!err && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && !err) err = errno;
    if (!err && rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err) {
        unlink(tmp.c_str());
        fail(err);
    }
    // Make the rename itself durable.
    const int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    // A failure to open or flush the folder is ignored, since the file is already in place.
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
}

// ---- Damaged files and notices ----

namespace {
std::mutex g_noticeMutex;
std::function<void(const std::string&)> g_noticeSink;
}  // namespace

void SetNoticeSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(g_noticeMutex);
    g_noticeSink = std::move(sink);
}

void ReportNotice(const std::string& text) {
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> lock(g_noticeMutex);
        sink = g_noticeSink;
    }
    // The sink is copied under the lock and called outside it, so a sink that itself reports a
    // notice or installs a sink does not deadlock.
    if (sink)
        sink(text);
    else
        std::cerr << text << std::endl;
}

std::string KeepAside(const std::string& path) {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + ".damaged-" + stamp;
    // Tries the base name, then "-2" up to "-999", skipping names that exist. It renames to the
    // first free name, and a failed rename throws at once without trying further names.
    for (int n = 1; n < 1000; ++n) {
        std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
        struct stat st {};
        if (lstat(aside.c_str(), &st) == 0) continue;
        if (rename(path.c_str(), aside.c_str()) == 0) return aside;
        throw Exception("Cannot keep the damaged file \"" + path + "\" aside: " + std::strerror(errno));
    }
    throw Exception("Cannot keep the damaged file \"" + path + "\" aside: too many copies");
}

void DamageGuard::Loaded(const std::string& path, bool damaged) {
    // Only one path is remembered: a damaged load of another path replaces it, and a clean load of
    // another path leaves it as it is.
    if (damaged)
        damaged_ = path;
    else if (damaged_ == path)
        damaged_.clear();
}

void DamageGuard::BeforeSave(const std::string& path) {
    if (damaged_.empty() || damaged_ != path) return;
    struct stat st {};
    // A file that no longer exists has nothing to keep aside. If KeepAside throws, damaged_ stays
    // set, so the next save of that path tries again.
    if (lstat(path.c_str(), &st) == 0) {
        const std::string aside = KeepAside(path);
        ReportNotice("The file \"" + path + "\" was damaged and could not be read completely. It has been kept as \"" +
                     aside + "\"; a new one is written with what could be read.");
    }
    damaged_.clear();
}

void WriteOutputFile(const std::string& path, std::string_view bytes, SaveOptions options) {
    struct stat st {};
    if (path.empty() || lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
        WriteFileAtomically(path, bytes, options);
        return;
    }
    // A pipe, a device or a link: written into, never replaced.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | (S_ISLNK(st.st_mode) ? O_CREAT | O_TRUNC : 0), 0666);
    if (fd < 0) throw Exception("Cannot save file \"" + path + "\": " + std::strerror(errno));
    int err = WriteAll(fd, bytes);
    if (close(fd) != 0 && !err && errno != EINTR) err = errno;
    if (err) throw Exception("Cannot save file \"" + path + "\": " + std::strerror(err));
}

}  // namespace kelpics::files
