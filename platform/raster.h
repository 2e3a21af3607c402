#pragma once
// A small antialiased rasterizer over the 32-bit bitmap: filled polygons (non-zero winding),
// ellipses, strokes of polylines, and text from a scalable font through FreeType. Every shape
// is drawn by its exact area coverage per pixel: the colour is blended over the target by
// coverage * the colour's alpha; the target's alpha is kept. Nothing is drawn outside the
// target (coordinates may lie anywhere, shapes are clipped).
//
// Coordinates are in pixels with (0, 0) the top-left corner of the top-left pixel: the pixel
// (x, y) covers the square [x, x+1) x [y, y+1), so a rectangle from (2, 2) to (5, 4) covers
// exactly 3 x 2 whole pixels.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bitmap.h"

namespace kelpics::raster {

struct TPointF {
    double X = 0;
    double Y = 0;
};

// One or more closed contours filled together by the non-zero winding rule (a contour inside
// another of opposite direction makes a hole).
void FillPolygons(TBitmap32& target, const std::vector<std::vector<TPointF>>& contours, TColor32 colour);
void FillPolygon(TBitmap32& target, const std::vector<TPointF>& points, TColor32 colour);
void FillRect(TBitmap32& target, double left, double top, double right, double bottom, TColor32 colour);
void FillEllipse(TBitmap32& target, double cx, double cy, double rx, double ry, TColor32 colour);
// A stroke of `width` along the points, mitred joins (held to 4 x the half width) and butt
// ends; closed joins the last point to the first.
void StrokePolyline(TBitmap32& target, const std::vector<TPointF>& points, double width, TColor32 colour, bool closed);
// The outline of a rectangle: a stroke of `width` centred on its edges.
void StrokeRect(TBitmap32& target, double left, double top, double right, double bottom, double width, TColor32 colour);

struct TTextExtent {
    double Width = 0;    // advance of the whole text, in pixels
    double Ascent = 0;   // above the baseline
    double Descent = 0;  // below the baseline (positive)
    double LineHeight = 0;
};

// A bold sans-serif face (found through fontconfig; DejaVu Sans Bold where it is installed),
// loaded once for the program. Glyphs rendered at a pixel size are cached. Thread-safe.
class TFont {
public:
    // The program's font; throws kelpics::Exception when no scalable font can be found.
    static const TFont& Default();

    // One line of UTF-8 text at `pixelSize` (the em size in pixels). Invalid UTF-8 bytes and
    // characters the face lacks count as the face's missing glyph.
    TTextExtent Measure(std::string_view utf8, double pixelSize) const;
    // Draws one line with its baseline's start at (x, baseline).
    void Draw(TBitmap32& target, double x, double baseline, std::string_view utf8, double pixelSize, TColor32 colour) const;

    ~TFont();
    struct TImpl;

private:
    explicit TFont(std::unique_ptr<TImpl> impl);
    std::unique_ptr<TImpl> impl_;
};

}  // namespace kelpics::raster
