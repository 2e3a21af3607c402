#include "settings/users.h"

#include <openssl/crypto.h>

#include <exception>

#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "settings/passPhrases.h"

namespace kelpics {
namespace {

constexpr size_t kBlockSize = 8;
constexpr std::string_view kSeparator = "\r\n";

// Zeroes a buffer that holds clear text when the scope ends, also on an exception.
class CleanseOnExit {
public:
    explicit CleanseOnExit(std::string& s) : s_(s) {}
    ~CleanseOnExit() { crypto::Cleanse(s_); }
    CleanseOnExit(const CleanseOnExit&) = delete;
    CleanseOnExit& operator=(const CleanseOnExit&) = delete;

private:
    std::string& s_;
};

crypto::Blowfish MakeCipher(const CredentialKey& key) {
    return crypto::Blowfish(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

uint8_t* BlockAt(std::string& bytes, size_t block) { return reinterpret_cast<uint8_t*>(bytes.data()) + block * kBlockSize; }

// Deciphers data in place into the clear bytes; throws on a malformed cipher text.
void Decipher(std::string& data, const CredentialKey& key) {
    const size_t blocks = data.size() / kBlockSize;
    if (blocks == 0) throw Exception("Invalid file format");
    data.resize(blocks * kBlockSize);  // bytes after the last whole block are ignored
    const crypto::Blowfish cipher = MakeCipher(key);
    for (size_t b = 0; b < blocks; ++b) cipher.DecryptBlock(BlockAt(data, b));
    const uint8_t count = uint8_t(data.back());
    if (count >= kBlockSize) throw Exception("Invalid file format");
    const size_t length = (blocks - 1) * kBlockSize + count;
    // Shrinking keeps the buffer: zero the dropped tail before it leaves our view.
    OPENSSL_cleanse(data.data() + length, data.size() - length);
    data.resize(length);
}

// Zeroes the old text and takes the new one; value may point into target.
void Replace(std::string& target, std::string_view value) {
    std::string fresh(value);
    crypto::Cleanse(target);
    target.swap(fresh);
}

}  // namespace

CredentialKey DeriveKey(std::string_view passPhrase) { return crypto::Md5(passPhrase); }

std::string EncodeCredentials(std::string_view user, std::string_view password, const CredentialKey& key) {
    const size_t length = user.size() + kSeparator.size() + password.size();
    const size_t blocks = length / kBlockSize + 1;
    std::string data(blocks * kBlockSize, '\0');
    CleanseOnExit guard(data);
    data.replace(0, user.size(), user);
    data.replace(user.size(), kSeparator.size(), kSeparator);
    data.replace(user.size() + kSeparator.size(), password.size(), password);
    data.back() = char(length % kBlockSize);
    const crypto::Blowfish cipher = MakeCipher(key);
    for (size_t b = 0; b < blocks; ++b) cipher.EncryptBlock(BlockAt(data, b));
    return crypto::Base64Encode(data);
}

Credentials DecodeCredentials(std::string_view encoded, const CredentialKey& key) {
    try {
        std::string clear = crypto::Base64Decode(encoded);
        CleanseOnExit guard(clear);
        Decipher(clear, key);
        if (!text::IsValidUtf8(clear)) return {};
        const size_t split = clear.find(kSeparator);
        if (split == std::string::npos) return {};
        return {clear.substr(0, split), clear.substr(split + kSeparator.size())};
    } catch (const std::exception&) {
        return {};
    }
}

TKelPicsUser::TKelPicsUser() : TKelPicsUser(AccountPassPhrase()) {}

namespace {
// Every record of a kind derives its key from the same pass phrase; deriving it once per
// thread keeps loading thousands of records cheap.
CredentialKey CachedKey(std::string_view passPhrase) {
    thread_local std::string lastPhrase;
    thread_local CredentialKey lastKey{};
    thread_local bool valid = false;
    if (!valid || lastPhrase != passPhrase) {
        lastKey = DeriveKey(passPhrase);
        lastPhrase.assign(passPhrase);
        valid = true;
    }
    return lastKey;
}
}  // namespace

TKelPicsUser::TKelPicsUser(std::string_view passPhrase) : key_(CachedKey(passPhrase)) {}

TKelPicsUser::~TKelPicsUser() {
    crypto::Cleanse(userName_);
    crypto::Cleanse(password_);
    OPENSSL_cleanse(key_.data(), key_.size());
}

void TKelPicsUser::Assign(const TKelPicsUser& other) {
    if (&other == this) return;
    Replace(userName_, other.userName_);
    Replace(password_, other.password_);
    encodedText_ = other.encodedText_;
}

void TKelPicsUser::Clear() {
    ClearCredentials();
    encodedText_.clear();
}

void TKelPicsUser::ClearCredentials() {
    crypto::Cleanse(userName_);
    crypto::Cleanse(password_);
}

bool TKelPicsUser::IsEmpty() const { return userName_.empty() || password_.empty(); }

void TKelPicsUser::SetCredentials(std::string_view userName, std::string_view password) {
    encodedText_ = EncodeCredentials(userName, password, key_);
    Replace(userName_, userName);
    Replace(password_, password);
}

void TKelPicsUser::SetEncodedText(std::string_view text) {
    std::string copy(text);  // text may point into encodedText_
    encodedText_.swap(copy);
    Credentials decoded = DecodeCredentials(encodedText_, key_);
    Replace(userName_, decoded.userName);
    Replace(password_, decoded.password);
    crypto::Cleanse(decoded.userName);
    crypto::Cleanse(decoded.password);
}

}  // namespace kelpics
