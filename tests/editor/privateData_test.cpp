#include "editor/privateData.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <set>

namespace kelpics {
namespace {

const TOwnAccount kOwn{"alice", "/home/alice", "lab-pc7.example.net"};

struct TRuleCase {
    const char* line;
    std::optional<TPrivateKind> kind;  // none: nothing may be found
    const char* found;                 // the text found (when kind is set)
};

std::string Describe(const std::vector<TTextFinding>& all, std::string_view line) {
    std::string d;
    for (const auto& f : all)
        d += std::string(PrivateKindName(f.Kind)) + " \"" +
             std::string(line.substr(f.Span.Begin, f.Span.End - f.Span.Begin)) + "\"; ";
    return d.empty() ? "nothing" : d;
}

// Every rule, with what it must find (exactly that text, that kind, and nothing else) and what
// it must leave alone.
const TRuleCase kCases[] = {
    // e-mail addresses
    {"Mail: alice.smith+news@mail.example.org", TPrivateKind::EmailAddress, "alice.smith+news@mail.example.org"},
    {"<bob_99@uni-x.de>,", TPrivateKind::EmailAddress, "bob_99@uni-x.de"},
    {"user@localhost and @handle", std::nullopt, ""},
    {"a@b.c is too short a domain", std::nullopt, ""},
    // addresses with a user and a password
    {"git clone https://deploy:s3cr3t@git.example.com/repo.git", TPrivateKind::AddressWithPassword,
     "https://deploy:s3cr3t@git.example.com"},
    {"ftp://bob:x@10.1.2.3", TPrivateKind::AddressWithPassword, "ftp://bob:x@10.1.2.3"},
    {"https://user@example.com/path has no password", std::nullopt, ""},
    {"https://example.com/a:b@c", std::nullopt, ""},
    // IPv4
    {"inet 192.168.1.20/24 brd", TPrivateKind::Ipv4Address, "192.168.1.20"},
    {"ssh 8.8.4.4.", TPrivateKind::Ipv4Address, "8.8.4.4"},
    {"version 1.2.3.4.5", std::nullopt, ""},
    {"256.1.1.1 and 10.01.1.1", std::nullopt, ""},
    {"127.0.0.1 0.0.0.0 255.255.255.0", std::nullopt, ""},
    {"v10.2.3.4", std::nullopt, ""},
    // IPv6
    {"inet6 2001:db8:85a3::8a2e:370:7334/64", TPrivateKind::Ipv6Address, "2001:db8:85a3::8a2e:370:7334"},
    {"fe80::1c2b:3aff:fe4d:5e6f scope link", TPrivateKind::Ipv6Address, "fe80::1c2b:3aff:fe4d:5e6f"},
    {"at 12:30:45 and std::map and ::1", std::nullopt, ""},
    {"dead::beef", std::nullopt, ""},
    // access tokens of known forms
    {"aws_access_key_id = AKIAIOSFODNN7EXAMPLE", TPrivateKind::AccessToken, "AKIAIOSFODNN7EXAMPLE"},
    {"ASIAY34FZKBOKMUTVV7A", TPrivateKind::AccessToken, "ASIAY34FZKBOKMUTVV7A"},
    {"AKIAIOSFODNN7EXAMPL short", std::nullopt, ""},
    {"export GH=ghp_16C7e42F292c6912E7710c838347Ae178B4a", TPrivateKind::AccessToken,
     "ghp_16C7e42F292c6912E7710c838347Ae178B4a"},
    {"gho_16C7e42F292c6912E7710c838347Ae178B4a", TPrivateKind::AccessToken, "gho_16C7e42F292c6912E7710c838347Ae178B4a"},
    {"github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyz", TPrivateKind::AccessToken,
     "github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyz"},
    {"ghp_tooShort123", std::nullopt, ""},
    {"glpat-xT4vQ9zLmN2pR7sK1wYb", TPrivateKind::AccessToken, "glpat-xT4vQ9zLmN2pR7sK1wYb"},
    {"xoxb-1234567890-0987654321-AbCdEfGh", TPrivateKind::AccessToken, "xoxb-1234567890-0987654321-AbCdEfGh"},
    {"xoxz-1234567890-0987654321", std::nullopt, ""},
    {"sk_live_4eC39HqLyjWDarjtT1zdp7dc", TPrivateKind::AccessToken, "sk_live_4eC39HqLyjWDarjtT1zdp7dc"},
    {"rk_live_51H8kLmNoPqRsTuVwXyZ0123", TPrivateKind::AccessToken, "rk_live_51H8kLmNoPqRsTuVwXyZ0123"},
    {"sk_test_4eC39HqLyjWDarjtT1zdp7dc", std::nullopt, ""},
    {"OPENAI_API_KEY=sk-proj-Ab3dE5gH7jK9mN1pQ3sT5vX7", TPrivateKind::AccessToken, "sk-proj-Ab3dE5gH7jK9mN1pQ3sT5vX7"},
    {"pip install scikit-learn; sk-learn-is-not-a-key-at-all", std::nullopt, ""},
    {"key=AIzaSyDaGmWKa4JsXZ-HjGw7ISLn_3namBGewQe", TPrivateKind::AccessToken, "AIzaSyDaGmWKa4JsXZ-HjGw7ISLn_3namBGewQe"},
    {"Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U",
     TPrivateKind::AccessToken,
     "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U"},
    {"eyJhbGciOiJIUzI1NiJ9 alone", std::nullopt, ""},
    // private keys
    {"-----BEGIN OPENSSH PRIVATE KEY-----", TPrivateKind::PrivateKey, "-----BEGIN OPENSSH PRIVATE KEY-----"},
    {"-----BEGIN PRIVATE KEY----- MIIEvQ -----END PRIVATE KEY-----", TPrivateKind::PrivateKey,
     "-----BEGIN PRIVATE KEY----- MIIEvQ -----END PRIVATE KEY-----"},
    {"-----BEGIN PUBLIC KEY-----", std::nullopt, ""},
    {"-----BEGIN CERTIFICATE-----", std::nullopt, ""},
    // long random-looking values after a word such as key or password
    {"DB_PASSWORD=Zx8#qLm2!vRt9pWk", TPrivateKind::Secret, "Zx8#qLm2!vRt9pWk"},
    {"\"api_key\": \"9f86d081884c7d659a2feaa0c55ad015\",", TPrivateKind::Secret, "9f86d081884c7d659a2feaa0c55ad015"},
    {"Auth token: Qm9iOjEyMzQ1Njc4OTBhYmNk", TPrivateKind::Secret, "Qm9iOjEyMzQ1Njc4OTBhYmNk"},
    {"secret: changeme", std::nullopt, ""},
    {"Password: required (at least 8 characters)", std::nullopt, ""},
    {"password = ****************", std::nullopt, ""},
    {"token: aaaaaaaaaaaa1111", std::nullopt, ""},
    {"key=my-app-config-v2-prod", std::nullopt, ""},
    // card numbers (Luhn)
    {"Card 4111 1111 1111 1111 exp 12/27", TPrivateKind::CardNumber, "4111 1111 1111 1111"},
    {"5500-0000-0000-0004", TPrivateKind::CardNumber, "5500-0000-0000-0004"},
    {"378282246310005", TPrivateKind::CardNumber, "378282246310005"},
    {"4111 1111 1111 1112", std::nullopt, ""},
    {"Order 1234567812345670 of 9", std::nullopt, ""},  // passes Luhn, but no issuer starts with 1
    {"4444444444444448x", std::nullopt, ""},
    // IBANs (check digits)
    {"IBAN: DE89 3704 0044 0532 0130 00 EUR", TPrivateKind::Iban, "DE89 3704 0044 0532 0130 00"},
    {"GB29NWBK60161331926819", TPrivateKind::Iban, "GB29NWBK60161331926819"},
    {"DE88 3704 0044 0532 0130 00", std::nullopt, ""},
    // the user's own names
    {"alice@lab-pc7:~$ ls", TPrivateKind::LoginName, "alice"},
    {"Logged in as alice.", TPrivateKind::LoginName, "alice"},
    {"malice and alice_b and alice-x", std::nullopt, ""},
    {"cd /home/alice/projects/site;", TPrivateKind::HomeFolder, "/home/alice/projects/site"},
    {"/home/alicebob/x and /home/al", std::nullopt, ""},
    {"/srv/home/alice/x", TPrivateKind::LoginName, "alice"},
    {"ping LAB-PC7.example.net", TPrivateKind::HostName, "LAB-PC7.example.net"},
    {"lab-pc70 and my-lab-pc7", std::nullopt, ""},
};

TEST(PrivateDataRules, EachRuleFindsWhatItMustAndNothingElse) {
    for (const TRuleCase& c : kCases) {
        const auto found = FindPrivateText(c.line, kOwn);
        SCOPED_TRACE(std::string("line: ") + c.line + " -> " + Describe(found, c.line));
        if (!c.kind) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        bool hit = false;
        for (const auto& f : found) {
            const std::string text(std::string_view(c.line).substr(f.Span.Begin, f.Span.End - f.Span.Begin));
            if (f.Kind == *c.kind && text == c.found) hit = true;
        }
        EXPECT_TRUE(hit);
    }
}

TEST(PrivateDataRules, EveryKindHasARuleAndAName) {
    std::set<TPrivateKind> kinds;
    for (const auto& rule : PrivateDataRules()) kinds.insert(rule.Kind);
    EXPECT_EQ(kinds.size(), size_t(TPrivateKind::HostName) + 1);
    std::set<std::string> names;
    for (auto k : kinds) names.insert(PrivateKindName(k));
    EXPECT_EQ(names.size(), kinds.size());
    EXPECT_STREQ(PrivateKindName(TPrivateKind::EmailAddress), "e-mail address");
}

TEST(PrivateDataRules, OverlapsKeepTheLongerAndTheMoreSpecific) {
    // The address with a password holds an e-mail-like "pw@host.example.com": one finding.
    const std::string line = "https://me:pw@host.example.com";
    auto found = FindPrivateText(line, kOwn);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Kind, TPrivateKind::AddressWithPassword);
    // A token of a known form after "token=" is an access token, not a mere secret.
    found = FindPrivateText("token=ghp_16C7e42F292c6912E7710c838347Ae178B4a", kOwn);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Kind, TPrivateKind::AccessToken);
    // The home folder holds the login: one finding, the folder.
    found = FindPrivateText("/home/alice/.ssh", kOwn);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Kind, TPrivateKind::HomeFolder);
}

