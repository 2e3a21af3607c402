/*
 * Writes a picture's marks as the project file's "marks" element, reads them back, and cleans note
 * text. WriteXml writes one child per mark, with its ratios in five decimals. ReadXml skips a
 * child it does not know or whose numbers do not read, and holds every ratio to 0..1. It stops at
 * kMaxMarks marks. The colour names are found by the enum's order, in both directions.
 */
#include "model/marks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/text.h"

namespace kelpics {

namespace {

// In TMarkColour's order: MarkColourName indexes this by the enum value, and ReadXml casts the
// index back.
constexpr const char* kColourNames[kMarkColours] = {"red", "yellow", "green", "blue", "black", "white"};

// A value outside the enum falls through to "box".
const char* KindName(TMarkKind kind) {
    switch (kind) {
        case TMarkKind::Box: return "box";
        case TMarkKind::Arrow: return "arrow";
        case TMarkKind::Note: return "note";
        case TMarkKind::Redact: return "redact";
    }
    return "box";
}

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0) + 0.0; }  // never -0

// A missing attribute, text that does not parse, or a NaN or infinity gives none, and ReadXml then
// skips the mark. A value out of range is clamped: "1.7" reads as 1.
std::optional<double> RatioAttribute(const xml::Element& el, const char* name) {
    const auto text = el.Attribute(name);
    if (!text) return std::nullopt;
    const auto v = text::ParseDecimal(*text);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return Clamp01(*v);
}

}  // namespace

// A value that is not finite is written as 0. Examples: 0.123456 gives "0.12346", and 1.5 gives
// "1.00000".
std::string FormatMarkRatio(double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.5f", std::isfinite(value) ? Clamp01(value) : 0.0);
    return buf;
}

// Goes through code points: line feeds are kept, a tab becomes one space, and C0, DEL and C1
// controls are dropped. So "a\r\nb" becomes "a\nb". Separators and invisible format characters are
// also dropped; everything else is encoded again.
std::string CleanNoteText(std::string_view text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = text::NextCodePoint(text, pos);
        if (cp == '\n')
            out += '\n';
        else if (cp == '\t')
            out += ' ';
        else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
            continue;
        else if (cp == 0x2028 || cp == 0x2029 || text::IsInvisibleFormat(cp))
            continue;
        else
            text::AppendUtf8(out, cp);
    }
    return out;
}

const char* MarkColourName(TMarkColour colour) { return kColourNames[static_cast<int>(colour)]; }

// Any style other than Pixelate gives "solid".
const char* RedactStyleName(TRedactStyle style) { return style == TRedactStyle::Pixelate ? "pixelate" : "solid"; }

xml::Element TMarks::WriteXml(xml::Document& doc) const {
    xml::Element el = doc.CreateElement("marks");
    // A line feed after the opening tag and after each child puts every mark on its own line.
    el.AppendLineFeed();
    for (const TMark& m : items_) {
        xml::Element child = doc.CreateElement(KindName(m.Kind));
        // An arrow writes its two ends; every other kind writes X, Y, W and H, notes included.
        if (m.Kind == TMarkKind::Arrow) {
            child.SetAttribute("X1", FormatMarkRatio(m.X));
            child.SetAttribute("Y1", FormatMarkRatio(m.Y));
            child.SetAttribute("X2", FormatMarkRatio(m.X2));
            child.SetAttribute("Y2", FormatMarkRatio(m.Y2));
        } else {
            child.SetAttribute("X", FormatMarkRatio(m.X));
            child.SetAttribute("Y", FormatMarkRatio(m.Y));
            child.SetAttribute("W", FormatMarkRatio(m.W));
            child.SetAttribute("H", FormatMarkRatio(m.H));
        }
        // A redaction area in its usual form (solid black) keeps the older form to the byte.
        if (m.Kind != TMarkKind::Redact || m.Colour != TMarkColour::Black)
            child.SetAttribute("Colour", MarkColourName(m.Colour));
        // The style is written only for pixelate.
        if (m.Kind == TMarkKind::Redact && m.Style != TRedactStyle::Solid)
            child.SetAttribute("Style", RedactStyleName(m.Style));
        // The text as an attribute: the screen's annotation is the text of its element, and a
        // reader that does not know the marks must not find the note's text in it.
        if (m.Kind == TMarkKind::Note) child.SetAttribute("Text", m.Text);
        el.AppendChild(child);
        el.AppendLineFeed();
    }
    return el;
}

void TMarks::ReadXml(const xml::Element& el) {
    // Cleared first, so a null or differently named element leaves no marks.
    Clear();
    if (el.IsNull() || el.Name() != "marks") return;
    for (const auto& node : el.ChildNodes()) {
        const xml::Element child = node.AsElement();
        // Text and other non-element nodes are skipped.
        if (child.IsNull()) continue;
        TMark m;
        const std::string name = child.Name();
        if (name == "box")
            m.Kind = TMarkKind::Box;
        else if (name == "arrow")
            m.Kind = TMarkKind::Arrow;
        else if (name == "note")
            m.Kind = TMarkKind::Note;
        else if (name == "redact")
            m.Kind = TMarkKind::Redact;
        else
            continue;
        if (m.Kind == TMarkKind::Arrow) {
            const auto x1 = RatioAttribute(child, "X1"), y1 = RatioAttribute(child, "Y1");
            const auto x2 = RatioAttribute(child, "X2"), y2 = RatioAttribute(child, "Y2");
            // Any missing or unreadable coordinate drops the mark whole.
            if (!x1 || !y1 || !x2 || !y2) continue;
            m.X = *x1, m.Y = *y1, m.X2 = *x2, m.Y2 = *y2;
        } else {
            const auto x = RatioAttribute(child, "X"), y = RatioAttribute(child, "Y");
            const auto w = RatioAttribute(child, "W"), h = RatioAttribute(child, "H");
            if (!x || !y || !w || !h) continue;
            m.X = *x, m.Y = *y;
            // The size is cut so the area ends within the image: X 0.9 with W 0.3 gives W of about
            // 0.1.
            m.W = std::min(*w, 1.0 - m.X);
            m.H = std::min(*h, 1.0 - m.Y);
        }
        // A redaction area starts black and other kinds keep red. A missing or unknown colour name
        // leaves that default.
        if (m.Kind == TMarkKind::Redact) m.Colour = TMarkColour::Black;
        const std::string colour = child.Attribute("Colour").value_or("");
        for (int i = 0; i < kMarkColours; ++i)
            if (colour == kColourNames[i]) m.Colour = static_cast<TMarkColour>(i);
        if (m.Kind == TMarkKind::Redact && child.Attribute("Style").value_or("") == "pixelate")
            m.Style = TRedactStyle::Pixelate;
        // A note's text is cleaned on reading as well.
        if (m.Kind == TMarkKind::Note) m.Text = CleanNoteText(child.Attribute("Text").value_or(""));
        items_.push_back(std::move(m));
        // The check comes after the push, so at most kMaxMarks marks are kept and later children
        // are ignored.
        if (Count() >= kMaxMarks) break;
    }
}

}  // namespace kelpics
