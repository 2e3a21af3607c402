#include "model/markDrawing.h"

#include <algorithm>
#include <cmath>

#include "model/instructions.h"
#include "platform/raster.h"

namespace kelpics {

namespace {

using raster::TPointF;

constexpr TColor32 kWhite = Color32(255, 255, 255);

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
    left = std::max(0.0, std::min(left, width - w));
    top = std::max(0.0, std::min(top, height - h));
    return {left, top, left + w, top + h};
}

double DistanceToSegment(double px, double py, double x1, double y1, double x2, double y2) {
    const double dx = x2 - x1, dy = y2 - y1, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - x1) * dx + (py - y1) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (x1 + t * dx), py - (y1 + t * dy));
}

void DrawArrow(TBitmap32& picture, double x1, double y1, double x2, double y2, double line, TColor32 colour) {
    const double dx = x2 - x1, dy = y2 - y1, len = std::hypot(dx, dy);
    if (!(len > 0)) return;
    const double ux = dx / len, uy = dy / len;
    const double headLength = std::min(len, line * 5), headHalf = line * 2.2;
    const double bx = x2 - ux * headLength, by = y2 - uy * headLength;
    if (len > headLength) raster::StrokePolyline(picture, {{x1, y1}, {bx + ux * 0.5, by + uy * 0.5}}, line, colour, false);
    raster::FillPolygon(picture, {{x2, y2}, {bx - uy * headHalf, by + ux * headHalf}, {bx + uy * headHalf, by - ux * headHalf}},
                        colour);
}

void DrawNote(TBitmap32& picture, const TMark& m, const TMarkStyle& style) {
    const TRectF r = NoteLabel(m, picture.Width(), picture.Height(), style);
    raster::FillRect(picture, r.Left, r.Top, r.Right, r.Bottom, MarkColourValue(m.Colour));
    const auto& font = raster::TFont::Default();
    const raster::TTextExtent ext = font.Measure("Ag", style.NoteSize);
    double baseline = r.Top + style.NotePadding + ext.Ascent;
    for (const std::string& line : NoteLines(m.Text)) {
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
    const std::string digit(1, char('0' + number));
    const raster::TTextExtent ext = font.Measure(digit, style.DigitSize);
    // Digits have no descent: the digit's height is about the ascent of capitals.
    const double capHeight = style.DigitSize * 0.73;
    font.Draw(picture, std::round(cx - ext.Width / 2), std::round(cy + capHeight / 2), digit, style.DigitSize, kWhite);
}

TColor32 Nudged(TColor32 c, const THiddenColours* hidden) {
    if (!hidden || hidden->Empty() || !hidden->Contains(c)) return c;
    // The nearest colour that was not under the area: a step on one channel at a time.
    for (int step = 1; step < 256; ++step)
        for (int channel = 0; channel < 3; ++channel)
            for (int sign : {-1, 1}) {
                const int shift = 16 - 8 * channel;
                const int v = int((c >> shift) & 0xFF) + sign * step;
                if (v < 0 || v > 255) continue;
                const TColor32 n = (c & ~(TColor32(0xFF) << shift)) | (TColor32(v) << shift);
                if (!hidden->Contains(n)) return n;
            }
    return c;
}

}  // namespace

bool TScreenMarks::HasRedaction() const {
    for (const TMark& m : Others.Items())
        if (m.Kind == TMarkKind::Redact) return true;
    return false;
}

TScreenMarks MarksOfPic(const TKelPic& pic) {
    TScreenMarks marks;
    const TPlaceMarks& places = pic.PlaceMarks();
    for (int i = 0; i < places.Count(); ++i) marks.Places.push_back({places[i]->XRatio(), places[i]->YRatio()});
    marks.Others = pic.Marks();
    return marks;
}

void SnapPlaces(TScreenMarks& marks) {
    for (TMarkPoint& p : marks.Places)
        for (double* v : {&p.X, &p.Y}) {
            const auto stored = ParseRatio(FormatRatio(float(std::clamp(*v, 0.0, 1.0))));
            *v = stored ? std::clamp(double(*stored), 0.0, 1.0) + 0.0 : 0.0;
        }
}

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

