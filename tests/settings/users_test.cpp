/*
 * Tests the credential codec and the user record built on it. EncodeCredentials joins user name
 * and password with CR LF and pads to 8-byte blocks, ending in a count byte. It enciphers each
 * block separately with Blowfish under a key derived from a pass phrase, then base64-encodes the
 * result. DecodeCredentials reverses this and returns two empty fields for any text it cannot
 * take. TKelPicsUser keeps both clear texts and the encoded one, taking its key from the process's
 * pass phrase when constructed. The pass-phrase fixture saves and restores environment variables
 * and process values around each test.
 */
#include "settings/users.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>

#include "platform/crypto.h"
#include "settings/passPhrases.h"

namespace kelpics {
namespace {

using namespace std::string_literals;

// Derived once on first use as a function-local static and shared by every test here.
const CredentialKey& AccountKey() {
    static const CredentialKey key = DeriveKey("qorvu");
    return key;
}

crypto::Blowfish CipherFor(const CredentialKey& key) {
    // Only the first 16 bytes of the derived key are handed to Blowfish.
    return crypto::Blowfish(std::string_view(reinterpret_cast<const char*>(key.data()), 16));
}

// The cipher text of an encoded text, deciphered block by block without any unpacking.
std::string DecipherBlocks(const std::string& encoded, const CredentialKey& key) {
    std::string bytes = crypto::Base64Decode(encoded);
    const crypto::Blowfish cipher = CipherFor(key);
    // Trailing bytes short of a whole block are left as decoded, not deciphered.
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) cipher.DecryptBlock(reinterpret_cast<uint8_t*>(bytes.data() + at));
    return bytes;
}

// Enciphers raw 8-byte blocks and encodes them, to build texts the encoder never makes.
std::string EncipherBlocks(std::string blocks, const CredentialKey& key) {
    // Reports malformed test data; any remainder would otherwise be passed through unenciphered.
    EXPECT_EQ(blocks.size() % 8, 0u) << "test data: whole blocks only";
    const crypto::Blowfish cipher = CipherFor(key);
    for (size_t at = 0; at + 8 <= blocks.size(); at += 8)
        cipher.EncryptBlock(reinterpret_cast<uint8_t*>(blocks.data() + at));
    return crypto::Base64Encode(blocks);
}

TEST(CredentialCodec, MatchesIndependentlyComputedTexts) {
    // Computed with the openssl command line (bf-ecb, key = MD5("qorvu"), the bytes of
    // each 32-bit word reversed before and after) and base64.
    struct Case {
        const char* user;
        const char* password;
        const char* encoded;
    } cases[] = {
        {"", "", "vIk+Uo3QUTw="},
        {"admin", "secret", "zME1Vnb3XuvPIHLI6gO8tN=="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeCredentials(c.user, c.password, AccountKey()), c.encoded);
        const Credentials back = DecodeCredentials(c.encoded, AccountKey());
        EXPECT_EQ(back.userName, c.user);
        EXPECT_EQ(back.password, c.password);
    }
}

// The last byte of the final block counts the clear bytes in that block (0 to 7). When the clear
// text fills whole blocks, an extra zero block with count 0 follows: 16 clear bytes give three
// blocks, so 24 bytes, so 32 base64 characters.
TEST(CredentialCodec, BlockLayout) {
    struct Case {
        std::string user, password;
        size_t base64Length;
        std::string clearBlocks;
    };
    const Case cases[] = {
        // CR LF, zeros, count 2 in byte 7.
        {"", "", 12, "\r\n\0\0\0\0\0\x02"s},
        // Exactly 8 clear bytes: a second block of zeros with count 0.
        {"abcdef", "", 24, "abcdef\r\n\0\0\0\0\0\0\0\0"s},
        // 15 bytes: the count 7 follows the last clear byte.
        {"user", "secret123", 24, "user\r\nsecret123\x07"s},
        // 16 bytes: three blocks.
        {"user", "secret1234", 32, "user\r\nsecret1234\0\0\0\0\0\0\0\0"s},
    };
    for (const auto& c : cases) {
        const std::string encoded = EncodeCredentials(c.user, c.password, AccountKey());
        EXPECT_EQ(encoded.size(), c.base64Length) << c.user;
        EXPECT_EQ(DecipherBlocks(encoded, AccountKey()), c.clearBlocks) << c.user;
    }
}

TEST(CredentialCodec, RoundTrips) {
    struct Case {
        const char* user;
        const char* password;
    } cases[] = {
        {"bob", "pass\r\nword\r\n"},                                 // CR LF in the password
        {" spaced ", " "},                                           // nothing is trimmed
        {"J\xC3\xBCrgen \xE2\x82\xAC", "\xD0\x96\xF0\x9F\x98\x80"},  // non-ASCII
        {"a-user-name-longer-than-several-blocks@example.org", "p"},
        {"", "only-password"},
    };
    for (const auto& c : cases) {
        const Credentials back = DecodeCredentials(EncodeCredentials(c.user, c.password, AccountKey()), AccountKey());
        EXPECT_EQ(back.userName, c.user);
        EXPECT_EQ(back.password, c.password);
    }
}

TEST(CredentialCodec, UserNameWithCrLfSplitsAtTheFirst) {
    // Decoding splits at the first CR LF: "a\r\nb\r\nc" yields user "a" and password "b\r\nc", so
    // a user name containing CR LF does not survive.
    const Credentials back = DecodeCredentials(EncodeCredentials("a\r\nb", "c", AccountKey()), AccountKey());
    EXPECT_EQ(back.userName, "a");
    EXPECT_EQ(back.password, "b\r\nc");
}

TEST(CredentialCodec, BlocksAreEncipheredIndependently) {
    // Sixteen identical clear bytes form two equal blocks; equal cipher blocks show that no block
    // depends on the one before.
    const std::string bytes = crypto::Base64Decode(EncodeCredentials("ABCDEFGHABCDEFGH", "", AccountKey()));
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(0, 8), bytes.substr(8, 8));
    EXPECT_NE(bytes.substr(0, 8), "ABCDEFGH");
}

