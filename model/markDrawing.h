#pragma once
// A screen's marks on its picture: the marks of a picture as one value, where each lies at a
// size and which is at a point (the hit tests). How they are drawn, and the redaction of what
// lies under a redaction area, is render/markPainter.h.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/marks.h"
#include "platform/bitmap.h"

namespace kelpics {

class TKelPic;

// The smallest side of a redaction block at the size the picture is published at.
constexpr int kRedactionBlock = 12;

struct TMarkPoint {
    double X = 0, Y = 0;  // ratios of the picture's width and height
    bool operator==(const TMarkPoint&) const = default;
};

// All the marks of one picture: the numbered place marks (number i + 1 at Places[i]) and the
// others.
struct TScreenMarks {
    std::vector<TMarkPoint> Places;
    TMarks Others;

    bool Empty() const { return Places.empty() && Others.Empty(); }
    bool HasRedaction() const;
    bool operator==(const TScreenMarks&) const = default;
};

TScreenMarks MarksOfPic(const TKelPic& pic);
// The marks at the precision the project file keeps them (place marks two decimals, the
// others five), so what is drawn is where the mark is read back.
void SnapPlaces(TScreenMarks& marks);
// Writes the marks into the picture's record (place marks renumbered 1.. in order).
void SetMarksOfPic(TKelPic& pic, const TScreenMarks& marks);

// Which mark: a place mark (by its index, number - 1) or one of the others.
struct TMarkRef {
    bool Place = false;
    int Index = 0;
    bool operator==(const TMarkRef&) const = default;
};

struct TRectF {
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
    double Width() const { return Right - Left; }
    double Height() const { return Bottom - Top; }
    bool Contains(double x, double y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
};

// The sizes of the marks drawn on a picture of width x height.
struct TMarkStyle {
    double Line = 3;         // outline and arrow width
    double DiscRadius = 11;  // a place mark's disc
    double DigitSize = 15;   // its digit
    double NoteSize = 13;    // a note's text
    double NotePadding = 5;
};
TMarkStyle MarkStyleFor(int width, int height);

// Where a mark lies on a picture of width x height, in its pixels: a box or redaction area
// its rectangle, a note its label (sized by its text, kept inside the picture), an arrow the
// rectangle round its line, a place mark its disc.
TRectF MarkFrame(const TScreenMarks& marks, TMarkRef ref, int width, int height);
// The lines of a note's text (between line feeds; a CR before one is dropped).
std::vector<std::string> NoteLines(const std::string& text);
// Where a note's label lies on a picture of width x height: sized by its text and the style,
// kept inside the picture.
TRectF NoteLabel(const TMark& m, int width, int height, const TMarkStyle& style);
// The topmost mark at (x, y) (pixels of a picture of width x height), with `slack` pixels
// of tolerance round thin marks; none when no mark is there.
std::optional<TMarkRef> MarkAt(const TScreenMarks& marks, double x, double y, int width, int height, double slack = 4);

// A redaction area in whole pixels of a picture of width x height (empty when it has no
// area there).
TPixelRect RedactionRect(const TMark& mark, int width, int height);
}  // namespace kelpics
