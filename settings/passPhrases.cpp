#include "settings/passPhrases.h"

#include <utility>

#include "platform/environment.h"

namespace kelpics {
namespace {

constexpr environment::TVariable kAccountVariable = environment::TVariable::AccountPassphrase;
constexpr environment::TVariable kProxyVariable = environment::TVariable::ProxyPassphrase;
constexpr const char* kAccountDefault = "qorvu";
constexpr const char* kProxyDefault = "qorvutabel";

std::string ReadVariable(environment::TVariable variable, const char* fallback) {
    return environment::Value(variable).value_or(fallback);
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
