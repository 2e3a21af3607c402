#pragma once
// One writer at a time per data folder: an exclusive flock on "kelpics.lock" in the folder.
// The holder writes its program name and process id into the file, so a program that has to
// wait can say who holds it. The kernel lets go of the lock when the holder ends, however it
// ends, so a lock of a dead process never blocks.
#include <string>

namespace kelpics {

class TDataFolderLock {
public:
    // The lock file's name inside the data folder.
    static constexpr const char* kFileName = "kelpics.lock";
    // How long a command of the tool waits for another holder.
    static constexpr int kDefaultWaitMs = 5000;

    TDataFolderLock() = default;
    ~TDataFolderLock();
    TDataFolderLock(const TDataFolderLock&) = delete;
    TDataFolderLock& operator=(const TDataFolderLock&) = delete;

    // Takes the lock of the data folder (made, owner-only, when missing) for `program`,
    // waiting up to waitMs for another holder. Throws kelpics::Exception when it cannot:
    // "The data folder "..." is in use by kelpics-editor (process 1234); ..." names the holder.
    void Acquire(const std::string& dataFolder, const std::string& program, int waitMs = kDefaultWaitMs);
    // Lets go of the lock (also done by the destructor).
    void Release();
    bool Held() const { return fd_ >= 0; }

    // What the lock file says of its holder ("kelpics-editor (process 1234)"); empty when it
    // names none.
    static std::string HolderOf(const std::string& dataFolder);

private:
    int fd_ = -1;
};

}  // namespace kelpics
