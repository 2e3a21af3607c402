#include "editor/privateData.h"

#include <arpa/inet.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <map>
#include <regex>
#include <set>

#include "platform/text.h"

namespace kelpics {
namespace {

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The character before / after a span, or a space at the text's ends.
char Before(std::string_view s, size_t i) { return i == 0 ? ' ' : s[i - 1]; }
char After(std::string_view s, size_t i) { return i >= s.size() ? ' ' : s[i]; }

// Every match of the pattern whose span passes the check.
std::vector<TTextSpan> Matches(std::string_view line, const std::regex& re,
                               const std::function<bool(std::string_view, size_t, size_t)>& keep) {
    std::vector<TTextSpan> out;
    const std::string s(line);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it) {
        const size_t b = static_cast<size_t>(it->position(0));
        const size_t e = b + static_cast<size_t>(it->length(0));
        if (e > b && keep(line, b, e)) out.push_back({b, e});
    }
    return out;
}

// A token of a known form: a letter, digit or "_" on neither side.
bool WholeToken(std::string_view s, size_t b, size_t e) {
    const char p = Before(s, b), n = After(s, e);
    return !IsAlnum(p) && p != '_' && !IsAlnum(n) && n != '_';
}

std::vector<TTextSpan> KnownForm(std::string_view line, const std::regex& re) { return Matches(line, re, WholeToken); }

// ---- E-mail and network addresses ------------------------------------------------------

std::vector<TTextSpan> EmailAddresses(std::string_view line, const TOwnAccount&) {
    static const std::regex re(
        R"([A-Za-z0-9][A-Za-z0-9._%+-]*@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*\.[A-Za-z]{2,})");
    return Matches(line, re, [](std::string_view s, size_t b, size_t e) {
        const char p = Before(s, b), n = After(s, e);
        // After "//" it is the user of an address (https://user@host), not a mailbox.
        return !IsAlnum(p) && p != '@' && p != '/' && !IsAlnum(n) && n != '@';
    });
}

std::vector<TTextSpan> AddressesWithPassword(std::string_view line, const TOwnAccount&) {
    // scheme://user:password@host - a user without a password tells no secret.
    static const std::regex re(R"([A-Za-z][A-Za-z0-9+.-]*://[^\s/:@]+:[^\s/@]+@[^\s/?#]+)");
    return Matches(line, re, [](std::string_view s, size_t b, size_t) { return !IsAlnum(Before(s, b)); });
}

std::vector<TTextSpan> Ipv4Addresses(std::string_view line, const TOwnAccount&) {
    static const std::regex re(R"(\d{1,3}(?:\.\d{1,3}){3})");
    return Matches(line, re, [](std::string_view s, size_t b, size_t e) {
        // Not a part of a longer dotted number (a version such as 1.2.3.4.5) or of a word.
        const char p = Before(s, b), n = After(s, e);
        if (IsAlnum(p) || IsAlnum(n)) return false;
        if (p == '.' && b >= 2 && IsDigit(s[b - 2])) return false;
        if (n == '.' && e + 1 < s.size() && IsDigit(s[e + 1])) return false;
        std::array<int, 4> octet{};
        size_t i = b;
        for (int k = 0; k < 4; ++k) {
            const size_t start = i;
            int v = 0;
            while (i < e && IsDigit(s[i])) v = v * 10 + (s[i++] - '0');
            if (i - start > 1 && s[start] == '0') return false;  // 010 is no octet people write
            if (v > 255) return false;
            octet[k] = v;
            ++i;
        }
        // "This host", loopback and net masks tell nothing about anyone's network.
        return octet[0] != 0 && octet[0] != 127 && octet[0] != 255;
    });
}

std::vector<TTextSpan> Ipv6Addresses(std::string_view line, const TOwnAccount&) {
    static const std::regex re(R"([0-9A-Fa-f:]*:[0-9A-Fa-f:.]*[0-9A-Fa-f])");
    return Matches(line, re, [](std::string_view s, size_t b, size_t e) {
        const char p = Before(s, b), n = After(s, e);
        if (IsAlnum(p) || p == ':' || IsAlnum(n) || n == ':') return false;
        const std::string candidate(s.substr(b, e - b));
        in6_addr addr{};
        if (inet_pton(AF_INET6, candidate.c_str(), &addr) != 1) return false;
        // At least three groups with digits, so that "a::b" or a time of day is no address;
        // the loopback ::1 and the unspecified :: tell nothing.
        int groups = 0;
        bool inGroup = false;
        for (char c : candidate) {
            const bool hex = std::isxdigit(static_cast<unsigned char>(c)) != 0;
            if (hex && !inGroup) ++groups;
            inGroup = hex;
        }
        return groups >= 3;
    });
}

// ---- Keys and tokens -------------------------------------------------------------------

std::vector<TTextSpan> PrivateKeys(std::string_view line, const TOwnAccount&) {
    // The block's first line; the recognised lines after it, up to its END line, are added by
    // FindPrivateData. In one text the whole block is one finding.
    static const std::regex begin(R"(-{2,}\s?BEGIN ([A-Z0-9]+ )*PRIVATE KEY( BLOCK)?\s?-{2,})");
    static const std::regex end(R"(-{2,}\s?END ([A-Z0-9]+ )*PRIVATE KEY( BLOCK)?\s?-{2,})");
    std::vector<TTextSpan> out;
    const std::string s(line);
    std::smatch m;
    size_t from = 0;
    while (from < s.size() && std::regex_search(s.cbegin() + long(from), s.cend(), m, begin)) {
        const size_t b = from + size_t(m.position(0));
        size_t e = b + size_t(m.length(0));
        std::smatch m2;
        if (std::regex_search(s.cbegin() + long(e), s.cend(), m2, end)) e = e + size_t(m2.position(0) + m2.length(0));
        out.push_back({b, e});
        from = e;
    }
    return out;
}

std::vector<TTextSpan> AccessTokens(std::string_view line, const TOwnAccount&) {
    static const std::vector<std::regex> forms = {
        std::regex(R"((?:AKIA|ASIA)[0-9A-Z]{16})"),  // AWS access key id
        // A recogniser often reads a prefix's "_" as a space: the long rest still tells.
        std::regex(R"(gh[pousr][_ ][A-Za-z0-9]{36,})"),                                  // GitHub
        std::regex(R"(github[_ ]pat[_ ][A-Za-z0-9_]{22,})"),                             // GitHub fine-grained
        std::regex(R"(glpat-[A-Za-z0-9_-]{20,})"),                                       // GitLab
        std::regex(R"(xox[abprs]-[A-Za-z0-9-]{10,})"),                                   // Slack
        std::regex(R"((?:sk|rk)[_ ]live[_ ][A-Za-z0-9]{24,})"),                          // Stripe
        std::regex(R"(AIza[0-9A-Za-z_-]{35})"),                                          // Google API key
        std::regex(R"(eyJ[A-Za-z0-9_-]{8,}\.eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,})"),  // JSON Web Token
    };
    // OpenAI and others' "sk-...": only a random-looking rest, so "sk-learn" stays.
    static const std::regex sk(R"(sk-[A-Za-z0-9_-]{20,})");
    std::vector<TTextSpan> out;
    for (const auto& re : forms)
        for (const TTextSpan& span : KnownForm(line, re)) out.push_back(span);
    for (const TTextSpan& span : KnownForm(line, sk))
        if (LooksRandom(line.substr(span.Begin + 3, span.End - span.Begin - 3), 20)) out.push_back(span);
    return out;
}

// A long random-looking value after key, token, secret, password, passwd, pwd or auth (as a
// word or a part of one: api_key, AUTH_TOKEN, "Password:"), with ":", "=" or a space between.
std::vector<TTextSpan> Secrets(std::string_view line, const TOwnAccount&) {
    // Each word is tried in turn, so "Auth token: VALUE" finds the value after "token".
    static const std::regex word(R"((?:key|token|secret|passw(?:or)?d|pwd|auth)[A-Za-z_-]*)", std::regex::icase);
    static const std::regex value(R"(["']?\s*(?::=|=>|[:=]|\s)\s*["']?([A-Za-z0-9+/_.~!@#$%^&*-]+=*))");
    std::vector<TTextSpan> out;
    const std::string s(line);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), word); it != std::sregex_iterator(); ++it) {
        const size_t after = size_t(it->position(0) + it->length(0));
        std::smatch m;
        if (!std::regex_search(s.cbegin() + long(after), s.cend(), m, value, std::regex_constants::match_continuous))
            continue;
        size_t b = after + size_t(m.position(1));
        size_t e = b + size_t(m.length(1));
        while (e > b && (s[e - 1] == '"' || s[e - 1] == '\'' || s[e - 1] == ',' || s[e - 1] == ';' || s[e - 1] == '.')) --e;
        if (e > b && LooksRandom(std::string_view(s).substr(b, e - b), 12) &&
            std::none_of(out.begin(), out.end(), [&](const TTextSpan& o) { return o.Begin == b; }))
            out.push_back({b, e});
    }
    return out;
}

