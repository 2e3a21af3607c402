#include "platform/secretStore.h"

#include "platform/environment.h"

#include <libsecret/secret.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace kelpics::secrets {
namespace {

// Our items: one attribute, the reference. The schema name is checked on lookups, so items
// of other programs with an attribute of that name are never matched.
const SecretSchema& Schema() {
    static const SecretSchema schema = {"org.kelpics.Editor.Secret",
                                        SECRET_SCHEMA_NONE,
                                        {{"reference", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return schema;
}

// GError is freed on every path; its text may name the bus, never a secret, and is not
// passed on.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
    bool Failed() const { return error != nullptr; }
};

class TLibSecretStore : public ISecretStore {
public:
    bool Store(std::string_view reference, std::string_view label, std::string_view secret) override {
        if (!IsSecretReference(reference)) return false;
        const std::string ref(reference), name(label), value(secret);
        ErrorHolder e;
        const gboolean ok = secret_password_store_sync(&Schema(), SECRET_COLLECTION_DEFAULT, name.c_str(), value.c_str(),
                                                       nullptr, &e.error, "reference", ref.c_str(), nullptr);
        // The copy of the secret is zeroed before it is freed.
        std::string& clear = const_cast<std::string&>(value);
        std::fill(clear.begin(), clear.end(), '\0');
        return ok && !e.Failed();
    }

    std::optional<std::string> Lookup(std::string_view reference) override {
        if (!IsSecretReference(reference)) return std::nullopt;
        const std::string ref(reference);
        ErrorHolder e;
        gchar* found = secret_password_lookup_sync(&Schema(), nullptr, &e.error, "reference", ref.c_str(), nullptr);
        if (e.Failed() || !found) {
            if (found) secret_password_free(found);
            return std::nullopt;
        }
        std::string value(found);
        secret_password_free(found);  // zeroes the buffer
        return value;
    }

    bool Remove(std::string_view reference) override {
        if (!IsSecretReference(reference)) return false;
        const std::string ref(reference);
        ErrorHolder e;
        secret_password_clear_sync(&Schema(), nullptr, &e.error, "reference", ref.c_str(), nullptr);
        return !e.Failed();
    }

    // A lookup of a reference nobody uses answers without an error only when a Secret
    // Service is there (started on demand by the bus where it is installed).
    static bool Answers() {
        ErrorHolder e;
        gchar* found = secret_password_lookup_sync(&Schema(), nullptr, &e.error, "reference",
                                                   "00000000000000000000000000000000", nullptr);
        if (found) secret_password_free(found);
        return !e.Failed();
    }
};

// Without an address in the environment and without the session's standard socket, no bus
// is tried: GLib would otherwise try to start one of its own through X11.
bool SessionBusIsNamed() {
    const auto address = environment::Value(environment::TVariable::DbusSessionBusAddress);
    if (address && !address->empty()) return true;
    const auto runtime = environment::Value(environment::TVariable::XdgRuntimeDir);
    if (!runtime || runtime->empty()) return false;
    struct stat st {};
    const std::string socket = *runtime + "/bus";
    return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

struct State {
    bool probed = false;
    std::unique_ptr<ISecretStore> store;
};

State& Current() {
    static State state;
    return state;
}

}  // namespace

ISecretStore* DesktopSecretStore() {
    State& s = Current();
    if (!s.probed) {
        s.probed = true;
        if (SessionBusIsNamed() && TLibSecretStore::Answers()) s.store = std::make_unique<TLibSecretStore>();
    }
    return s.store.get();
}

void ForgetDesktopSecretStore() {
    Current().probed = false;
    Current().store.reset();
}

void UseSecretStoreForProcess(std::unique_ptr<ISecretStore> store) {
    Current().probed = true;
    Current().store = std::move(store);
}

std::string NewSecretReference() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

bool IsSecretReference(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace kelpics::secrets