TMarkStyle MarkStyleFor(int width, int height) {
    // Sized for a web page's picture; a large picture (a wide layout) gets larger marks.
    const double s = std::max(1.0, std::max(width, height) / 1000.0);
    return {3 * s, 11 * s, 15 * s, 13 * s, 5 * s};
}

TRectF MarkFrame(const TScreenMarks& marks, TMarkRef ref, int width, int height) {
    const TMarkStyle style = MarkStyleFor(width, height);
    if (ref.Place) {
        const TMarkPoint& p = marks.Places.at(size_t(ref.Index));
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
    for (TMarkKind kind : {TMarkKind::Note, TMarkKind::Arrow, TMarkKind::Box, TMarkKind::Redact})
        for (int i = marks.Others.Count() - 1; i >= 0; --i) {
            const TMark& m = marks.Others[i];
            if (m.Kind != kind) continue;
            const TRectF r = MarkFrame(marks, {false, i}, width, height);
            bool hit = false;
            if (kind == TMarkKind::Arrow) {
                hit = DistanceToSegment(x, y, m.X * width, m.Y * height, m.X2 * width, m.Y2 * height) <=
                      style.Line * 2.2 + slack;
            } else if (kind == TMarkKind::Box) {
                // The outline, not the inside: a click inside a box reaches what is under it.
                const bool inOuter = x >= r.Left - slack && x <= r.Right + slack && y >= r.Top - slack &&
                                     y <= r.Bottom + slack;
                const double inner = style.Line + slack;
                const bool inInner = x > r.Left + inner && x < r.Right - inner && y > r.Top + inner &&
                                     y < r.Bottom - inner;
                hit = inOuter && !inInner;
            } else {
                hit = x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
            }
            if (hit) return TMarkRef{false, i};
        }
    return std::nullopt;
}

TPixelRect RedactionRect(const TMark& mark, int width, int height) {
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
    if (r.Right <= r.Left || r.Bottom <= r.Top) return {};
    return r;
}

std::vector<TPixelRect> RedactionBlocks(const TMarks& marks, int width, int height, int gridWidth, int gridHeight) {
    std::vector<TPixelRect> blocks;
    for (const TMark& m : marks.Items()) {
        if (m.Kind != TMarkKind::Redact) continue;
        const TPixelRect r = RedactionRect(m, width, height);
        if (r.Right <= r.Left) continue;
        const TPixelRect g = RedactionRect(m, gridWidth, gridHeight);
        const int nx = std::max(1, (g.Right - g.Left) / kRedactionBlock);
        const int ny = std::max(1, (g.Bottom - g.Top) / kRedactionBlock);
        const int w = r.Right - r.Left, h = r.Bottom - r.Top;
        for (int j = 0; j < ny; ++j) {
            const int top = r.Top + int(int64_t(h) * j / ny), bottom = r.Top + int(int64_t(h) * (j + 1) / ny);
            for (int i = 0; i < nx; ++i) {
                const int left = r.Left + int(int64_t(w) * i / nx), right = r.Left + int(int64_t(w) * (i + 1) / nx);
                if (right > left && bottom > top) blocks.push_back({left, top, right, bottom});
            }
        }
    }
    return blocks;
}

THiddenColours::THiddenColours(const TBitmap32& picture, const TMarks& marks) {
    bool any = false;
    for (const TMark& m : marks.Items()) any = any || m.Kind == TMarkKind::Redact;
    if (!any) return;
    bits_.assign((size_t(1) << 24) / 64, 0);
    for (const TMark& m : marks.Items()) {
        if (m.Kind != TMarkKind::Redact) continue;
        const TPixelRect r = RedactionRect(m, picture.Width(), picture.Height());
        for (int y = r.Top; y < r.Bottom; ++y) {
            const TColor32* row = picture.ScanLine(y);
            for (int x = r.Left; x < r.Right; ++x) {
                const uint32_t c = row[x] & 0xFFFFFF;
                bits_[c >> 6] |= uint64_t(1) << (c & 63);
            }
        }
    }
}

bool THiddenColours::Contains(TColor32 colour) const {
    if (bits_.empty()) return false;
    const uint32_t c = colour & 0xFFFFFF;
    return (bits_[c >> 6] >> (c & 63)) & 1;
}

void FlattenBlocks(TBitmap32& picture, const std::vector<TPixelRect>& blocks, const THiddenColours* hidden) {
    for (const TPixelRect& b : blocks) {
        const int left = std::max(b.Left, 0), right = std::min(b.Right, picture.Width());
        const int top = std::max(b.Top, 0), bottom = std::min(b.Bottom, picture.Height());
        if (right <= left || bottom <= top) continue;
        uint64_t sum[4] = {0, 0, 0, 0};
        for (int y = top; y < bottom; ++y) {
            const TColor32* row = picture.ScanLine(y);
            for (int x = left; x < right; ++x) {
                sum[0] += AlphaOf(row[x]), sum[1] += RedOf(row[x]), sum[2] += GreenOf(row[x]), sum[3] += BlueOf(row[x]);
            }
        }
        const uint64_t n = uint64_t(right - left) * uint64_t(bottom - top);
        const auto mean = [n](uint64_t s) { return uint8_t((s + n / 2) / n); };
        const TColor32 colour =
            Nudged(Color32(mean(sum[1]), mean(sum[2]), mean(sum[3]), mean(sum[0])), hidden);
        for (int y = top; y < bottom; ++y) std::fill(picture.ScanLine(y) + left, picture.ScanLine(y) + right, colour);
    }
}

TBitmap32 PixelatedFor(const TBitmap32& fullSize, const TMarks& marks, int width, int height,
                       const THiddenColours* hidden) {
    TBitmap32 out = fullSize;
    FlattenBlocks(out, RedactionBlocks(marks, fullSize.Width(), fullSize.Height(), width, height), hidden);
    return out;
}

std::vector<TPixelRect> DrawMarks(TBitmap32& picture, const TScreenMarks& marks, const THiddenColours* hidden) {
    const int w = picture.Width(), h = picture.Height();
    if (w <= 0 || h <= 0 || marks.Empty()) return {};
    std::vector<TPixelRect> blocks = RedactionBlocks(marks.Others, w, h, w, h);
    FlattenBlocks(picture, blocks, hidden);
    if (hidden && !hidden->Empty()) {
        // Resizing blends colours anew everywhere: none may happen to be one of the hidden.
        for (int y = 0; y < h; ++y) {
            TColor32* row = picture.ScanLine(y);
            for (int x = 0; x < w; ++x)
                if (hidden->Contains(row[x])) row[x] = Nudged(row[x], hidden);
        }
    }
    const TMarkStyle style = MarkStyleFor(w, h);
    for (TMarkKind kind : {TMarkKind::Box, TMarkKind::Arrow, TMarkKind::Note})
        for (const TMark& m : marks.Others.Items()) {
            if (m.Kind != kind) continue;
            if (kind == TMarkKind::Box) {
                const double l = m.X * w, t = m.Y * h, r = (m.X + m.W) * w, b = (m.Y + m.H) * h;
                // The outline lies inside the box, so it never covers what it frames from outside.
                const double half = style.Line / 2;
                if (r - l > 0 && b - t > 0) raster::StrokeRect(picture, l + half, t + half, r - half, b - half, style.Line,
                                                               MarkColourValue(m.Colour));
            } else if (kind == TMarkKind::Arrow) {
                DrawArrow(picture, m.X * w, m.Y * h, m.X2 * w, m.Y2 * h, style.Line, MarkColourValue(m.Colour));
            } else {
                DrawNote(picture, m, style);
            }
        }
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
    return Color32(226, 20, 30);
}

TColor32 MarkTextColour(TMarkColour colour) {
    return colour == TMarkColour::Yellow || colour == TMarkColour::White ? Color32(0, 0, 0) : kWhite;
}

}  // namespace kelpics