// ---- Numbers with check digits ---------------------------------------------------------

std::vector<TTextSpan> CardNumbers(std::string_view line, const TOwnAccount&) {
    // 13 to 19 digits, in groups separated by single spaces or dashes.
    static const std::regex re(R"(\d(?:[ -]?\d){12,18})");
    return Matches(line, re, [](std::string_view s, size_t b, size_t e) {
        if (IsAlnum(Before(s, b)) || IsAlnum(After(s, e))) return false;
        std::string digits;
        for (size_t i = b; i < e; ++i)
            if (IsDigit(s[i])) digits += s[i];
        if (digits[0] < '2' || digits[0] > '6') return false;  // no card's issuer number starts otherwise
        if (digits.find_first_not_of(digits[0]) == std::string::npos) return false;
        return LuhnValid(digits);
    });
}

std::vector<TTextSpan> Ibans(std::string_view line, const TOwnAccount&) {
    // Country, check digits, then 11 to 30 letters or digits, written in groups or not. The
    // longest run whose check digits hold (so that a word after it is no part of it).
    static const std::regex re(R"([A-Z]{2}\d{2}(?: ?[A-Z0-9]){11,30})");
    std::vector<TTextSpan> out;
    const std::string s(line);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it) {
        const size_t b = size_t(it->position(0));
        if (IsAlnum(Before(s, b))) continue;
        for (size_t e = b + size_t(it->length(0)); e >= b + 15; --e) {
            if (IsAlnum(After(s, e)) || s[e - 1] == ' ') continue;
            std::string compact;
            for (size_t i = b; i < e; ++i)
                if (s[i] != ' ') compact += s[i];
            if (compact.size() >= 15 && IbanCheckDigitsValid(compact)) {
                out.push_back({b, e});
                break;
            }
        }
    }
    return out;
}

