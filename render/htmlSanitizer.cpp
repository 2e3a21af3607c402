#include "render/htmlSanitizer.h"

#include <array>
#include <string>
#include <vector>

#include "platform/text.h"
#include "render/kelPicsUtils.h"

namespace kelpics {

namespace {

int HexDigitValue(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

char AsciiLowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

namespace {

// The white space that separates a tag's name and attributes in a browser's HTML parser.
bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

struct NamedReference {
    std::string_view name;
    char32_t codePoint;
};

// Named character references that can spell a scheme or a CSS construct.
constexpr std::array<NamedReference, 38> kNamedReferences = {{
    {"Tab", 0x09},   {"NewLine", 0x0A}, {"nbsp", 0xA0},   {"colon", ':'}, {"semi", ';'},   {"lpar", '('},   {"rpar", ')'},
    {"sol", '/'},    {"bsol", '\\'},    {"period", '.'},  {"comma", ','}, {"excl", '!'},   {"num", '#'},    {"quot", '"'},
    {"QUOT", '"'},   {"apos", '\''},    {"amp", '&'},     {"AMP", '&'},   {"lt", '<'},     {"LT", '<'},     {"gt", '>'},
    {"GT", '>'},     {"grave", '`'},    {"equals", '='},  {"plus", '+'},  {"percnt", '%'}, {"lowbar", '_'}, {"quest", '?'},
    {"commat", '@'}, {"lsqb", '['},     {"rsqb", ']'},    {"lcub", '{'},  {"rcub", '}'},   {"ast", '*'},    {"dollar", '$'},
    {"vert", '|'},   {"zwj", 0x200D},   {"zwnj", 0x200C},
}};

bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Resolves character references the way a browser does inside an attribute value: numeric
// ones with or without the closing ";", the named ones above with or without it.
std::string DecodeCharacterReferences(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        size_t p = i + 1;
        if (p < s.size() && s[p] == '#') {
            ++p;
            const bool hex = p < s.size() && (s[p] == 'x' || s[p] == 'X');
            if (hex) ++p;
            const size_t digitsStart = p;
            char32_t value = 0;
            for (; p < s.size(); ++p) {
                const int d = HexDigitValue(static_cast<unsigned char>(s[p]));
                if (d < 0 || (!hex && d > 9)) break;
                value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
                if (value > 0x10FFFF) value = 0x110000;  // stays out of range, never overflows
            }
            if (p == digitsStart) {
                out += s[i++];
                continue;
            }
            if (p < s.size() && s[p] == ';') ++p;
            if (value == 0) value = 0xFFFD;
            text::AppendUtf8(out, value);  // out-of-range values become U+FFFD
            i = p;
            continue;
        }
        while (p < s.size() && IsAsciiAlnum(s[p])) ++p;
        const std::string_view name = s.substr(i + 1, p - i - 1);
        bool found = false;
        for (const auto& ref : kNamedReferences) {
            if (ref.name == name) {
                text::AppendUtf8(out, ref.codePoint);
                found = true;
                break;
            }
        }
        if (!found) {
            out += s[i++];
            continue;
        }
        if (p < s.size() && s[p] == ';') ++p;
        i = p;
    }
    return out;
}

// True for an address that can only reach http, https or mailto, or is relative. Blanks,
// control characters and backticks anywhere are ignored first, as browsers skip several of
// them inside a scheme; any other text before the first ":" makes it unsafe.
bool IsSafeAddress(std::string_view decoded) {
    std::string s;
    s.reserve(decoded.size());
    for (char c : decoded) {
        const auto b = static_cast<unsigned char>(c);
        if (b > 0x20 && b != 0x7F && c != '`') s += AsciiLowerChar(c);
    }
    const size_t colon = s.find(':');
    if (colon == std::string::npos) return true;
    const size_t pathStart = s.find_first_of("/?#");
    if (pathStart < colon) return true;
    const std::string_view scheme = std::string_view(s).substr(0, colon);
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

std::string RemoveCssComments(std::string_view s) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        const size_t open = s.find("/*", pos);
        if (open == std::string_view::npos) break;
        out.append(s.substr(pos, open - pos));
        const size_t close = s.find("*/", open + 2);
        if (close == std::string_view::npos) return out;  // runs to the end
        pos = close + 2;
    }
    out.append(s.substr(pos));
    return out;
}

// Resolves CSS escapes: "\" with up to six hexadecimal digits (and one blank after them),
// "\" with a line break (removed), "\" with any other character (that character).
std::string CssUnescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '\\') {
            out += s[i++];
            continue;
        }
        ++i;
        if (i >= s.size()) break;
        if (HexDigitValue(static_cast<unsigned char>(s[i])) >= 0) {
            char32_t value = 0;
            for (int n = 0; n < 6 && i < s.size(); ++n, ++i) {
                const int d = HexDigitValue(static_cast<unsigned char>(s[i]));
                if (d < 0) break;
                value = value * 16 + static_cast<char32_t>(d);
            }
            if (i + 1 < s.size() && s[i] == '\r' && s[i + 1] == '\n') {
                i += 2;
            } else if (i < s.size() && IsHtmlSpace(s[i])) {
                ++i;
            }
            text::AppendUtf8(out, value == 0 ? 0xFFFD : value);
        } else if (s[i] == '\n' || s[i] == '\r' || s[i] == '\f') {
            ++i;
        } else {
            out += s[i++];
        }
    }
    return out;
}

