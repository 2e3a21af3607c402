/*
 * Turns a full-size screen capture into an image layer fitted to the article's maximum width, lets
 * the frame's handles resize it, keeps its marks with an undo history, and renders it for display,
 * the clipboard, device pictures and the written web image. TScreenShotView holds the full-size
 * source, the layer that PixelateLayer builds from it, the redaction areas that layer covers, the
 * display size and the marks. Each change of source or of the redaction list goes through
 * PixelateLayer, so the layer stays in step with both. Checkpoint runs before each change that
 * undo should reverse, and each TState holds the source by shared pointer so that a crop can be
 * undone. The free functions give the size text, the handle hit tests and the resize rule that
 * Resizing applies.
 */
#include "editor/toolImgView32.h"

#include <algorithm>
#include <clocale>
#include <cmath>

#include "platform/resample.h"
#include "render/markPainter.h"

namespace kelpics {

// Falls back to "." when the locale gives no decimal point or an empty one.
std::string SizeText(int w, int h, int sourceWidth) {
    const lconv* lc = std::localeconv();
    return SizeText(w, h, sourceWidth, lc && lc->decimal_point && *lc->decimal_point ? lc->decimal_point : ".");
}

std::string SizeText(int w, int h, int sourceWidth, const std::string& decimalSeparator) {
    std::string s = std::to_string(w) + " x " + std::to_string(h);
    if (sourceWidth != 0) {
        // Computed in 64 bits so that w * 1000 cannot overflow int, and truncated toward zero: w
        // 480 from 1024 gives 480000 / 1024 = 468 (468.75 truncated), whole 46, tenth 8, text
        // "46.8%".
        const int64_t perMille = int64_t(w) * 1000 / sourceWidth;  // truncated
        const int64_t whole = perMille / 10, tenth = perMille % 10;
        s += " (";
        // The sign is written on its own because whole may be 0: perMille -5 gives whole 0 and
        // tenth -5, which are written from their absolute values as "-0.5%".
        if (perMille < 0) s += '-';
        s += std::to_string(std::abs(whole)) + decimalSeparator + std::to_string(std::abs(tenth)) + "%)";
    }
    return s;
}

namespace {

// The rule's size for a drag, or none when no button or key is held (the proposal stands).
std::optional<TFloatRect> RuleSize(const TFloatRect& oldRect, const TFloatRect& proposed, TDragState drag, TShiftState shift,
                                   float aspectRatio, int maxWidth) {
    // With no button or key held there is no rule, and the caller keeps the proposal (or, for a
    // move, the old rectangle).
    if (shift == 0) return std::nullopt;
    // A resize starts from the proposed size; a move starts from the old one, which the default
    // case below keeps anyway.
    const TFloatRect& from = drag == TDragState::Move ? oldRect : proposed;
    double w = from.Width(), h = from.Height();
    const double a = aspectRatio, m = maxWidth, maxH = kMaxDisplayHeight, least = kMinResizeSide;
    // The width is held to [kMinResizeSide, maxWidth] and the height to [kMinResizeSide,
    // kMaxDisplayHeight].
    auto limitW = [&] { w = w > m ? m : w < least ? least : w; };
    auto limitH = [&] { h = h > maxH ? maxH : h < least ? least : h; };
    // The dragged side is limited first, the other side is derived from the ratio and limited, and
    // then the first side is derived again. The ratio therefore holds and the second limit has the
    // last word: a 2, m 480 and proposed width 600 give w 480, h 240, w 480.
    auto widthDriven = [&] {
        limitW();
        h = w / a;
        limitH();
        w = a * h;
    };
    auto heightDriven = [&] {
        limitH();
        w = a * h;
        limitW();
        h = w / a;
    };
    // Without a positive aspect ratio, every drag falls to the default and keeps the old size,
    // just as a move does.
    switch (a > 0 ? drag : TDragState::None) {
        case TDragState::SizeL:
        case TDragState::SizeR: widthDriven(); break;
        case TDragState::SizeT:
        case TDragState::SizeB: heightDriven(); break;
        case TDragState::SizeTL:
        case TDragState::SizeTR:
        case TDragState::SizeBL:
        case TDragState::SizeBR:
            // A corner takes the side that gives the smaller image: proposed 300 x 100 with a 2
            // has w / h 3 > 2, so the height drives and the result is 200 x 100, inside the
            // proposal.
            if (w / h > a)
                heightDriven();
            else
                widthDriven();
            break;
        default: w = oldRect.Width(); h = oldRect.Height();
    }
    // The result is anchored at (0, 0), whatever the position of the old or proposed rectangle.
    return TFloatRect{0, 0, float(w), float(h)};
}

}  // namespace

TFloatRect ResizeRule(const TFloatRect& oldRect, const TFloatRect& proposed, TDragState drag, TShiftState shift,
                      float aspectRatio, int maxWidth) {
    // Without a rule a move is refused (the old rectangle comes back) and a resize takes the
    // proposal as it is.
    if (auto r = RuleSize(oldRect, proposed, drag, shift, aspectRatio, maxWidth)) return *r;
    return drag == TDragState::Move ? oldRect : proposed;
}

std::optional<TPixelPoint> FrameHandleCentre(TDragState handle, int left, int top, int width, int height) {
    switch (handle) {
        // Halves use integer division: a frame at (0, 0), 100 x 61, has its right handle at (100,
        // 30).
        case TDragState::SizeR: return TPixelPoint{left + width, top + height / 2};
        case TDragState::SizeB: return TPixelPoint{left + width / 2, top + height};
        case TDragState::SizeBR: return TPixelPoint{left + width, top + height};
        default: return std::nullopt;
    }
}

TDragState FrameHandleAt(int x, int y, int left, int top, int width, int height) {
    // The corner is tried first, so where its grab square overlaps an edge's (on a small frame)
    // the corner wins. The dereference holds because these three handles always have a centre.
    for (const TDragState h : {TDragState::SizeBR, TDragState::SizeR, TDragState::SizeB}) {
        const TPixelPoint c = *FrameHandleCentre(h, left, top, width, height);
        // Each grab area is a square of side 2 * kFrameHandleGrab + 1 round the centre. For a
        // frame at (0, 0), 100 x 60, a pointer at (104, 33) is 4 and 3 from the right handle's
        // (100, 30) and takes SizeR.
        if (std::abs(x - c.X) <= kFrameHandleGrab && std::abs(y - c.Y) <= kFrameHandleGrab) return h;
    }
    return TDragState::None;
}

TFloatRect ProposedFrame(const TFloatRect& start, TDragState drag, int dx, int dy) {
    TFloatRect proposed = start;
    // Only the right and bottom edges follow the pointer; the left and top drags and None return
    // the frame unchanged.
    if (drag == TDragState::SizeR || drag == TDragState::SizeBR) proposed.Right += float(dx);
    if (drag == TDragState::SizeB || drag == TDragState::SizeBR) proposed.Bottom += float(dy);
    if (drag == TDragState::Move) {
        proposed.Left += float(dx);
        proposed.Right += float(dx);
        proposed.Top += float(dy);
        proposed.Bottom += float(dy);
    }
    return proposed;
}

void TImgInfoBar::SetText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    if (OnChange) OnChange();
}

