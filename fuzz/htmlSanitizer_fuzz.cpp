// Fuzz target: the sanitizer of annotation HTML (SanitizeHtml, SanitizeTag). The input is an
// annotation; its sanitized text is read back the way a browser's HTML tokenizer reads it, and
// nothing it finds there may run script:
//   - every tag ends at its own ">" (no quote left open swallows the text after it), and no
//     comment, doctype or processing instruction gets through;
//   - every tag name is one of the allowed names (or the "<br/>" of a line break), at most
//     followed by characters a browser keeps in the name (an unknown element);
//   - no attribute of a start tag is an event handler ("on...");
//   - an address attribute (href, src, ...), its character references resolved as a browser
//     resolves them, has no scheme but http, https or mailto;
//   - a style value, its character references resolved as a browser does, then without CSS
//     comments and escapes, holds no expression(), script scheme, behavior or binding;
//   - every kept tag passes SanitizeTag again unchanged.
// The same checks hold for SanitizeTag of the whole input. A violation prints what it found
// and aborts.
// With KELPICS_FUZZ_SKIP_REBUILT=1 in the environment, tags that the sanitizer rebuilt (those
// not found as they are in the input) are not checked: for looking past a known fault there.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stringList.h"
#include "platform/text.h"
#include "render/htmlSanitizer.h"
#include "render/kelPicsUtils.h"

