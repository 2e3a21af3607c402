#pragma once
// Cropping a screen's picture, without a window: the area a drag chose, taken to the full-size
// picture's own pixels, the picture cut to it, and the marks moved with it. A mark wholly
// outside the area is dropped; a box, a redaction area or an arrow partly outside is clipped
// to it (what is left of a redaction area still covers what it covered); a note or a place
// mark stays when its point is inside.
#include <optional>

#include "model/markDrawing.h"
#include "platform/bitmap.h"

namespace kelpics {

// A rectangle of the full-size picture, in its pixels.
struct TCropArea {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const TCropArea&) const = default;
};

// The area that the corners (x0, y0) and (x1, y1), ratios of the picture as shown (either corner
// first, beside the picture clipped to it), choose of a full-size picture of width x height:
// widened to whole pixels. None when less than a pixel either way is left, or the whole picture.
std::optional<TCropArea> CropAreaOf(double x0, double y0, double x1, double y1, int width, int height);

// The picture's pixels in the area (which lies within it).
TBitmap32 CropPicture(const TBitmap32& picture, const TCropArea& area);

// The marks of a width x height picture as marks of its area.
TScreenMarks CropMarks(const TScreenMarks& marks, int width, int height, const TCropArea& area);

}  // namespace kelpics
