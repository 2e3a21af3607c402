#pragma once
// The credential codec and the account record.
//
// Whatever the program stores of a user name and a password is one encoded text:
// Base64 (one unbroken line) of Blowfish cipher blocks (each 8-byte block enciphered by
// itself) of the clear bytes "user name" CR LF "password" in UTF-8. For L clear bytes the
// cipher text has floor(L / 8) + 1 blocks: the clear bytes 8 at a time, then a last block
// with the remaining L mod 8 bytes, zeros, and the count L mod 8 in its byte 7. The key
// is the MD5 digest of a pass phrase (settings/passPhrases.h).
//
// Passwords are never logged or shown: nothing here streams or formats a record, and the
// clear-text buffers built while encoding and decoding are zeroed before they are freed.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelpics {

using CredentialKey = std::array<uint8_t, 16>;

// MD5 of the pass phrase's bytes.
CredentialKey DeriveKey(std::string_view passPhrase);

// user and password are UTF-8 (other bytes are enciphered as given, but the text then
// decodes to two empty fields).
std::string EncodeCredentials(std::string_view user, std::string_view password, const CredentialKey& key);

struct Credentials {
    std::string userName;
    std::string password;
};

// Never throws. An invalid Base64 text, fewer than 8 cipher bytes, a count above 7 in the
// last block, clear bytes that are not UTF-8, or no CR LF at all: two empty fields. Bytes
// after the last whole block are ignored. The pair is split at the first CR LF; the
// password keeps any later one.
Credentials DecodeCredentials(std::string_view encoded, const CredentialKey& key);

// The account record: a user name and password with their encoded text, which is the only
// form of them that reaches files.
class TKelPicsUser {
public:
    // Key from AccountPassPhrase(), derived now and kept for the record's life.
    TKelPicsUser();
    // Key from the given pass phrase.
    explicit TKelPicsUser(std::string_view passPhrase);
    ~TKelPicsUser();

    // No implicit copies of a password; Assign says what is copied.
    TKelPicsUser(const TKelPicsUser&) = delete;
    TKelPicsUser& operator=(const TKelPicsUser&) = delete;

    // Copies the user name, password and encoded text; this record's key stays (records of
    // one kind share the key, so the copied encoded text stays readable).
    void Assign(const TKelPicsUser& other);

    const std::string& UserName() const { return userName_; }
    const std::string& Password() const { return password_; }
    const std::string& EncodedText() const { return encodedText_; }
    // The key of the encoded text, for writing the user name alone in the same form.
    const CredentialKey& Key() const { return key_; }

    // Empties all three texts.
    void Clear();
    // Empties user name and password; the encoded text stays (and is what gets saved).
    void ClearCredentials();
    // True when the user name or the password is empty.
    bool IsEmpty() const;

    // The encoded text becomes their encoding; both are kept unchanged (not trimmed).
    void SetCredentials(std::string_view userName, std::string_view password);
    // Keeps the text unchanged, even when it cannot be decoded; user name and password
    // become its decoding (two empty fields when it cannot be decoded).
    void SetEncodedText(std::string_view text);

private:
    std::string userName_;
    std::string password_;
    std::string encodedText_;
    CredentialKey key_;
};

}  // namespace kelpics
