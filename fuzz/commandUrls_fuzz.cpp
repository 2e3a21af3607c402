// The window's command addresses: recognition and query parsing of any address a page could
// navigate to, and the path form of command addresses, which must give every path back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "editor/kelPicsConsts.h"
#include "render/kelPicsUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    kelpics::TCommandQuery query;
    const int command = kelpics::ParseCommandUrl(input, query);
    if (command < 0 || command >= kelpics::kRegisteredUrlCount) __builtin_trap();
    (void)query.Number("id");
    (void)query.Has("file");
    // Every path comes back from its command address.
    if (kelpics::UrlPathToPath(kelpics::PathToUrlPath(input)) != input) __builtin_trap();
    const std::string url = kelpics::ShowUrl(input);
    if (kelpics::ParseCommandUrl(url, query) != kelpics::kcShow) __builtin_trap();
    // The query decodes to valid UTF-8 only; other input gives an empty value. A path never
    // holds a NUL byte (and "%00" decodes to nothing).
    if (input.find('\0') != std::string::npos) return 0;
    const std::string file = query.Value("file");
    if (!file.empty() && kelpics::UrlPathToPath(file) != input) __builtin_trap();
    return 0;
}