bool IsSafeStyle(std::string_view value) {
    const std::string css = CssUnescape(RemoveCssComments(DecodeCharacterReferences(value)));
    std::string s;
    s.reserve(css.size());
    for (char c : css) {
        const auto b = static_cast<unsigned char>(c);
        if (b > 0x20 && b != 0x7F) s += AsciiLowerChar(c);
    }
    for (std::string_view bad : {"expression(", "javascript:", "vbscript:", "behavior:", "-moz-binding"}) {
        if (s.find(bad) != std::string::npos) return false;
    }
    size_t pos = 0;
    while ((pos = s.find("url(", pos)) != std::string::npos) {
        pos += 4;
        const size_t close = s.find(')', pos);
        std::string address;
        for (char c : std::string_view(s).substr(pos, close == std::string::npos ? close : close - pos))
            if (c != '"' && c != '\'') address += c;
        if (!IsSafeAddress(address)) return false;
    }
    return true;
}

// Attributes whose value is an address a browser may load or navigate to.
bool IsAddressAttribute(std::string_view lowerName) {
    for (std::string_view n : {"href", "src", "action", "formaction", "background", "lowsrc", "dynsrc", "poster", "data",
                               "codebase", "cite", "longdesc", "xlink:href"}) {
        if (lowerName == n) return true;
    }
    return false;
}

struct TagAttribute {
    std::string_view text;  // as written, from the name to the end of the value
    std::string_view name;
    std::string_view value;  // without quotes
    bool unclosed = false;   // a quoted value whose closing quote is missing
};

// Splits the part of a tag after its name into attributes as a browser's HTML tokenizer
// does: a name runs to a blank, "/" or "="; a value is double-quoted, single-quoted or runs
// to the next blank; "/" between attributes is skipped. `selfClosing` tells whether the
// body ends in such a "/".
std::vector<TagAttribute> ReadAttributes(std::string_view body, bool& selfClosing) {
    std::vector<TagAttribute> attributes;
    selfClosing = false;
    const size_t n = body.size();
    size_t p = 0;
    while (p < n) {
        if (IsHtmlSpace(body[p]) || body[p] == '/') {
            selfClosing = body[p] == '/';
            ++p;
            continue;
        }
        selfClosing = false;
        TagAttribute a;
        const size_t start = p++;  // the first character belongs to the name, even "="
        while (p < n && !IsHtmlSpace(body[p]) && body[p] != '/' && body[p] != '=') ++p;
        a.name = body.substr(start, p - start);
        size_t q = p;
        while (q < n && IsHtmlSpace(body[q])) ++q;
        if (q < n && body[q] == '=') {
            p = q + 1;
            while (p < n && IsHtmlSpace(body[p])) ++p;
            if (p < n && (body[p] == '"' || body[p] == '\'')) {
                const size_t close = body.find(body[p], p + 1);
                if (close == std::string_view::npos) {
                    a.value = body.substr(p + 1);
                    a.unclosed = true;
                    p = n;
                } else {
                    a.value = body.substr(p + 1, close - p - 1);
                    p = close + 1;
                }
            } else {
                const size_t valueStart = p;
                while (p < n && !IsHtmlSpace(body[p])) ++p;
                a.value = body.substr(valueStart, p - valueStart);
            }
        }
        a.text = body.substr(start, p - start);
        attributes.push_back(a);
    }
    return attributes;
}

// A named character reference that DecodeCharacterReferences does not know ("&midast;"): a
// browser may still resolve it, so a value holding one cannot be judged.
bool HasUnknownNamedReference(std::string_view s) {
    for (size_t i = s.find('&'); i != std::string_view::npos; i = s.find('&', i + 1)) {
        size_t p = i + 1;
        while (p < s.size() && IsAsciiAlnum(s[p])) ++p;
        if (p == i + 1 || p >= s.size() || s[p] != ';') continue;
        const std::string_view name = s.substr(i + 1, p - i - 1);
        bool known = false;
        for (const auto& ref : kNamedReferences) known = known || ref.name == name;
        if (!known) return true;
    }
    return false;
}