void TImgInfoBar::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (OnChange) OnChange();
}

void TScreenShotView::ClearView() {
    // Also forgets the undo and redo history and the kept picture, so ChangedPicture returns none
    // afterwards.
    frameExists_ = false;
    selected_ = false;
    layer_.reset();
    source_.reset();
    keptSource_.reset();
    marks_ = {};
    layerRedactions_.clear();
    undo_.clear();
    redo_.clear();
    display_ = {};
}

bool TScreenShotView::HasImage() const { return layer_ && !layer_->Bitmap.Empty(); }

void TScreenShotView::ShowImage(const TBitmap32& fullSize, const TScreenMarks& marks) {
    // The view is cleared first, so an empty bitmap leaves an empty view rather than the old
    // picture.
    ClearView();
    if (fullSize.Empty()) return;
    marks_ = marks;
    SnapPlaces(marks_);
    const TSize fit = FitSize(fullSize.Width(), fullSize.Height(), maxWidth_);
    ShowLayer(fullSize, fit, fit);
}

void TScreenShotView::ShowImageAtSize(const TBitmap32& fullSize, int width, int height, const TScreenMarks& marks) {
    ClearView();
    if (fullSize.Empty()) return;
    // A screen stored without a size is shown at the fit size.
    if (width <= 0 || height <= 0) {
        ShowImage(fullSize, marks);
        return;
    }
    marks_ = marks;
    SnapPlaces(marks_);
    // FitSize holds the stored size to the limits, and the layer and the drawing area share the
    // limited size.
    const TSize size = FitSize(width, height, maxWidth_);
    ShowLayer(fullSize, size, size);
}

namespace {
// Collects the redaction marks in order. The list is compared whole against layerRedactions_ to
// tell whether the layer's bitmap is stale, so any difference among redaction marks, as TMark's ==
// sees it, counts as a change, while other marks never do.
std::vector<TMark> RedactionsOf(const TScreenMarks& marks) {
    std::vector<TMark> out;
    for (const TMark& m : marks.Others.Items())
        if (m.Kind == TMarkKind::Redact) out.push_back(m);
    return out;
}
}  // namespace

