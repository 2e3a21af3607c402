#pragma once
// The two pass phrases of the credential codec. They are installation configuration:
// installations that exchange files must share both. Defaults "qorvu" (accounts) and
// "qorvutabel" (proxy); the environment variables KELPICS_ACCOUNT_PASSPHRASE and
// KELPICS_PROXY_PASSPHRASE replace them (an empty variable counts as unset). The
// environment is read once, at the first use. Every component reads the values only
// through these functions.
//
// Changing the values (SetPassPhrasesForProcess, ReloadPassPhrasesFromEnvironment) is for
// start-up and tests, on the main thread, before any transfer thread runs. Account
// records derive their key when they are constructed, so records made before a change
// keep the old key.
#include <optional>
#include <string>
#include <string_view>

#include "settings/users.h"

namespace kelpics {

const std::string& AccountPassPhrase();
const std::string& ProxyPassPhrase();

// Replaces both values for the rest of the process.
void SetPassPhrasesForProcess(std::string account, std::string proxy);

// Reads the environment variables again (defaults where unset or empty).
void ReloadPassPhrasesFromEnvironment();

}  // namespace kelpics

// ---- Passwords kept in the desktop's secret store ----------------------------------------
//
// Where the desktop's secret store answers (platform/secretStore.h), a password that the
// settings file would hold encoded is kept there instead, and the file holds its reference
// (attribute "SecretRef" beside the encoded user name, whose password part is then empty).
// Without a store the file holds today's encoded form. A file written either way reads with
// or without a store; a password read from the encoded form moves into the store at the next
// save when one answers.
namespace kelpics {

// Whether the desktop's secret store answers (probed once).
bool SecretStoreAnswers();
// Puts the secret into the store under `reference` (a fresh reference is made when it holds
// none, or something that is not one). True when the store took it; false without a store,
// for an empty secret, or when the store refused (the reference is then left as it was).
bool KeepInSecretStore(std::string& reference, std::string_view label, std::string_view secret);
// The secret of a reference read from a file: none without a store, for a malformed
// reference, or when the store has no such item.
std::optional<std::string> SecretFromStore(std::string_view reference);
// Forgets the item of the reference in the store (nothing without a store) and empties it.
void ForgetInSecretStore(std::string& reference);

// The login text to write for a user name and password whose encoded form (under `key`) is
// `encoded`. When the store takes the password: the user name encoded with an empty
// password, and `reference` names the item. Otherwise `encoded`, and `reference` is emptied,
// except when the password is empty while no store answers (a password kept in a store that
// is away for now stays referred to).
std::string LoginForFile(std::string& reference, std::string_view label, std::string_view user, std::string_view password,
                         const std::string& encoded, const CredentialKey& key);

}  // namespace kelpics
