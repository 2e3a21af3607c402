/*
 * Finds the per-user data folders from the environment and the password database, and wraps POSIX
 * and std::filesystem calls that test, create, list and read files. Folder results end in "/", so
 * callers can append names directly. Failures come back as false, empty strings or none rather
 * than as exceptions.
 */
#include "platform/folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/environment.h"

namespace kelpics::folders {

namespace fs = std::filesystem;

namespace {
// An unset variable reads as the empty string, so callers test only empty().
std::string Env(environment::TVariable variable) {
    const char* v = environment::Raw(variable);
    return v ? std::string(v) : std::string();
}

std::string HomeFolder() {
    std::string home = Env(environment::TVariable::Home);
    // HOME unset or empty: the account's home folder from the password database is used instead,
    // and the result is still "" when that has none.
    if (home.empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    return home;
}
}  // namespace

std::string IncludeTrailingSeparator(const std::string& folder) {
    // An empty folder stays empty rather than becoming "/", the root.
    if (folder.empty() || folder.back() == '/') return folder;
    return folder + '/';
}

std::string AppDataFolder() {
    const std::string xdg = Env(environment::TVariable::XdgDataHome);
    // Relative paths in XDG_DATA_HOME are not used (the XDG rules say to ignore them).
    if (!xdg.empty() && xdg.front() == '/') return IncludeTrailingSeparator(xdg);
    return IncludeTrailingSeparator(HomeFolder()) + ".local/share/";
}

std::string DataFolder() {
    const std::string own = Env(environment::TVariable::DataDir);
    if (!own.empty()) return IncludeTrailingSeparator(own);
    return AppDataFolder() + "KelPics/";
}

std::string ExtractFilePath(const std::string& path) {
    // "/a/b.txt" gives "/a/", "/a/" gives itself and "b.txt" gives "".
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CurrentDirectory() {
    std::error_code ec;
    const fs::path p = fs::current_path(ec);
    // When the current folder cannot be read (it was removed, say), the relative "./" is returned
    // instead.
    return ec ? std::string("./") : IncludeTrailingSeparator(p.string());
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> SubdirectoryNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return names;
    // Entries whose type cannot be read are skipped; is_directory follows links, so a link to a
    // folder counts as one.
    for (const auto& entry : it) {
        std::error_code e2;
        if (entry.is_directory(e2)) names.push_back(entry.path().filename().string());
    }
    return names;
}

bool ForceDirectories(const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    // The error code is not checked: a folder that already existed, or that was made meanwhile,
    // still counts as success through the test below.
    fs::create_directories(folder, ec);
    return DirectoryExists(folder);
}

bool MakePrivateDirectory(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty() || mkdir(path.c_str(), 0700) != 0) return false;
    chmod(path.c_str(), 0700);  // the umask may have taken more
    return true;
}

bool ForcePrivateDirectory(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) return false;
    if (DirectoryExists(path)) return true;
    const std::string parent = ExtractFilePath(path);
    // Only the last level is made private; parents get ordinary modes. For "/a/b" the folder "/a/"
    // is made first.
    if (!parent.empty() && !ForceDirectories(parent)) return false;
    // When mkdir fails because another process has just made the folder, the second test still
    // counts it as success.
    return MakePrivateDirectory(path) || DirectoryExists(path);
}

std::string CanonicalPath(const std::string& path) {
    if (path.empty()) return {};
    std::error_code ec;
    const fs::path p = fs::canonical(path, ec);
    return ec ? std::string() : p.string();
}

bool IsStrictlyInside(const std::string& path, const std::string& folder) {
    const std::string f = IncludeTrailingSeparator(folder);
    // This is a plain string prefix test, so both sides must already be canonical. With folder
    // "/a/b", the path "/a/b/c" is inside, while "/a/bc" and "/a/b/" are not.
    return !f.empty() && path.size() > f.size() && path.compare(0, f.size(), f) == 0;
}

bool RemoveEmptyDirectory(const std::string& folder) { return !folder.empty() && rmdir(folder.c_str()) == 0; }

void DeleteFileIfExists(const std::string& path) {
    if (FileExists(path)) unlink(path.c_str());
}

std::optional<std::string> ReadFileBytes(const std::string& path, size_t maxBytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Type and size are checked on the open descriptor, so they describe the very file being read,
    // and an oversized file is refused before any memory is allocated.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_size) > maxBytes) {
        close(fd);
        return std::nullopt;
    }
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    bool failed = false;
    while (done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        // A read interrupted by a signal is retried; a read of zero bytes means the file ended
        // early.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    if (failed) return std::nullopt;
    bytes.resize(done);  // a file that shrank meanwhile
    return bytes;
}

}  // namespace kelpics::folders
