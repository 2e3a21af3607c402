/*
 * Produces the text pieces of the generated pages: escaped text, form fields and links assembled
 * with Concat, command and resource addresses, the reversible path encoding used inside them, URL
 * encoding and decoding, and the page frame. Most functions build a new string from their
 * arguments and keep no state; ResourceUrl reads the running program's path on each call.
 * HtmlEscape is applied to captions and values placed in element text or inside double-quoted
 * attributes, while names and extras pass through untouched. UrlPathToPath undoes PathToUrlPath
 * character for character.
 */
#include "render/kelPicsUtils.h"

#include <filesystem>
#include <initializer_list>
#include <system_error>

#include "platform/folders.h"
#include "platform/text.h"

namespace kelpics {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// Joins the parts with one allocation: the total size is summed first and reserved, then each part
// is appended in order.
std::string Concat(std::initializer_list<std::string_view> parts) {
    size_t size = 0;
    for (auto p : parts) size += p.size();
    std::string out;
    out.reserve(size);
    for (auto p : parts) out.append(p);
    return out;
}

// The value of one hex digit of either letter case, or -1 for any other code point; UrlDecode uses
// the -1 to reject an escape.
int HexDigitValue(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

}  // namespace

// ---- Escaping and text -------------------------------------------------------------------

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One byte at a time: the three escaped characters are ASCII, so the bytes of multi-byte UTF-8
    // characters pass through unchanged. Escaping '"' keeps a value from ending the double-quoted
    // attributes built below.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string LineBreaksToBr(std::string_view text) { return text::ReplaceAll(text, kCrLf, "<br/>"); }

std::string HtmlText(std::string_view text) { return LineBreaksToBr(HtmlEscape(text)); }

std::string NormalizeLineBreaks(std::string_view text) { return text::NormalizeLineBreaks(text); }

std::string Truncate(std::string_view text, int max) {
    // Example: "abcdef" with max 3 gives "abc..."; with max 6 or more the text comes back as it
    // is. Length and Left count code points, so a multi-byte character is never split.
    const size_t limit = max < 0 ? 0 : static_cast<size_t>(max);
    if (limit >= text::Length(text)) return std::string(text);
    return text::Left(text, limit) + "...";
}

// Example: "50%" becomes "50%%".
std::string EscapePercent(std::string_view text) { return text::ReplaceAll(text, "%", "%%"); }

// ---- Form elements and links -------------------------------------------------------------

std::string SubmitButton(std::string_view name, std::string_view caption, std::string_view extra) {
    return Concat({"<input type=\"submit\" name=\"", name, "\" value=\"", HtmlEscape(caption), "\" ", extra, "/>"});
}

std::string HiddenInput(std::string_view name, std::string_view value) {
    return Concat({"<input type=\"hidden\" name=\"", name, "\" value=\"", HtmlEscape(value), "\">"});
}

std::string CheckBox(std::string_view name, bool checked) {
    // Unchecked, the empty word leaves two blanks before "/>", which HTML ignores.
    return Concat({"<input type=\"checkbox\" name=\"", name, "\" ", checked ? "checked" : "", " />"});
}

std::string TextInput(std::string_view name, std::string_view value, std::string_view extra) {
    return Concat({"<input type=\"text\" name=\"", name, "\" value=\"", HtmlEscape(value), "\" ", extra, "/>"});
}

std::string PasswordInput(std::string_view name, std::string_view value, std::string_view extra) {
    return Concat({"<input type=\"password\" name=\"", name, "\" value=\"", HtmlEscape(value), "\" ", extra, "/>"});
}

std::string NumberInput(std::string_view name, int64_t number, std::string_view extra) {
    // The number needs no escaping: std::to_string gives only digits and a leading minus.
    return Concat({"<input type=\"text\" name=\"", name, "\" value=\"", std::to_string(number),
                   "\" style=\"text-align: right;\" ", extra, "/>"});
}

std::string OptionTag(std::string_view text, std::string_view value, bool selected) {
    return Concat({"<option value=\"", value, "\" ", selected ? "selected" : "", ">", HtmlEscape(text), "</option>"});
}

std::string SelectTag(std::string_view name, std::string_view options, std::string_view extra) {
    return Concat({"<select name=\"", name, "\" ", extra, ">", options, "</select>"});
}

std::string Link(std::string_view caption, std::string_view url, std::string_view extra) {
    return Concat({"<a href=\"", url, "\" ", extra, ">", caption, "</a>"});
}

std::string ResourceImage(std::string_view path, std::string_view alt, std::string_view extra) {
    return Concat({"<img src=\"", ResourceUrl(path), "\" alt=\"", HtmlEscape(alt), "\" ", extra, ">"});
}

// ---- Addresses ---------------------------------------------------------------------------

std::string WebOpenUrl(std::string_view url) { return "kelpics://web_open/?url=" + UrlEncode(url); }

// The path is encoded for UrlPathToPath first and only then URL-encoded, so "%" and "|" survive
// both layers; e.g. "C:\a" becomes "C|%5Ca" and then "C%7C%255Ca".
std::string ShowUrl(std::string_view projectFile) { return "kelpics://show/?file=" + UrlEncode(PathToUrlPath(projectFile)); }

std::string ResourceUrl(std::string_view path) {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return Concat({"res://", ec ? std::string() : program.string(), path});
}

std::string PathToUrlPath(std::string_view path) {
    std::string out;
    out.reserve(path.size() + 8);
    // Example: "C:\50%|x" gives "C|%5C50%25%7Cx". "%" is escaped as well, since otherwise a path
    // already containing "%7C" would come back with "|" in its place.
    for (char c : path) {
        switch (c) {
            case '%': out += "%25"; break;
            case '|': out += "%7C"; break;
            case '\\': out += "%5C"; break;
            case ':': out += '|'; break;
            default: out += c;
        }
    }
    return out;
}

std::string UrlPathToPath(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Up to three characters, fewer near the end of the text, so a trailing "%7" matches no
        // escape and is copied as it is.
        const std::string_view escape = text.substr(i, 3);
        // Only a bare "|" stands for ":", because PathToUrlPath writes every real "|" as "%7C";
        // after an escape, i skips its two remaining characters.
        if (text[i] == '|') {
            out += ':';
        } else if (escape == "%7C" || escape == "%7c") {
            out += '|';
            i += 2;
        } else if (escape == "%5C" || escape == "%5c") {
            out += '\\';
            i += 2;
        } else if (escape == "%25") {
            out += '%';
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string FileUrl(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    out.reserve(out.size() + path.size() * 3);
    for (char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' ||
            b == '~' || b == '/') {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}

std::string NormalizeHttpUrl(std::string_view text) {
    std::string url = text::Trim(text);
    if (url.empty() || text::StartsWithIgnoreAsciiCase(url, "http://") || text::StartsWithIgnoreAsciiCase(url, "https://"))
        return url;
    return "http://" + url;
}

std::string UrlEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Example: "a b/" becomes "a+b%2F"; an escaped byte is split into its high and low four
        // bits, each looked up in kHex.
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) {
            out += c;
        } else if (b == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}

std::string UrlDecode(std::string_view text) {
    // Plus signs become blanks before the escapes are read, so "%2B" still decodes to a literal
    // "+".
    const std::string s = text::ReplaceAll(text, "+", " ");
    std::string bytes;
    bytes.reserve(s.size());
    size_t pos = 0;
    while (pos < s.size()) {
        size_t next = pos;
        text::NextCodePoint(s, next);
        if (s[pos] != '%') {
            // A character other than an escape keeps its UTF-8 bytes (an invalid byte stays
            // as it is and fails the final check).
            bytes.append(s, pos, next - pos);
            pos = next;
            continue;
        }
        // The two characters after "%"; fewer at the end of the text are dropped likewise.
        pos = next;
        int value = 0;
        bool isHex = true;
        // Each digit is read as a whole code point, so a multi-byte character after "%" is
        // consumed and fails HexDigitValue. Example: "%41" gives 4 * 16 + 1 = 65, the byte 'A';
        // "%4G" and a trailing "%4" add nothing.
        for (int i = 0; i < 2; ++i) {
            if (pos >= s.size()) {
                isHex = false;
                break;
            }
            const int digit = HexDigitValue(text::NextCodePoint(s, pos));
            if (digit < 0) isHex = false;
            value = value * 16 + digit;
        }
        // A zero byte is dropped like an invalid escape, so "%00" adds nothing.
        if (isHex && value >= 1) bytes += static_cast<char>(value);
    }
    // Escapes can assemble bytes that are not UTF-8, such as "%FF" alone; the whole result is then
    // discarded, not returned in part.
    if (!text::IsValidUtf8(bytes)) return std::string();
    return bytes;
}

// ---- Files and lists ---------------------------------------------------------------------

bool IsOutsideWindowsFolder(std::string_view file) {
    // Example: "C:\Windows\System32\x.dll" gives the folder "c:\windows\system32\", which begins
    // with the prefix, so the result is false. A name with no separator has an empty folder, which
    // becomes "/" and counts as outside.
    const size_t sep = file.find_last_of("/\\");
    std::string folder(sep == std::string_view::npos ? std::string_view() : file.substr(0, sep + 1));
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += '/';
    return !text::AsciiLower(text::Trim(folder)).starts_with("c:\\windows\\");
}

void DeleteFileIfExists(const std::string& path) { folders::DeleteFileIfExists(path); }

TStringList NewSortedList() {
    TStringList list;
    list.SetCaseSensitive(false);
    list.SetDuplicates(TDuplicates::dupIgnore);
    list.SetSorted(true);
    return list;
}

// ---- Page frame --------------------------------------------------------------------------

std::string StyleBlock(std::string_view pageCss) {
    // Page rules follow this body rule in the same style element, so a later rule for body wins;
    // kStripBaseCss uses that to bring min-width back to 0.
    constexpr std::string_view kBodyRule =
        "body { background-color: #fff; font-family: verdana, arial, sans-serif; "
        "text-align: center; min-width: 700px; margin: 0; }";
    return Concat({"<style type=\"text/css\">", kCrLf, kBodyRule, kCrLf, pageCss, kCrLf, "</style>"});
}

std::string PageFrame(std::string_view head, std::string_view body) {
    constexpr std::string_view kDoctype =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">";
    return Concat({kDoctype, kCrLf, "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">", kCrLf,
                   "<head>", head, "</head>", kCrLf, "<body><div class=\"page_body\">", body, "</div></body>", kCrLf,
                   "</html>"});
}

std::string StyledPage(std::string_view baseCss, std::string_view rules, std::string_view body) {
    std::string css(baseCss);
    css += rules;
    return PageFrame(StyleBlock(css), body);
}

}  // namespace kelpics
