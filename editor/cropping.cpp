/*
 * Turns a crop drag into whole pixels of the full-size picture (CropAreaOf), copies those pixels
 * out (CropPicture), and re-expresses every mark as a ratio of the cut area (CropMarks). Arrows
 * are clipped with ClipSegment, and other marks by their limits. The area from CropAreaOf is what
 * the other two take.
 */
#include "editor/cropping.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelpics {

std::optional<TCropArea> CropAreaOf(double x0, double y0, double x1, double y1, int width, int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    auto clamp = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    x0 = clamp(x0), x1 = clamp(x1), y0 = clamp(y0), y1 = clamp(y1);
    const double l = std::min(x0, x1), r = std::max(x0, x1);
    const double t = std::min(y0, y1), b = std::max(y0, y1);
    // Widened to whole pixels (a pixel the drag reaches into is kept), within the picture.
    const int left = std::clamp(int(std::floor(l * width + 1e-9)), 0, width);
    const int right = std::clamp(int(std::ceil(r * width - 1e-9)), 0, width);
    const int top = std::clamp(int(std::floor(t * height + 1e-9)), 0, height);
    const int bottom = std::clamp(int(std::ceil(b * height - 1e-9)), 0, height);
    if (right - left < 1 || bottom - top < 1) return std::nullopt;
    // Corners (0, 0) and (1, 1) choose the whole picture, which is no crop.
    if (left == 0 && top == 0 && right == width && bottom == height) return std::nullopt;
    return TCropArea{left, top, right - left, bottom - top};
}

TBitmap32 CropPicture(const TBitmap32& picture, const TCropArea& area) {
    // An empty area, or one reaching past the picture, gives an empty bitmap.
    if (area.Width <= 0 || area.Height <= 0 || area.Left < 0 || area.Top < 0 || area.Left + area.Width > picture.Width() ||
        area.Top + area.Height > picture.Height())
        return {};
    TBitmap32 out(area.Width, area.Height);
    for (int y = 0; y < area.Height; ++y)
        std::memcpy(out.ScanLine(y), picture.ScanLine(area.Top + y) + area.Left, size_t(area.Width) * sizeof(TColor32));
    return out;
}

namespace {

// Liang-Barsky: the part of the segment within [0, 1] x [0, 1], or none.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1) {
    // t0 and t1 bound the part kept, 0 at the first end and 1 at the second; each side of the
    // square can raise t0 or lower t1.
    double t0 = 0, t1 = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {x0, 1 - x0, y0, 1 - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    // (-0.5, 0.5) to (0.5, 0.5) gets t0 = 0.5 from the side x >= 0, so it becomes (0, 0.5) to
    // (0.5, 0.5).
    const double ax = x0 + t0 * dx, ay = y0 + t0 * dy, bx = x0 + t1 * dx, by = y0 + t1 * dy;
    x0 = ax, y0 = ay, x1 = bx, y1 = by;
    return true;
}

bool Inside(double x, double y) { return x >= 0 && x <= 1 && y >= 0 && y <= 1; }

}  // namespace

TScreenMarks CropMarks(const TScreenMarks& marks, int width, int height, const TCropArea& area) {
    TScreenMarks out;
    if (width <= 0 || height <= 0 || area.Width <= 0 || area.Height <= 0) return out;
    // A ratio of the old picture as a ratio of the area.
    const double sx = double(width) / area.Width, sy = double(height) / area.Height;
    const double ox = double(area.Left) / width, oy = double(area.Top) / height;
    auto X = [&](double x) { return (x - ox) * sx; };
    auto Y = [&](double y) { return (y - oy) * sy; };
    for (const TMarkPoint& p : marks.Places) {
        const double x = X(p.X), y = Y(p.Y);
        if (Inside(x, y)) out.Places.push_back({x, y});
    }
    for (const TMark& m : marks.Others.Items()) {
        TMark c = m;
        if (m.Kind == TMarkKind::Arrow) {
            c.X = X(m.X), c.Y = Y(m.Y), c.X2 = X(m.X2), c.Y2 = Y(m.Y2);
            if (!ClipSegment(c.X, c.Y, c.X2, c.Y2)) continue;
            if (c.X == c.X2 && c.Y == c.Y2) continue;  // only a corner touched
        } else if (m.Kind == TMarkKind::Note) {
            c.X = X(m.X), c.Y = Y(m.Y);
            if (!Inside(c.X, c.Y)) continue;
            // A note keeps its point; its size, a ratio of the picture, is scaled by sx and sy
            // like everything else.
            c.W *= sx, c.H *= sy;
        } else {
            const double l = std::max(0.0, X(m.X)), t = std::max(0.0, Y(m.Y));
            const double r = std::min(1.0, X(m.X + m.W)), b = std::min(1.0, Y(m.Y + m.H));
            if (r <= l || b <= t) continue;
            c.X = l, c.Y = t, c.W = r - l, c.H = b - t;
        }
        out.Others.Add(c);
    }
    return out;
}

}  // namespace kelpics
