/*
 * Builds the maker's page addresses once, each from its environment variable or the default beside
 * it.
 */
#include "editor/makerAddresses.h"

#include "platform/environment.h"
#include "settings/publisherInfo.h"

namespace kelpics {

namespace {
// WebAddress yields none when the variable gives no usable address, and the default then stands.
std::string Setting(environment::TVariable variable, const std::string& fallback) {
    return environment::WebAddress(variable).value_or(fallback);
}
}  // namespace

const TMakerAddresses& MakerAddresses() {
    // A function-local static: built on the first call, then the same object for every later one.
    static const TMakerAddresses addresses = {
        Setting(environment::TVariable::TutorialUrl, "https://kelpics.com/tutorial/getting-started/"),
        Setting(environment::TVariable::ContactUrl, "https://kelpics.com/contact/"),
        Setting(environment::TVariable::BlogUrl, "https://kelpics.com/blog/"),
        Setting(environment::TVariable::FeedUrl, "https://kelpics.com/blog/feed/"),
        Setting(environment::TVariable::SignupUrl, NativeServiceBase() + "signup"),
    };
    return addresses;
}

}  // namespace kelpics
