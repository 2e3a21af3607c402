#include "editor/stepCaptions.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "platform/text.h"

namespace kelpics {

namespace {

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte, so a broken
// name still advances).
std::size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

// White space of the names toolkits give: ASCII's, the no-break space, the line and paragraph
// separators and the ideographic space. Returns its length in bytes at `at`, 0 when none.
std::size_t SpaceAt(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') return 1;
    static constexpr std::array<std::string_view, 5> kWide{"\xC2\xA0", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE3\x80\x80",
                                                           "\xE2\x80\xAF"};
    for (const auto wide : kWide) {
        if (text.substr(at, wide.size()) == wide) return wide.size();
    }
    return 0;
}

// A control character or a character that shows nothing (text::IsInvisibleFormat): a program
// names its objects as it likes, and such characters would reach the caption unseen, turn it
// around or hide text in it.
bool IsInvisible(std::string_view c) {
    if (c.size() == 1) {
        const auto b = static_cast<unsigned char>(c[0]);
        return b < 0x20 || b == 0x7F;
    }
    if (c.size() == 2 && static_cast<unsigned char>(c[0]) == 0xC2 && static_cast<unsigned char>(c[1]) <= 0x9F) {
        return true;  // C1 controls
    }
    size_t pos = 0;
    return text::IsInvisibleFormat(text::NextCodePoint(c, pos));
}

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

bool IsOneOf(const std::string& role, std::initializer_list<std::string_view> roles) {
    return std::find(roles.begin(), roles.end(), role) != roles.end();
}

}  // namespace

std::string CaptionName(std::string_view name) {
    // The characters with each run of white space as one space, none at either end.
    std::vector<std::string_view> chars;
    bool pendingSpace = false;
    for (std::size_t at = 0; at < name.size();) {
        if (const std::size_t space = SpaceAt(name, at)) {
            pendingSpace = !chars.empty();
            at += space;
            continue;
        }
        const std::size_t length = std::min(SequenceLength(static_cast<unsigned char>(name[at])), name.size() - at);
        const std::string_view c = name.substr(at, length);
        at += length;
        if (IsInvisible(c)) continue;
        if (pendingSpace) chars.push_back(" ");
        pendingSpace = false;
        chars.push_back(c);
    }
    bool cut = false;
    if (chars.size() > kCaptionNameMaxChars) {
        // One character less than the limit, then the ellipsis.
        chars.resize(kCaptionNameMaxChars - 1);
        while (!chars.empty() && chars.back() == " ") chars.pop_back();
        cut = true;
    }
    std::string text;
    for (const auto c : chars) text += c;
    return cut ? text + "\xE2\x80\xA6" : text;
}

std::string StepCaption(const TClickedObject& clicked) {
    if (!clicked.Found) return "Click";
    const std::string name = CaptionName(clicked.Name);
    const std::string& role = clicked.Role;
    if (name.empty()) {
        const std::string title = CaptionName(clicked.WindowTitle);
        return title.empty() ? "Click" : "Click in " + Quoted(title);
    }
    if (IsOneOf(role, {"menu item", "menu", "popup menu", "radio menu item", "check menu item"})) {
        std::string path;
        for (const auto& menu : clicked.MenuPath) {
            const std::string part = CaptionName(menu);
            if (!part.empty()) path += part + " > ";
        }
        const std::string item = CaptionName(path + name);
        if (role == "check menu item") return (clicked.Checked ? "Check " : "Uncheck ") + Quoted(item);
        return "Select " + Quoted(item);
    }
    if (role == "check box") {
        return (clicked.Checked ? "Check " : "Uncheck ") + Quoted(name);
    }
    if (IsOneOf(role, {"text", "password text", "entry", "editbar", "spin button", "terminal", "document text"})) {
        return "Click in " + Quoted(name);
    }
    if (IsOneOf(role, {"list item", "table cell", "tree item"})) {
        const std::string container = CaptionName(clicked.Container);
        return "Select " + Quoted(name) + (container.empty() ? "" : " in " + Quoted(container));
    }
    if (role == "radio button") return "Select " + Quoted(name);
    if (role == "page tab") return "Open the " + Quoted(name) + " tab";
    return "Click " + Quoted(name);
}

}  // namespace kelpics
