#include "render/markdown.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/text.h"
#include "platform/xml.h"
#include "render/htmlSanitizer.h"
#include "render/kelPicsUtils.h"

namespace kelpics {

namespace {

// In the inline text being built a line feed stands for a line break; text never adds one
// (its white space is collapsed to blanks as HTML shows it).
constexpr char kBreak = '\n';

// Markup nested deeper than this shows as typed: libxml2's HTML parser stops at 256 levels
// and would lose the rest of the text.
constexpr int kMaxDepth = 100;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool IsControl(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
}

// Appends text that shows as typed; white space becomes one blank.
void AppendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        if (IsSpace(c)) {
            if (out.empty() || out.back() != ' ') out += ' ';
            continue;
        }
        if (IsControl(c)) continue;
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\\':
            case '`':
            case '*':
            case '_':
            case '[':
            case ']':
            case '#':
            case '|':
            case '~':
                out += '\\';
                out += c;
                break;
            default: out += c;
        }
    }
}

// A value of an attribute in double quotes, on one line.
std::string AttributeText(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default:
                if (IsSpace(c))
                    out += ' ';
                else if (!IsControl(c))
                    out += c;
        }
    }
    return out;
}

// A link's address as Markdown reads it back unchanged: no blank ends it, no parenthesis or
// backtick takes part in the syntax around it, no reference is decoded in it.
std::string LinkDestination(std::string_view address) {
    std::string out;
    for (char c : text::Trim(address)) {
        switch (c) {
            case ' ': out += "%20"; break;
            case '<': out += "%3C"; break;
            case '>': out += "%3E"; break;
            case '`': out += "%60"; break;
            case '&': out += "&amp;"; break;
            case '(':
            case ')':
            case '\\':
                out += '\\';
                out += c;
                break;
            default: out += c;
        }
    }
    return out;
}

size_t LongestRun(std::string_view text, char c) {
    size_t longest = 0, run = 0;
    for (char x : text) {
        run = x == c ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Inline text split into the blanks and breaks around it and what lies between.
struct TTrimmed {
    std::string_view lead, core, trail;
};

TTrimmed SplitBlanks(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == kBreak; };
    size_t begin = 0, end = s.size();
    while (begin < end && blank(s[begin])) ++begin;
    while (end > begin && blank(s[end - 1])) --end;
    return {s.substr(0, begin), s.substr(begin, end - begin), s.substr(end)};
}

// Appends inline text without doubling the blank where the two meet.
void AppendJoined(std::string& out, std::string_view piece) {
    if (!piece.empty() && piece.front() == ' ' && !out.empty() && out.back() == ' ') piece.remove_prefix(1);
    out += piece;
}

// Several breaks in a row (a blank line) as one: a paragraph cannot end inside emphasis or a
// link, so there the blank line stays a line break.
std::string SingleBreaks(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == kBreak) {
            while (i + 1 < s.size() && (s[i + 1] == kBreak || s[i + 1] == ' ')) ++i;
        }
        out += s[i];
    }
    return out;
}

// A line that would start a list, a setext heading underline, a thematic break or a table's
// delimiter row (":--" or "|---|" below a line makes GitHub's renderer a table of it) starts
// with its first character escaped. ("|" is escaped wherever text has one.)
void EscapeLineStart(std::string& line) {
    if (line.empty()) return;
    if (line[0] == '-' || line[0] == '+' || line[0] == '=' || line[0] == ':') {
        line.insert(0, "\\");
        return;
    }
    size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits > 0 && digits < line.size() && (line[digits] == '.' || line[digits] == ')')) line.insert(digits, "\\");
}

// How deep the tags of sanitized HTML nest (its text holds no "<", its tags no ">").
int NestingDepth(std::string_view html) {
    int depth = 0, deepest = 0;
    for (size_t open = html.find('<'); open != std::string_view::npos; open = html.find('<', open + 1)) {
        const size_t close = html.find('>', open);
        if (close == std::string_view::npos) break;
        if (html[open + 1] == '/')
            depth = std::max(0, depth - 1);  // an end tag that closes nothing changes nothing
        else if (html[close - 1] != '/')
            deepest = std::max(deepest, ++depth);
    }
    return deepest;
}

// The text of a code element: its text nodes as they stand, line breaks as line feeds.
void AppendCodeText(std::string& out, const xml::Node& node) {
    if (node.IsText()) {
        for (char c : node.Content())
            if (c == '\n' || c == '\t' || !IsControl(c)) out += c;
        return;
    }
    if (!node.IsElement()) return;
    if (node.Name() == "br") {
        out += '\n';
        return;
    }
    for (const xml::Node& child : node.AsElement().ChildNodes()) AppendCodeText(out, child);
}

