#pragma once
// The screen-shot view's image work, without a window: the fit size for the article's limits,
// the size label's text, the resize rule of the selection frame's handles, and the rendering of
// the image at its display size into the bitmap that becomes the screen's web image. The Qt
// widget that shows the image and its handles drives a TScreenShotView and paints what it
// holds.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/cropping.h"
#include "model/kelPicsImages.h"
#include "model/markDrawing.h"
#include "platform/bitmap.h"
#include "render/webPicture.h"

namespace kelpics {

constexpr int kMinResizeSide = 16;  // the smallest side while resizing
// The view's background: red 224, green 243, blue 253.
constexpr TColor32 kViewBackground = Color32(224, 243, 253);

// "w x h", and when sourceWidth is not 0 " (p%)" with p = (w * 1000) / sourceWidth in integer
// division written with one decimal: 480 from 1024 gives "480 x 328 (46.8%)" for h 328.
// The decimal separator is the user's (from the C locale's LC_NUMERIC) unless given.
std::string SizeText(int w, int h, int sourceWidth);
std::string SizeText(int w, int h, int sourceWidth, const std::string& decimalSeparator);

// Floating-point rectangle of a layer in drawing-area coordinates.
struct TFloatRect {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
    float Width() const { return Right - Left; }
    float Height() const { return Bottom - Top; }
    bool operator==(const TFloatRect&) const = default;
};

// What a drag of the selection frame does: move it whole, or pull an edge or a corner.
enum class TDragState { None, Move, SizeL, SizeT, SizeR, SizeB, SizeTL, SizeTR, SizeBL, SizeBR };

// Mouse buttons and modifier keys held during a drag.
enum TShiftFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };
using TShiftState = unsigned;

// The resize rule: the rectangle the image layer takes when the frame is dragged from `oldRect`
// towards `proposed`. A move is refused; with no button or key held the proposal stands;
// otherwise the size follows the dragged edge (a corner follows the side that would grow
// the image less) within 16 pixels and the limits M x 800, the aspect ratio kept, anchored at
// (0, 0).
TFloatRect ResizeRule(const TFloatRect& oldRect, const TFloatRect& proposed, TDragState drag, TShiftState shift,
                      float aspectRatio, int maxWidth);

// The selection frame's handles on a picture lying at (left, top), width x height (pixels of
// the view): the right edge's, the bottom edge's and the corner's, each drawn kFrameHandle
// pixels round its centre and taken by the pointer within kFrameHandleGrab of it (in x and in
// y), the corner before the edges.
constexpr int kFrameHandle = 3;
constexpr int kFrameHandleGrab = 5;
struct TPixelPoint {
    int X = 0, Y = 0;
    bool operator==(const TPixelPoint&) const = default;
};
// The handle's centre; none for a drag that has no handle (a move, the left and top edges).
std::optional<TPixelPoint> FrameHandleCentre(TDragState handle, int left, int top, int width, int height);
// The handle the pointer at (x, y) takes, or None.
TDragState FrameHandleAt(int x, int y, int left, int top, int width, int height);
// What a drag of the frame proposes when the pointer went (dx, dy) from where it took the
// frame at `start`: the edge or corner pulled, or the whole frame moved.
TFloatRect ProposedFrame(const TFloatRect& start, TDragState drag, int dx, int dy);

// The image layer: the picture reduced to its fit size, where it lies, and the source's size.
struct TScreenShotLayer {
    TBitmap32 Bitmap;
    TFloatRect Location;
    int32_t SourceWidth = 0;
    int32_t SourceHeight = 0;
    float AspectRatio = 0;  // SourceWidth / SourceHeight; 0 when the height is 0
    // Tells this layer from every other of the program's run (a new layer may be born at the
    // address of a freed one): what a widget caches of a layer is keyed on it.
    uint64_t Serial = 0;
};

// The size label over the top-left corner of the view. Its observer (the widget's redraw)
// is told only when the text or the visible flag changes.
class TImgInfoBar {
public:
    const std::string& Text() const { return text_; }
    bool Visible() const { return visible_; }
    void SetText(const std::string& text);
    void SetVisible(bool visible);
    std::function<void()> OnChange;

private:
    std::string text_;
    bool visible_ = true;
};

class TScreenShotView {
public:
    explicit TScreenShotView(int maxWidth = 480) : maxWidth_(maxWidth) {}

    // The article's maximum width M (the site profile's MaxWidth).
    int MaxWidth() const { return maxWidth_; }
    void SetMaxWidth(int maxWidth) { maxWidth_ = maxWidth; }

    // Frees the selection frame and the image layer; the drawing area becomes 0 by 0.
    void ClearView();
    // An image layer exists and its bitmap is not empty.
    bool HasImage() const;
    // Clears the view, then shows a non-empty full-size bitmap at its fit size (reduced with
    // the Lanczos kernel of width 3 when it exceeds the limits); the size label shows the
    // SizeText of the display size and the bitmap's width. The screen's marks are shown over it
    // (a redaction area covered in the layer itself: LayerPicture).
    void ShowImage(const TBitmap32& fullSize, const TScreenMarks& marks = {});
    // As ShowImage, but the layer lies at the stored display size, held to the limits
    // M x 800 (a crafted size never makes a picture larger than they allow), and the drawing
    // area takes the same size.
    void ShowImageAtSize(const TBitmap32& fullSize, int width, int height, const TScreenMarks& marks = {});