// ---- The user's own names --------------------------------------------------------------

bool IsNameChar(char c) { return IsAlnum(c) || c == '_' || c == '-' || c == '.'; }

// Every place of `name` with no name character on either side (a "." at the end is a full
// stop and is allowed).
std::vector<TTextSpan> WholeName(std::string_view line, std::string_view name, bool ignoreCase) {
    std::vector<TTextSpan> out;
    if (name.empty()) return out;
    const std::string hay = ignoreCase ? text::AsciiLower(line) : std::string(line);
    const std::string needle = ignoreCase ? text::AsciiLower(name) : std::string(name);
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) {
        const size_t e = at + needle.size();
        const char n = After(hay, e);
        const bool endOk = !IsNameChar(n) || (n == '.' && !IsAlnum(After(hay, e + 1)));
        if (!IsNameChar(Before(hay, at)) && endOk) out.push_back({at, e});
    }
    return out;
}

std::vector<TTextSpan> HomeFolders(std::string_view line, const TOwnAccount& own) {
    std::string home = own.Home;
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    // "/" would be found in every path; root's home tells of no one.
    if (home.size() < 3 || home == "/root" || std::count(home.begin(), home.end(), '/') < 1) return {};
    std::vector<TTextSpan> out;
    for (size_t at = line.find(home); at != std::string_view::npos; at = line.find(home, at + 1)) {
        const size_t e = at + home.size();
        const char n = After(line, e);
        if (IsNameChar(n) && n != '.') continue;  // /home/al is not /home/alice
        if (IsNameChar(Before(line, at)) || Before(line, at) == '/') continue;
        // The path goes on to its end: what follows the home folder is the user's too.
        size_t end = e;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) && line[end] != '"' &&
               line[end] != '\'')
            ++end;
        while (end > e && (line[end - 1] == '.' || line[end - 1] == ',' || line[end - 1] == ':' || line[end - 1] == ';'))
            --end;
        out.push_back({at, end});
    }
    return out;
}