class TAnnotationWriter {
public:
    std::string Write(const xml::Element& body) {
        BlockChildren(body);
        EndParagraph();
        std::string out;
        for (const std::string& block : blocks_) {
            if (!out.empty()) out += "\n\n";
            out += block;
        }
        return out;
    }

private:
    struct TContext {
        bool inLink = false;
    };

    std::vector<std::string> blocks_;
    std::string paragraph_;

    static void LineBoundary(std::string& out) {
        if (!out.empty() && out.back() != kBreak) out += kBreak;
    }

    void BlockChildren(const xml::Node& parent) {
        for (const xml::Node& child : parent.AsElement().ChildNodes()) Block(child);
    }

    // A node outside emphasis and links: a pre is a code block of its own here.
    void Block(const xml::Node& node) {
        const std::string name = node.Name();
        if (node.IsText() || name == "br" || name == "b" || name == "strong" || name == "i" || name == "em" || name == "a" ||
            name == "code") {
            Inline(node, paragraph_, {});
        } else if (name == "pre") {
            EndParagraph();
            CodeBlock(node);
        } else if (name == "div" || name == "p") {
            LineBoundary(paragraph_);
            BlockChildren(node);
            LineBoundary(paragraph_);
        } else if (node.IsElement()) {
            BlockChildren(node);
        }
    }

    void InlineChildren(const xml::Node& parent, std::string& out, TContext context) {
        for (const xml::Node& child : parent.AsElement().ChildNodes()) Inline(child, out, context);
    }

    void Inline(const xml::Node& node, std::string& out, TContext context) {
        if (node.IsText()) {
            AppendEscaped(out, node.Content());
            return;
        }
        if (!node.IsElement()) return;
        const std::string name = node.Name();
        if (name == "br") {
            out += kBreak;
        } else if (name == "b" || name == "strong") {
            Emphasis(node, out, context, "**");
        } else if (name == "i" || name == "em") {
            Emphasis(node, out, context, "*");
        } else if (name == "a") {
            Link(node, out, context);
        } else if (name == "code" || name == "pre") {
            std::string code;
            AppendCodeText(code, node);
            CodeSpan(out, code);
        } else if (name == "div" || name == "p") {
            LineBoundary(out);
            InlineChildren(node, out, context);
            LineBoundary(out);
        } else {
            InlineChildren(node, out, context);
        }
    }

    void Emphasis(const xml::Node& node, std::string& out, TContext context, std::string_view marker) {
        std::string inner;
        InlineChildren(node, inner, context);
        // Markers next to a blank do not count in Markdown: the blanks go outside them.
        const TTrimmed t = SplitBlanks(inner);
        AppendJoined(out, t.lead);
        if (!t.core.empty()) out.append(marker).append(SingleBreaks(t.core)).append(marker);
        AppendJoined(out, t.trail);
    }

    void Link(const xml::Node& node, std::string& out, TContext context) {
        std::string inner;
        InlineChildren(node, inner, {true});
        const std::optional<std::string> href = node.AsElement().Attribute("href");
        // Markdown has no link inside a link; an address that could run script is no link.
        if (context.inLink || !href || !IsSafeLinkAddress(*href)) {
            AppendJoined(out, inner);
            return;
        }
        const TTrimmed t = SplitBlanks(inner);
        AppendJoined(out, t.lead);
        if (!t.core.empty()) {
            // "!" right before the link would make it an image.
            if (!out.empty() && out.back() == '!') out.insert(out.size() - 1, "\\");
            out += '[';
            out += SingleBreaks(t.core);
            out += "](";
            out += LinkDestination(*href);
            out += ')';
        }
        AppendJoined(out, t.trail);
    }

    static void CodeSpan(std::string& out, std::string code) {
        for (char& c : code)
            if (IsSpace(c)) c = ' ';
        if (text::Trim(code).empty()) {
            if (!code.empty() && (out.empty() || out.back() != ' ')) out += ' ';
            return;
        }
        const std::string fence(LongestRun(code, '`') + 1, '`');
        const bool pad = code.front() == '`' || code.back() == '`' || (code.front() == ' ' && code.back() == ' ');
        // A backtick before the fence would lengthen it.
        if (!out.empty() && out.back() == '`') out += ' ';
        out += fence;
        if (pad) out += ' ';
        out += code;
        if (pad) out += ' ';
        out += fence;
    }