TEST(CredentialCodec, IgnoresBytesAfterTheLastWholeBlock) {
    std::string bytes = crypto::Base64Decode(EncodeCredentials("u", "p", AccountKey()));
    // Three bytes beyond the two whole blocks are dropped on decoding, so the pair still comes
    // back.
    bytes += "xyz";
    const Credentials back = DecodeCredentials(crypto::Base64Encode(bytes), AccountKey());
    EXPECT_EQ(back.userName, "u");
    EXPECT_EQ(back.password, "p");
}

TEST(CredentialCodec, UndecodableTextsGiveEmptyFields) {
    const std::string valid = EncodeCredentials("someone", "a-secret", AccountKey());
    ASSERT_GT(valid.size(), 12u);
    // Each must give empty fields. Base64 must be complete and unbroken by line ends, at least 8
    // bytes must decode, the count byte may not exceed 7, and the clear text must be UTF-8
    // containing CR LF. A text enciphered under the proxy phrase's key also comes out empty here.
    const std::string cases[] = {
        "",
        "not base64!",
        valid.substr(0, valid.size() - 1),                // short last group
        valid.substr(0, 12) + "\r\n" + valid.substr(12),  // broken into lines
        valid.substr(0, 12) + "\n" + valid.substr(12),
        valid + "\n",
        crypto::Base64Encode("1234567"),                      // fewer than 8 bytes
        EncipherBlocks("ab\r\ncd\0\x08"s, AccountKey()),      // count above 7
        EncipherBlocks("a\xFF\r\nb\0\0\x05"s, AccountKey()),  // not UTF-8
        EncipherBlocks("abcdef\0\x06"s, AccountKey()),        // no CR LF
        // Written under the proxy pass phrase, read under the account one.
        EncodeCredentials("someone", "a-secret", DeriveKey("qorvutabel")),
    };
    for (const auto& encoded : cases) {
        const Credentials back = DecodeCredentials(encoded, AccountKey());
        EXPECT_EQ(back.userName, "") << encoded;
        EXPECT_EQ(back.password, "") << encoded;
    }
}

TEST(CredentialCodec, ForeignKeyNeverRaises) {
    // Texts of many lengths under the proxy key: whatever comes out, nothing is thrown
    // and the pair is never recovered.
    const CredentialKey proxyKey = DeriveKey("qorvutabel");
    std::string password;
    // Passwords of length 0 to 39 cover every remainder modulo 8 across several block counts.
    for (int n = 0; n < 40; ++n, password += char('a' + n % 26)) {
        const std::string encoded = EncodeCredentials("someone", password, proxyKey);
        Credentials back;
        EXPECT_NO_THROW(back = DecodeCredentials(encoded, AccountKey()));
        EXPECT_FALSE(back.userName == "someone" && back.password == password) << n;
    }
}

