#include "platform/raster.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <unordered_map>

#include "platform/errors.h"

namespace kelpics::raster {

namespace {

// Coordinates beyond this are held to it: far outside any picture, and small enough that
// differences and products of coordinates stay finite.
constexpr double kFarAway = 1e30;
// Coverage below this blends to no change at 8 bits per channel; such pixels are skipped.
constexpr float kMinCoverage = 1.0f / 1024;

// dst + (src - dst) * a per colour channel, rounded; the destination's alpha is kept.
inline void BlendPixel(TColor32& dst, TColor32 src, float a) {
    if (a >= 1.0f) {
        dst = (dst & 0xFF000000u) | (src & 0x00FFFFFFu);
        return;
    }
    const TColor32 d = dst;
    auto channel = [a](uint32_t s, uint32_t d) {
        const float v = float(d) + (float(s) - float(d)) * a + 0.5f;
        return uint32_t(v);
    };
    dst = (d & 0xFF000000u) | (channel(RedOf(src), RedOf(d)) << 16) | (channel(GreenOf(src), GreenOf(d)) << 8) |
          channel(BlueOf(src), BlueOf(d));
}

// Signed area and cover per pixel over a window of the target (the shape's clipped bounding
// box). Each edge adds, in every pixel it crosses, the part of the pixel's height it spans
// (its direction giving the sign) split between that pixel and the next by the area to its
// right; a prefix sum along a row then gives the winding-weighted coverage of each pixel.
class TAccumulator {
public:
    TAccumulator(int left, int top, int width, int height)
        : left_(left), top_(top), width_(width), height_(height), stride_(size_t(width) + 2),
          cells_(stride_ * size_t(height), 0.0f), rowFirst_(size_t(height), width + 2), rowLast_(size_t(height), -1) {}

    // One edge, in target coordinates (finite, within kFarAway).
    void Edge(double x0, double y0, double x1, double y1) {
        x0 -= left_;
        x1 -= left_;
        y0 -= top_;
        y1 -= top_;
        if (y0 == y1) return;
        // Only the part within the window's rows counts.
        const double h = height_;
        if (std::max(y0, y1) <= 0 || std::min(y0, y1) >= h) return;
        auto xAt = [&](double y) { return x0 + (x1 - x0) * ((y - y0) / (y1 - y0)); };
        double ax = x0, ay = y0, bx = x1, by = y1;
        if (ay < 0)
            ax = xAt(0), ay = 0;
        else if (ay > h)
            ax = xAt(h), ay = h;
        if (by < 0)
            bx = xAt(0), by = 0;
        else if (by > h)
            bx = xAt(h), by = h;
        if (ay == by) return;
        // Left of the window an edge still covers everything to its right: it becomes a
        // vertical edge on the left side; right of the window it covers nothing to see.
        // Split where the edge crosses either side, then hold x to the window.
        const double w = width_;
        double ts[4] = {0, 0, 0, 1};
        int n = 1;
        for (double side : {0.0, w})
            if ((ax < side && bx > side) || (ax > side && bx < side)) ts[n++] = (side - ax) / (bx - ax);
        if (n == 3 && ts[1] > ts[2]) std::swap(ts[1], ts[2]);
        ts[n] = 1;
        double px = ax, py = ay;
        for (int i = 1; i <= n; ++i) {
            const double t = ts[i];
            const double qx = i == n ? bx : ax + (bx - ax) * t;
            const double qy = i == n ? by : ay + (by - ay) * t;
            Walk(std::clamp(px, 0.0, w), py, std::clamp(qx, 0.0, w), qy);
            px = qx;
            py = qy;
        }
    }