// A name that reads the same to every browser however the tag around it is written again:
// letters, digits, "-", "_", ":" and ".", starting with a letter, "_" or ":".
bool IsPlainAttributeName(std::string_view name) {
    if (name.empty()) return false;
    const char first = name.front();
    if (!(IsAsciiAlnum(first) && !(first >= '0' && first <= '9')) && first != '_' && first != ':') return false;
    for (char c : name)
        if (!IsAsciiAlnum(c) && c != '-' && c != '_' && c != ':' && c != '.') return false;
    return true;
}

bool IsHarmless(const TagAttribute& a) {
    if (a.unclosed) return false;
    const std::string name = text::AsciiLower(a.name);
    if (name.starts_with("on")) return false;
    if (name == "style") return !HasUnknownNamedReference(a.value) && IsSafeStyle(a.value);
    if (IsAddressAttribute(name))
        return !HasUnknownNamedReference(a.value) && IsSafeAddress(DecodeCharacterReferences(a.value));
    return true;
}

// An attribute as the rebuilt tag writes it: name="value", the value's own double quotes as
// "&quot;", so no attribute can run into the next one.
std::string CanonicalAttribute(const TagAttribute& a) {
    std::string out(a.name);
    if (a.text.size() == a.name.size()) return out;  // no value
    out += "=\"";
    for (char c : a.value) {
        if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    out += '"';
    return out;
}

// Start of the last character (code point) of a non-empty text.
size_t LastCharStart(std::string_view s) {
    size_t i = s.size() - 1;
    while (i > 0 && s.size() - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

}  // namespace

std::string SanitizeTag(std::string_view tag, const TStringList& allowedTags) {
    if (tag.empty()) return std::string();
    const size_t nameStart = (tag.size() > 2 && tag[1] == '/') ? 2 : 1;
    const size_t last = LastCharStart(tag);
    size_t nameEnd = nameStart;
    while (nameEnd < last) {
        size_t next = nameEnd;
        const char32_t c = text::NextCodePoint(tag, next);
        if (c == '/' || text::IsWhiteSpace(c) || next > last) break;
        nameEnd = next;
    }
    const std::string_view name = nameEnd > nameStart ? tag.substr(nameStart, nameEnd - nameStart) : std::string_view();
    bool allowed = false;
    for (const auto& item : allowedTags) allowed = allowed || text::EqualsIgnoreAsciiCase(item, name);
    if (name.empty() || !allowed) return HtmlEscape(tag);

    // Only one complete tag may pass: "<" first, ">" last and neither in between.
    if (tag.size() < 3 || tag[0] != '<' || tag.back() != '>' ||
        tag.substr(1, tag.size() - 2).find_first_of("<>") != std::string_view::npos)
        return HtmlEscape(tag);

    // A browser's tag name runs on to the next HTML blank or "/"; attributes follow it.
    size_t htmlNameEnd = nameEnd;
    while (htmlNameEnd < tag.size() - 1 && !IsHtmlSpace(tag[htmlNameEnd]) && tag[htmlNameEnd] != '/') ++htmlNameEnd;
    bool selfClosing = false;
    const auto attributes = ReadAttributes(tag.substr(htmlNameEnd, tag.size() - 1 - htmlNameEnd), selfClosing);
    bool dropped = false;
    for (const auto& a : attributes) dropped = dropped || !IsHarmless(a);
    if (!dropped) return std::string(tag);

    // Written again from what is kept: plain names only, every value quoted. Attributes as
    // written could change meaning once a neighbour is gone ('x ==" onclick=..."' after
    // 'onclick=1' was dropped gives x the value '="' and onclick its own attribute).
    std::string out(tag.substr(0, htmlNameEnd));
    for (const auto& a : attributes) {
        if (!IsHarmless(a) || !IsPlainAttributeName(a.name)) continue;
        out += ' ';
        out += CanonicalAttribute(a);
    }
    if (selfClosing) out += " /";
    out += '>';
    return out;
}

std::string SanitizeHtml(std::string_view text, const TStringList& allowedTags) {
    std::string out;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t open = rest.find('<');
        if (open == std::string_view::npos) {
            out += HtmlText(rest);
            break;
        }
        out += HtmlText(rest.substr(0, open));
        const std::string_view tagStart = rest.substr(open);  // from the "<"
        rest = rest.substr(open + 1);
        const size_t close = rest.find('>');
        if (close == std::string_view::npos) {
            out += "&lt;";
            out += HtmlText(rest);
            break;
        }
        const size_t nextOpen = rest.find('<');
        if (nextOpen < close) {
            out += "&lt;";
            out += HtmlText(rest.substr(0, nextOpen));
            rest = rest.substr(nextOpen);
            continue;
        }
        out += SanitizeTag(tagStart.substr(0, close + 2), allowedTags);
        rest = rest.substr(close + 1);
    }
    return out;
}

TStringList AnnotationTags() {
    TStringList tags = NewSortedList();
    for (const char* tag : {"a", "b", "div", "i", "span", "u", "em", "strong", "code", "pre"}) tags.Add(tag);
    return tags;
}

}  // namespace kelpics