    // The marks of the shown picture. SetMarks changes them; unless `settled` (a drag under
    // way) a changed redaction area is only covered at the display size, and the layer is
    // made again once they settle (and before anything is rendered to be written).
    const TScreenMarks& Marks() const { return marks_; }
    void SetMarks(const TScreenMarks& marks, bool settled = true);
    // Adds a place mark at (x, y) (ratios) after the others; false, and nothing changes, when
    // the screen has its nine.
    bool AddPlaceMark(double x, double y);
    // False, and nothing changes, when the picture has kMaxMarks marks besides its place marks.
    bool AddMark(const TMark& mark);
    void RemoveMark(TMarkRef ref);

    // Undo and redo of the marks and the display size: Checkpoint keeps the present state
    // before a change (and forgets what could be redone); a new picture forgets them all.
    void Checkpoint();
    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    bool Undo();
    bool Redo();
    // Forgets the last checkpoint when nothing changed since it was kept (a click that moved
    // nothing, a drag back to where it started); true when it was forgotten.
    bool DropCheckpointIfUnchanged();
    // The marks drawn over the picture as the view shows it (at its display size).
    std::vector<TPixelRect> DrawMarksOver(TBitmap32& shown) const;

    // The drawing area's size: the display size of the screen's image.
    TSize DisplaySize() const { return display_; }
    // The drawing area takes the size when an image layer exists.
    void SetDisplaySize(int width, int height);

    const TScreenShotLayer* ImageLayer() const { return layer_.get(); }
    // Crops the full-size picture to the area (its pixels): the marks move with it (a mark
    // wholly outside dropped, one partly outside clipped: CropMarks), the display size becomes
    // the cropped picture's fit size. One undo step: undo brings back the picture, its marks and
    // its size. False, and nothing changes, without a picture or for an area not within it.
    bool Crop(const TCropArea& area);
    // The full-size picture when it is not the one shown first or last kept (a crop, or its
    // undo): the screen's capture to write. None otherwise.
    std::shared_ptr<const TBitmap32> ChangedPicture() const { return source_ && source_ != keptSource_ ? source_ : nullptr; }
    // The picture shown now is the screen's (its files were written).
    void PictureKept() { keptSource_ = source_; }
    // The picture for a screen that shows the layer's rectangle with width x height device
    // pixels (twice its size each way at 200 %): made from the full-size picture, not from the
    // layer, so that it is as sharp as the capture; the layer's redaction areas covered as in
    // the layer. The full-size picture itself at its own size. Empty without a picture or past
    // the picture limits.
    TBitmap32 PictureForDevice(int width, int height) const;

    // Selection: the image layer is the only layer that gets selected; the frame lies over it.
    void SelectImageLayer();
    void SelectNone();
    bool ImageLayerSelected() const { return selected_; }
    bool FrameExists() const { return frameExists_; }
    bool FrameVisible() const { return selected_; }

    // A drag of the frame or a handle (see ResizeRule): runs only while the image layer is
    // selected and a project is open; otherwise the proposal stands. Places the layer, sets
    // the status text and the size label, and sizes the drawing area.
    TFloatRect Resizing(const TFloatRect& oldRect, const TFloatRect& proposed, TDragState drag, TShiftState shift,
                        bool projectOpen);
    // The status bar's text from the last resize.
    const std::string& StatusText() const { return status_; }

    TImgInfoBar& InfoBar() { return infoBar_; }
    const TImgInfoBar& InfoBar() const { return infoBar_; }

    // What the view shows, at the drawing area's size: the image layer drawn over its
    // rectangle (coordinates truncated), stretched with the Lanczos kernel when that differs
    // from the layer bitmap's size; the rest the view's background. The size label and the
    // selection frame are never in it.
    TBitmap32 RenderBitmap() const;
    // Renders the display (the selection dropped, the label hidden meanwhile) and writes it
    // with SaveWebImage; the path written or empty text. At the stored size this is
    // WebPicture of the capture and the marks.
    std::string RenderDisplay(const std::string& path, bool ask);
    // The picture as the web image RenderDisplay would write now shows it, pixel for pixel (its
    // encoding's losses included): for the clipboard. Empty without a picture.
    TBitmap32 PublishedPicture();
    std::string RenderDisplay(const std::string& path, bool ask, const TFileDialog& askSave);

private:
    void ShowLayer(const TBitmap32& fullSize, TSize area, TSize layerSize);
    void PixelateLayer();
    TBitmap32 Render(std::vector<TPixelRect>* flatBlocks) const;
    struct TState {
        TScreenMarks Marks;
        TSize Display;
        std::shared_ptr<const TBitmap32> Source;  // the full-size picture
    };
    void Restore(const TState& state);
    // Undo (from undo_ to redo_) or redo (the other way).
    bool StepHistory(std::vector<TState>& from, std::vector<TState>& to);

    int maxWidth_;
    TSize display_;
    std::unique_ptr<TScreenShotLayer> layer_;
    std::shared_ptr<const TBitmap32> source_;      // the full-size picture, for the redaction
    std::shared_ptr<const TBitmap32> keptSource_;  // the screen's own (shown first, or kept)
    TScreenMarks marks_;
    std::vector<TMark> layerRedactions_;  // the areas pixelated in the layer's bitmap
    std::vector<TState> undo_, redo_;
    bool selected_ = false;
    bool frameExists_ = false;
    std::string status_;
    TImgInfoBar infoBar_;
};

}  // namespace kelpics
