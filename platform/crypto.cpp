// Blowfish's low-level routines are deprecated in OpenSSL 3 but are exactly the block
// function we need (one 64-bit block, our own word order).
#define OPENSSL_SUPPRESS_DEPRECATED
#include "platform/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "platform/errors.h"

namespace kelpics::crypto {
namespace {

// Deleter for unique_ptr, so the context is freed on every path, the throw included.
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Digest of the bytes with an EVP algorithm; out receives EVP_MD_get_size(md) bytes.
void Digest(const EVP_MD* md, std::string_view bytes, unsigned char* out) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    unsigned int len = 0;
    // The first failing step ends the chain, and any failure throws.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 || EVP_DigestFinal_ex(ctx.get(), out, &len) != 1) {
        throw Exception("Digest computation failed");
    }
}

// Bytes 01 02 03 04 give the word 0x04030201.
BF_LONG ReadLe32(const uint8_t* p) {
    return static_cast<BF_LONG>(p[0]) | static_cast<BF_LONG>(p[1]) << 8 | static_cast<BF_LONG>(p[2]) << 16 |
           static_cast<BF_LONG>(p[3]) << 24;
}

void WriteLe32(uint8_t* p, BF_LONG v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// A character's position is its 6-bit value.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of an alphabet character, -1 for anything else ("=" included).
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Marked noreturn so callers can use it as an exit from a branch.
[[noreturn]] void InvalidBase64() { throw Exception("Invalid Base64 Character"); }

}  // namespace

std::string Sha1(std::string_view bytes) {
    unsigned char out[20];
    Digest(EVP_sha1(), bytes, out);
    // Raw digest bytes, zeros included, since the length is passed explicitly.
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string Sha256Hex(std::string_view bytes) {
    unsigned char out[32];
    Digest(EVP_sha256(), bytes, out);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // The high nibble comes first: byte 0xAB becomes "ab".
    for (unsigned char b : out) hex += digits[b >> 4], hex += digits[b & 15];
    return hex;
}

std::array<uint8_t, 16> Md5(std::string_view bytes) {
    std::array<uint8_t, 16> out{};
    Digest(EVP_md5(), bytes, out.data());
    return out;
}

void Cleanse(std::string& s) {
    if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

Blowfish::Blowfish(std::string_view key) {
    // Blowfish takes at most 56 key bytes, so only that many are passed.
    const int len = int(std::min<size_t>(key.size(), 56));
    BF_set_key(&schedule_, len, reinterpret_cast<const unsigned char*>(key.data()));
}

// Wipes the key schedule when the object ends.
Blowfish::~Blowfish() { OPENSSL_cleanse(&schedule_, sizeof schedule_); }

void Blowfish::EncryptBlock(uint8_t block[8]) const {
    // The words are built from the block in little-endian order. BF_encrypt works on them in
    // place, and they are stored back the same way.
    BF_LONG data[2] = {ReadLe32(block), ReadLe32(block + 4)};
    BF_encrypt(data, &schedule_);
    WriteLe32(block, data[0]);
    WriteLe32(block + 4, data[1]);
}

void Blowfish::DecryptBlock(uint8_t block[8]) const {
    BF_LONG data[2] = {ReadLe32(block), ReadLe32(block + 4)};
    BF_decrypt(data, &schedule_);
    WriteLe32(block, data[0]);
    WriteLe32(block + 4, data[1]);
}

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    // Four characters for every three bytes, with a partial group rounded up.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    // A tail of one or two bytes is padded: "M" becomes "TQ==" and "Ma" becomes "TWE=".
    if (rest > 0) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Base64Decode(std::string_view text) {
    // Checked before any output. An empty text passes and yields no bytes.
    if (text.size() % 4 != 0) InvalidBase64();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t g = 0; g < text.size(); g += 4) {
        const bool last = g + 4 == text.size();
        const int a = Base64Value(text[g]);
        const int b = Base64Value(text[g + 1]);
        if (a < 0 || b < 0) InvalidBase64();
        const int c = Base64Value(text[g + 2]);
        const int d = Base64Value(text[g + 3]);
        // The first byte takes all six bits of a and the top two bits of b.
        out += char((a << 2) | (b >> 4));
        // c < 0 for "=" and also for any other character outside the alphabet. The test below
        // tells them apart and refuses the second kind.
        if (c < 0) {
            // "=" in the 3rd place: one byte, and the 4th must pad too; nothing may follow.
            if (text[g + 2] != '=' || text[g + 3] != '=' || !last) InvalidBase64();
            break;
        }
        out += char(((b & 15) << 4) | (c >> 2));
        if (d < 0) {
            // "=" in the 4th place: two bytes; nothing may follow.
            if (text[g + 3] != '=' || !last) InvalidBase64();
            break;
        }
        // The low bits of the last character are used in full here, and only in a group without
        // padding.
        out += char(((c & 3) << 6) | d);
    }
    return out;
}

}  // namespace kelpics::crypto
