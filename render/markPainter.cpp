/*
 * Paints an annotated picture: redaction areas are covered first, then boxes, arrows and notes,
 * then numbered place discs, so later kinds lie on top of earlier ones. Mark positions are
 * fractions of the picture's width and height, multiplied by its pixel size when drawn. A
 * redaction area is split into blocks whose count comes from a grid size separate from the painted
 * size, so pictures of different sizes show the same number of blocks. A pixelated block takes a
 * colour blended from the uncovered pixels around its area, while a solid area is one block of the
 * mark's colour. CoverRedactions returns the painted blocks, and RedactionBlocks lays out blocks
 * the same way without painting.
 */
#include "render/markPainter.h"

#include <algorithm>
#include <cmath>

#include "platform/raster.h"

namespace kelpics {

namespace {

constexpr TColor32 kWhite = Color32(255, 255, 255);

void DrawArrow(TBitmap32& picture, double x1, double y1, double x2, double y2, double line, TColor32 colour) {
    const double dx = x2 - x1, dy = y2 - y1, len = std::hypot(dx, dy);
    // The negated test also returns for NaN coordinates, not only for an arrow of zero length.
    if (!(len > 0)) return;
    const double ux = dx / len, uy = dy / len;
    // The head is five line widths long, but never longer than the arrow, and 4.4 line widths
    // across; e.g. a line of 2 over 100 pixels gives a head 10 long and 8.8 wide, with its base 90
    // pixels along.
    const double headLength = std::min(len, line * 5), headHalf = line * 2.2;
    const double bx = x2 - ux * headLength, by = y2 - uy * headLength;
    // The shaft is stroked only when some length is left before the head, and it runs half a pixel
    // past the head's base, so no seam shows between stroke and triangle.
    if (len > headLength) raster::StrokePolyline(picture, {{x1, y1}, {bx + ux * 0.5, by + uy * 0.5}}, line, colour, false);
    raster::FillPolygon(picture,
                        {{x2, y2}, {bx - uy * headHalf, by + ux * headHalf}, {bx + uy * headHalf, by - ux * headHalf}},
                        colour);
}

void DrawNote(TBitmap32& picture, const TMark& m, const TMarkStyle& style) {
    const TRectF r = NoteLabel(m, picture.Width(), picture.Height(), style);
    // The label is filled with the mark's colour and the lines are written over it in
    // MarkTextColour, which picks black on yellow and white.
    raster::FillRect(picture, r.Left, r.Top, r.Right, r.Bottom, MarkColourValue(m.Colour));
    const auto& font = raster::TFont::Default();
    // "Ag" measures both a tall capital and a descender, so one ascent and one line height serve
    // every line; the first baseline sits the padding plus the ascent below the top.
    const raster::TTextExtent ext = font.Measure("Ag", style.NoteSize);
    double baseline = r.Top + style.NotePadding + ext.Ascent;
    for (const std::string& line : NoteLines(m.Text)) {
        // Only the drawing position is rounded while the baseline itself advances unrounded, so
        // rounding does not build up over many lines.
        font.Draw(picture, r.Left + style.NotePadding, std::round(baseline), line, style.NoteSize, MarkTextColour(m.Colour));
        baseline += ext.LineHeight;
    }
}

void DrawPlace(TBitmap32& picture, int number, double cx, double cy, const TMarkStyle& style) {
    const double r = style.DiscRadius;
    // A thin white ring keeps the disc visible on red.
    raster::FillEllipse(picture, cx, cy, r + style.Line * 0.5, r + style.Line * 0.5, kWhite);
    raster::FillEllipse(picture, cx, cy, r, r, MarkColourValue(TMarkColour::Red));
    const auto& font = raster::TFont::Default();
    // One character from '0' plus number; DrawMarks numbers the places from 1.
    const std::string digit(1, char('0' + number));
    const raster::TTextExtent ext = font.Measure(digit, style.DigitSize);
    // Digits have no descent: the digit's height is about the ascent of capitals.
    const double capHeight = style.DigitSize * 0.73;
    // The baseline goes half a cap height below the centre, so the digit's body is centred on cy;
    // e.g. a size of 20 puts it 7.3 pixels below. The measured width is halved for the horizontal
    // centre.
    font.Draw(picture, std::round(cx - ext.Width / 2), std::round(cy + capHeight / 2), digit, style.DigitSize, kWhite);
}

}  // namespace

namespace {

// The blocks of one redaction area (rectangle r at this size, g at the grid's size).
void AreaBlocks(const TMark& m, const TPixelRect& r, const TPixelRect& g, std::vector<TPixelRect>& blocks,
                int* columns = nullptr, int* rows = nullptr) {
    const int w = r.Right - r.Left, h = r.Bottom - r.Top;
    // Never more blocks than pixels: a grid larger than the picture gives no empty block.
    const int nx = m.Style == TRedactStyle::Solid ? 1 : std::clamp((g.Right - g.Left) / kRedactionBlock, 1, std::max(w, 1));
    const int ny = m.Style == TRedactStyle::Solid ? 1 : std::clamp((g.Bottom - g.Top) / kRedactionBlock, 1, std::max(h, 1));
    // The counts come from g, the area at the grid's size, while the edges come from r, so an area
    // has the same number of blocks at every painted size.
    if (columns) *columns = nx;
    if (rows) *rows = ny;
    for (int j = 0; j < ny; ++j) {
        // Edges are proportional positions computed in 64 bits, so the blocks tile the area with
        // no gap or overlap and differ in size by at most one pixel; e.g. a width of 10 in 3
        // columns gives edges 0, 3, 6 and 10. Blocks are pushed row by row, left to right.
        const int top = r.Top + int(int64_t(h) * j / ny), bottom = r.Top + int(int64_t(h) * (j + 1) / ny);
        for (int i = 0; i < nx; ++i) {
            const int left = r.Left + int(int64_t(w) * i / nx), right = r.Left + int(int64_t(w) * (i + 1) / nx);
            blocks.push_back({left, top, right, bottom});
        }
    }
}

// The sums of a strip's pixels that lie in no redaction area.
struct TStrip {
    double Sum[4] = {0, 0, 0, 0};  // alpha, red, green, blue
    // The number of pixels summed; zero when the strip lies outside the picture or wholly beneath
    // areas, and such a strip is then skipped.
    uint64_t Count = 0;
};

// covered holds one byte per picture pixel, row by row, nonzero beneath a redaction area. The
// strip is clipped to the picture first, so any part outside contributes nothing.
TStrip StripAround(const TBitmap32& picture, const std::vector<uint8_t>& covered, int left, int top, int right, int bottom) {
    TStrip s;
    const int w = picture.Width();
    left = std::max(left, 0), top = std::max(top, 0);
    right = std::min(right, w), bottom = std::min(bottom, picture.Height());
    for (int y = top; y < bottom; ++y) {
        const TColor32* row = picture.ScanLine(y);
        const uint8_t* hidden = covered.data() + size_t(y) * size_t(w);
        for (int x = left; x < right; ++x) {
            if (hidden[x]) continue;
            s.Sum[0] += AlphaOf(row[x]), s.Sum[1] += RedOf(row[x]), s.Sum[2] += GreenOf(row[x]), s.Sum[3] += BlueOf(row[x]);
            ++s.Count;
        }
    }
    return s;
}

}  // namespace

std::vector<TPixelRect> RedactionBlocks(const TMarks& marks, int width, int height, int gridWidth, int gridHeight) {
    // Lays out blocks as CoverRedactions does without touching pixels: width and height place each
    // area, gridWidth and gridHeight set its block count.
    std::vector<TPixelRect> blocks;
    for (const TMark& m : marks.Items()) {
        if (m.Kind != TMarkKind::Redact) continue;
        const TPixelRect r = RedactionRect(m, width, height);
        if (r.Right <= r.Left) continue;
        AreaBlocks(m, r, RedactionRect(m, gridWidth, gridHeight), blocks);
    }
    return blocks;
}

std::vector<TPixelRect> CoverRedactions(TBitmap32& picture, const TMarks& marks, int gridWidth, int gridHeight) {
    const int w = picture.Width(), h = picture.Height();
    std::vector<TPixelRect> flat;
    // An empty picture gives no blocks.
    if (w <= 0 || h <= 0) return flat;
    std::vector<const TMark*> areas;
    std::vector<TPixelRect> rects;
    bool pixelated = false;
    for (const TMark& m : marks.Items()) {
        if (m.Kind != TMarkKind::Redact) continue;
        const TPixelRect r = RedactionRect(m, w, h);
        // Areas with no width or no height are skipped; rects keeps each kept area's pixel
        // rectangle at the same index as areas.
        if (r.Right <= r.Left || r.Bottom <= r.Top) continue;
        areas.push_back(&m);
        rects.push_back(r);
        pixelated = pixelated || m.Style == TRedactStyle::Pixelate;
    }
    if (areas.empty()) return flat;
    // The pixels beneath any area: never a source of a colour.
    std::vector<uint8_t> covered;
    // The mask is built only when some area is pixelated, because solid areas read no pixels; it
    // marks every area, solid ones included, so no block borrows colour from anything that will be
    // covered.
    if (pixelated) {
        covered.assign(size_t(w) * size_t(h), 0);
        for (const TPixelRect& r : rects)
            for (int y = r.Top; y < r.Bottom; ++y)
                std::fill(covered.begin() + ptrdiff_t(size_t(y) * size_t(w) + size_t(r.Left)),
                          covered.begin() + ptrdiff_t(size_t(y) * size_t(w) + size_t(r.Right)), uint8_t(1));
    }
    // Every colour is worked out before any is painted, so the order of the areas does not matter.
    std::vector<TColor32> colours;
    for (size_t k = 0; k < areas.size(); ++k) {
        const TMark& m = *areas[k];
        const TPixelRect& r = rects[k];
        const TColor32 own = MarkColourValue(m.Colour);
        // first is where this area's blocks start in flat; colours receives one entry per block in
        // the same order, which the painting loop below relies on.
        const size_t first = flat.size();
        int nx = 1, ny = 1;
        AreaBlocks(m, r, RedactionRect(m, gridWidth, gridHeight), flat, &nx, &ny);
        if (m.Style == TRedactStyle::Solid) {
            colours.push_back(own);
            continue;
        }
        // The strips round the area: half a block deep at the grid's size.
        const int depth = std::max(1, int(std::lround(kRedactionBlock / 2.0 * double(w) / std::max(gridWidth, 1))));
        // Strips are shared by a column or a row of blocks: above and below per column, before and
        // after per row. With a picture twice the grid's width, the strips are kRedactionBlock
        // pixels deep.
        std::vector<TStrip> above(static_cast<size_t>(nx)), below(above), before(static_cast<size_t>(ny)), after(before);
        for (int i = 0; i < nx; ++i) {
            // A column's horizontal bounds are read from its block in the first row.
            const TPixelRect& b = flat[first + size_t(i)];
            above[size_t(i)] = StripAround(picture, covered, b.Left, r.Top - depth, b.Right, r.Top);
            below[size_t(i)] = StripAround(picture, covered, b.Left, r.Bottom, b.Right, r.Bottom + depth);
        }
        for (int j = 0; j < ny; ++j) {
            // A row's vertical bounds are read from its block in the first column.
            const TPixelRect& b = flat[first + size_t(j) * size_t(nx)];
            before[size_t(j)] = StripAround(picture, covered, r.Left - depth, b.Top, r.Left, b.Bottom);
            after[size_t(j)] = StripAround(picture, covered, r.Right, b.Top, r.Right + depth, b.Bottom);
        }
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                const TPixelRect& b = flat[first + size_t(j) * size_t(nx) + size_t(i)];
                const double cx = (b.Left + b.Right) / 2.0, cy = (b.Top + b.Bottom) / 2.0;
                // Each side's mean, weighted by the nearness of the block to that side.
                const std::pair<const TStrip*, double> sides[] = {{&above[size_t(i)], cy - r.Top},
                                                                  {&below[size_t(i)], r.Bottom - cy},
                                                                  {&before[size_t(j)], cx - r.Left},
                                                                  {&after[size_t(j)], r.Right - cx}};
                double sum[4] = {0, 0, 0, 0}, weights = 0;
                for (const auto& [strip, distance] : sides) {
                    if (strip->Count == 0) continue;
                    // The weight is the inverse of the distance from the block's centre to that
                    // side, kept at least 0.5 so it stays finite; e.g. in an area 100 high, a
                    // centre 10 below the top weighs the strip above by 1/10 and the one below by
                    // 1/90.
                    const double weight = 1.0 / std::max(distance, 0.5);
                    for (int c = 0; c < 4; ++c) sum[c] += weight * strip->Sum[c] / double(strip->Count);
                    weights += weight;
                }
                // No side had an uncovered pixel, as when the area is bounded all round by the
                // picture's edges or by other areas, so the mark's own colour is used.
                if (weights <= 0) {
                    colours.push_back(own);
                    continue;
                }
                // Sum holds alpha first, so the channels are reordered for Color32, with alpha
                // passed last.
                const auto channel = [&](int c) { return uint8_t(std::clamp(std::lround(sum[c] / weights), 0L, 255L)); };
                colours.push_back(Color32(channel(1), channel(2), channel(3), channel(0)));
            }
    }
    // Painting happens only now, after every block's colour is known.
    for (size_t k = 0; k < flat.size(); ++k) {
        const TPixelRect& b = flat[k];
        for (int y = b.Top; y < b.Bottom; ++y)
            std::fill(picture.ScanLine(y) + b.Left, picture.ScanLine(y) + b.Right, colours[k]);
    }
    return flat;
}

