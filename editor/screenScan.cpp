/*
 * Turns a screen's recognised words into proposals: ScreenProposals reads the words through
 * ScreenWords, runs FindPrivateData on them and drops each finding that CoveredByRedaction finds
 * already under a redaction mark. RedactionOf maps a finding's pixel box to a mark in picture
 * ratios, and DescribeFinding formats one finding as a tab-separated line.
 */
#include "editor/screenScan.h"

#include <algorithm>
#include <cmath>

#include "model/markDrawing.h"

namespace kelpics {

bool CoveredByRedaction(const TMarks& marks, const TPrivateFinding& f, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    for (const TMark& m : marks.Items()) {
        if (m.Kind != TMarkKind::Redact) continue;
        // The pixels the area covers, as it is drawn.
        const TPixelRect r = RedactionRect(m, width, height);
        // Each edge may fall short by one pixel: a box at x 10, w 20 is covered by an area
        // spanning pixels 11 to 29.
        if (r.Left <= f.X + 1 && r.Top <= f.Y + 1 && r.Right >= f.X + f.W - 1 && r.Bottom >= f.Y + f.H - 1) return true;
    }
    return false;
}

TMark RedactionOf(const TPrivateFinding& f, int width, int height) {
    // Sizes of at least 1 keep the divisor nonzero, and the size ratios are cut at the picture's
    // edge: width 100, X 90, W 20 gives 0.9 and 0.1.
    const double w = std::max(1, width), h = std::max(1, height);
    return TMark::Area(TMarkKind::Redact, f.X / w, f.Y / h, std::min(f.W / w, 1.0 - f.X / w),
                       std::min(f.H / h, 1.0 - f.Y / h));
}

std::optional<std::vector<TPrivateFinding>> ScreenProposals(const std::string& projectFolder, const std::string& picId,
                                                            const TBitmap32& picture, const TMarks& marks,
                                                            TTextReader& reader, const TOwnAccount& own) {
    const auto words = ScreenWords(projectFolder, picId, picture, reader);
    if (!words) return std::nullopt;
    std::vector<TPrivateFinding> out;
    for (TPrivateFinding& f : FindPrivateData(*words, own))
        if (!CoveredByRedaction(marks, f, picture.Width(), picture.Height())) out.push_back(std::move(f));
    return out;
}

std::string DescribeFinding(const TPrivateFinding& f) {
    std::string shown;
    // Line feeds and tabs become spaces, so a multi-line finding stays on one line and its tabs
    // cannot add fields.
    for (char c : f.Text) shown += (c == '\n' || c == '\t') ? ' ' : c;
    return std::string(PrivateKindName(f.Kind)) + "\t" + std::to_string(f.X) + "," + std::to_string(f.Y) + "," +
           std::to_string(f.W) + "," + std::to_string(f.H) + "\t" + MaskMiddle(shown);
}

}  // namespace kelpics
