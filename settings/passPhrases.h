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
#include <string>

namespace kelpics {

const std::string& AccountPassPhrase();
const std::string& ProxyPassPhrase();

// Replaces both values for the rest of the process.
void SetPassPhrasesForProcess(std::string account, std::string proxy);

// Reads the environment variables again (defaults where unset or empty).
void ReloadPassPhrasesFromEnvironment();

}  // namespace kelpics
