#pragma once
// The screen editor's image view: shows the window logic's screen-shot view (the image at its
// display size, the size label, the selection frame with its three handles) and turns mouse
// drags of the handles into the view's resize rule, and the pointer and keys of the marking
// tools into the mark editor's calls.
#include <QAbstractScrollArea>
#include <QImage>
#include <QPushButton>

#include <functional>
#include <optional>
#include <vector>

#include "editor/cropFrame.h"
#include "editor/markEditing.h"
#include "editor/toolImgView32.h"
#include "editor/viewZoom.h"

class QButtonGroup;
class QHBoxLayout;
class QComboBox;
class QToolButton;

namespace kelpics {

QImage ToQImage(const TBitmap32& bitmap);
TBitmap32 FromQImage(const QImage& image);

class TImageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    TImageView(TScreenShotView& view, QWidget* parent);

    // The view changed (a new image, cleared, another size): repaint and lay out again.
    void ImageChanged();
    // Whether an article is open (the resize rule runs only then).
    std::function<bool()> ProjectOpen;
    QPushButton* ShootButton() const { return shoot_; }
    // "Record steps ..." beside it, shown and hidden with it.
    QPushButton* RecordButton() const { return record_; }
    // "Load image ..." beside them.
    QPushButton* LoadButton() const { return load_; }

    // The frame's handles in viewport coordinates (right edge, bottom edge, corner), for
    // tests and drawing.
    QRect HandleRect(TDragState handle) const;
    QRect ImageRect() const;

    // Marking up: the tool in use (its button and its key), the selected mark, undo and redo.
    TMarkTool Tool() const { return tool_; }
    void SetTool(TMarkTool tool);
    std::optional<TMarkRef> SelectedMark() const { return marks_.Selected(); }
    void DeleteSelectedMark();
    // Puts the picture as it will be published (marks and redaction included) on the
    // clipboard: Ctrl+C in the view, "Copy picture" in its menu.
    void CopyPicture();
    void UndoChange();
    void RedoChange();
    QToolButton* ToolButton(TMarkTool tool) const;
    // The crop tool's frame; Enter crops the picture to it (one undo step), Esc drops it.
    const TCropFrame& CropFrame() const { return crop_; }
    bool ApplyCrop();
    // The zoom of the view (changes nothing stored): Ctrl++ and Ctrl+-, Ctrl with the wheel,
    // Ctrl+0 for 100 %, Ctrl+9 to fit, and the strip's buttons.
    const TViewZoom& Zoom() const { return zoom_; }
    double ZoomFactor() const;
    void ZoomIn();
    void ZoomOut();
    void ZoomActual();
    void ZoomFit();
    // Where a mark's frame lies in viewport coordinates.
    QRect MarkRect(TMarkRef ref) const;
    // Asks for a note's text (a dialog; tests put their own).
    std::function<std::optional<QString>(const QString& text)> AskNoteText;

signals:
    // The status bar's text while the image is resized.
    void ResizeStatus(const QString& text);
    void MenuRequested(const QPoint& globalPos);
    void Resized();
    // The marks or the size changed by a tool, undo or redo.
    void MarksChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void UpdateScrollBars();
    // The frame's handle under the pointer, or None.
    TDragState FrameHandleAt(const QPoint& at) const;
    // Where the menu opens from the keyboard, in screen coordinates.
    QPoint KeyboardMenuPoint() const;
    void PlaceShootButton();
    // The picture at the layer's present size: the fit-size bitmap itself, or its Lanczos
    // resampling (made once per size; a smooth scaling stands in while a drag runs).
    const QImage* Picture();
    QPoint Offset() const;
    // A point of the viewport as ratios of the picture's present size (beside the picture
    // outside 0..1).
    QPointF ToRatio(const QPointF& at) const;
    QPointF FromRatio(double x, double y) const;
    // A press with a marking tool, or the select tool on a mark: true when the marks took it.
    bool MarkPress(const QPoint& at);
    // Repaints, tells of kept changes, shows a refusal.
    void Show(const TMarkEdit& edit);
    void AfterChange();
    void RefuseMark(const QString& text);

    void ZoomChanged();
    // The strip in one row (wide) or two.
    void ArrangeStrip(bool wide);

    TMarkTool tool_ = TMarkTool::Select;
    TViewZoom zoom_;
    QToolButton* zoomText_;  // shows the zoom; a click goes back to 100 %
    QWidget* tools_;
    QHBoxLayout* row1_;
    QHBoxLayout* row2_;
    std::vector<QWidget*> first_, second_;  // the tools; the look and the zoom
    bool stripWide_ = true;
    QButtonGroup* toolGroup_;
    QComboBox* colour_;
    QComboBox* redactStyle_;

    TScreenShotView& view_;
    TMarkEditor marks_;
    TCropFrame crop_;
    QPushButton* shoot_;
    QPushButton* record_;
    QPushButton* load_;
    QWidget* grip_;
    QImage base_;       // the layer's bitmap
    QImage resampled_;  // at resampledSize_
    QSize resampledSize_;
    uint64_t baseSerial_ = 0;  // the layer base_ was made of
    QImage device_;            // zoomed or for a scaled screen: at deviceSize_ device pixels
    QSize deviceSize_;
    uint64_t deviceSerial_ = 0;
    TDragState drag_ = TDragState::None;
    QPoint dragStart_;
    TFloatRect dragRect_;
};

}  // namespace kelpics