TEST(PrivateDataRules, ALongLineIsReadInPiecesAndNothingAtTheirSeamsIsLost) {
    // Thousands of letters in one recognised line: each rule's scan is bounded by the piece.
    std::string line;
    while (line.size() < 6000) line += "lorem ipsum dolor sit amet ";
    const std::vector<std::pair<size_t, std::string>> planted = {{10, "bob@example.org"},
                                                                 {1010, "4111 1111 1111 1111"},
                                                                 {1500, "AKIAIOSFODNN7EXAMPLE"},
                                                                 {4990, "10.20.30.40"}};
    for (const auto& [at, item] : planted) line.insert(line.find(' ', at) + 1, item + " ");
    line += std::string(4000, 'a');
    const auto found = FindPrivateText(line, kOwn);
    ASSERT_EQ(found.size(), planted.size()) << Describe(found, line);
    for (size_t i = 0; i < planted.size(); ++i)
        EXPECT_EQ(line.substr(found[i].Span.Begin, found[i].Span.End - found[i].Span.Begin), planted[i].second);
}

TEST(PrivateDataRules, OwnNamesAreLeftAloneWhenTooShortToTell) {
    const TOwnAccount shortOwn{"al", "/", "pc"};
    EXPECT_TRUE(FindPrivateText("al went to /usr/bin on pc", shortOwn).empty());
    const TOwnAccount local{"bob", "/", "localhost"};
    EXPECT_TRUE(FindPrivateText("ping localhost", local).empty());
    // root's name and home are in every listing of system files and tell of no one.
    const TOwnAccount root{"root", "/root", "build-host"};
    EXPECT_TRUE(FindPrivateText("-rw-r--r-- 1 root root 709 /root/.bashrc", root).empty());
}

