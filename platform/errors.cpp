/*
 * Expands a message template: each "%s" becomes the argument and each "%%" a single percent sign.
 */
#include "platform/errors.h"

namespace kelpics {

std::string FormatMessage(const std::string& templ, const std::string& arg) {
    std::string out;
    out.reserve(templ.size() + arg.size());
    for (size_t i = 0; i < templ.size(); ++i) {
        // Any other pair, and a "%" at the very end, is copied unchanged, so "50%" and "%d" stay
        // as they are.
        if (templ[i] == '%' && i + 1 < templ.size()) {
            if (templ[i + 1] == 's') {
                out += arg;
                ++i;
                continue;
            }
            if (templ[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += templ[i];
    }
    return out;
}

}  // namespace kelpics
