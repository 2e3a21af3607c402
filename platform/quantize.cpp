#include "platform/quantize.h"

#include <algorithm>
#include <cmath>
#include <queue>

namespace kelpics::codecs {

const std::array<TColor32, 20> kSystemStaticColors = {
    Color32(0x00, 0x00, 0x00), Color32(0x80, 0x00, 0x00), Color32(0x00, 0x80, 0x00), Color32(0x80, 0x80, 0x00),
    Color32(0x00, 0x00, 0x80), Color32(0x80, 0x00, 0x80), Color32(0x00, 0x80, 0x80), Color32(0xC0, 0xC0, 0xC0),
    Color32(0xC0, 0xDC, 0xC0), Color32(0xA6, 0xCA, 0xF0),  // money green, sky blue
    Color32(0xFF, 0xFB, 0xF0), Color32(0xA0, 0xA0, 0xA4),  // cream, medium grey
    Color32(0x80, 0x80, 0x80), Color32(0xFF, 0x00, 0x00), Color32(0x00, 0xFF, 0x00), Color32(0xFF, 0xFF, 0x00),
    Color32(0x00, 0x00, 0xFF), Color32(0xFF, 0x00, 0xFF), Color32(0x00, 0xFF, 0xFF), Color32(0xFF, 0xFF, 0xFF),
};

namespace {

// The most leaves the octree starts with (see OctreeColors).
constexpr size_t kMaxLeaves = 1 << 15;

// The octree path of a colour as one number: three bits a level (red, green, blue), the
// most significant bits first, so sorting by it groups every subtree together.
struct MortonTable {
    std::array<uint32_t, 256> spread{};
    MortonTable() {
        for (uint32_t v = 0; v < 256; ++v)
            for (int bit = 0; bit < 8; ++bit) spread[v] |= ((v >> bit) & 1u) << (3 * bit);
    }
};
const MortonTable kMorton;

uint32_t MortonOf(TColor32 c) {
    return (kMorton.spread[RedOf(c)] << 2) | (kMorton.spread[GreenOf(c)] << 1) | kMorton.spread[BlueOf(c)];
}

TColor32 ColorOfMorton(uint32_t m) {
    uint32_t r = 0, g = 0, b = 0;
    for (int bit = 0; bit < 8; ++bit) {
        r |= ((m >> (3 * bit + 2)) & 1u) << bit;
        g |= ((m >> (3 * bit + 1)) & 1u) << bit;
        b |= ((m >> (3 * bit)) & 1u) << bit;
    }
    return Color32(uint8_t(r), uint8_t(g), uint8_t(b));
}

// Sorts 24-bit keys (three passes of 8 bits).
void RadixSort24(std::vector<uint32_t>& keys) {
    std::vector<uint32_t> tmp(keys.size());
    for (int shift = 0; shift < 24; shift += 8) {
        std::array<size_t, 257> pos{};
        for (uint32_t k : keys) ++pos[((k >> shift) & 255u) + 1];
        for (int i = 0; i < 256; ++i) pos[i + 1] += pos[i];
        for (uint32_t k : keys) tmp[pos[(k >> shift) & 255u]++] = k;
        keys.swap(tmp);
    }
}

struct Node {
    double r = 0, g = 0, b = 0;  // sums of the subtree's pixels
    double count = 0;
    int32_t parent = -1;
    int32_t firstChild = -1;  // children are consecutive nodes of the level below
    uint8_t childCount = 0;
    uint8_t leafChildren = 0;
    bool leaf = false;
    bool free = false;  // a leaf whose colour is already in the palette
};

struct Octree {
    std::vector<std::vector<Node>> levels;  // levels[8] holds the picture's colours
    const std::vector<TColor32>* freeColors = nullptr;