void TScreenShotView::PixelateLayer() {
    // Needs both the layer and the source; without them nothing changes, not even the redaction
    // record.
    if (!layer_ || !source_) return;
    layerRedactions_ = RedactionsOf(marks_);
    layer_->Bitmap = LayerPicture(*source_, marks_.Others, maxWidth_);
    // One counter serves the whole run, so each rebuild gives the layer a new Serial, even when
    // the layer object is the same.
    static uint64_t serials = 0;
    layer_->Serial = ++serials;
}

TBitmap32 TScreenShotView::PictureForDevice(int width, int height) const {
    if (!HasImage() || !source_ || source_->Empty() || width <= 0 || height <= 0 || !PictureSizeAccepted(width, height))
        return {};
    TBitmap32 covered;
    if (!layerRedactions_.empty()) {
        // Covered as the layer is (the blocks of a pixelated area as large as published).
        TMarks areas;
        for (const TMark& m : layerRedactions_) areas.Add(m);
        // The layer was built at this fit size, so the covering here matches the one the layer
        // shows.
        const TSize fit = FitSize(source_->Width(), source_->Height(), maxWidth_);
        covered = CoveredFor(*source_, areas, fit.Width, fit.Height);
    }
    const TBitmap32& full = layerRedactions_.empty() ? *source_ : covered;
    // At the picture's own size it is returned without resampling; any other size is resampled
    // with Lanczos3 from the full-size or covered picture.
    if (full.Width() == width && full.Height() == height) return full;
    return ResampleLanczos3(full, width, height);
}

void TScreenShotView::ShowLayer(const TBitmap32& fullSize, TSize area, TSize layerSize) {
    display_ = area;
    auto layer = std::make_unique<TScreenShotLayer>();
    layer->SourceWidth = fullSize.Width();
    layer->SourceHeight = fullSize.Height();
    // A zero height gives ratio 0, which makes RuleSize keep the old size for every drag.
    layer->AspectRatio = layer->SourceHeight ? float(double(layer->SourceWidth) / layer->SourceHeight) : 0.0f;
    layer->Location = {0, 0, float(layerSize.Width), float(layerSize.Height)};
    layer_ = std::move(layer);
    source_ = std::make_shared<const TBitmap32>(fullSize);
    // The new picture becomes the kept one, so ChangedPicture returns none until a crop.
    keptSource_ = source_;
    // Runs after source_ is set, because PixelateLayer builds from it.
    PixelateLayer();
    SelectNone();
    infoBar_.SetText(SizeText(display_.Width, display_.Height, fullSize.Width()));
}

void TScreenShotView::SetDisplaySize(int width, int height) {
    // Without a layer the drawing area stays as it is (0 by 0 after ClearView).
    if (layer_) display_ = {width, height};
}

void TScreenShotView::SelectImageLayer() {
    if (!layer_ || selected_) return;
    // frameExists_ stays true after SelectNone; only ClearView resets it.
    frameExists_ = true;
    selected_ = true;
}

void TScreenShotView::SelectNone() { selected_ = false; }

TFloatRect TScreenShotView::Resizing(const TFloatRect& oldRect, const TFloatRect& proposed, TDragState drag,
                                     TShiftState shift, bool projectOpen) {
    // When the layer is not selected, the proposal is returned and the layer is left untouched.
    if (!layer_ || !selected_) return proposed;
    // With no project open, the proposal is taken with no rule at all.
    if (!projectOpen) return layer_->Location = proposed;
    const auto size = RuleSize(oldRect, proposed, drag, shift, layer_->AspectRatio, maxWidth_);
    // With no key or button held, a move keeps the old rectangle and a resize takes the proposal;
    // neither sets the status text or the display size.
    if (!size) return layer_->Location = (drag == TDragState::Move ? oldRect : proposed);
    layer_->Location = *size;
    // The float size is rounded once, and that result serves the status text, the label and the
    // drawing area alike.
    const int64_t w = RoundHalfEven(size->Width()), h = RoundHalfEven(size->Height());
    status_ = std::to_string(w) + " x " + std::to_string(h);
    // The plain "w x h" stays when the layer has no bitmap; otherwise the percentage of the source
    // width is added and the label follows it.
    if (!layer_->Bitmap.Empty()) {
        status_ = SizeText(int(w), int(h), layer_->SourceWidth);
        infoBar_.SetText(status_);
    }
    SetDisplaySize(int(w), int(h));
    return *size;
}

