#pragma once
// Digests, the Blowfish block cipher and a strict Base64 codec, over OpenSSL.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <openssl/blowfish.h>

namespace kelpics::crypto {

// SHA-1 of the bytes: 20 raw bytes.
std::string Sha1(std::string_view bytes);
// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

// MD5 of the bytes: the 128-bit digest.
std::array<uint8_t, 16> Md5(std::string_view bytes);

// Overwrites the text's bytes with zeros (in a way the optimiser keeps), then empties it.
// For buffers that held a clear-text password.
void Cleanse(std::string& s);

// Blowfish with one key schedule. A block is 8 bytes read as two 32-bit little-endian
// words (bytes 0-3 and 4-7), enciphered, and written back the same way. That is the
// word order of our stored credentials; OpenSSL's BF_ecb_encrypt reads big-endian words
// and gives other cipher bytes.
class Blowfish {
public:
    // key: 1 to 56 bytes (longer keys are cut to 56, as Blowfish's schedule does).
    explicit Blowfish(std::string_view key);
    ~Blowfish();
    Blowfish(const Blowfish&) = default;
    Blowfish& operator=(const Blowfish&) = default;

    void EncryptBlock(uint8_t block[8]) const;
    void DecryptBlock(uint8_t block[8]) const;

private:
    BF_KEY schedule_;
};

// Standard alphabet, "=" padding, one unbroken line.
std::string Base64Encode(std::string_view bytes);

// Strict: only the 64 alphabet characters and "=", in whole groups of four. "=" may stand
// in the 3rd place of a group (then the 4th must be "=" too: one byte) or only in the 4th
// (two bytes), and only in the last group. Anything else, a line break included, throws
// kelpics::Exception("Invalid Base64 Character"). Unused low bits of the last character
// before the padding are ignored. An empty text decodes to no bytes.
std::string Base64Decode(std::string_view text);

}  // namespace kelpics::crypto
