#include "editor/makerAddresses.h"

#include <cstdlib>

#include "platform/text.h"
#include "settings/publisherInfo.h"

namespace kelpics {

namespace {
std::string Setting(const char* variable, const char* fallback) {
    const char* env = std::getenv(variable);
    const std::string value = env ? text::Trim(env) : std::string();
    const bool web = (text::StartsWithIgnoreAsciiCase(value, "http://") && value.size() > 7) ||
                     (text::StartsWithIgnoreAsciiCase(value, "https://") && value.size() > 8);
    return web ? value : std::string(fallback);
}
}  // namespace

const TMakerAddresses& MakerAddresses() {
    static const TMakerAddresses addresses = {
        Setting("KELPICS_TUTORIAL_URL", "https://kelpics.com/tutorial/getting-started/"),
        Setting("KELPICS_CONTACT_URL", "https://kelpics.com/contact/"),
        Setting("KELPICS_BLOG_URL", "https://kelpics.com/blog/"),
        Setting("KELPICS_FEED_URL", "https://kelpics.com/blog/feed/"),
        Setting("KELPICS_SIGNUP_URL", (NativeServiceBase() + "signup").c_str()),
    };
    return addresses;
}

}  // namespace kelpics