void TScreenShotView::SetMarks(const TScreenMarks& marks, bool settled) {
    marks_ = marks;
    if (settled) SnapPlaces(marks_);
    // An unsettled change leaves the layer as it is. Once the marks are settled, the layer is
    // rebuilt only when its covered areas differ.
    if (settled && RedactionsOf(marks_) != layerRedactions_) PixelateLayer();
}

bool TScreenShotView::AddPlaceMark(double x, double y) {
    // The refusal comes before Checkpoint, so a refused add leaves no undo step.
    if (int(marks_.Places.size()) >= kMaxPlaceMarks) return false;
    Checkpoint();
    // The ratios are clamped to [0, 1]: a click at (1.2, -0.1) adds (1, 0).
    marks_.Places.push_back({std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)});
    SnapPlaces(marks_);
    return true;
}

bool TScreenShotView::AddMark(const TMark& mark) {
    if (marks_.Others.Count() >= kMaxMarks) return false;
    Checkpoint();
    TScreenMarks marks = marks_;
    marks.Others.Add(mark);
    // Goes through SetMarks as settled, so a redaction mark rebuilds the layer at once.
    SetMarks(marks);
    return true;
}

void TScreenShotView::RemoveMark(TMarkRef ref) {
    TScreenMarks marks = marks_;
    if (ref.Place) {
        if (ref.Index < 0 || ref.Index >= int(marks.Places.size())) return;
        // The others move up a number.
        marks.Places.erase(marks.Places.begin() + ref.Index);
    } else {
        if (ref.Index < 0 || ref.Index >= marks.Others.Count()) return;
        marks.Others.Remove(ref.Index);
    }
    // Checkpoint runs only after the reference is checked, so a bad index leaves the history
    // untouched.
    Checkpoint();
    SetMarks(marks);
}

void TScreenShotView::Checkpoint() {
    undo_.push_back({marks_, display_, source_});
    // A new change ends the redo path, because the states that followed the old one can no longer
    // be reached.
    redo_.clear();
}

bool TScreenShotView::Crop(const TCropArea& area) {
    if (!HasImage() || !source_) return false;
    TBitmap32 cropped = CropPicture(*source_, area);
    // An empty crop is refused before Checkpoint, so nothing changes, the history included.
    if (cropped.Empty()) return false;
    Checkpoint();
    // The marks move using the old source's size, which is read before source_ is replaced.
    TScreenMarks marks = CropMarks(marks_, source_->Width(), source_->Height(), area);
    SnapPlaces(marks);
    const TSize fit = FitSize(cropped.Width(), cropped.Height(), maxWidth_);
    source_ = std::make_shared<const TBitmap32>(std::move(cropped));
    layer_->SourceWidth = source_->Width();
    layer_->SourceHeight = source_->Height();
    layer_->AspectRatio = float(double(source_->Width()) / source_->Height());
    layer_->Location = {0, 0, float(fit.Width), float(fit.Height)};
    display_ = fit;
    // marks_ is set before PixelateLayer, which reads it; keptSource_ is left as it was, so
    // ChangedPicture now returns the cropped picture.
    marks_ = marks;
    PixelateLayer();
    SelectNone();
    infoBar_.SetText(SizeText(display_.Width, display_.Height, source_->Width()));
    return true;
}

void TScreenShotView::Restore(const TState& state) {
    if (layer_ && state.Source && state.Source != source_) {
        // Back to the picture before a crop (or forward to the cropped one).
        source_ = state.Source;
        layer_->SourceWidth = source_->Width();
        layer_->SourceHeight = source_->Height();
        layer_->AspectRatio = source_->Height() ? float(double(source_->Width()) / source_->Height()) : 0.0f;
        // The state's marks go in before PixelateLayer, which builds from marks_.
        marks_ = state.Marks;
        PixelateLayer();
    }
    // As settled: the places are snapped, and the layer is rebuilt only if its redactions still
    // differ from the state's.
    SetMarks(state.Marks);
    // A state without a positive display size leaves the layer's place and the drawing area as
    // they are.
    if (layer_ && state.Display.Width > 0 && state.Display.Height > 0) {
        layer_->Location = {0, 0, float(state.Display.Width), float(state.Display.Height)};
        display_ = state.Display;
        infoBar_.SetText(SizeText(display_.Width, display_.Height, layer_->SourceWidth));
    }
}

bool TScreenShotView::DropCheckpointIfUnchanged() {
    // The source is compared by pointer, so a different picture object counts as a change even
    // when its pixels are equal.
    if (undo_.empty() || !(undo_.back().Marks == marks_) || !(undo_.back().Display == display_) ||
        undo_.back().Source != source_)
        return false;
    undo_.pop_back();
    return true;
}