    // Blends the accumulated coverage (non-zero winding) over the target.
    void Blend(TBitmap32& target, TColor32 colour) const {
        const float alpha = float(AlphaOf(colour)) / 255.0f;
        for (int y = 0; y < height_; ++y) {
            const int first = rowFirst_[size_t(y)];
            const int last = std::min(rowLast_[size_t(y)], width_ - 1);
            if (first > last) continue;
            const float* cells = &cells_[size_t(y) * stride_];
            TColor32* row = target.ScanLine(top_ + y) + left_;
            float sum = 0;
            for (int x = first; x <= last; ++x) {
                sum += cells[x];
                const float coverage = std::min(1.0f, std::fabs(sum));
                if (coverage >= kMinCoverage) BlendPixel(row[x], colour, coverage * alpha);
            }
        }
    }

private:
    // An edge within the window (0 <= x <= width, 0 <= y <= height), row by row.
    void Walk(double x0, double y0, double x1, double y1) {
        if (y0 == y1) return;
        float dir = 1;
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
            dir = -1;
        }
        const double w = width_;
        const double dxdy = (x1 - x0) / (y1 - y0);
        double x = x0;
        const int rowStart = std::max(0, int(y0));
        const int rowEnd = std::min(height_, int(std::ceil(y1)));
        for (int y = rowStart; y < rowEnd; ++y) {
            const double dy = std::min(double(y + 1), y1) - std::max(double(y), y0);
            const double xNext = y + 1 >= y1 ? x1 : std::clamp(x + dxdy * dy, 0.0, w);
            const double d = dy * dir;
            const double xa = std::min(x, xNext), xb = std::max(x, xNext);
            const double xaFloor = std::floor(xa);
            const double xbCeil = std::ceil(xb);
            const int ia = int(xaFloor), ib = int(xbCeil);
            float* cells = &cells_[size_t(y) * stride_];
            if (ib <= ia + 1) {
                // Within one pixel: the edge's mean x splits its cover with the next pixel.
                const double xm = 0.5 * (x + xNext) - xaFloor;
                cells[ia] += float(d - d * xm);
                cells[ia + 1] += float(d * xm);
                Touch(y, ia, ia + 1);
            } else {
                // Across several pixels: the area right of the edge grows linearly in the
                // middle pixels and quadratically in the two end ones.
                const double s = 1.0 / (xb - xa);
                const double xaFrac = xa - xaFloor;
                const double a0 = 0.5 * s * (1 - xaFrac) * (1 - xaFrac);
                const double xbFrac = xb - xbCeil + 1;
                const double am = 0.5 * s * xbFrac * xbFrac;
                cells[ia] += float(d * a0);
                if (ib == ia + 2) {
                    cells[ia + 1] += float(d * (1 - a0 - am));
                } else {
                    const double a1 = s * (1.5 - xaFrac);
                    cells[ia + 1] += float(d * (a1 - a0));
                    for (int i = ia + 2; i < ib - 1; ++i) cells[i] += float(d * s);
                    const double a2 = a1 + (ib - ia - 3) * s;
                    cells[ib - 1] += float(d * (1 - a2 - am));
                }
                cells[ib] += float(d * am);
                Touch(y, ia, ib);
            }
            x = xNext;
        }
    }

    void Touch(int y, int first, int last) {
        rowFirst_[size_t(y)] = std::min(rowFirst_[size_t(y)], first);
        rowLast_[size_t(y)] = std::max(rowLast_[size_t(y)], last);
    }

    int left_, top_, width_, height_;
    size_t stride_;
    std::vector<float> cells_;
    std::vector<int> rowFirst_, rowLast_;
};

double Hold(double v) { return std::clamp(v, -kFarAway, kFarAway); }

double SignedArea(const std::vector<TPointF>& c) {
    double a = 0;
    for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) a += c[j].X * c[i].Y - c[i].X * c[j].Y;
    return a / 2;
}

// Contours for a stroke all turn the same way, so that where they overlap the winding adds
// up instead of cancelling.
void AddPositive(std::vector<std::vector<TPointF>>& contours, std::vector<TPointF> c) {
    const double area = SignedArea(c);
    if (area == 0) return;
    if (area < 0) std::reverse(c.begin(), c.end());
    contours.push_back(std::move(c));
}

bool Finite(double v) { return std::isfinite(v); }

}  // namespace