namespace {

using kelpics::TStringList;

bool skipRebuilt = false;
std::string_view currentInput;  // what the rebuilt tags are told apart by

// ---- The tag lists -------------------------------------------------------------------------

TStringList MakeList(std::initializer_list<const char*> names) {
    TStringList list = kelpics::NewSortedList();
    for (const char* n : names) list.Add(n);
    return list;
}

// What the article pages allow, and a wider list with image and paragraph tags.
const TStringList& ArticleTags() {
    static const TStringList list = MakeList({"a", "b", "div", "i", "span", "u", "em", "strong", "code", "pre"});
    return list;
}
const TStringList& WiderTags() {
    static const TStringList list = MakeList(
        {"a", "b", "div", "i", "span", "u", "em", "strong", "code", "pre", "img", "p", "br", "table", "td"});
    return list;
}

// ---- Reporting -----------------------------------------------------------------------------

[[noreturn]] void Fail(const char* what, std::string_view detail, std::string_view output) {
    std::fprintf(stderr, "htmlSanitizer_fuzz: %s: [%.*s]\n  in output: [%.*s]\n", what, static_cast<int>(detail.size()),
                 detail.data(), static_cast<int>(output.size()), output.data());
    std::abort();
}

bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Lower(c);
    return out;
}
int HexValue(char c) {
    if (IsAsciiDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ---- Character references as a browser resolves them in an attribute value ---------------

// Every named reference whose text begins with an ASCII character, plus the legacy forms
// without ";" of them. References to other characters are left as written: like the
// characters they stand for, "&" breaks a scheme and holds no CSS keyword.
struct NamedReference {
    std::string_view name;  // with its ";" when it needs one
    std::string_view text;
};
constexpr NamedReference kReferences[] = {
    {"Tab;", "\t"},
    {"NewLine;", "\n"},
    {"excl;", "!"},
    {"quot;", "\""},
    {"quot", "\""},
    {"QUOT;", "\""},
    {"QUOT", "\""},
    {"num;", "#"},
    {"dollar;", "$"},
    {"percnt;", "%"},
    {"amp;", "&"},
    {"amp", "&"},
    {"AMP;", "&"},
    {"AMP", "&"},
    {"apos;", "'"},
    {"lpar;", "("},
    {"rpar;", ")"},
    {"ast;", "*"},
    {"midast;", "*"},
    {"plus;", "+"},
    {"comma;", ","},
    {"period;", "."},
    {"sol;", "/"},
    {"colon;", ":"},
    {"semi;", ";"},
    {"lt;", "<"},
    {"lt", "<"},
    {"LT;", "<"},
    {"LT", "<"},
    {"equals;", "="},
    {"gt;", ">"},
    {"gt", ">"},
    {"GT;", ">"},
    {"GT", ">"},
    {"quest;", "?"},
    {"commat;", "@"},
    {"lsqb;", "["},
    {"lbrack;", "["},
    {"bsol;", "\\"},
    {"rsqb;", "]"},
    {"rbrack;", "]"},
    {"Hat;", "^"},
    {"lowbar;", "_"},
    {"UnderBar;", "_"},
    {"grave;", "`"},
    {"DiacriticalGrave;", "`"},
    {"lcub;", "{"},
    {"lbrace;", "{"},
    {"verbar;", "|"},
    {"vert;", "|"},
    {"VerticalLine;", "|"},
    {"rcub;", "}"},
    {"rbrace;", "}"},
    {"fjlig;", "fj"},
    {"nvlt;", "<\xE2\x83\x92"},
    {"nvgt;", ">\xE2\x83\x92"},
    {"bne;", "=\xE2\x83\xA5"},
    {"nbsp;", "\xC2\xA0"},
    {"nbsp", "\xC2\xA0"},
};

std::string DecodeAttributeValue(std::string_view v) {
    std::string out;
    size_t i = 0;
    while (i < v.size()) {
        if (v[i] == '\0') {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (v[i] != '&') {
            out += v[i++];
            continue;
        }
        if (i + 1 < v.size() && v[i + 1] == '#') {
            size_t p = i + 2;
            const bool hex = p < v.size() && (v[p] == 'x' || v[p] == 'X');
            if (hex) ++p;
            const size_t start = p;
            uint32_t value = 0;
            for (; p < v.size(); ++p) {
                const int d = hex ? HexValue(v[p]) : (IsAsciiDigit(v[p]) ? v[p] - '0' : -1);
                if (d < 0) break;
                value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
                if (value > 0x10FFFF) value = 0x110000;
            }
            if (p == start) {
                out += v[i++];
                continue;
            }
            if (p < v.size() && v[p] == ';') ++p;
            if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
            // 0x80..0x9F stand for windows-1252 characters: none of them is ASCII, so the C1
            // code point itself does as well here.
            kelpics::text::AppendUtf8(out, value);
            i = p;
            continue;
        }
        const std::string_view rest = v.substr(i + 1);
        const NamedReference* best = nullptr;
        for (const auto& ref : kReferences)
            if (rest.starts_with(ref.name) && (!best || ref.name.size() > best->name.size())) best = &ref;
        if (!best) {
            out += v[i++];
            continue;
        }
        const size_t after = i + 1 + best->name.size();
        // In an attribute a reference without ";" followed by "=" or a letter or digit stays text.
        if (!best->name.ends_with(';') && after < v.size() && (v[after] == '=' || IsAsciiAlnum(v[after]))) {
            out += v[i++];
            continue;
        }
        out += best->text;
        i = after;
    }
    return out;
}

// ---- Addresses -----------------------------------------------------------------------------

// The scheme a browser's URL parser finds (lower case), or empty for a relative address.
std::string SchemeOf(std::string_view url) {
    size_t b = 0, e = url.size();
    while (b < e && static_cast<unsigned char>(url[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(url[e - 1]) <= 0x20) --e;
    std::string s;
    for (char c : url.substr(b, e - b))
        if (c != '\t' && c != '\n' && c != '\r') s += c;
    if (s.empty() || !IsAsciiAlpha(s[0])) return {};
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] == ':') return Lower(std::string_view(s).substr(0, i));
        if (!IsAsciiAlnum(s[i]) && s[i] != '+' && s[i] != '-' && s[i] != '.') return {};
    }
    return {};
}

bool IsAllowedScheme(const std::string& scheme) {
    return scheme.empty() || scheme == "http" || scheme == "https" || scheme == "mailto";
}

bool IsAddressAttribute(std::string_view name) {
    for (std::string_view n : {"href", "src", "action", "formaction", "background", "lowsrc", "dynsrc", "poster", "data",
                               "codebase", "cite", "longdesc", "xlink:href"})
        if (name == n) return true;
    return false;
}

// ---- Style values --------------------------------------------------------------------------

std::string WithoutCssComments(std::string_view s) {
    std::string out;
    size_t pos = 0;
    while (pos < s.size()) {
        const size_t open = s.find("/*", pos);
        if (open == std::string_view::npos) break;
        out.append(s.substr(pos, open - pos));
        const size_t close = s.find("*/", open + 2);
        if (close == std::string_view::npos) return out;
        pos = close + 2;
    }
    if (pos < s.size()) out.append(s.substr(pos));
    return out;
}

std::string CssUnescaped(std::string_view s) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '\\') {
            out += s[i++];
            continue;
        }
        if (++i >= s.size()) break;
        if (HexValue(s[i]) >= 0) {
            uint32_t value = 0;
            for (int n = 0; n < 6 && i < s.size() && HexValue(s[i]) >= 0; ++n, ++i)
                value = value * 16 + static_cast<uint32_t>(HexValue(s[i]));
            if (s.substr(i).starts_with("\r\n"))
                i += 2;
            else if (i < s.size() && IsHtmlSpace(s[i]))
                ++i;
            if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
            kelpics::text::AppendUtf8(out, value);
        } else if (s[i] == '\n' || s[i] == '\r' || s[i] == '\f') {
            ++i;
        } else {
            out += s[i++];
        }
    }
    return out;
}