TEST(PrivateDataRules, TheOwnAccountComesFromTheAccountDatabase) {
    const TOwnAccount own = TOwnAccount::FromSystem();
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(own.Login, pw->pw_name);
    EXPECT_EQ(own.Home, pw->pw_dir);
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(own.Host, host);
    // And what the prompt of this machine shows is found.
    const std::string prompt = own.Login + "@" + own.Host + ":" + own.Home + "/src$";
    const auto found = FindPrivateText(prompt, own);
    std::set<TPrivateKind> kinds;
    for (const auto& f : found) kinds.insert(f.Kind);
    if (own.Home.size() >= 3 && own.Home != "/root") {
        EXPECT_TRUE(kinds.count(TPrivateKind::HomeFolder));
    }
    if (own.Login.size() >= 3 && own.Login != "root") {
        EXPECT_TRUE(kinds.count(TPrivateKind::LoginName));
    }
}

TEST(PrivateDataChecks, LuhnAndIbanCheckDigits) {
    struct {
        const char* digits;
        bool valid;
    } luhn[] = {{"4111111111111111", true},
                {"4111111111111112", false},
                {"79927398713", true},
                {"79927398710", false},
                {"0", true},
                {"", false},
                {"4111a11111111111", false}};
    for (const auto& c : luhn) EXPECT_EQ(LuhnValid(c.digits), c.valid) << c.digits;
    struct {
        const char* iban;
        bool valid;
    } ibans[] = {{"DE89370400440532013000", true},
                 {"GB29NWBK60161331926819", true},
                 {"FR1420041010050500013M02606", true},
                 {"DE89370400440532013001", false},
                 {"GB28NWBK60161331926819", false},
                 {"de89370400440532013000", false},
                 {"DE8937040044", false}};
    for (const auto& c : ibans) EXPECT_EQ(IbanCheckDigitsValid(c.iban), c.valid) << c.iban;
}

