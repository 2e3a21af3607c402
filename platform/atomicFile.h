#pragma once
// Writing the program's files so that a reader never finds one half written: atomic
// replacement (temporary file, flush, rename), the tool's output files, and the guard that
// keeps a damaged file aside before anything is written over it. Every writer of a file the
// program keeps (documents, bitmaps, web images, exports) goes through here.
#include <functional>
#include <string>
#include <string_view>

namespace kelpics::files {

struct SaveOptions {
    // Create the file readable and writable by its owner only (for files holding credentials).
    bool ownerOnly = false;
    // Give the file the usual mode for new files (0666 less the umask) also where it replaces
    // an existing file, whose mode is kept otherwise (for files made to be shared, such as an
    // export). ownerOnly comes first.
    bool modeOfNewFile = false;
};

// Writes bytes to a file atomically (temporary file, flush, rename): a reader finds the old
// file or the new one, never none. Throws kelpics::Exception ("Cannot save file ...") on
// failure. The new file's mode: 0600 with ownerOnly; that of the file it replaces, unless
// modeOfNewFile; else 0666 less the umask. The temporary file is named
// ".<name>.tmp-kelpics-XXXXXX"; the first write into a folder in a process removes such files
// that earlier processes left there (killed in the middle of a save), and nothing else.
void WriteFileAtomically(const std::string& path, std::string_view bytes, SaveOptions options = {});

// Writes the tool's output to a file the user named: a regular file (or a missing one) is
// replaced atomically (WriteFileAtomically with `options`); anything else (a named pipe, a
// device, a symbolic link) is opened and written into, as a shell's redirection would. Throws
// kelpics::Exception on failure.
void WriteOutputFile(const std::string& path, std::string_view bytes, SaveOptions options = {});

// Guards a file of the program that could not be read whole: before the first save over it,
// the file is kept aside beside it as "<name>.damaged-YYYYMMDD-HHMMSS" and the user is told
// once (through ReportNotice).
class DamageGuard {
public:
    // What reading `path` found: damaged (xml::IsDamaged: not read whole, or not ours) is
    // remembered; a file read whole forgets an earlier damage of the same path.
    void Loaded(const std::string& path, bool damaged);
    bool IsDamaged(const std::string& path) const { return !damaged_.empty() && damaged_ == path; }
    // Before writing `path`: keeps the damaged file aside (once). Throws kelpics::Exception
    // when it cannot be kept, so nothing is written over it.
    void BeforeSave(const std::string& path);

private:
    std::string damaged_;
};

// Renames the file to "<path>.damaged-YYYYMMDD-HHMMSS" (local time; "-2", "-3", ... when that
// name is taken) and returns the new path. Throws kelpics::Exception when it cannot.
std::string KeepAside(const std::string& path);

// Messages for the user that do not stop an operation (a damaged file kept aside): the front
// end installs where they go (the tool: standard error; the window: a message). Until one is
// installed they are written to standard error.
void SetNoticeSink(std::function<void(const std::string&)> sink);
void ReportNotice(const std::string& text);

}  // namespace kelpics::files
