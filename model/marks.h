#pragma once
// The marks of a screen's image besides its numbered place marks: rectangle outlines (a box
// round a control), arrows, short text notes and redaction areas. Positions and sizes are
// ratios of the image, so a resize keeps them in place. Kept in the project file as the
// element "marks" of "kel_pic", after "place_marks", written only when there is a mark (a
// picture without them keeps the older form to the byte); readers that do not know the
// element skip it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml.h"

namespace kelpics {

enum class TMarkKind { Box, Arrow, Note, Redact };

// The marks' palette: a strong default (red) and a few others.
enum class TMarkColour { Red, Yellow, Green, Blue, Black, White };
inline constexpr int kMarkColours = 6;

// How a redaction area is covered: a solid fill in its colour (black unless another is chosen),
// or blocks whose colours come from the picture round the area. Neither takes anything from
// what lies beneath it.
enum class TRedactStyle { Solid, Pixelate };

struct TMark {
    TMarkKind Kind = TMarkKind::Box;
    // Box, note and redaction: the top-left corner and the size. Arrow: the tail (X, Y) and
    // the head (X2, Y2). All ratios of the image's width and height.
    double X = 0, Y = 0, W = 0, H = 0;
    double X2 = 0, Y2 = 0;
    std::string Text;  // a note's text (lines separated by line feeds)
    TMarkColour Colour = TMarkColour::Red;
    TRedactStyle Style = TRedactStyle::Solid;  // a redaction area's

    bool operator==(const TMark&) const = default;

    // A box or a redaction area (black unless a colour is given), an arrow, a note.
    static TMark Area(TMarkKind kind, double x, double y, double w, double h,
                      std::optional<TMarkColour> colour = std::nullopt) {
        TMark m;
        m.Kind = kind, m.X = x, m.Y = y, m.W = w, m.H = h;
        m.Colour = colour ? *colour : kind == TMarkKind::Redact ? TMarkColour::Black : TMarkColour::Red;
        return m;
    }
    static TMark ArrowFrom(double x1, double y1, double x2, double y2, TMarkColour colour = TMarkColour::Red) {
        TMark m;
        m.Kind = TMarkKind::Arrow, m.X = x1, m.Y = y1, m.X2 = x2, m.Y2 = y2, m.Colour = colour;
        return m;
    }
    static TMark NoteAt(double x, double y, std::string text, TMarkColour colour = TMarkColour::Red) {
        TMark m;
        m.Kind = TMarkKind::Note, m.X = x, m.Y = y, m.Text = std::move(text), m.Colour = colour;
        return m;
    }
};

class TMarks {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    const TMark& operator[](int i) const { return items_.at(static_cast<size_t>(i)); }
    TMark& operator[](int i) { return items_.at(static_cast<size_t>(i)); }
    void Add(const TMark& mark) { items_.push_back(mark); }
    void Remove(int i) { items_.erase(items_.begin() + i); }
    void Clear() { items_.clear(); }
    const std::vector<TMark>& Items() const { return items_; }

    // The "marks" element with one child a mark ("box", "arrow", "note", "redact").
    xml::Element WriteXml(xml::Document& doc) const;
    // Reads the element's known children; an unknown child, or one whose numbers do not
    // read, is left out; ratios are held to 0..1 (a size to what stays within the image).
    void ReadXml(const xml::Element& el);

    bool operator==(const TMarks&) const = default;

private:
    std::vector<TMark> items_;
};

// A picture holds at most this many marks besides its place marks: a project file with more is
// read up to them (each mark is drawn at every repaint).
inline constexpr int kMaxMarks = 500;
// And at most this many numbered place marks.
inline constexpr int kMaxPlaceMarks = 9;
inline constexpr const char* kTooManyPlaceMarks = "A screen has at most 9 place marks.";

// A note's text as it is kept and drawn: valid UTF-8, line feeds kept, tabs as spaces, other
// control characters, the line and paragraph separators and the characters that show nothing
// (text::IsInvisibleFormat: zero-width ones, direction marks, tags, ...) left out.
std::string CleanNoteText(std::string_view text);

// A ratio as the "marks" element holds it: five decimals, "." whatever the locale.
std::string FormatMarkRatio(double value);
const char* MarkColourName(TMarkColour colour);
// "solid" or "pixelate": the "Style" attribute of a "redact" element (written only for
// "pixelate"; a missing or unknown one reads as solid).
const char* RedactStyleName(TRedactStyle style);

}  // namespace kelpics