// The record must never be copied implicitly nor written to a stream.
template <typename T>
concept Streamable = requires(std::ostream& os, const T& t) {
    os << t;
};
// These asserts stop the build if copying or a stream operator is ever added; Assign is the
// explicit way to copy.
static_assert(!std::is_copy_constructible_v<TKelPicsUser>);
static_assert(!std::is_copy_assignable_v<TKelPicsUser>);
static_assert(!Streamable<TKelPicsUser>);

// SetCredentials stores both texts untrimmed and an encoded text that decodes under the account
// phrase's key. A second record given only that text recovers both fields.
TEST(KelPicsUser, SetCredentialsEncodesAndKeepsTheTexts) {
    TKelPicsUser user;
    EXPECT_EQ(user.EncodedText(), "");
    user.SetCredentials(" bob ", "pa ss");
    EXPECT_EQ(user.UserName(), " bob ");
    EXPECT_EQ(user.Password(), "pa ss");
    const Credentials stored = DecodeCredentials(user.EncodedText(), DeriveKey(AccountPassPhrase()));
    EXPECT_EQ(stored.userName, " bob ");
    EXPECT_EQ(stored.password, "pa ss");

    TKelPicsUser reader;
    reader.SetEncodedText(user.EncodedText());
    EXPECT_EQ(reader.UserName(), " bob ");
    EXPECT_EQ(reader.Password(), "pa ss");

    // Setting from its own fields reads them before replacing them.
    user.SetCredentials(user.UserName(), "new");
    EXPECT_EQ(user.UserName(), " bob ");
    EXPECT_EQ(DecodeCredentials(user.EncodedText(), DeriveKey(AccountPassPhrase())).userName, " bob ");
}

// IsEmpty needs only one empty field, yet an encoded text is produced even for two empty fields.
TEST(KelPicsUser, IsEmptyWhenEitherFieldIsEmpty) {
    struct Case {
        const char* user;
        const char* password;
        bool empty;
    } cases[] = {
        {"", "", true},
        {"u", "", true},
        {"", "p", true},
        {"u", "p", false},
    };
    for (const auto& c : cases) {
        TKelPicsUser user;
        user.SetCredentials(c.user, c.password);
        EXPECT_EQ(user.IsEmpty(), c.empty) << c.user << "/" << c.password;
        EXPECT_FALSE(user.EncodedText().empty());
    }
}

// ClearCredentials forgets only the clear texts; Clear also drops the encoded one.
TEST(KelPicsUser, ClearCredentialsKeepsTheEncodedTextAndClearDoesNot) {
    TKelPicsUser user;
    user.SetCredentials("u", "p");
    const std::string encoded = user.EncodedText();

    user.ClearCredentials();
    EXPECT_EQ(user.UserName(), "");
    EXPECT_EQ(user.Password(), "");
    EXPECT_TRUE(user.IsEmpty());
    EXPECT_EQ(user.EncodedText(), encoded);

    user.Clear();
    EXPECT_EQ(user.EncodedText(), "");
}

// An undecodable text is kept verbatim while both fields go empty; setting it again from itself
// changes nothing.
TEST(KelPicsUser, SetEncodedTextKeepsUndecodableText) {
    TKelPicsUser user;
    user.SetCredentials("u", "p");
    user.SetEncodedText("not base64!");
    EXPECT_EQ(user.EncodedText(), "not base64!");
    EXPECT_EQ(user.UserName(), "");
    EXPECT_EQ(user.Password(), "");

    user.SetEncodedText(user.EncodedText());
    EXPECT_EQ(user.EncodedText(), "not base64!");
}

// The key is fixed when a record is built. early, made under "first", still encodes for "first"
// after the phrase changes. late, made under "second", cannot read that text. A phrase passed to
// the constructor overrides the process phrase.
TEST(KelPicsUser, KeyComesFromThePassPhraseAtConstruction) {
    // Copies: the phrases are set to others below and put back from these.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const std::string account = AccountPassPhrase();
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const std::string proxy = ProxyPassPhrase();
    SetPassPhrasesForProcess("first", "proxy");
    TKelPicsUser early;
    SetPassPhrasesForProcess("second", "proxy");
    TKelPicsUser late;
    TKelPicsUser explicitFirst("first");
    // Restored before any expectation runs, so a failure below cannot leave other tests with the
    // wrong phrases.
    SetPassPhrasesForProcess(account, proxy);

    early.SetCredentials("u", "p");
    EXPECT_EQ(DecodeCredentials(early.EncodedText(), DeriveKey("first")).password, "p");
    late.SetEncodedText(early.EncodedText());
    EXPECT_NE(late.Password(), "p");
    explicitFirst.SetEncodedText(early.EncodedText());
    EXPECT_EQ(explicitFirst.Password(), "p");
}

