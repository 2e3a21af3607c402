/*
 * Decodes, checks, counts and rewrites UTF-8 text. Every decoding step goes through one strict
 * sequence check, so validation, length, truncation, conversion and case-insensitive comparison
 * agree on where a code point starts and ends. The readers never reject malformed bytes:
 * NextCodePoint turns each such byte into U+FFFD and moves on by one byte. Letters, digits, white
 * space and lower case beyond ASCII come from the C library, through one UTF-8 character-type
 * locale created once and shared by all callers. The rest are byte-level helpers for trimming,
 * ASCII case, replacing, number parsing, hexadecimal and host names.
 */
#include "platform/text.h"

#include <charconv>
#include <cctype>
#include <clocale>
#include <cwctype>
#include <limits>
#include <locale.h>

namespace kelpics::text {

namespace {

// What every malformed byte decodes to, and what AppendUtf8 writes for a value that is no code
// point.
constexpr char32_t kReplacement = 0xFFFD;

// Length of a well-formed sequence starting at s[pos], or 0 when it is not one.
size_t SequenceLength(std::string_view s, size_t pos, char32_t* out) {
    // Precondition: pos < s.size(). The lead byte's high bits give the length and its low bits the
    // first payload bits; each continuation byte must match 10xxxxxx and adds six more bits.
    // Example: C3 A9 gives len 2 and cp = (0x03 << 6) | 0x29 = 0xE9.
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        *out = b0;
        return 1;
    }
    size_t len;
    char32_t cp;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot start a sequence.
        return 0;
    }
    // A sequence cut off by the end of the text is refused, so nothing past s is read.
    if (pos + len > s.size()) return 0;
    for (size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms (below the least value the length needs), values past U+10FFFF and
    // surrogates: C0 80 decodes to 0, below min 0x80, so it gives 0.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    *out = cp;
    return len;
}

locale_t Utf8Locale() {
    // Initialized once, on the first call (a static's initialization is thread-safe), and kept for
    // the program's life; the second name is tried only when the first is not available. When
    // neither exists it is null, and each caller then answers for ASCII only.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
        return l;
    }();
    return loc;
}

// Control bytes 0x00 to 0x1F and the space count as blank; DEL and every byte from 0x80 up do not,
// so a non-ASCII space is never trimmed.
bool IsBlankChar(unsigned char c) { return c <= ' '; }

}  // namespace

