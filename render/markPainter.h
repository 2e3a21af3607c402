#pragma once
// Drawing a screen's marks onto its picture, and the redaction of what lies under a
// redaction area.
//
// What is published is made in three steps: the full-size picture has its redaction areas
// covered for the size it is made at (so the resampler never sees what was under them), it is
// resized, and then, at that size, the areas are covered again (flat, sharp-edged) and the
// other marks drawn over it, antialiased, with line widths and labels sized for that size.
#include <vector>

#include "model/markDrawing.h"
#include "model/marks.h"
#include "platform/bitmap.h"

namespace kelpics {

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
