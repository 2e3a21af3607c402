/*
 * Moves a picture's marks between its record and one TScreenMarks value, rounds them to the
 * precision the project file keeps, and maps them to pixels. MarksOfPic and SetMarksOfPic copy
 * place marks and the other marks between a TKelPic and a TScreenMarks. SnapPlaces sends every
 * ratio through the file's text form, so a drawn mark sits where the file puts it. MarkFrame sizes
 * each mark with MarkStyleFor's sizes, and MarkAt tests those frames topmost first. RedactionRect
 * turns a redaction area into whole pixels.
 */
#include "model/markDrawing.h"

#include <algorithm>
#include <cmath>

#include "model/instructions.h"
#include "platform/raster.h"
#include "platform/text.h"

namespace kelpics {

namespace {

// Projects the point onto the segment, with t held to 0..1, so past an end the distance is to that
// end. A zero-length segment gives t 0. Example: segment (0,0)-(10,0) and point (15,3) give t 1.5,
// clamped to 1, so the distance is hypot(5,3), about 5.83.
double DistanceToSegment(double px, double py, double x1, double y1, double x2, double y2) {
    const double dx = x2 - x1, dy = y2 - y1, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - x1) * dx + (py - y1) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (x1 + t * dx), py - (y1 + t * dy));
}

}  // namespace

// An empty text gives one empty line, and a trailing line feed gives a final empty line: "a\r\n"
// gives {"a", ""}.
std::vector<std::string> NoteLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The width is the widest line plus padding on both sides. The height is the line count times the
// line height of "Ag", plus padding. Both are rounded up to whole pixels.
TRectF NoteLabel(const TMark& m, int width, int height, const TMarkStyle& style) {
    const auto& font = raster::TFont::Default();
    double textWidth = 0;
    const std::vector<std::string> lines = NoteLines(m.Text);
    for (const std::string& line : lines) textWidth = std::max(textWidth, font.Measure(line, style.NoteSize).Width);
    const raster::TTextExtent ext = font.Measure("Ag", style.NoteSize);
    const double w = std::ceil(textWidth + 2 * style.NotePadding);
    const double h = std::ceil(double(lines.size()) * ext.LineHeight + 2 * style.NotePadding);
    // Kept inside the picture: a label that would run past an edge moves in.
    double left = std::round(m.X * width), top = std::round(m.Y * height);
    // Example: width 800, w 120, X 0.95 gives left 760, moved in to 680. A label wider than the
    // picture gets a negative bound, so it goes to 0 and runs past the right edge.
    left = std::max(0.0, std::min(left, width - w));
    top = std::max(0.0, std::min(top, height - h));
    return {left, top, left + w, top + h};
}

bool TScreenMarks::HasRedaction() const {
    for (const TMark& m : Others.Items())
        if (m.Kind == TMarkKind::Redact) return true;
    return false;
}

// Place marks become ratio points in their order; the other marks are copied whole.
TScreenMarks MarksOfPic(const TKelPic& pic) {
    TScreenMarks marks;
    const TPlaceMarks& places = pic.PlaceMarks();
    for (int i = 0; i < places.Count(); ++i) marks.Places.push_back({places[i]->XRatio(), places[i]->YRatio()});
    marks.Others = pic.Marks();
    return marks;
}

// Each place ratio is clamped, stored as a float and sent through FormatRatio and ParseRatio. A
// value that does not parse back becomes 0, and + 0.0 turns -0 into 0.
void SnapPlaces(TScreenMarks& marks) {
    for (TMarkPoint& p : marks.Places)
        for (double* v : {&p.X, &p.Y}) {
            const auto stored = ParseRatio(FormatRatio(float(std::clamp(*v, 0.0, 1.0))));
            *v = stored ? std::clamp(double(*stored), 0.0, 1.0) + 0.0 : 0.0;
        }
    // The other marks too, as the project file reads them back: what covers a redaction area
    // in a web image is what covers it when the image is made again from the file.
    for (int i = 0; i < marks.Others.Count(); ++i) {
        TMark& m = marks.Others[i];
        for (double* v : {&m.X, &m.Y, &m.W, &m.H, &m.X2, &m.Y2}) {
            const auto stored = text::ParseDecimal(FormatMarkRatio(*v));
            *v = stored ? std::clamp(*stored, 0.0, 1.0) + 0.0 : 0.0;
        }
        // After rounding, a non-arrow's size is cut so X + W and Y + H stay within 1, as ReadXml
        // does. An arrow's ends are left as they are.
        if (m.Kind != TMarkKind::Arrow) {
            m.W = std::min(m.W, 1.0 - m.X);
            m.H = std::min(m.H, 1.0 - m.Y);
        }
    }
}

// Clears the place marks before adding. When Add gives no mark, the remaining places are dropped.
void SetMarksOfPic(TKelPic& pic, const TScreenMarks& marks) {
    TPlaceMarks& places = pic.PlaceMarks();
    places.Clear();
    for (const TMarkPoint& p : marks.Places) {
        TPlaceMark* mark = places.Add();
        if (!mark) break;
        mark->SetXRatio(float(std::clamp(p.X, 0.0, 1.0)));
        mark->SetYRatio(float(std::clamp(p.Y, 0.0, 1.0)));
    }
    pic.Marks() = marks.Others;
}

