#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kelpics::folders {

namespace fs = std::filesystem;

namespace {
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string HomeFolder() {
    std::string home = Env("HOME");
    if (home.empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    return home;
}
}  // namespace

std::string IncludeTrailingSeparator(const std::string& folder) {
    if (folder.empty() || folder.back() == '/') return folder;
    return folder + '/';
}

std::string AppDataFolder() {
    const std::string xdg = Env("XDG_DATA_HOME");
    // Relative paths in XDG_DATA_HOME are not used (the XDG rules say to ignore them).
    if (!xdg.empty() && xdg.front() == '/') return IncludeTrailingSeparator(xdg);
    return IncludeTrailingSeparator(HomeFolder()) + ".local/share/";
}

std::string DataFolder() {
    const std::string own = Env("KELPICS_DATA_DIR");
    if (!own.empty()) return IncludeTrailingSeparator(own);
    return AppDataFolder() + "KelPics/";
}

std::string ExtractFilePath(const std::string& path) {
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
    for (const auto& entry : it) {
        std::error_code e2;
        if (entry.is_directory(e2)) names.push_back(entry.path().filename().string());
    }
    return names;
}

bool ForceDirectories(const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    fs::create_directories(folder, ec);
    return DirectoryExists(folder);
}

bool RemoveEmptyDirectory(const std::string& folder) {
    return !folder.empty() && rmdir(folder.c_str()) == 0;
}

void DeleteFileIfExists(const std::string& path) {
    if (FileExists(path)) unlink(path.c_str());
}

}  // namespace kelpics::folders
