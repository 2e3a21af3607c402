#include "settings/passPhrases.h"

#include <cstdlib>
#include <utility>

namespace kelpics {
namespace {

constexpr const char* kAccountVariable = "KELPICS_ACCOUNT_PASSPHRASE";
constexpr const char* kProxyVariable = "KELPICS_PROXY_PASSPHRASE";
constexpr const char* kAccountDefault = "qorvu";
constexpr const char* kProxyDefault = "qorvutabel";

std::string ReadVariable(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

struct PassPhrases {
    std::string account;
    std::string proxy;

    static PassPhrases FromEnvironment() {
        return {ReadVariable(kAccountVariable, kAccountDefault),
                ReadVariable(kProxyVariable, kProxyDefault)};
    }
};

PassPhrases& Current() {
    static PassPhrases phrases = PassPhrases::FromEnvironment();
    return phrases;
}

}  // namespace

const std::string& AccountPassPhrase() { return Current().account; }

const std::string& ProxyPassPhrase() { return Current().proxy; }

void SetPassPhrasesForProcess(std::string account, std::string proxy) {
    Current() = PassPhrases{std::move(account), std::move(proxy)};
}

void ReloadPassPhrasesFromEnvironment() { Current() = PassPhrases::FromEnvironment(); }

}  // namespace kelpics