// The scale is 1 until the longer side passes 1000 pixels, then it grows in proportion. Example:
// 2500 by 1400 gives 2.5, a line of 7.5 and a disc radius of 27.5. The values fill Line,
// DiscRadius, DigitSize, NoteSize and NotePadding in that order.
TMarkStyle MarkStyleFor(int width, int height) {
    // Sized for a web page's picture; a large picture (a wide layout) gets larger marks.
    const double s = std::max(1.0, std::max(width, height) / 1000.0);
    return {3 * s, 11 * s, 15 * s, 13 * s, 5 * s};
}

TRectF MarkFrame(const TScreenMarks& marks, TMarkRef ref, int width, int height) {
    const TMarkStyle style = MarkStyleFor(width, height);
    if (ref.Place) {
        const TMarkPoint& p = marks.Places.at(size_t(ref.Index));
        // The square round the disc reaches half a line width past the radius, so it holds the
        // disc's outline.
        const double cx = p.X * width, cy = p.Y * height, r = style.DiscRadius + style.Line * 0.5;
        return {cx - r, cy - r, cx + r, cy + r};
    }
    const TMark& m = marks.Others[ref.Index];
    switch (m.Kind) {
        case TMarkKind::Note: return NoteLabel(m, width, height, style);
        case TMarkKind::Arrow: {
            const double x1 = m.X * width, y1 = m.Y * height, x2 = m.X2 * width, y2 = m.Y2 * height;
            return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        }
        // Boxes and redaction areas.
        default: return {m.X * width, m.Y * height, (m.X + m.W) * width, (m.Y + m.H) * height};
    }
}

std::optional<TMarkRef> MarkAt(const TScreenMarks& marks, double x, double y, int width, int height, double slack) {
    // Topmost first, in the reverse of the drawing order.
    for (int i = int(marks.Places.size()) - 1; i >= 0; --i) {
        const TRectF r = MarkFrame(marks, {true, i}, width, height);
        const double cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
        if (std::hypot(x - cx, y - cy) <= r.Width() / 2 + slack) return TMarkRef{true, i};
    }
    const TMarkStyle style = MarkStyleFor(width, height);
    // After the place marks come notes, then arrows, boxes and redaction areas, each from the last
    // added. So a note wins over a box beneath it.
    for (TMarkKind kind : {TMarkKind::Note, TMarkKind::Arrow, TMarkKind::Box, TMarkKind::Redact})
        for (int i = marks.Others.Count() - 1; i >= 0; --i) {
            const TMark& m = marks.Others[i];
            if (m.Kind != kind) continue;
            const TRectF r = MarkFrame(marks, {false, i}, width, height);
            bool hit = false;
            if (kind == TMarkKind::Arrow) {
                // A hit is within 2.2 line widths of the arrow's line, plus slack.
                hit = DistanceToSegment(x, y, m.X * width, m.Y * height, m.X2 * width, m.Y2 * height) <=
                      style.Line * 2.2 + slack;
            } else if (kind == TMarkKind::Box) {
                // The outline, not the inside: a click inside a box reaches what is under it.
                const bool inOuter = x >= r.Left - slack && x <= r.Right + slack && y >= r.Top - slack &&
                                     y <= r.Bottom + slack;
                // The band counted as outline is a line width plus slack inside each edge, and
                // slack outside it.
                const double inner = style.Line + slack;
                const bool inInner = x > r.Left + inner && x < r.Right - inner && y > r.Top + inner && y < r.Bottom - inner;
                hit = inOuter && !inInner;
            } else {
                // Notes and redaction areas are hit anywhere inside, with no slack.
                hit = x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
            }
            if (hit) return TMarkRef{false, i};
        }
    return std::nullopt;
}

TPixelRect RedactionRect(const TMark& mark, int width, int height) {
    // Each edge is rounded to the nearest pixel and held to 0..size.
    const auto edge = [](double ratio, int size) { return std::clamp(int(std::lround(ratio * size)), 0, size); };
    TPixelRect r{edge(mark.X, width), edge(mark.Y, height), edge(mark.X + mark.W, width), edge(mark.Y + mark.H, height)};
    // An area thinner than a pixel still covers the pixel it lies in.
    if (mark.W > 0 && r.Right == r.Left && width > 0) {
        r.Left = std::min(r.Left, width - 1);
        r.Right = r.Left + 1;
    }
    if (mark.H > 0 && r.Bottom == r.Top && height > 0) {
        r.Top = std::min(r.Top, height - 1);
        r.Bottom = r.Top + 1;
    }
    // A zero size or an empty picture gives an empty rectangle.
    if (r.Right <= r.Left || r.Bottom <= r.Top) return {};
    return r;
}

}  // namespace kelpics