std::vector<TTextSpan> LoginNames(std::string_view line, const TOwnAccount& own) {
    // A login of one or two letters would be found in any text; root's tells of no one.
    if (own.Login.size() < 3 || own.Login == "root") return {};
    return WholeName(line, own.Login, false);
}

std::vector<TTextSpan> HostNames(std::string_view line, const TOwnAccount& own) {
    if (own.Host.size() < 3 || text::EqualsIgnoreAsciiCase(own.Host, "localhost")) return {};
    std::vector<TTextSpan> out = WholeName(line, own.Host, true);
    // A full name's first label is the name the prompt shows (user@laptop:~$).
    const size_t dot = own.Host.find('.');
    if (dot != std::string::npos && dot >= 3)
        for (const TTextSpan& span : WholeName(line, std::string_view(own.Host).substr(0, dot), true)) out.push_back(span);
    return out;
}

}  // namespace

const char* PrivateKindName(TPrivateKind kind) {
    switch (kind) {
        case TPrivateKind::EmailAddress: return "e-mail address";
        case TPrivateKind::AddressWithPassword: return "address with a password";
        case TPrivateKind::Ipv4Address: return "IPv4 address";
        case TPrivateKind::Ipv6Address: return "IPv6 address";
        case TPrivateKind::PrivateKey: return "private key";
        case TPrivateKind::AccessToken: return "access token";
        case TPrivateKind::Secret: return "secret";
        case TPrivateKind::CardNumber: return "card number";
        case TPrivateKind::Iban: return "IBAN";
        case TPrivateKind::HomeFolder: return "home folder";
        case TPrivateKind::LoginName: return "login name";
        case TPrivateKind::HostName: return "host name";
    }
    return "private data";
}

TOwnAccount TOwnAccount::FromSystem() {
    TOwnAccount own;
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found) {
        own.Login = found->pw_name ? found->pw_name : "";
        own.Home = found->pw_dir ? found->pw_dir : "";
    }
    std::array<char, 256> host{};
    if (gethostname(host.data(), host.size() - 1) == 0) own.Host = host.data();
    return own;
}

const std::vector<TPrivateDataRule>& PrivateDataRules() {
    static const std::vector<TPrivateDataRule> rules = {
        {TPrivateKind::PrivateKey, PrivateKeys},
        {TPrivateKind::AddressWithPassword, AddressesWithPassword},
        {TPrivateKind::AccessToken, AccessTokens},
        {TPrivateKind::EmailAddress, EmailAddresses},
        {TPrivateKind::Iban, Ibans},
        {TPrivateKind::CardNumber, CardNumbers},
        {TPrivateKind::Ipv6Address, Ipv6Addresses},
        {TPrivateKind::Ipv4Address, Ipv4Addresses},
        {TPrivateKind::Secret, Secrets},
        {TPrivateKind::HomeFolder, HomeFolders},
        {TPrivateKind::HostName, HostNames},
        {TPrivateKind::LoginName, LoginNames},
    };
    return rules;
}

// The rules' patterns try every place of a text, each scan going on as far as the text lets
// it: a long text (a recogniser can give a line of thousands of letters) is read in pieces
// that overlap by more than the longest finding a line holds.
constexpr size_t kRulePiece = 512;
constexpr size_t kRuleOverlap = 192;