TBitmap32 CoveredFor(const TBitmap32& fullSize, const TMarks& marks, int width, int height) {
    // The full-size copy is covered with blocks counted at width by height, so it shows the same
    // blocks as a picture of that size.
    TBitmap32 out = fullSize;
    CoverRedactions(out, marks, width, height);
    return out;
}

std::vector<TPixelRect> DrawMarks(TBitmap32& picture, const TScreenMarks& marks) {
    const int w = picture.Width(), h = picture.Height();
    if (w <= 0 || h <= 0 || marks.Empty()) return {};
    // Redactions are covered first, with the picture itself as the grid, so every later mark is
    // drawn over them.
    std::vector<TPixelRect> blocks = CoverRedactions(picture, marks.Others, w, h);
    const TMarkStyle style = MarkStyleFor(w, h);
    // One pass per kind, so all boxes lie under all arrows and all arrows under all notes,
    // whatever the order of the list.
    for (TMarkKind kind : {TMarkKind::Box, TMarkKind::Arrow, TMarkKind::Note})
        for (const TMark& m : marks.Others.Items()) {
            if (m.Kind != kind) continue;
            if (kind == TMarkKind::Box) {
                // Positions are fractions: X and W of the width, Y and H of the height.
                const double l = m.X * w, t = m.Y * h, r = (m.X + m.W) * w, b = (m.Y + m.H) * h;
                // The outline lies inside the box, so it never covers what it frames from outside.
                const double half = style.Line / 2;
                if (r - l > 0 && b - t > 0)
                    raster::StrokeRect(picture, l + half, t + half, r - half, b - half, style.Line,
                                       MarkColourValue(m.Colour));
            } else if (kind == TMarkKind::Arrow) {
                DrawArrow(picture, m.X * w, m.Y * h, m.X2 * w, m.Y2 * h, style.Line, MarkColourValue(m.Colour));
            } else {
                DrawNote(picture, m, style);
            }
        }
    // Only the first kMaxPlaceMarks places are drawn, numbered from 1 in list order and last of
    // all, above every other mark.
    for (size_t i = 0; i < marks.Places.size() && i < size_t(kMaxPlaceMarks); ++i)
        DrawPlace(picture, int(i) + 1, marks.Places[i].X * w, marks.Places[i].Y * h, style);
    return blocks;
}

TColor32 MarkColourValue(TMarkColour colour) {
    switch (colour) {
        case TMarkColour::Red: return Color32(226, 20, 30);
        case TMarkColour::Yellow: return Color32(250, 210, 20);
        case TMarkColour::Green: return Color32(30, 150, 60);
        case TMarkColour::Blue: return Color32(25, 100, 220);
        case TMarkColour::Black: return Color32(0, 0, 0);
        case TMarkColour::White: return Color32(255, 255, 255);
    }
    // Reached only for a value outside the named colours, which is then drawn red.
    return Color32(226, 20, 30);
}

TColor32 MarkTextColour(TMarkColour colour) {
    // Black text on the two light colours, white text on all the others.
    return colour == TMarkColour::Yellow || colour == TMarkColour::White ? Color32(0, 0, 0) : kWhite;
}

}  // namespace kelpics