void FillPolygons(TBitmap32& target, const std::vector<std::vector<TPointF>>& contours, TColor32 colour) {
    if (target.Empty()) return;
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    bool any = false;
    for (const auto& c : contours) {
        if (c.size() < 3) continue;
        for (const TPointF& p : c) {
            if (!Finite(p.X) || !Finite(p.Y)) return;
            minX = std::min(minX, p.X);
            maxX = std::max(maxX, p.X);
            minY = std::min(minY, p.Y);
            maxY = std::max(maxY, p.Y);
        }
        any = true;
    }
    if (!any) return;
    // The window: the bounding box in whole pixels, clipped to the target.
    const double left = std::max(0.0, std::floor(minX)), right = std::min(double(target.Width()), std::ceil(maxX));
    const double top = std::max(0.0, std::floor(minY)), bottom = std::min(double(target.Height()), std::ceil(maxY));
    if (left >= right || top >= bottom) return;
    TAccumulator acc(int(left), int(top), int(right - left), int(bottom - top));
    for (const auto& c : contours) {
        if (c.size() < 3) continue;
        for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++)
            acc.Edge(Hold(c[j].X), Hold(c[j].Y), Hold(c[i].X), Hold(c[i].Y));
    }
    acc.Blend(target, colour);
}

void FillPolygon(TBitmap32& target, const std::vector<TPointF>& points, TColor32 colour) {
    FillPolygons(target, {points}, colour);
}

void FillRect(TBitmap32& target, double left, double top, double right, double bottom, TColor32 colour) {
    FillPolygon(target, {{left, top}, {right, top}, {right, bottom}, {left, bottom}}, colour);
}

void FillEllipse(TBitmap32& target, double cx, double cy, double rx, double ry, TColor32 colour) {
    if (!Finite(cx) || !Finite(cy) || !Finite(rx) || !Finite(ry) || rx <= 0 || ry <= 0) return;
    // Enough sides that a chord's gap to the curve, r * pi^2 / (2 n^2), stays under 0.1 px;
    // the corners then move out so that the polygon has the ellipse's area.
    const double r = std::min(std::max(rx, ry), kFarAway);
    const int sides = int(std::clamp(std::ceil(std::numbers::pi * std::sqrt(5 * r)), 12.0, 4096.0));
    const double step = 2 * std::numbers::pi / sides;
    const double scale = std::sqrt(step / std::sin(step));
    std::vector<TPointF> points(static_cast<size_t>(sides));
    for (int i = 0; i < sides; ++i)
        points[size_t(i)] = {cx + rx * scale * std::cos(i * step), cy + ry * scale * std::sin(i * step)};
    FillPolygon(target, points, colour);
}

void StrokePolyline(TBitmap32& target, const std::vector<TPointF>& points, double width, TColor32 colour, bool closed) {
    if (!Finite(width) || width <= 0) return;
    std::vector<TPointF> pts;
    for (const TPointF& p : points) {
        if (!Finite(p.X) || !Finite(p.Y)) return;
        const TPointF q{Hold(p.X), Hold(p.Y)};
        if (pts.empty() || q.X != pts.back().X || q.Y != pts.back().Y) pts.push_back(q);
    }
    if (closed && pts.size() > 1 && pts.front().X == pts.back().X && pts.front().Y == pts.back().Y) pts.pop_back();
    if (pts.size() < 2) return;
    if (pts.size() == 2) closed = false;
    const double hw = std::min(width, kFarAway) / 2;
    const size_t n = pts.size();
    const size_t segments = closed ? n : n - 1;
    struct TDir {
        double X, Y;
    };
    std::vector<TDir> dirs(segments);
    for (size_t i = 0; i < segments; ++i) {
        const TPointF& a = pts[i];
        const TPointF& b = pts[(i + 1) % n];
        const double dx = b.X - a.X, dy = b.Y - a.Y, len = std::hypot(dx, dy);
        dirs[i] = {dx / len, dy / len};
    }
    std::vector<std::vector<TPointF>> contours;
    for (size_t i = 0; i < segments; ++i) {
        const TPointF& a = pts[i];
        const TPointF& b = pts[(i + 1) % n];
        const double nx = -dirs[i].Y * hw, ny = dirs[i].X * hw;
        AddPositive(contours, {{a.X + nx, a.Y + ny}, {b.X + nx, b.Y + ny}, {b.X - nx, b.Y - ny}, {a.X - nx, a.Y - ny}});
    }
    // Joins: on the outer side of each bend, the mitre, or a bevel when the mitre would
    // reach further than 4 half widths from the point.
    for (size_t i = closed ? 0 : 1; i < n - (closed ? 0 : 1); ++i) {
        const TDir in = dirs[(i + segments - 1) % segments], out = dirs[i % segments];
        const double cross = in.X * out.Y - in.Y * out.X;
        if (std::fabs(cross) < 1e-12) continue;  // straight on, or straight back
        const double side = cross > 0 ? -1 : 1;
        const TPointF& p = pts[i];
        const double inNx = -in.Y, inNy = in.X, outNx = -out.Y, outNy = out.X;
        const TPointF a{p.X + side * hw * inNx, p.Y + side * hw * inNy};
        const TPointF b{p.X + side * hw * outNx, p.Y + side * hw * outNy};
        double mx = inNx + outNx, my = inNy + outNy;
        const double mLen = std::hypot(mx, my);
        mx /= mLen;
        my /= mLen;
        const double cosHalf = mx * inNx + my * inNy;
        if (cosHalf > 0.25) {
            const double reach = side * hw / cosHalf;
            AddPositive(contours, {p, a, {p.X + mx * reach, p.Y + my * reach}, b});
        } else {
            AddPositive(contours, {p, a, b});
        }
    }
    FillPolygons(target, contours, colour);
}

