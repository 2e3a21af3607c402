#pragma once
// The per-user data folder and small file-system helpers. Folder paths carry a trailing "/".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelpics::folders {

// The user's application-data folder: $XDG_DATA_HOME, else ~/.local/share.
std::string AppDataFolder();
// The program's data folder: $KELPICS_DATA_DIR when set, else AppDataFolder() + "KelPics/".
std::string DataFolder();

std::string IncludeTrailingSeparator(const std::string& folder);
// The folder part of a path, with its trailing separator ("" when the path has none).
std::string ExtractFilePath(const std::string& path);
// The part after the last separator.
std::string ExtractFileName(const std::string& path);
std::string CurrentDirectory();

bool FileExists(const std::string& path);       // a regular file (or a link to one)
bool DirectoryExists(const std::string& path);  // a folder (or a link to one)
// Names of the sub-folders of a folder, without "." and ".."; empty when unreadable.
std::vector<std::string> SubdirectoryNames(const std::string& folder);
// Creates the folder and its missing parents; true when the folder exists afterwards.
bool ForceDirectories(const std::string& folder);
// Creates the folder (and its missing parents) for the owner alone: the folder itself is
// made with mode 0700 whatever the umask; an existing folder is left as it is. True when the
// folder exists afterwards.
bool ForcePrivateDirectory(const std::string& folder);
// Makes one new folder, mode 0700 whatever the umask; false (errno set) when it exists or
// cannot be made.
bool MakePrivateDirectory(const std::string& folder);
// The canonical absolute form of an existing path (links resolved); empty when it fails.
std::string CanonicalPath(const std::string& path);
// True when `path` lies strictly inside `folder` (both canonical, folder with its "/").
bool IsStrictlyInside(const std::string& path, const std::string& folder);
// Removes the folder when it is empty; true when it was removed.
bool RemoveEmptyDirectory(const std::string& folder);
// Deletes the file when a file (not a folder) of that name exists.
void DeleteFileIfExists(const std::string& path);
// The whole file; none when it is no readable regular file, cannot be read to its end, or is
// larger than maxBytes.
std::optional<std::string> ReadFileBytes(const std::string& path, size_t maxBytes = SIZE_MAX);

}  // namespace kelpics::folders