// Stops at the first sequence SequenceLength refuses; the empty text counts as valid.
bool IsValidUtf8(std::string_view s) {
    size_t pos = 0;
    while (pos < s.size()) {
        char32_t cp;
        const size_t len = SequenceLength(s, pos, &cp);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

char32_t NextCodePoint(std::string_view s, size_t& pos) {
    char32_t cp;
    const size_t len = SequenceLength(s, pos, &cp);
    // Callers must keep pos below s.size(). A cut sequence such as E2 82 at the end gives two
    // U+FFFD, one per byte, because only one byte is skipped each time.
    if (len == 0) {
        ++pos;
        return kReplacement;
    }
    pos += len;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    // Surrogates and values past U+10FFFF are written as U+FFFD, so the output is always
    // well-formed UTF-8. Example: U+20AC is below 0x10000 and becomes E2 82 AC.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u32string ToUtf32(std::string_view s) {
    std::u32string out;
    // A code point takes at least one byte, so the byte count bounds the number of code points.
    out.reserve(s.size());
    size_t pos = 0;
    while (pos < s.size()) out += NextCodePoint(s, pos);
    return out;
}

std::string FromUtf32(std::u32string_view s) {
    std::string out;
    // Each code point needs at least one byte, so this is the least the result can take.
    out.reserve(s.size());
    for (char32_t cp : s) AppendUtf8(out, cp);
    return out;
}

std::string MakeValidUtf8(std::string_view s) {
    // Valid input is copied unchanged; otherwise the decode and encode round trip replaces each
    // malformed byte with U+FFFD.
    if (IsValidUtf8(s)) return std::string(s);
    return FromUtf32(ToUtf32(s));
}

size_t Length(std::string_view s) {
    size_t n = 0;
    size_t pos = 0;
    while (pos < s.size()) {
        // A malformed byte counts as one character, because NextCodePoint steps over it alone.
        NextCodePoint(s, pos);
        ++n;
    }
    return n;
}

std::string Left(std::string_view s, size_t n) {
    size_t pos = 0;
    // Stops after n code points or at the end: n = 0 gives an empty text, and an n past Length
    // gives all of s. The cut always falls where NextCodePoint stopped.
    for (size_t i = 0; i < n && pos < s.size(); ++i) NextCodePoint(s, pos);
    return std::string(s.substr(0, pos));
}

std::string Trim(std::string_view s) {
    size_t b = 0;
    // Works on bytes: only IsBlankChar's ASCII blanks are removed. An all-blank text gives an
    // empty one, because the second loop stops at b.
    size_t e = s.size();
    while (b < e && IsBlankChar(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && IsBlankChar(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

bool IsBlank(std::string_view s) {
    // The empty text counts as blank.
    for (char c : s)
        if (!IsBlankChar(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string AsciiLower(std::string_view s) {
    // Bytes outside A to Z, UTF-8 sequences included, are copied unchanged.
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string AsciiUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    // ASCII-only lowering never changes a length, so texts of different sizes are unequal without
    // lowering them.
    return a.size() == b.size() && AsciiLower(a) == AsciiLower(b);
}

bool StartsWithIgnoreAsciiCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsIgnoreAsciiCase(s.substr(0, prefix.size()), prefix);
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
    // An empty pattern would match at pos again and again without moving on, so the input is
    // returned as it is.
    if (from.empty()) return std::string(s);
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    for (;;) {
        // The search goes on after the match in the source, so replacements are never searched
        // again and matches cannot overlap: "aaa" with "aa" replaced by "b" gives "ba".
        const size_t hit = s.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

// Example: "a\r\nb\nc" becomes "a\nb\nc" and then "a\r\nb\r\nc". Replacing CR LF first keeps an
// existing pair from becoming CR CR LF, and a lone CR stays as it is.
std::string NormalizeLineBreaks(std::string_view s) { return ReplaceAll(ReplaceAll(s, "\r\n", "\n"), "\n", "\r\n"); }

bool IsLetterOrDigit(char32_t cp) {
    if (cp < 0x80) {
        return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    }
    // Beyond ASCII the answer is the C library's wide-character class under the UTF-8 locale;
    // without that locale no non-ASCII code point counts.
    locale_t loc = Utf8Locale();
    if (!loc) return false;
    return iswalnum_l(static_cast<wint_t>(cp), loc) != 0;
}

char32_t FoldCase(char32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp - 'A' + 'a' : cp;
    locale_t loc = Utf8Locale();
    // towlower_l maps one code point to one, so a lower case that takes several is not produced.
    // Without the locale, non-ASCII code points stay as they are.
    if (!loc) return cp;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
}

int CompareIgnoreCase(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ba = static_cast<unsigned char>(a[i]);
        const auto bb = static_cast<unsigned char>(b[j]);
        char32_t ca, cb;
        if (ba < 0x80 && bb < 0x80) {  // the common case, without decoding
            ca = FoldCase(ba);
            cb = FoldCase(bb);
            ++i;
            ++j;
        } else {
            ca = FoldCase(NextCodePoint(a, i));
            cb = FoldCase(NextCodePoint(b, j));
        }
        // Order of code point values after folding, not a collation: ASCII letters sort before any
        // non-ASCII code point.
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // A text that runs out first sorts first: "ab" against "ABC" gives -1.
    const bool endA = i >= a.size(), endB = j >= b.size();
    if (endA && endB) return 0;
    return endA ? -1 : 1;
}

bool IsWhiteSpace(char32_t cp) {
    // ASCII white space is the space, tab, LF, VT, FF and CR.
    if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
    locale_t loc = Utf8Locale();
    if (!loc) return false;
    return iswspace_l(static_cast<wint_t>(cp), loc) != 0;
}

bool IsInvisibleFormat(char32_t cp) {
    switch (cp) {
        case 0x00AD:
        case 0x061C:
        case 0x180E:
        case 0x200B:
        case 0x200D:
        case 0x200E:
        case 0x200F:
        case 0x2060:
        case 0xFEFF: return true;
        default:
            return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x206F) || (cp >= 0xFFF9 && cp <= 0xFFFB) ||
                   (cp >= 0xE0000 && cp <= 0xE007F);
    }
}

std::string RemoveInvisible(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();) {
        const size_t start = pos;
        // The code point's original bytes are copied, not encoded again, so a malformed byte stays
        // exactly as it was (it decodes as U+FFFD, which is not in the set).
        const char32_t cp = NextCodePoint(s, pos);
        if (!IsInvisibleFormat(cp)) out.append(s.substr(start, pos - start));
    }
    return out;
}

namespace {
template <typename T>
std::optional<T> ParseInteger(std::string_view s) {
    // Only spaces and tabs are skipped before the number. A blank after it leaves ptr short of
    // last, so the text is refused. The '+' is dropped by hand because from_chars does not accept
    // it.
    size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
    s = s.substr(b);
    if (!s.empty() && s[0] == '+') s = s.substr(1);
    if (s.empty()) return std::nullopt;
    T value{};
    const auto* first = s.data();
    const auto* last = s.data() + s.size();
    // A minus must be followed directly by a digit.
    if (*first == '-' && (s.size() < 2 || s[1] < '0' || s[1] > '9')) return std::nullopt;
    const auto res = std::from_chars(first, last, value, 10);
    // A value out of range (result_out_of_range) and any text left over both give none:
    // "2147483648" gives none for int32.
    if (res.ec != std::errc() || res.ptr != last) return std::nullopt;
    return value;
}
}  // namespace

std::optional<int32_t> ParseInt32(std::string_view s) { return ParseInteger<int32_t>(s); }
std::optional<int64_t> ParseInt64(std::string_view s) { return ParseInteger<int64_t>(s); }

std::optional<double> ParseDecimal(std::string_view s) {
    // Blanks around the number are trimmed first, so here, unlike the integer parsers, trailing
    // blanks are allowed.
    std::string t = Trim(s);
    if (t.empty()) return std::nullopt;
    // One decimal separator, either "." or ","; no grouping.
    const size_t comma = t.find(',');
    // A comma is taken as the separator only when there is no point and no second comma: "1,5"
    // becomes "1.5", while "1.000,5" and "1,000,5" give none.
    if (comma != std::string::npos) {
        if (t.find('.') != std::string::npos || t.find(',', comma + 1) != std::string::npos) return std::nullopt;
        t[comma] = '.';
    }
    size_t start = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    if (start >= t.size()) return std::nullopt;
    const char c0 = t[start];
    // A digit or point must follow the sign, which refuses the "inf" and "nan" spellings that
    // from_chars would read.
    if (!((c0 >= '0' && c0 <= '9') || c0 == '.')) return std::nullopt;  // no "inf", "nan"
    double value = 0;
    // from_chars accepts a leading minus but not a plus, so only a plus is skipped: "+.5" is read
    // from ".5" and gives 0.5.
    const char* first = t.data() + (t[0] == '+' ? 1 : 0);
    const char* last = t.data() + t.size();
    const auto res = std::from_chars(first, last, value, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != last) return std::nullopt;
    return value;
}

std::string HexUpper(std::string_view bytes) {
    // Each byte gives two digits, high half first: 0xA3 gives "A3", and no bytes give an empty
    // text.
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

void SplitHostPort(std::string_view authority, std::string& host, std::string& port) {
    host.clear();
    port.clear();
    // A bracketed literal keeps its brackets in host. The port is whatever follows a colon
    // directly after ']': "[::1]:8080" gives "[::1]" and "8080", and "[::1]" gives an empty port.
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close != std::string_view::npos) {
            host = authority.substr(0, close + 1);
            const std::string_view rest = authority.substr(close + 1);
            if (!rest.empty() && rest.front() == ':') port = rest.substr(1);
            return;
        }
    }
    // Otherwise the first colon splits: "host:80" gives "host" and "80". A '[' without a matching
    // ']' is split the same way.
    const size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
}

bool IsIpv6Literal(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.find(':') == std::string_view::npos) return false;
    for (char c : host)
        if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.' || c == '%')) return false;
    return true;
}

std::string UrlHost(std::string_view host) {
    // A host that already starts with '[' is left alone, so brackets are never added twice.
    if (!host.empty() && host.front() != '[' && IsIpv6Literal(host)) return "[" + std::string(host) + "]";
    return std::string(host);
}

}  // namespace kelpics::text