void StrokeRect(TBitmap32& target, double left, double top, double right, double bottom, double width, TColor32 colour) {
    if (!Finite(width) || width <= 0) return;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    const double hw = width / 2;
    std::vector<std::vector<TPointF>> contours{
        {{left - hw, top - hw}, {right + hw, top - hw}, {right + hw, bottom + hw}, {left - hw, bottom + hw}}};
    // The inner edge runs the other way round: a hole. A stroke wider than the rectangle
    // leaves none.
    if (right - left > width && bottom - top > width)
        contours.push_back(
            {{left + hw, top + hw}, {left + hw, bottom - hw}, {right - hw, bottom - hw}, {right - hw, top + hw}});
    FillPolygons(target, contours, colour);
}

// ---- Text ----

namespace {

struct TGlyph {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    FT_Pos Advance = 0;  // 26.6
    std::vector<uint8_t> Coverage;
};

struct TSizeMetrics {
    double Ascent = 0, Descent = 0, LineHeight = 0;
};

// Glyph sizes are held to this: beyond it a glyph's bitmap would be larger than a picture.
constexpr double kMaxPixelSize = 4096;
// A few thousand glyphs: the digits and labels of many zoom levels.
constexpr size_t kMaxCachedGlyphs = 4096;

// The characters of UTF-8 text; each byte that does not start a well-formed sequence gives
// -1.
template <class F>
void ForEachCodePoint(std::string_view s, F&& f) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const unsigned c = p[i];
        if (c < 0x80) {
            f(int32_t(c));
            ++i;
            continue;
        }
        int len = 0;
        unsigned lo = 0x80, hi = 0xBF;
        uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF)
            len = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        bool ok = len > 0 && i + size_t(len) <= n;
        for (int k = 1; ok && k < len; ++k) {
            const unsigned b = p[i + size_t(k)];
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) ok = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (ok) {
            f(int32_t(cp));
            i += size_t(len);
        } else {
            f(-1);
            ++i;
        }
    }
}

struct TPlaced {
    const TGlyph* Glyph;
    FT_Pos Pen;  // 26.6, from the start of the line
};

}  // namespace

struct TFont::TImpl {
    FT_Library Library = nullptr;
    FT_Face Face = nullptr;
    std::mutex Mutex;  // FreeType's face and the caches
    FT_F26Dot6 FaceSize = 0;
    // Rendered glyphs by glyph index and size in 1/64 px. Emptied when it grows past
    // kMaxCachedGlyphs (sizes change with the zoom), only between two layouts.
    std::unordered_map<uint64_t, std::unique_ptr<TGlyph>> Glyphs;
    std::unordered_map<FT_F26Dot6, TSizeMetrics> Metrics;
    std::unordered_map<int32_t, FT_UInt> GlyphIndices;

