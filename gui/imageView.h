#pragma once
// The screen editor's image view: shows the window logic's screen-shot view (the image at its
// display size, the size label, the selection frame with its three handles) and turns mouse
// drags of the handles into the view's resize rule.
#include <QAbstractScrollArea>
#include <QImage>
#include <QPushButton>

#include <functional>

#include "editor/toolImgView32.h"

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

    // The frame's handles in viewport coordinates (right edge, bottom edge, corner), for
    // tests and drawing.
    QRect HandleRect(TDragState handle) const;
    QRect ImageRect() const;

signals:
    // The status bar's text while the image is resized.
    void ResizeStatus(const QString& text);
    void MenuRequested(const QPoint& globalPos);
    void Resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateScrollBars();
    // Where the menu opens from the keyboard, in screen coordinates.
    QPoint KeyboardMenuPoint() const;
    void PlaceShootButton();
    // The picture at the layer's present size: the fit-size bitmap itself, or its Lanczos
    // resampling (made once per size; a smooth scaling stands in while a drag runs).
    const QImage* Picture();
    QPoint Offset() const;

    TScreenShotView& view_;
    QPushButton* shoot_;
    QWidget* grip_;
    QImage base_;       // the layer's bitmap
    QImage resampled_;  // at resampledSize_
    QSize resampledSize_;
    uint64_t baseSerial_ = 0;  // the layer base_ was made of
    TDragState drag_ = TDragState::None;
    QPoint dragStart_;
    TFloatRect dragRect_;
};

}  // namespace kelpics