bool TScreenShotView::StepHistory(std::vector<TState>& from, std::vector<TState>& to) {
    if (from.empty()) return false;
    // The present state goes onto the other stack first, so that this step can be reversed.
    to.push_back({marks_, display_, source_});
    const TState state = std::move(from.back());
    from.pop_back();
    Restore(state);
    return true;
}

bool TScreenShotView::Undo() { return StepHistory(undo_, redo_); }

bool TScreenShotView::Redo() { return StepHistory(redo_, undo_); }

std::vector<TPixelRect> TScreenShotView::DrawMarksOver(TBitmap32& shown) const { return DrawMarks(shown, marks_); }

TBitmap32 TScreenShotView::RenderBitmap() const { return Render(nullptr); }

TBitmap32 TScreenShotView::Render(std::vector<TPixelRect>* flatBlocks) const {
    // With no drawing area the result is an empty bitmap, not a background.
    if (display_.Width <= 0 || display_.Height <= 0) return {};
    TBitmap32 out(display_.Width, display_.Height, kViewBackground);
    if (!HasImage()) return out;
    const TFloatRect& r = layer_->Location;
    // int() truncates toward zero, so a rectangle starting at -0.5 gives x0 0.
    const int x0 = int(r.Left), y0 = int(r.Top), x1 = int(r.Right), y1 = int(r.Bottom);
    if (x1 <= x0 || y1 <= y0) return out;
    const TBitmap32& bitmap = layer_->Bitmap;
    TBitmap32 stretched;
    // The layer's bitmap is used directly only at its own size and with no marks. Marks are drawn
    // onto a copy, so the layer's bitmap stays unmarked in this const method.
    const bool same = x1 - x0 == bitmap.Width() && y1 - y0 == bitmap.Height();
    if (!same) stretched = ResampleLanczos3(bitmap, x1 - x0, y1 - y0);
    if (same && !marks_.Empty()) stretched = bitmap;
    const TBitmap32& src = same && marks_.Empty() ? bitmap : stretched;
    if (!marks_.Empty()) {
        std::vector<TPixelRect> blocks = DrawMarksOver(stretched);
        // The mark blocks come back in layer coordinates and are shifted by (x0, y0) into the
        // output's coordinates.
        if (flatBlocks)
            for (const TPixelRect& b : blocks) flatBlocks->push_back({b.Left + x0, b.Top + y0, b.Right + x0, b.Bottom + y0});
    }
    // Rows and columns are clipped to the output: a layer at x0 -10, 100 wide, in a 50-wide output
    // copies source columns 10 to 59 into columns 0 to 49.
    for (int y = std::max(y0, 0); y < std::min(y1, out.Height()); ++y) {
        const int from = std::max(x0, 0), to = std::min(x1, out.Width());
        if (to > from) std::copy_n(src.ScanLine(y - y0) + (from - x0), to - from, out.ScanLine(y) + from);
    }
    return out;
}

TBitmap32 TScreenShotView::PublishedPicture() {
    if (!HasImage()) return {};
    // A drag not yet settled may have left the layer stale, so it is rebuilt before rendering.
    if (RedactionsOf(marks_) != layerRedactions_) PixelateLayer();
    std::vector<TPixelRect> blocks;
    const TBitmap32 shown = Render(&blocks);
    // The result is an empty bitmap when WebImagePixels gives none.
    return WebImagePixels(shown, blocks).value_or(TBitmap32());
}

std::string TScreenShotView::RenderDisplay(const std::string& path, bool ask) {
    return RenderDisplay(path, ask, AskSaveFileName);
}

std::string TScreenShotView::RenderDisplay(const std::string& path, bool ask, const TFileDialog& askSave) {
    // A redaction area moved or restyled by a drag not yet settled: its layer is made again
    // first, so that nothing written was resampled from beneath it.
    if (RedactionsOf(marks_) != layerRedactions_) PixelateLayer();
    // The selection is dropped for good and is not restored afterwards.
    SelectNone();
    const bool labelVisible = infoBar_.Visible();
    infoBar_.SetVisible(false);
    TBitmap32 shown;
    std::vector<TPixelRect> blocks;
    // The label's earlier visibility is put back on both paths; an exception from Render is
    // rethrown after that.
    try {
        shown = Render(&blocks);
    } catch (...) {
        infoBar_.SetVisible(labelVisible);
        throw;
    }
    infoBar_.SetVisible(labelVisible);
    // The mark blocks, in the rendered image's coordinates, go with the image to SaveWebImage.
    return SaveWebImage(shown, path, ask, askSave, blocks);
}

}  // namespace kelpics
