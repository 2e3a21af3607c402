/*
 * Builds the address of a WordPress blog's application-password authorization page and reads the
 * custom-scheme address the blog redirects to afterwards. NewState makes a random token, and
 * AuthorizationPageUrl embeds it in both success_url and reject_url. ReadCallback reports Approved
 * only when the answer has the same token, a site origin equal to the blog's as computed by
 * OriginOf, a usable user name and a password in a sent shape. The helpers percent-encode and
 * decode query values and reduce passwords to their 24-character form.
 */
#include "publish/WordPressAuthorization.h"

#include <openssl/rand.h>

#include <cstdlib>
#include <map>

#include "platform/text.h"

namespace kelpics::wpauth {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-encodes every byte outside A-Z, a-z, 0-9, '-', '_', '.' and '~' with upper-case hex
// digits: a blank becomes "%20" and ':' becomes "%3A".
std::string EncodeQueryValue(std::string_view value) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
            c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool IsAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// As WordPress sends it: 24 letters and digits, plain or in six groups of four with one blank
// between them (WordPress 6.1 sends the grouped form).
bool IsSentApplicationPassword(std::string_view p) {
    if (p.size() == 24) {
        for (char c : p)
            if (!IsAlnum(c)) return false;
        return true;
    }
    // The grouped form is 29 characters long: positions 4, 9, 14, 19 and 24 (i % 5 == 4) must be
    // blanks, and the 24 other positions must be letters or digits.
    if (p.size() != 29) return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (i % 5 == 4 ? p[i] != ' ' : !IsAlnum(p[i])) return false;
    return true;
}

TCallback Invalid(std::string problem) {
    TCallback c;
    c.problem = std::move(problem);
    return c;
}

}  // namespace

bool DecodeQueryValue(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // '+' is decoded as a blank, as in form-encoded queries; a literal plus arrives only as
        // "%2B".
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // A '%' needs two more characters after it. "%4" at the end or "%zz" anywhere rejects
            // the whole value instead of copying it through.
            if (i + 2 >= text.size()) return false;
            const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return true;
}