TEST(PrivateDataChecks, RandomLookingValues) {
    struct {
        const char* value;
        bool random;
    } cases[] = {{"Zx8#qLm2!vRt9pWk", true},
                 {"9f86d081884c7d659a2feaa0c55ad015", true},
                 {"Qm9iOjEyMzQ1Njc4OTBhYmNk", true},
                 {"k3j9x2m1p8q7", true},
                 {"correcthorsebattery", false},
                 {"CamelCaseIdentifier", false},
                 {"my-app-config-v2-prod", false},
                 {"aaaaaaaaaaaa1111", false},
                 {"Zx8#qLm2!v", false} /* too short */,
                 {"/usr/local/share/x1", false}};
    for (const auto& c : cases) EXPECT_EQ(LooksRandom(c.value, 12), c.random) << c.value;
}

TEST(PrivateDataChecks, MaskMiddleKeepsOnlyTheEnds) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"alice@example.org", "alic*********.org"},
                 {"abc", "***"},
                 {"abcd", "a**d"},
                 {"4111 1111 1111 1111", "4111***********1111"},
                 {"zürich-pc", "zü*****pc"}};
    for (const auto& c : cases) EXPECT_EQ(MaskMiddle(c.in), c.out) << c.in;
}

TOcrWord Word(const char* t, int x, int y, int w, int h) { return {t, x, y, w, h, 90}; }

TEST(PrivateDataInWords, BoxesCoverTheWordsFoundAndNoOthers) {
    TOcrText text;
    text.Width = 400, text.Height = 200;
    text.Lines.push_back(
        {{Word("Mail:", 10, 10, 40, 10), Word("bob@example.org", 60, 10, 120, 10), Word("today", 190, 10, 40, 10)}});
    text.Lines.push_back({{Word("Card", 10, 30, 30, 10), Word("4111", 50, 30, 30, 10), Word("1111", 90, 30, 30, 10),
                           Word("1111", 130, 30, 30, 10), Word("1111", 170, 30, 30, 10)}});
    const auto found = FindPrivateData(text, kOwn);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].Kind, TPrivateKind::EmailAddress);
    EXPECT_EQ(found[0].Text, "bob@example.org");
    // The e-mail's word and a margin of a fifth of the line's height; not "Mail:" nor "today".
    EXPECT_EQ(found[0].X, 58);
    EXPECT_EQ(found[0].Y, 8);
    EXPECT_EQ(found[0].W, 124);
    EXPECT_EQ(found[0].H, 14);
    EXPECT_EQ(found[1].Kind, TPrivateKind::CardNumber);
    EXPECT_EQ(found[1].X, 48);
    EXPECT_EQ(found[1].X + found[1].W, 202);
}

TEST(PrivateDataInWords, APrivateKeysBlockReachesToItsEndLine) {
    TOcrText text;
    text.Width = 600, text.Height = 400;
    text.Lines.push_back({{Word("$", 0, 0, 8, 10), Word("cat", 12, 0, 24, 10), Word("id_ed25519", 40, 0, 80, 10)}});
    text.Lines.push_back({{Word("-----BEGIN", 0, 20, 80, 10), Word("OPENSSH", 84, 20, 60, 10),
                           Word("PRIVATE", 148, 20, 60, 10), Word("KEY-----", 212, 20, 60, 10)}});
    text.Lines.push_back({{Word("b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW", 0, 40, 500, 10)}});
    text.Lines.push_back({{Word("-----END", 0, 60, 70, 10), Word("OPENSSH", 74, 60, 60, 10),
                           Word("PRIVATE", 138, 60, 60, 10), Word("KEY-----", 202, 60, 60, 10)}});
    text.Lines.push_back({{Word("$", 0, 80, 8, 10)}});
    const auto found = FindPrivateData(text, kOwn);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Kind, TPrivateKind::PrivateKey);
    EXPECT_LE(found[0].Y, 20);
    EXPECT_GE(found[0].Y + found[0].H, 70);  // the END line
    EXPECT_LT(found[0].Y + found[0].H, 80);  // not the prompt after it
    EXPECT_GE(found[0].X + found[0].W, 500);
}

}  // namespace
}  // namespace kelpics
