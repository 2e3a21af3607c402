#pragma once
// A screen's marks on its picture: where each lies at a size, how it is drawn, and the
// redaction of what lies under a redaction area.
//
// What is published is made in three steps: the full-size picture has its redaction areas
// covered for the size it is made at (so the resampler never sees what was under them), it is
// resized, and then, at that size, the areas are covered again (flat, sharp-edged) and the
// other marks drawn over it, antialiased, with line widths and labels sized for that size.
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
// The topmost mark at (x, y) (pixels of a picture of width x height), with `slack` pixels
// of tolerance round thin marks; none when no mark is there.
std::optional<TMarkRef> MarkAt(const TScreenMarks& marks, double x, double y, int width, int height,
                               double slack = 4);

// A redaction area in whole pixels of a picture of width x height (empty when it has no
// area there).
TPixelRect RedactionRect(const TMark& mark, int width, int height);
// The blocks of every redaction area on a picture of width x height, as many in each
// direction as blocks of kRedactionBlock fit in the area at gridWidth x gridHeight (at least
// one): each block at least kRedactionBlock pixels a side at the grid's size. A solid area is
// one block.
std::vector<TPixelRect> RedactionBlocks(const TMarks& marks, int width, int height, int gridWidth, int gridHeight);

// Covers every redaction area of the picture (at its own size), blocks laid out for a
// picture of gridWidth x gridHeight, and gives the flat rectangles it painted. A solid area
// is filled with its colour; a pixelated one is cut into blocks, each the mean of the picture
// round the area beside it (the strips along its edges, weighted by their nearness; pixels
// of any redaction area left out), or the area's colour where nothing is round it. No pixel
// painted depends on a pixel beneath a redaction area, and no other pixel is changed.
std::vector<TPixelRect> CoverRedactions(TBitmap32& picture, const TMarks& marks, int gridWidth, int gridHeight);

// The full-size picture with its redaction areas covered for a picture made from it at
// width x height (the picture itself when it has no redaction area), so that a resampler
// never sees what lies beneath them.
TBitmap32 CoveredFor(const TBitmap32& fullSize, const TMarks& marks, int width, int height);
// At the size it is shown or published at: the redaction areas covered again at that size,
// then the boxes, arrows, notes and place marks drawn over it. The flat rectangles are
// returned (for an encoder that must keep them flat).
std::vector<TPixelRect> DrawMarks(TBitmap32& picture, const TScreenMarks& marks);

// The colour of a mark of the palette, and of the text on a label of that colour.
TColor32 MarkColourValue(TMarkColour colour);
TColor32 MarkTextColour(TMarkColour colour);

}  // namespace kelpics
