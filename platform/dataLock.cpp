/*
 * Owns at most one locked descriptor per object. Acquire first releases any held lock, makes the
 * folder, and opens the lock file, creating it but never following a symbolic link. It then tries
 * a non-blocking exclusive flock every 50 ms until the deadline. Once it holds the lock, it
 * overwrites the file with the holder line that HolderOf reads back for the busy message. Release
 * unlocks and closes but keeps the file.
 */
#include "platform/dataLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace kelpics {

namespace {

std::string LockPath(const std::string& dataFolder) {
    return folders::IncludeTrailingSeparator(dataFolder) + TDataFolderLock::kFileName;
}

// The holder's line: "<program> <pid>".
std::string HolderText(const std::string& line) {
    // The last blank-separated word must be a positive process id: "kelpics-editor 1234" gives
    // "kelpics-editor (process 1234)". Any other text gives an empty result.
    const std::string trimmed = text::Trim(line);
    const size_t blank = trimmed.rfind(' ');
    if (blank == std::string::npos) return {};
    const auto pid = text::ParseInt32(trimmed.substr(blank + 1));
    if (!pid || *pid <= 0) return {};
    std::string program = text::Trim(trimmed.substr(0, blank));
    if (program.empty()) program = "another program";
    return program + " (process " + std::to_string(*pid) + ")";
}

}  // namespace

TDataFolderLock::~TDataFolderLock() { Release(); }

void TDataFolderLock::Release() {
    if (fd_ < 0) return;
    // The file stays: removing it while another process waits on it would let a third one
    // lock a new file beside the waiter's.
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
}

std::string TDataFolderLock::HolderOf(const std::string& dataFolder) {
    const auto bytes = folders::ReadFileBytes(LockPath(dataFolder), 4096);
    return bytes ? HolderText(text::MakeValidUtf8(*bytes)) : std::string();
}

void TDataFolderLock::Acquire(const std::string& dataFolder, const std::string& program, int waitMs) {
    Release();
    if (!folders::ForcePrivateDirectory(dataFolder))
        throw Exception(FormatMessage("Cannot create directory \"%s\"", dataFolder));
    const std::string path = LockPath(dataFolder);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw Exception("Cannot use the data folder \"" + dataFolder + "\": " + path + ": " + std::strerror(errno));
    // A negative wait counts as zero, which still means one try.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        // An interrupted call is retried at once, without sleeping.
        if (err == EINTR) continue;
        // The deadline is checked only after a failed try. Any error other than "would block"
        // fails at once.
        if ((err != EWOULDBLOCK && err != EAGAIN) || std::chrono::steady_clock::now() >= deadline) {
            close(fd);
            if (err != EWOULDBLOCK && err != EAGAIN)
                throw Exception("Cannot lock the data folder \"" + dataFolder + "\": " + std::strerror(err));
            // The file is read again only after our descriptor is closed.
            std::string holder = HolderOf(dataFolder);
            if (holder.empty()) holder = "another program";
            throw Exception("The data folder \"" + dataFolder + "\" is in use by " + holder +
                            "; try again when it has finished");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // fd_ is set only once the lock is held, so Held() is true only then.
    fd_ = fd;
    const std::string line = (program.empty() ? std::string("kelpics") : program) + " " + std::to_string(getpid()) + "\n";
    // Truncating first keeps the tail of a longer, older holder line from surviving after a
    // shorter one.
    if (ftruncate(fd_, 0) == 0 && pwrite(fd_, line.data(), line.size(), 0) < 0) {
        // Only the holder's name is lost; the lock holds.
    }
}

}  // namespace kelpics