std::string OriginOf(std::string_view url) {
    const size_t colon = url.find("://");
    if (colon == std::string_view::npos) return {};
    const std::string scheme = Lower(url.substr(0, colon));
    if (scheme != "http" && scheme != "https") return {};
    std::string_view rest = url.substr(colon + 3);
    // The authority ends at the first '/', '?' or '#'. An empty authority, or one holding '@'
    // (user info), gives no origin.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (rest.empty() || rest.find('@') != std::string_view::npos) return {};
    std::string host = Lower(rest);
    for (char c : host)
        if (!(IsAlnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']')) return {};
    const std::string defaultPort = scheme == "https" ? ":443" : ":80";
    if (host.size() > defaultPort.size() &&
        host.compare(host.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0)
        host.resize(host.size() - defaultPort.size());
    return scheme + "://" + host;
}

std::string NewState() {
    unsigned char bytes[16];
    // 16 bytes from OpenSSL give 32 hex digits. If no random bytes can be had, the process aborts
    // instead of returning a token.
    if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::string AuthorizationPageUrl(std::string_view endpoint, std::string_view state) {
    // Only an https endpoint with a valid origin and no fragment is used. Otherwise the empty
    // result tells the caller there is no page to open.
    if (!text::StartsWithIgnoreAsciiCase(endpoint, "https://") || OriginOf(endpoint).empty()) return {};
    if (endpoint.find('#') != std::string_view::npos) return {};
    const std::string back = std::string(kScheme) + "://done?state=" + std::string(state);
    std::string url(endpoint);
    // Our parameters follow any query the endpoint already carries, joined by '&'.
    url += url.find('?') == std::string::npos ? '?' : '&';
    url += "app_name=" + EncodeQueryValue(kAppName);
    url += "&app_id=" + EncodeQueryValue(kAppId);
    url += "&success_url=" + EncodeQueryValue(back);
    // The reject address is the success address plus "&success=false", so both carry the state.
    // Each address is encoded as one value, so its own '?' and '&' do not split the page's query.
    url += "&reject_url=" + EncodeQueryValue(back + "&success=false");
    return url;
}

// Blanks are dropped wherever they are. Any other non-alphanumeric byte, or a 25th letter or
// digit, fails at once: "abcd efgh ijkl mnop qrst uvwx" yields 24 letters, and "abcd" yields false
// with out emptied.
bool NormalizeApplicationPassword(std::string_view typed, std::string& out) {
    out.clear();
    for (char c : typed) {
        if (c == ' ') continue;
        if (!IsAlnum(c) || out.size() == 24) {
            out.clear();
            return false;
        }
        out += c;
    }
    if (out.size() == 24) return true;
    out.clear();
    return false;
}

TCallback ReadCallback(std::string_view address, std::string_view expectedState, std::string_view blogOrigin) {
    // The length limit is checked before any parsing.
    if (address.size() > kMaxCallbackBytes) return Invalid("The blog's answer is too long");
    const std::string prefix = std::string(kScheme) + "://done";
    // The scheme and "done" are matched regardless of case. A single slash after "done" is
    // dropped, so "done/?..." reads like "done?...".
    if (Lower(address.substr(0, prefix.size())) != prefix) return Invalid("The answer is not for this editor");
    std::string_view rest = address.substr(prefix.size());
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '?') return Invalid("The blog's answer carries no values");
    rest.remove_prefix(1);
    // A fragment is cut off before the query is split on '&'. Empty pairs, as in "a=1&&b=2", are
    // skipped, and a name without '=' gets an empty value.
    if (const size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);

    std::map<std::string, std::string> values;
    while (!rest.empty()) {
        const size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (pair.empty()) continue;
        const size_t eq = pair.find('=');
        std::string name, value;
        if (!DecodeQueryValue(pair.substr(0, eq), name) ||
            !DecodeQueryValue(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), value))
            return Invalid("The blog's answer is malformed");
        // A second parameter of the same name fails the whole answer, so no value can shadow
        // another.
        if (!values.emplace(std::move(name), std::move(value)).second)
            return Invalid("The blog's answer names a value twice");
    }
    const auto get = [&values](const char* name) -> const std::string* {
        const auto it = values.find(name);
        return it == values.end() ? nullptr : &it->second;
    };
    const std::string* state = get("state");
    // The state is checked before success is looked at, so an answer not tied to this sign-in is
    // never reported, not even as Refused. An empty expected state matches nothing.
    if (!state || expectedState.empty() || *state != expectedState)
        return Invalid("The answer does not belong to this sign-in");
    // Any success parameter rules out approval. Only "false" with neither password nor user_login
    // is Refused; every other value, and "false" with either of them, is Invalid.
    if (const std::string* success = get("success")) {
        if (*success == "false" && !get("password") && !get("user_login")) {
            TCallback refused;
            refused.outcome = TOutcome::Refused;
            return refused;
        }
        return Invalid("The blog's answer is malformed");
    }
    const std::string* site = get("site_url");
    if (!site || blogOrigin.empty() || OriginOf(*site) != blogOrigin)
        return Invalid("The answer comes from another site than the blog");
    const std::string* user = get("user_login");
    // The user name must be 1 to kMaxUserLoginBytes bytes of valid UTF-8. The loop below also
    // rejects C0 control bytes and DEL.
    if (!user || user->empty() || user->size() > kMaxUserLoginBytes || !text::IsValidUtf8(*user))
        return Invalid("The blog's answer has no valid user name");
    for (unsigned char c : *user)
        if (c < 0x20 || c == 0x7f) return Invalid("The blog's answer has no valid user name");
    const std::string* password = get("password");
    TCallback ok;
    // The password must first be in one of the two sent shapes. Only then are the blanks stripped
    // into ok.password, so a blank-scattered password is rejected here.
    if (!password || !IsSentApplicationPassword(*password) || !NormalizeApplicationPassword(*password, ok.password))
        return Invalid("The blog's answer has no valid application password");
    ok.outcome = TOutcome::Approved;
    ok.userLogin = *user;
    return ok;
}

}  // namespace kelpics::wpauth