void CheckStyle(std::string_view decoded, std::string_view output) {
    std::string s;
    for (char c : CssUnescaped(WithoutCssComments(decoded))) {
        const auto b = static_cast<unsigned char>(c);
        if (b > 0x20 && b != 0x7F) s += Lower(c);
    }
    for (std::string_view bad : {"expression(", "javascript:", "vbscript:", "behavior:", "-moz-binding"})
        if (s.find(bad) != std::string::npos) Fail("script in a style value", decoded, output);
    for (size_t pos = 0; (pos = s.find("url(", pos)) != std::string::npos;) {
        pos += 4;
        const size_t close = s.find(')', pos);
        std::string address;
        for (char c : std::string_view(s).substr(pos, close == std::string::npos ? close : close - pos))
            if (c != '"' && c != '\'') address += c;
        if (!IsAllowedScheme(SchemeOf(address))) Fail("script address in a style value", decoded, output);
    }
}

// ---- The output read as a browser reads it -----------------------------------------------

struct Attribute {
    std::string name;  // lower case
    std::string value;
};

bool NameIsAllowed(std::string_view lowerName, const TStringList& allowed) {
    if (lowerName == "br") return true;  // the line breaks
    for (const auto& tag : allowed)
        if (lowerName.starts_with(Lower(tag))) return true;
    return false;
}

void CheckAttributes(const std::vector<Attribute>& attributes, std::string_view output) {
    for (const auto& a : attributes) {
        if (a.name.starts_with("on")) Fail("event handler kept", a.name, output);
        if (IsAddressAttribute(a.name)) {
            const std::string url = DecodeAttributeValue(a.value);
            if (!IsAllowedScheme(SchemeOf(url))) Fail("address with a script scheme kept", url, output);
        }
        if (a.name == "style") CheckStyle(DecodeAttributeValue(a.value), output);
    }
}