std::vector<TTextFinding> FindPrivateText(std::string_view text, const TOwnAccount& own) {
    if (text.size() > kRulePiece) {
        std::vector<TTextFinding> all;
        for (size_t at = 0; at < text.size(); at += kRulePiece - kRuleOverlap) {
            // Pieces start and end at a space where there is one, so no word is cut.
            size_t begin = at;
            if (begin > 0) {
                const size_t space = text.find(' ', begin);
                begin = space != std::string_view::npos && space < at + kRuleOverlap / 2 ? space + 1 : begin;
            }
            size_t end = std::min(text.size(), at + kRulePiece);
            if (end < text.size()) {
                const size_t space = text.rfind(' ', end);
                if (space != std::string_view::npos && space > begin + kRulePiece / 2) end = space;
            }
            for (TTextFinding f : FindPrivateText(text.substr(begin, end - begin), own)) {
                f.Span.Begin += begin, f.Span.End += begin;
                const bool known = std::any_of(all.begin(), all.end(), [&](const TTextFinding& k) {
                    return f.Span.Begin < k.Span.End && k.Span.Begin < f.Span.End;
                });
                if (!known) all.push_back(f);
            }
            if (end >= text.size()) break;
        }
        std::sort(all.begin(), all.end(),
                  [](const TTextFinding& a, const TTextFinding& b) { return a.Span.Begin < b.Span.Begin; });
        return all;
    }
    struct Candidate {
        TTextFinding finding;
        size_t rule;
    };
    std::vector<Candidate> all;
    const auto& rules = PrivateDataRules();
    for (size_t r = 0; r < rules.size(); ++r)
        for (const TTextSpan& span : rules[r].Find(text, own)) all.push_back({{rules[r].Kind, span}, r});
    std::stable_sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
        const size_t la = a.finding.Span.End - a.finding.Span.Begin, lb = b.finding.Span.End - b.finding.Span.Begin;
        return la != lb ? la > lb : a.rule < b.rule;
    });
    std::vector<TTextFinding> kept;
    for (const Candidate& c : all) {
        const bool overlaps = std::any_of(kept.begin(), kept.end(), [&](const TTextFinding& k) {
            return c.finding.Span.Begin < k.Span.End && k.Span.Begin < c.finding.Span.End;
        });
        if (!overlaps) kept.push_back(c.finding);
    }
    std::sort(kept.begin(), kept.end(),
              [](const TTextFinding& a, const TTextFinding& b) { return a.Span.Begin < b.Span.Begin; });
    return kept;
}

