// Fuzz target: a project file read from disk as the program reads it, in pieces, with and
// without the project file's limits. Nothing may crash or hang; no picture holds more marks
// than its limits; and read without limits, a file is read whole exactly when it parses in
// memory, into the same document.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/instructions.h"
#include "platform/xml.h"
#include "projects/projects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("index.xml", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
    if (size > 0 && pwrite(fd, data, size, 0) != ssize_t(size)) return 0;

    kelpics::xml::Document limited;
    limited.LoadOrRecover(path, kelpics::ProjectFileReadLimits());
    kelpics::TKelPicsProject project("/nonexistent/");
    project.ReadXml(limited.Root(), false);
    const kelpics::TKelScreens& screens = project.Instruction().Screens();
    for (int i = 0; i < screens.Count(); ++i)
        if (screens[i]->Pic().Marks().Count() > kelpics::kMaxMarks ||
            screens[i]->Pic().PlaceMarks().Count() > kelpics::kMaxPlaceMarks)
            __builtin_trap();

    kelpics::xml::Document file, memory;
    const bool read = file.LoadOrRecover(path) == kelpics::xml::LoadState::Read;
    const bool parsed = memory.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (read != parsed) __builtin_trap();
    if (read && file.ToString() != memory.ToString()) __builtin_trap();
    return 0;
}