    TColor32 MeanColor(const Node& n) const {
        auto mean = [&](double s) { return uint8_t(std::clamp(std::floor(s / n.count + 0.5), 0.0, 255.0)); };
        return Color32(mean(n.r), mean(n.g), mean(n.b));
    }
    bool IsFree(const Node& n) const {
        return freeColors && std::find(freeColors->begin(), freeColors->end(), MeanColor(n)) != freeColors->end();
    }
    // Squared error added by folding the node's children into it, per colour removed.
    double FoldCost(int level, const Node& n) const {
        const double mr = n.r / n.count, mg = n.g / n.count, mb = n.b / n.count;
        double cost = 0;
        for (int i = 0; i < n.childCount; ++i) {
            const Node& c = levels[size_t(level) + 1][size_t(n.firstChild) + size_t(i)];
            const double dr = c.r / c.count - mr, dg = c.g / c.count - mg, db = c.b / c.count - mb;
            cost += c.count * (dr * dr + dg * dg + db * db);
        }
        return n.childCount > 1 ? cost / (n.childCount - 1) : 0.0;
    }
};

}  // namespace

std::vector<TColor32> OctreeColors(const TBitmap32& bitmap, int maxColors, const std::vector<TColor32>& freeColors) {
    std::vector<TColor32> result;
    if (bitmap.Empty() || maxColors < 1) return result;

    // The picture's colours with their pixel counts, in octree order.
    std::vector<uint32_t> keys(size_t(bitmap.Width()) * size_t(bitmap.Height()));
    const TColor32* px = bitmap.Bits();
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = MortonOf(px[i]);
    RadixSort24(keys);

    // The leaves are the picture's colours. A picture of very many colours (a photograph)
    // starts from coarser cells instead, the deepest level with at most kMaxLeaves of them:
    // the folds this skips are among the cheapest anyway, and the tree stays small.
    int leafLevel = 8;
    for (;; --leafLevel) {
        const int shift = 3 * (8 - leafLevel);
        size_t cells = keys.empty() ? 0 : 1;
        for (size_t i = 1; i < keys.size(); ++i) cells += (keys[i] >> shift) != (keys[i - 1] >> shift);
        if (cells <= kMaxLeaves || leafLevel == 1) break;
    }
    const int leafShift = 3 * (8 - leafLevel);

    Octree tree;
    tree.freeColors = &freeColors;
    tree.levels.resize(size_t(leafLevel) + 1);
    std::vector<Node>& leaves = tree.levels[size_t(leafLevel)];
    size_t leafCount = 0;
    for (size_t i = 0; i < keys.size();) {
        Node n;
        size_t j = i;
        while (j < keys.size() && (keys[j] >> leafShift) == (keys[i] >> leafShift)) {
            size_t k = j + 1;
            while (k < keys.size() && keys[k] == keys[j]) ++k;  // one colour's pixels
            const TColor32 c = ColorOfMorton(keys[j]);
            const double count = double(k - j);
            n.count += count, n.r += count * RedOf(c), n.g += count * GreenOf(c), n.b += count * BlueOf(c);
            j = k;
        }
        n.leaf = true;
        n.free = tree.IsFree(n);
        leaves.push_back(n);
        keys[leafCount++] = keys[i] >> leafShift;  // the leaves' paths, packed to the front
        i = j;
    }
    keys.resize(leafCount);
    std::vector<uint32_t> prefix = std::move(keys);  // the path of each node of a level
    for (int level = leafLevel - 1; level >= 0; --level) {
        std::vector<Node>& below = tree.levels[size_t(level) + 1];
        std::vector<Node>& here = tree.levels[size_t(level)];
        std::vector<uint32_t> next;
        next.reserve(below.size());
        here.reserve(below.size());
        for (size_t i = 0; i < below.size();) {
            const uint32_t p = prefix[i] >> 3;
            Node n;
            n.firstChild = int32_t(i);
            size_t j = i;
            for (; j < below.size() && (prefix[j] >> 3) == p; ++j) {
                below[j].parent = int32_t(here.size());
                n.count += below[j].count, n.r += below[j].r, n.g += below[j].g, n.b += below[j].b;
                n.leafChildren += below[j].leaf ? 1 : 0;
            }
            n.childCount = uint8_t(j - i);
            // A node with a single leaf below it is that leaf: folding it costs nothing.
            if (n.childCount == 1 && n.leafChildren == 1) {
                n.leaf = true;
                n.free = below[i].free;
            }
            here.push_back(n);
            next.push_back(p);
            i = j;
        }
        prefix.swap(next);
    }

    // Fold nodes, cheapest first, until few enough colours are left.
    int64_t counted = 0;
    for (const Node& n : leaves) counted += n.free ? 0 : 1;
    using Candidate = std::pair<double, int64_t>;  // cost, level * 2^32 + index
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<Candidate>> queue;
    for (int level = leafLevel - 1; level >= 0; --level)
        for (size_t i = 0; i < tree.levels[size_t(level)].size(); ++i) {
            const Node& n = tree.levels[size_t(level)][i];
            if (!n.leaf && n.leafChildren == n.childCount)
                queue.push({tree.FoldCost(level, n), (int64_t(level) << 32) | int64_t(i)});
        }
    while (counted > maxColors && !queue.empty()) {
        const int level = int(queue.top().second >> 32);
        const auto index = size_t(queue.top().second & 0xFFFFFFFF);
        queue.pop();
        Node& n = tree.levels[size_t(level)][index];
        for (int i = 0; i < n.childCount; ++i)
            counted -= tree.levels[size_t(level) + 1][size_t(n.firstChild) + size_t(i)].free ? 0 : 1;
        n.leaf = true;
        n.free = tree.IsFree(n);
        counted += n.free ? 0 : 1;
        if (level > 0) {
            Node& parent = tree.levels[size_t(level - 1)][size_t(n.parent)];
            if (++parent.leafChildren == parent.childCount)
                queue.push({tree.FoldCost(level - 1, parent), (int64_t(level - 1) << 32) | int64_t(n.parent)});
        }
    }

    // The leaves that are left: the outermost nodes marked as leaves.
    std::vector<std::pair<int, int32_t>> stack{{0, 0}};
    while (!stack.empty()) {
        const auto [level, index] = stack.back();
        stack.pop_back();
        const Node& n = tree.levels[size_t(level)][size_t(index)];
        if (n.leaf) {
            if (!n.free) result.push_back(tree.MeanColor(n));
            continue;
        }
        for (int i = 0; i < n.childCount; ++i) stack.push_back({level + 1, n.firstChild + i});
    }
    return result;
}

std::vector<TColor32> WebImagePalette(const TBitmap32& bitmap) {
    const std::vector<TColor32> statics(kSystemStaticColors.begin(), kSystemStaticColors.end());
    std::vector<TColor32> found = OctreeColors(bitmap, kOctreeColors, statics);
    std::vector<TColor32> palette(kSystemStaticColors.begin(), kSystemStaticColors.begin() + 10);
    palette.insert(palette.end(), found.begin(), found.end());
    palette.resize(kWebPaletteSize - 10, Color32(0, 0, 0));
    palette.insert(palette.end(), kSystemStaticColors.begin() + 10, kSystemStaticColors.end());
    return palette;
}

TNearestColor::TNearestColor(const std::vector<TColor32>& palette) : cacheKey_(1u << 15), cacheValue_(1u << 15) {
    for (size_t i = 0; i < palette.size() && i < 256; ++i) {
        const int r = RedOf(palette[i]), g = GreenOf(palette[i]), b = BlueOf(palette[i]);
        bySum_.push_back({r, g, b, r + g + b, uint8_t(i)});
    }
    std::stable_sort(bySum_.begin(), bySum_.end(), [](const Entry& a, const Entry& b) { return a.sum < b.sum; });
    size_t pos = 0;
    for (int sum = 0; sum < int(firstAtSum_.size()); ++sum) {
        while (pos < bySum_.size() && bySum_[pos].sum < sum) ++pos;
        firstAtSum_[size_t(sum)] = int(pos);
    }
}

uint8_t TNearestColor::Search(int r, int g, int b) const {
    int best = 3 * 255 * 255 + 1;  // farther than any colour
    uint8_t bestIndex = 0;
    auto consider = [&](const Entry& e) {
        const int d = (e.r - r) * (e.r - r) + (e.g - g) * (e.g - g) + (e.b - b) * (e.b - b);
        if (d < best || (d == best && e.index < bestIndex)) best = d, bestIndex = e.index;
    };
    // Walk outwards from the colour's r + g + b (its brightness, the axis along which a
    // picture's colours spread most). Two colours whose sums differ by s are at least
    // s^2 / 3 apart, so a side is done once that exceeds the best distance (equal ones are
    // still looked at, for the lowest index).
    const int n = int(bySum_.size()), sum = r + g + b;
    int up = firstAtSum_[size_t(sum)], down = up - 1;
    while (up < n || down >= 0) {
        if (up < n) {
            const int ds = bySum_[size_t(up)].sum - sum;
            if (ds * ds > 3 * best)
                up = n;
            else
                consider(bySum_[size_t(up++)]);
        }
        if (down >= 0) {
            const int ds = sum - bySum_[size_t(down)].sum;
            if (ds * ds > 3 * best)
                down = -1;
            else
                consider(bySum_[size_t(down--)]);
        }
    }
    return bestIndex;
}

uint8_t TNearestColor::operator()(int r, int g, int b) {
    const uint32_t key = 0x80000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
    const size_t slot = (key * 2654435761u) >> 17;
    if (cacheKey_[slot] == key) return cacheValue_[slot];
    const uint8_t index = Search(r, g, b);
    cacheKey_[slot] = key;
    cacheValue_[slot] = index;
    return index;
}

std::vector<uint8_t> DitherStucki(const TBitmap32& bitmap, const std::vector<TColor32>& palette,
                                  const std::vector<TPixelRect>& flat) {
    const int w = bitmap.Width(), h = bitmap.Height();
    std::vector<uint8_t> out(size_t(w) * size_t(h));
    if (out.empty() || palette.empty()) return out;
    TNearestColor nearest(palette);
    std::vector<uint8_t> isFlat;
    if (!flat.empty()) {
        isFlat.assign(size_t(w) * size_t(h), 0);
        for (const TPixelRect& r : flat)
            for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, h); ++y)
                for (int x = std::max(r.Left, 0); x < std::min(r.Right, w); ++x)
                    isFlat[size_t(y) * size_t(w) + size_t(x)] = 1;
    }
    // Errors waiting for this row and the next two, three channels a pixel, two pixels of
    // margin on either side.
    const size_t stride = size_t(w + 4) * 3;
    std::vector<float> rows(3 * stride, 0.0f);
    constexpr float k1 = 1.0f / 42, k2 = 2.0f / 42, k4 = 4.0f / 42, k8 = 8.0f / 42;
    for (int y = 0; y < h; ++y) {
        float* cur = rows.data() + size_t(y % 3) * stride;
        float* next = rows.data() + size_t((y + 1) % 3) * stride;
        float* after = rows.data() + size_t((y + 2) % 3) * stride;
        std::fill(after, after + stride, 0.0f);
        const TColor32* src = bitmap.ScanLine(y);
        uint8_t* dst = out.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            float* e = cur + size_t(x + 2) * 3;
            if (!isFlat.empty() && isFlat[size_t(y) * size_t(w) + size_t(x)]) {
                dst[x] = nearest(RedOf(src[x]), GreenOf(src[x]), BlueOf(src[x]));
                continue;
            }
            const float v[3] = {std::clamp(RedOf(src[x]) + e[0], 0.0f, 255.0f),
                                std::clamp(GreenOf(src[x]) + e[1], 0.0f, 255.0f),
                                std::clamp(BlueOf(src[x]) + e[2], 0.0f, 255.0f)};
            const uint8_t k = nearest(int(v[0] + 0.5f), int(v[1] + 0.5f), int(v[2] + 0.5f));
            dst[x] = k;
            const TColor32 p = palette[k];
            const float err[3] = {v[0] - RedOf(p), v[1] - GreenOf(p), v[2] - BlueOf(p)};
            if (err[0] == 0 && err[1] == 0 && err[2] == 0) continue;
            float* n1 = next + size_t(x) * 3;  // two pixels to the left, next row
            float* n2 = after + size_t(x) * 3;
            for (int c = 0; c < 3; ++c) {
                const float q = err[c];
                e[3 + c] += q * k8;
                e[6 + c] += q * k4;
                n1[c] += q * k2, n1[3 + c] += q * k4, n1[6 + c] += q * k8, n1[9 + c] += q * k4, n1[12 + c] += q * k2;
                n2[c] += q * k1, n2[3 + c] += q * k2, n2[6 + c] += q * k4, n2[9 + c] += q * k2, n2[12 + c] += q * k1;
            }
        }
    }
    return out;
}

}  // namespace kelpics::codecs