bool LuhnValid(std::string_view digits) {
    if (digits.empty()) return false;
    int sum = 0;
    bool twice = false;
    for (size_t i = digits.size(); i-- > 0;) {
        if (!IsDigit(digits[i])) return false;
        int d = digits[i] - '0';
        if (twice) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

bool IbanCheckDigitsValid(std::string_view iban) {
    if (iban.size() < 15 || iban.size() > 34) return false;
    if (!std::isupper(static_cast<unsigned char>(iban[0])) || !std::isupper(static_cast<unsigned char>(iban[1])) ||
        !IsDigit(iban[2]) || !IsDigit(iban[3]))
        return false;
    // The first four characters moved to the end, letters as 10..35, the number mod 97 is 1.
    const std::string moved = std::string(iban.substr(4)) + std::string(iban.substr(0, 4));
    int rest = 0;
    for (char c : moved) {
        if (IsDigit(c)) {
            rest = (rest * 10 + (c - '0')) % 97;
        } else if (c >= 'A' && c <= 'Z') {
            rest = (rest * 100 + (c - 'A' + 10)) % 97;
        } else {
            return false;
        }
    }
    return rest == 1;
}

bool LooksRandom(std::string_view value, size_t minLength) {
    if (value.size() < minLength) return false;
    int lower = 0, upper = 0, digit = 0, other = 0;
    std::map<char, int> counts;
    for (char c : value) {
        if (std::islower(static_cast<unsigned char>(c)))
            ++lower;
        else if (std::isupper(static_cast<unsigned char>(c)))
            ++upper;
        else if (IsDigit(c))
            ++digit;
        else
            ++other;
        ++counts[c];
    }
    const int classes = (lower > 0) + (upper > 0) + (digit > 0) + (other > 0);
    // Letters alone (a word, a name in camel case) are no secret; a digit or a sign must mix in.
    if (classes < 2 || (digit == 0 && other == 0)) return false;
    // Lower case with a dash and a digit here and there is a name (my-app-config-v2); without
    // capitals or signs beyond - _ . / a random value is hex-like, a quarter digits at least.
    bool signs = false;
    for (char c : value)
        if (!IsAlnum(c) && c != '-' && c != '_' && c != '.' && c != '/') signs = true;
    if (upper == 0 && !signs && digit * 4 < int(value.size())) return false;
    // An identifier such as "my-app-config-v2" has many of one sign; a path has many "/".
    if (other * 3 > int(value.size())) return false;
    double entropy = 0;
    for (const auto& [c, n] : counts) {
        const double p = double(n) / double(value.size());
        entropy -= p * std::log2(p);
    }
    return entropy >= 3.0;
}

std::string MaskMiddle(std::string_view textIn) {
    const std::u32string t = text::ToUtf32(textIn);
    const size_t n = t.size();
    const size_t keep = n < 4 ? 0 : std::min<size_t>(4, n / 4);
    std::u32string out = t;
    for (size_t i = keep; i + keep < n; ++i) out[i] = U'*';
    return text::FromUtf32(out);
}

std::string TOcrText::PlainText() const {
    std::string out;
    for (const TOcrLine& line : Lines) {
        for (size_t i = 0; i < line.Words.size(); ++i) {
            if (i) out += ' ';
            out += line.Words[i].Text;
        }
        out += '\n';
    }
    return out;
}

std::vector<TPrivateFinding> FindPrivateData(const TOcrText& text, const TOwnAccount& own) {
    std::vector<TPrivateFinding> out;
    struct Box {
        int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
        void Add(const TOcrWord& w) {
            x0 = std::min(x0, w.X), y0 = std::min(y0, w.Y), x1 = std::max(x1, w.X + w.W), y1 = std::max(y1, w.Y + w.H);
        }
        bool Empty() const { return x1 <= x0 || y1 <= y0; }
    };
    const auto emit = [&](TPrivateKind kind, Box box, std::string found, int lineHeight) {
        if (box.Empty()) return;
        const int margin = std::max(1, lineHeight / 5);
        box.x0 = std::max(0, box.x0 - margin), box.y0 = std::max(0, box.y0 - margin);
        box.x1 += margin, box.y1 += margin;
        if (text.Width > 0) box.x1 = std::min(box.x1, text.Width);
        if (text.Height > 0) box.y1 = std::min(box.y1, text.Height);
        if (box.Empty()) return;
        out.push_back({kind, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0, std::move(found)});
    };
    static const std::regex keyEnd(R"(-{2,}\s?END ([A-Z0-9]+ )*PRIVATE KEY)");
    for (size_t li = 0; li < text.Lines.size(); ++li) {
        const TOcrLine& line = text.Lines[li];
        // The line's height: the median of its words' (a recogniser gives a word now and then
        // a box far taller than its letters).
        std::vector<int> heights;
        for (const TOcrWord& w : line.Words) heights.push_back(w.H);
        std::nth_element(heights.begin(), heights.begin() + long(heights.size() / 2), heights.end());
        const int lineHeight = heights.empty() ? 0 : heights[heights.size() / 2];
        // Words are joined by a space, except where a recogniser split one at a sign
        // ("jonas. berg@example.org", "https: //host"): a narrow gap beside . : / @ = is none.
        std::string joined;
        std::vector<size_t> starts;
        for (size_t i = 0; i < line.Words.size(); ++i) {
            if (i) {
                const TOcrWord& a = line.Words[i - 1];
                const TOcrWord& b = line.Words[i];
                const auto sign = [](char c) { return c == '.' || c == ':' || c == '/' || c == '@' || c == '='; };
                const int gap = b.X - (a.X + a.W);
                // Inside an address (after its "@" or "://") a dot and a word go on with it.
                const bool inAddress = a.Text.find('@') != std::string::npos || a.Text.find("//") != std::string::npos;
                const int narrow = inAddress ? lineHeight * 7 / 10 : lineHeight * 3 / 5;
                const bool split = gap < narrow && (sign(a.Text.back()) || sign(b.Text.front()));
                if (!split) joined += ' ';
            }
            starts.push_back(joined.size());
            joined += line.Words[i].Text;
        }
        for (const TTextFinding& f : FindPrivateText(joined, own)) {
            Box box;
            for (size_t i = 0; i < line.Words.size(); ++i) {
                const size_t wb = starts[i], we = wb + line.Words[i].Text.size();
                if (wb < f.Span.End && f.Span.Begin < we) box.Add(line.Words[i]);
            }
            std::string found = joined.substr(f.Span.Begin, f.Span.End - f.Span.Begin);
            if (f.Kind == TPrivateKind::PrivateKey && !std::regex_search(found, keyEnd)) {
                // The block's lines below, up to and with its END line.
                for (size_t next = li + 1; next < text.Lines.size() && next <= li + 60; ++next) {
                    const TOcrLine& more = text.Lines[next];
                    std::string moreText;
                    for (const TOcrWord& w : more.Words) {
                        box.Add(w);
                        moreText += (moreText.empty() ? "" : " ") + w.Text;
                    }
                    found += "\n" + moreText;
                    if (std::regex_search(moreText, keyEnd)) break;
                }
            }
            emit(f.Kind, box, std::move(found), lineHeight);
        }
    }
    return out;
}

}  // namespace kelpics