    void CodeBlock(const xml::Node& node) {
        std::string code;
        AppendCodeText(code, node);
        while (!code.empty() && code.front() == '\n') code.erase(0, 1);
        while (!code.empty() && (code.back() == '\n' || code.back() == ' ' || code.back() == '\t')) code.pop_back();
        if (code.empty()) return;
        const std::string fence(std::max<size_t>(3, LongestRun(code, '`') + 1), '`');
        blocks_.push_back(fence + "\n" + code + "\n" + fence);
    }

    // The paragraph text so far as paragraphs: a break is a hard line break, a blank line
    // ends a paragraph.
    void EndParagraph() {
        std::string paragraph;
        const auto finish = [&] {
            if (!paragraph.empty()) blocks_.push_back(paragraph);
            paragraph.clear();
        };
        size_t start = 0;
        while (start <= paragraph_.size()) {
            size_t end = paragraph_.find(kBreak, start);
            if (end == std::string::npos) end = paragraph_.size();
            std::string line = text::Trim(std::string_view(paragraph_).substr(start, end - start));
            start = end + 1;
            if (line.empty()) {
                finish();
                continue;
            }
            EscapeLineStart(line);
            if (!paragraph.empty()) paragraph += "\\\n";
            paragraph += line;
        }
        finish();
        paragraph_.clear();
    }
};

}  // namespace

std::string MarkdownText(std::string_view text) {
    std::string out;
    AppendEscaped(out, text);
    return text::Trim(out);
}

bool IsSafeLinkAddress(std::string_view address) {
    const std::string a = text::Trim(address);
    if (a.empty()) return false;
    for (char c : a)
        if (IsControl(c)) return false;
    const size_t colon = a.find(':');
    if (colon == std::string::npos || a.find_first_of("/?#") < colon) return true;
    const std::string scheme = text::AsciiLower(a.substr(0, colon));
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

std::string AnnotationMarkdown(std::string_view annotation, const TStringList& allowedTags) {
    const std::string text = text::NormalizeLineBreaks(annotation);
    std::string html = SanitizeHtml(text, allowedTags);
    if (NestingDepth(html) > kMaxDepth) html = SanitizeHtml(text, NewSortedList());
    if (text::Trim(html).empty()) return {};
    xml::Document doc;
    doc.ParseHtml("<html><body>" + html + "</body></html>");
    const xml::Element body = doc.Root().SelectSingle("body");
    if (!body) return {};
    return TAnnotationWriter().Write(body);
}

// ---- The article -------------------------------------------------------------------------

TMarkdownPageBuilder::TMarkdownPageBuilder(const TKelInstruction& instruction)
    : instruction_(instruction), allowedTags_(AnnotationTags()) {}

std::string TMarkdownPageBuilder::BuildPage() {
    std::vector<std::string> blocks;
    const std::string title = MarkdownText(instruction_.Heading());
    if (!title.empty()) blocks.push_back("# " + title);
    const TKelScreens& screens = instruction_.Screens();
    for (int i = 0; i < screens.Count(); ++i) {
        const TKelScreen& screen = *screens[i];
        std::string heading = "## Screen " + std::to_string(i + 1);
        const std::string caption = MarkdownText(screen.Caption());
        if (!caption.empty()) heading += ". " + caption;
        blocks.push_back(heading);
        const std::string fileName = screen.Pic().WebImageFileName();
        const std::string src = onImageSource_ ? onImageSource_(fileName) : std::string();
        if (!src.empty()) {
            // Markdown's image has no width: a picture shown at another size than its pixels
            // is an HTML tag with the width it is shown at (renderers that drop HTML would
            // drop it too, so only then).
            const int shown = screen.Pic().Width();
            const std::optional<TPixels> pixels = onImagePixels_ ? onImagePixels_(fileName) : std::nullopt;
            if (shown > 0 && pixels && pixels->Width > 0 && pixels->Width != shown)
                blocks.push_back("<img src=\"" + AttributeText(src) + "\" alt=\"" + AttributeText(screen.Caption()) +
                                 "\" width=\"" + std::to_string(shown) + "\">");
            else
                blocks.push_back("![" + MarkdownText(screen.Caption()) + "](" + LinkDestination(src) + ")");
        }
        const std::string annotation = AnnotationMarkdown(screen.Annotation(), allowedTags_);
        if (!annotation.empty()) blocks.push_back(annotation);
    }
    std::string out;
    for (const std::string& block : blocks) {
        if (!out.empty()) out += "\n\n";
        out += block;
    }
    return out + "\n";
}

}  // namespace kelpics