    ~TImpl() {
        if (Face) FT_Done_Face(Face);
        if (Library) FT_Done_FreeType(Library);
    }

    // Under Mutex from here on.
    void SetSize(FT_F26Dot6 size) {
        if (size == FaceSize) return;
        FT_Set_Char_Size(Face, 0, size, 72, 72);
        FaceSize = size;
    }

    const TSizeMetrics& MetricsAt(FT_F26Dot6 size) {
        auto it = Metrics.find(size);
        if (it != Metrics.end()) return it->second;
        SetSize(size);
        const FT_Size_Metrics& m = Face->size->metrics;
        return Metrics[size] = {m.ascender / 64.0, -m.descender / 64.0, m.height / 64.0};
    }

    FT_UInt IndexOf(int32_t cp) {
        if (cp < 0) return 0;
        auto it = GlyphIndices.find(cp);
        if (it != GlyphIndices.end()) return it->second;
        return GlyphIndices[cp] = FT_Get_Char_Index(Face, FT_ULong(cp));
    }

    const TGlyph& GlyphAt(FT_UInt index, FT_F26Dot6 size) {
        const uint64_t key = (uint64_t(index) << 32) | uint64_t(uint32_t(size));
        auto it = Glyphs.find(key);
        if (it != Glyphs.end()) return *it->second;
        SetSize(size);
        auto g = std::make_unique<TGlyph>();
        if (FT_Load_Glyph(Face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
            const FT_GlyphSlot slot = Face->glyph;
            g->Advance = slot->advance.x;
            const FT_Bitmap& bm = slot->bitmap;
            if (bm.pixel_mode == FT_PIXEL_MODE_GRAY || bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                g->Left = slot->bitmap_left;
                g->Top = slot->bitmap_top;
                g->Width = int(bm.width);
                g->Height = int(bm.rows);
                g->Coverage.resize(size_t(g->Width) * size_t(g->Height));
                const int levels = bm.pixel_mode == FT_PIXEL_MODE_GRAY ? std::max(1, int(bm.num_grays) - 1) : 1;
                for (int y = 0; y < g->Height; ++y) {
                    const unsigned char* src = bm.buffer + ptrdiff_t(y) * bm.pitch;
                    uint8_t* dst = &g->Coverage[size_t(y) * size_t(g->Width)];
                    for (int x = 0; x < g->Width; ++x) {
                        const int v = bm.pixel_mode == FT_PIXEL_MODE_GRAY ? src[x] : (src[x >> 3] >> (7 - (x & 7))) & 1;
                        dst[x] = uint8_t(v * 255 / levels);
                    }
                }
            }
        }
        return *(Glyphs[key] = std::move(g));
    }

    // The glyphs of a line and their pen positions; the line's advance in `advance`.
    std::vector<TPlaced> Layout(std::string_view utf8, FT_F26Dot6 size, FT_Pos& advance) {
        if (Glyphs.size() > kMaxCachedGlyphs) Glyphs.clear();
        std::vector<TPlaced> placed;
        placed.reserve(utf8.size());
        const bool kerning = FT_HAS_KERNING(Face);
        FT_UInt previous = 0;
        FT_Pos pen = 0;
        ForEachCodePoint(utf8, [&](int32_t cp) {
            const FT_UInt index = IndexOf(cp);
            if (kerning && previous && index) {
                SetSize(size);
                FT_Vector delta{};
                if (FT_Get_Kerning(Face, previous, index, FT_KERNING_DEFAULT, &delta) == 0) pen += delta.x;
            }
            const TGlyph& g = GlyphAt(index, size);
            placed.push_back({&g, pen});
            pen += g.Advance;
            previous = index;
        });
        advance = pen;
        return placed;
    }
};

namespace {

// The first scalable face fontconfig matches for one of the names. The configuration is
// loaded for this search only and dropped after it (the face is all that is kept).
std::unique_ptr<TFont::TImpl> OpenDefaultFace() {
    auto impl = std::make_unique<TFont::TImpl>();
    if (FT_Init_FreeType(&impl->Library) != 0) throw Exception("The font library could not be started");
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) throw Exception("The font configuration could not be read");
    for (const char* name : {"DejaVu Sans:bold", "sans-serif:bold"}) {
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
        if (!pattern) continue;
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        FcPatternDestroy(pattern);
        if (!match) continue;
        FcChar8* file = nullptr;
        int index = 0;
        FcBool scalable = FcFalse;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FcPatternGetBool(match, FC_SCALABLE, 0, &scalable);
        FT_Face face = nullptr;
        if (scalable && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FT_New_Face(impl->Library, reinterpret_cast<const char*>(file), index, &face) == 0) {
            if (FT_IS_SCALABLE(face))
                impl->Face = face;
            else
                FT_Done_Face(face);
        }
        FcPatternDestroy(match);
        if (impl->Face) break;
    }
    FcConfigDestroy(config);
    if (!impl->Face) throw Exception("No scalable sans-serif font is installed (DejaVu Sans is the one expected)");
    return impl;
}

// A pixel size in 1/64 px, or 0 for one that draws nothing.
FT_F26Dot6 SizeOf(double pixelSize) {
    if (!std::isfinite(pixelSize) || pixelSize <= 0) return 0;
    return FT_F26Dot6(std::lround(std::min(pixelSize, kMaxPixelSize) * 64));
}

}  // namespace