// Walks the output with the states of the HTML tokenizer that matter here (data, tag open,
// tag name, the attribute states). Returns the tags as found, from "<" to ">".
std::vector<std::string_view> ReadAsBrowser(std::string_view out, const TStringList& allowed) {
    std::vector<std::string_view> tags;
    const size_t n = out.size();
    size_t i = 0;
    while (i < n) {
        if (out[i] != '<') {
            ++i;
            continue;
        }
        const size_t tagStart = i;
        if (skipRebuilt) {
            const size_t end = out.find('>', tagStart);
            const std::string_view piece = out.substr(tagStart, end == std::string_view::npos ? end : end - tagStart + 1);
            if (end != std::string_view::npos && piece != "<br/>" && currentInput.find(piece) == std::string_view::npos) {
                i = end + 1;
                continue;
            }
        }
        size_t p = i + 1;
        const bool endTag = p < n && out[p] == '/';
        if (endTag) ++p;
        if (p >= n) break;  // "<" or "</" at the end: text
        if (out[p] == '!' || out[p] == '?') Fail("markup declaration kept", out.substr(tagStart), out);
        if (!IsAsciiAlpha(out[p])) {
            if (endTag) Fail("bogus end tag kept", out.substr(tagStart), out);
            i = p;  // "<" as text
            continue;
        }
        // Tag name.
        std::string name;
        while (p < n && !IsHtmlSpace(out[p]) && out[p] != '/' && out[p] != '>') name += Lower(out[p++]);
        if (p >= n) Fail("tag without its \">\"", out.substr(tagStart), out);
        if (!NameIsAllowed(name, allowed)) Fail("tag not allowed", name, out);
        // Attributes.
        std::vector<Attribute> attributes;
        bool closed = false;
        while (p < n && !closed) {
            const char c = out[p];
            if (IsHtmlSpace(c) || c == '/') {
                ++p;
                continue;
            }
            if (c == '>') {
                closed = true;
                ++p;
                break;
            }
            Attribute a;
            a.name += Lower(out[p++]);  // the first character belongs to the name, even "="
            while (p < n && !IsHtmlSpace(out[p]) && out[p] != '/' && out[p] != '>' && out[p] != '=')
                a.name += Lower(out[p++]);
            size_t q = p;
            while (q < n && IsHtmlSpace(out[q])) ++q;
            if (q < n && out[q] == '=') {
                p = q + 1;
                while (p < n && IsHtmlSpace(out[p])) ++p;
                if (p < n && (out[p] == '"' || out[p] == '\'')) {
                    const char quote = out[p++];
                    const size_t valueStart = p;
                    while (p < n && out[p] != quote) {
                        if (out[p] == '>') Fail("quoted value runs past the end of its tag", out.substr(tagStart), out);
                        ++p;
                    }
                    if (p >= n) Fail("quoted value never closed", out.substr(tagStart), out);
                    a.value = out.substr(valueStart, p - valueStart);
                    ++p;
                } else {
                    const size_t valueStart = p;
                    while (p < n && !IsHtmlSpace(out[p]) && out[p] != '>') ++p;
                    a.value = out.substr(valueStart, p - valueStart);
                }
            }
            attributes.push_back(std::move(a));
        }
        if (!closed) Fail("tag without its \">\"", out.substr(tagStart), out);
        if (!endTag) CheckAttributes(attributes, out);
        tags.push_back(out.substr(tagStart, p - tagStart));
        i = p;
    }
    return tags;
}

void Check(std::string_view input, const TStringList& allowed) {
    const std::string out = kelpics::SanitizeHtml(input, allowed);
    for (std::string_view tag : ReadAsBrowser(out, allowed)) {
        if (tag == "<br/>" && allowed.IndexOf("br") < 0) continue;
        // A kept tag is harmless, so it passes again as it is.
        if (kelpics::SanitizeTag(tag, allowed) != tag) Fail("kept tag changes when sanitized again", tag, out);
    }
    const std::string tag = kelpics::SanitizeTag(input, allowed);
    ReadAsBrowser(tag, allowed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* skip = std::getenv("KELPICS_FUZZ_SKIP_REBUILT");
    skipRebuilt = skip && std::string_view(skip) == "1";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;  // annotations are short; the checks are quadratic at worst
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    currentInput = input;
    Check(input, ArticleTags());
    Check(input, WiderTags());
    return 0;
}
