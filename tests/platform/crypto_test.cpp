#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "platform/text.h"

namespace kelpics::crypto {
namespace {

std::string FromHex(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

std::string Hex(std::string_view bytes) { return text::HexUpper(bytes); }

std::string Hex(const std::array<uint8_t, 16>& digest) {
    return Hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// Published Blowfish vectors write each block as two big-endian 32-bit words; our blocks
// hold little-endian words, so each 4-byte half is reversed.
std::string SwapWordBytes(std::string block) {
    std::swap(block[0], block[3]);
    std::swap(block[1], block[2]);
    std::swap(block[4], block[7]);
    std::swap(block[5], block[6]);
    return block;
}

TEST(CryptoDigest, KnownVectors) {
    EXPECT_EQ(Hex(Sha1("abc")), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(Hex(Sha1("")), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    EXPECT_EQ(Hex(Md5("")), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(Hex(Md5("abc")), "900150983CD24FB0D6963F7D28E17F72");
    // printf qorvu | md5sum
    EXPECT_EQ(Hex(Md5("qorvu")), "2575FAA39CB7936489ACF0A1E25B121C");
    // Embedded zero bytes are part of the input.
    EXPECT_NE(Hex(Md5(std::string("a\0b", 3))), Hex(Md5("a")));
}

TEST(CryptoBlowfish, PublishedVectorsWithLittleEndianWords) {
    // Eric Young's ECB and key-length vectors (key, clear, cipher as published).
    struct Case {
        const char* key;
        const char* clear;
        const char* cipher;
    } cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        // A 16-byte key, the size of our credential keys.
        {"F0E1D2C3B4A5968778695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C"},
    };
    for (const auto& c : cases) {
        const Blowfish cipher(FromHex(c.key));
        std::string block = SwapWordBytes(FromHex(c.clear));
        auto* bytes = reinterpret_cast<uint8_t*>(block.data());
        cipher.EncryptBlock(bytes);
        EXPECT_EQ(Hex(block), Hex(SwapWordBytes(FromHex(c.cipher)))) << c.key;
        cipher.DecryptBlock(bytes);
        EXPECT_EQ(Hex(block), Hex(SwapWordBytes(FromHex(c.clear)))) << c.key;
    }
}

TEST(CryptoBase64, EncodesKnownVectorsAndRoundTrips) {
    struct Case {
        const char* clear;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.clear), c.encoded);
        EXPECT_EQ(Base64Decode(c.encoded), c.clear);
    }

    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    for (size_t n = 0; n <= all.size(); n += 37) {  // every remainder of n mod 3
        const std::string encoded = Base64Encode(all.substr(0, n));
        EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(Base64Decode(encoded), all.substr(0, n)) << n;
    }
}

TEST(CryptoBase64, StrictDecoderRejects) {
    const char* cases[] = {
        "Zm9v!mFy",      // character outside the alphabet
        "Zm9v-_Fy",      // URL-safe alphabet
        "Zm9",           // short last group
        "Zm9vY",         // short last group after a whole one
        "Zm9v\nYmFy",    // line break between groups
        "Zm9vYmFy\r\n",  // trailing line break
        "Zm9v YmFy",     // blank
        "=m9v",          // "=" in the first place
        "Z=9v",          // "=" in the second place
        "Zm=v",          // "=" in the third place without a fourth
        "Zg==Zm9v",      // a group after padding
        "Zm8=Zg==",      // a group after padding
        "====",
    };
    for (const char* c : cases) {
        try {
            Base64Decode(c);
            ADD_FAILURE() << "accepted: " << c;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Invalid Base64 Character") << c;
        }
    }
}

}  // namespace
}  // namespace kelpics::crypto