TFont::TFont(std::unique_ptr<TImpl> impl) : impl_(std::move(impl)) {}
TFont::~TFont() = default;

const TFont& TFont::Default() {
    static const TFont font(OpenDefaultFace());
    return font;
}

TTextExtent TFont::Measure(std::string_view utf8, double pixelSize) const {
    const FT_F26Dot6 size = SizeOf(pixelSize);
    if (size == 0) return {};
    std::lock_guard lock(impl_->Mutex);
    FT_Pos advance = 0;
    impl_->Layout(utf8, size, advance);
    const TSizeMetrics& m = impl_->MetricsAt(size);
    return {advance / 64.0, m.Ascent, m.Descent, m.LineHeight};
}

void TFont::Draw(TBitmap32& target, double x, double baseline, std::string_view utf8, double pixelSize,
                 TColor32 colour) const {
    const FT_F26Dot6 size = SizeOf(pixelSize);
    if (size == 0 || target.Empty() || !std::isfinite(x) || !std::isfinite(baseline) || AlphaOf(colour) == 0) return;
    // Far off the target nothing can show (a glyph is at most a few sizes across).
    const double reach = 4 * kMaxPixelSize;
    if (baseline < -reach || baseline > target.Height() + reach || x > target.Width() + reach) return;
    // The lock stays for the blending: the placed glyphs live in the cache.
    std::lock_guard lock(impl_->Mutex);
    FT_Pos advance = 0;
    const std::vector<TPlaced> placed = impl_->Layout(utf8, size, advance);
    const float alpha = float(AlphaOf(colour)) / (255.0f * 255.0f);
    const int baseY = int(std::lround(baseline));
    for (const TPlaced& p : placed) {
        const TGlyph& g = *p.Glyph;
        if (g.Width == 0 || g.Height == 0) continue;
        const double gx = std::round(x + p.Pen / 64.0) + g.Left;
        if (gx >= target.Width() || gx + g.Width <= 0) continue;
        const int left = int(gx), top = baseY - g.Top;
        const int x0 = std::max(0, -left), x1 = std::min(g.Width, target.Width() - left);
        const int y0 = std::max(0, -top), y1 = std::min(g.Height, target.Height() - top);
        for (int y = y0; y < y1; ++y) {
            const uint8_t* cov = &g.Coverage[size_t(y) * size_t(g.Width)];
            TColor32* row = target.ScanLine(top + y) + left;
            for (int gxi = x0; gxi < x1; ++gxi)
                if (cov[gxi]) BlendPixel(row[gxi], colour, float(cov[gxi]) * alpha);
        }
    }
}

}  // namespace kelpics::raster
