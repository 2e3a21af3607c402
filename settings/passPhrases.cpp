/*
 * Keeps the process's two pass phrases and moves account passwords between the settings file and
 * the desktop's secret store. Each pass phrase comes from its environment variable, or from a
 * built-in default when the variable is unset; setting or reloading replaces both at once. In the
 * settings, a stored password is named by a reference string.
 */
#include "settings/passPhrases.h"

#include "platform/secretStore.h"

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
        return {ReadVariable(kAccountVariable, kAccountDefault), ReadVariable(kProxyVariable, kProxyDefault)};
    }
};

// A function-local static, so the environment is read once, on first use. The accessors return
// references into it, and a later set or reload overwrites them in place.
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

// ---- Passwords kept in the desktop's secret store ----------------------------------------

namespace kelpics {

bool SecretStoreAnswers() { return secrets::DesktopSecretStore() != nullptr; }

bool KeepInSecretStore(std::string& reference, std::string_view label, std::string_view secret) {
    secrets::ISecretStore* store = secrets::DesktopSecretStore();
    if (!store || secret.empty()) return false;
    // A valid reference is reused so that the store's entry is overwritten; the caller's reference
    // changes only when storing succeeds.
    std::string ref = secrets::IsSecretReference(reference) ? reference : secrets::NewSecretReference();
    if (!store->Store(ref, label, secret)) return false;
    reference.swap(ref);
    return true;
}

std::optional<std::string> SecretFromStore(std::string_view reference) {
    secrets::ISecretStore* store = secrets::DesktopSecretStore();
    if (!store || !secrets::IsSecretReference(reference)) return std::nullopt;
    return store->Lookup(reference);
}

void ForgetInSecretStore(std::string& reference) {
    if (secrets::ISecretStore* store = secrets::DesktopSecretStore(); store && secrets::IsSecretReference(reference))
        store->Remove(reference);
    // Cleared even without a store or a valid reference, so the file no longer names it.
    reference.clear();
}

std::string LoginForFile(std::string& reference, std::string_view label, std::string_view user, std::string_view password,
                         const std::string& encoded, const CredentialKey& key) {
    // When the password is kept in the store, the file gets the user with an empty password. When
    // there is no store and no password but a reference exists, the given encoding and the
    // reference both stay. Otherwise the reference is dropped and the given encoding is returned.
    if (KeepInSecretStore(reference, label, password)) return EncodeCredentials(user, {}, key);
    if (password.empty() && !secrets::DesktopSecretStore() && secrets::IsSecretReference(reference)) return encoded;
    ForgetInSecretStore(reference);
    return encoded;
}

}  // namespace kelpics