// Assign copies the three texts as they stand rather than deriving one from another, so a source
// with empty fields but a kept encoded text gives empty fields. Clearing the source afterwards
// leaves the target intact.
TEST(KelPicsUser, AssignCopiesTheThreeTexts) {
    TKelPicsUser source;
    source.SetCredentials("u", "p");
    source.ClearCredentials();  // fields empty, encoded text kept
    TKelPicsUser target;
    target.SetCredentials("other", "other");
    target.Assign(source);
    EXPECT_EQ(target.UserName(), "");
    EXPECT_EQ(target.Password(), "");
    EXPECT_EQ(target.EncodedText(), source.EncodedText());

    source.SetCredentials("v", "q");
    target.Assign(source);
    source.Clear();
    EXPECT_EQ(target.UserName(), "v");
    EXPECT_EQ(target.Password(), "q");
    EXPECT_FALSE(target.EncodedText().empty());
}

// Saves and restores the two variables and the process's values around each test.
class PassPhraseEnvironment : public ::testing::Test {
protected:
    static constexpr const char* kAccount = "KELPICS_ACCOUNT_PASSPHRASE";
    static constexpr const char* kProxy = "KELPICS_PROXY_PASSPHRASE";

    // std::optional keeps an absent variable distinct from an empty one, since the two are
    // restored differently.
    void SetUp() override {
        savedAccountVar_ = Get(kAccount);
        savedProxyVar_ = Get(kProxy);
        savedAccount_ = AccountPassPhrase();
        savedProxy_ = ProxyPassPhrase();
    }
    void TearDown() override {
        Put(kAccount, savedAccountVar_);
        Put(kProxy, savedProxyVar_);
        // The process values are restored separately because changing the variables alone does not
        // alter them without a reload.
        SetPassPhrasesForProcess(savedAccount_, savedProxy_);
    }

    static std::optional<std::string> Get(const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    // Overwrites an existing value (flag 1); nullopt unsets the variable, so unset and empty cases
    // stay distinct.
    static void Put(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    std::optional<std::string> savedAccountVar_, savedProxyVar_;
    std::string savedAccount_, savedProxy_;
};

// Each variable replaces its default independently, and an empty value falls back to the default
// just like an unset one.
TEST_F(PassPhraseEnvironment, VariablesReplaceTheDefaults) {
    struct Case {
        std::optional<std::string> account, proxy;
        const char* expectedAccount;
        const char* expectedProxy;
    } cases[] = {
        {std::nullopt, std::nullopt, "qorvu", "qorvutabel"},
        {"", "", "qorvu", "qorvutabel"},  // empty counts as unset
        {"alpha", std::nullopt, "alpha", "qorvutabel"},
        {std::nullopt, "beta", "qorvu", "beta"},
        {"alpha", "beta", "alpha", "beta"},
    };
    for (const auto& c : cases) {
        Put(kAccount, c.account);
        Put(kProxy, c.proxy);
        // Rereads both variables; the phrases change only at this call.
        ReloadPassPhrasesFromEnvironment();
        EXPECT_EQ(AccountPassPhrase(), c.expectedAccount);
        EXPECT_EQ(ProxyPassPhrase(), c.expectedProxy);
    }
}

TEST_F(PassPhraseEnvironment, ReadOnceAndSettableForTheProcess) {
    Put(kAccount, "alpha");
    ReloadPassPhrasesFromEnvironment();
    // Changing the variable after the reload has no effect until the next reload.
    Put(kAccount, "gamma");
    EXPECT_EQ(AccountPassPhrase(), "alpha");

    // Sets both phrases for the process directly, regardless of the environment.
    SetPassPhrasesForProcess("one", "two");
    EXPECT_EQ(AccountPassPhrase(), "one");
    EXPECT_EQ(ProxyPassPhrase(), "two");
}

}  // namespace
}  // namespace kelpics
