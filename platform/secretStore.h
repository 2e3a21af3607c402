#pragma once
// The desktop's secret store: the Secret Service (GNOME Keyring, KWallet) on the session
// bus, reached through libsecret. Each secret is an item of our own schema, found by a
// reference (an opaque random text) that the settings file keeps instead of the secret.
//
// Without a Secret Service answering, DesktopSecretStore() is none, and callers keep their
// secrets as they did before (the settings file's encoded form). Nothing here logs, formats
// or returns a secret in an error text; failures are reported as false or no value.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelpics::secrets {

class ISecretStore {
public:
    virtual ~ISecretStore() = default;
    // Keeps the secret under the reference, replacing what it held. `label` is what the
    // desktop's keyring manager shows for the item. False when the store refused it.
    virtual bool Store(std::string_view reference, std::string_view label, std::string_view secret) = 0;
    // The secret of the reference; none when there is no such item or the store failed.
    virtual std::optional<std::string> Lookup(std::string_view reference) = 0;
    // Forgets the item; true also when there was none.
    virtual bool Remove(std::string_view reference) = 0;
};

// The Secret Service of the session bus, when one answers a lookup; none otherwise. The
// answer is probed once and kept for the process.
ISecretStore* DesktopSecretStore();
// For start-up and tests, on the main thread: probe again at the next DesktopSecretStore().
void ForgetDesktopSecretStore();
// For tests: use this store (none: no store at all) until ForgetDesktopSecretStore().
void UseSecretStoreForProcess(std::unique_ptr<ISecretStore> store);

// A fresh reference: 32 random lower-case hexadecimal digits.
std::string NewSecretReference();
// What NewSecretReference makes: 32 lower-case hexadecimal digits, nothing else.
bool IsSecretReference(std::string_view text);

}  // namespace kelpics::secrets
