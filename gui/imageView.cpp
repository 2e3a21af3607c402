#include "gui/imageView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSizeGrip>

#include <cstring>

#include "platform/resample.h"

namespace kelpics {

QImage ToQImage(const TBitmap32& bitmap) {
    if (bitmap.Empty()) return {};
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_ARGB32);
    for (int y = 0; y < bitmap.Height(); ++y)
        std::memcpy(image.scanLine(y), bitmap.ScanLine(y), size_t(bitmap.Width()) * sizeof(TColor32));
    return image;
}

TBitmap32 FromQImage(const QImage& source) {
    if (source.isNull()) return {};
    // The bitmap first: a picture above the limits is refused before any copy of it is made.
    TBitmap32 bitmap(source.width(), source.height());
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(bitmap.ScanLine(y), image.constScanLine(y), size_t(image.width()) * sizeof(TColor32));
    return bitmap;
}

namespace {
constexpr int kHandle = 3;       // the handles' size
constexpr int kHandleGrab = 5;   // how near the mouse must be to take a handle
constexpr int kLabelWidth = 150; // the size label's bitmap: text beyond 147 pixels is cut
constexpr int kLabelHeight = 19;
}  // namespace

TImageView::TImageView(TScreenShotView& view, QWidget* parent)
    : QAbstractScrollArea(parent), view_(view), shoot_(new QPushButton("Take screen shot", viewport())),
      grip_(new QSizeGrip(this)) {
    setObjectName("ivScreenshot");
    setAccessibleName("Screen shot");
    setAccessibleDescription("The screen's picture; the context menu key opens its menu");
    // Reachable with the keyboard: Tab to it, the context menu key for its menu.
    setFocusPolicy(Qt::StrongFocus);
    // The button lies on the viewport, where the accessibility bus finds the view's content.
    shoot_->setObjectName("btnShoot");
    shoot_->adjustSize();
    grip_->setObjectName("sizeGrip");
    setMinimumSize(250, 150);
    // The viewport paints its background with the Base role.
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Window, QColor(224, 243, 253));
    p.setColor(QPalette::Base, QColor(224, 243, 253));
    viewport()->setPalette(p);
    viewport()->setAutoFillBackground(true);
    viewport()->setMouseTracking(true);
    view_.InfoBar().OnChange = [this] { viewport()->update(); };
}

void TImageView::ImageChanged() {
    UpdateScrollBars();
    viewport()->update();
    PlaceShootButton();
}

QPoint TImageView::Offset() const {
    return {-horizontalScrollBar()->value(), -verticalScrollBar()->value()};
}

QRect TImageView::ImageRect() const {
    const TScreenShotLayer* layer = view_.ImageLayer();
    if (!layer) return {};
    const TFloatRect& r = layer->Location;
    return QRect(QPoint(int(r.Left), int(r.Top)) + Offset(), QSize(int(r.Width()), int(r.Height())));
}

QRect TImageView::HandleRect(TDragState handle) const {
    const QRect r = ImageRect();
    QPoint centre;
    switch (handle) {
        case TDragState::SizeR: centre = QPoint(r.left() + r.width(), r.top() + r.height() / 2); break;
        case TDragState::SizeB: centre = QPoint(r.left() + r.width() / 2, r.top() + r.height()); break;
        case TDragState::SizeBR: centre = QPoint(r.left() + r.width(), r.top() + r.height()); break;
        default: return {};
    }
    return QRect(centre - QPoint(kHandle, kHandle), QSize(2 * kHandle + 1, 2 * kHandle + 1));
}

const QImage* TImageView::Picture() {
    const TScreenShotLayer* layer = view_.ImageLayer();
    if (!layer || layer->Bitmap.Empty()) return nullptr;
    if (baseSerial_ != layer->Serial) {
        base_ = ToQImage(layer->Bitmap);
        baseSerial_ = layer->Serial;
        resampledSize_ = {};
    }
    const QSize size(int(layer->Location.Right) - int(layer->Location.Left),
                     int(layer->Location.Bottom) - int(layer->Location.Top));
    if (size == base_.size() || size.isEmpty()) return &base_;
    // Never a picture beyond the program's picture limits (the logic holds the layer to the
    // view's limits; this keeps a paint from allocating past them whatever comes).
    if (!PictureSizeAccepted(size.width(), size.height())) return &base_;
    if (drag_ != TDragState::None) {
        // While dragging: a quick smooth scaling; the exact picture follows at the release.
        resampled_ = base_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        resampledSize_ = {};
        return &resampled_;
    }
    if (resampledSize_ != size) {
        resampled_ = ToQImage(ResampleLanczos3(layer->Bitmap, size.width(), size.height()));
        resampledSize_ = size;
    }
    return &resampled_;
}

void TImageView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    if (const QImage* picture = Picture()) painter.drawImage(ImageRect().topLeft(), *picture);
    if (view_.FrameVisible() && view_.ImageLayer()) {
        const QRect r = ImageRect();
        QPen dashed(Qt::black, 1, Qt::DashLine);
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        painter.setPen(Qt::black);
        painter.setBrush(QColor(0, 255, 0));
        for (const TDragState h : {TDragState::SizeR, TDragState::SizeB, TDragState::SizeBR})
            painter.drawRect(HandleRect(h).adjusted(0, 0, -1, -1));
    }
    // The size label stays at the view's top-left corner.
    const TImgInfoBar& bar = view_.InfoBar();
    if (bar.Visible() && !bar.Text().empty()) {
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        const QString text = QString::fromStdString(bar.Text());
        const int textWidth = painter.fontMetrics().horizontalAdvance(text);
        painter.setClipRect(QRect(0, 0, kLabelWidth, kLabelHeight + 1));
        painter.fillRect(QRect(0, 0, textWidth + 6, kLabelHeight), QColor(255, 255, 255, 175));
        painter.setClipRect(QRect(0, 0, kLabelWidth - 3, kLabelHeight));
        painter.setPen(QColor(80, 80, 80));
        painter.drawText(QRect(3, 3, kLabelWidth, kLabelHeight - 3), Qt::AlignLeft | Qt::AlignTop, text);
    }
}

void TImageView::UpdateScrollBars() {
    const TSize area = view_.DisplaySize();
    const QSize page = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, area.Width + kHandle + 1 - page.width()));
    horizontalScrollBar()->setPageStep(page.width());
    verticalScrollBar()->setRange(0, std::max(0, area.Height + kHandle + 1 - page.height()));
    verticalScrollBar()->setPageStep(page.height());
}

void TImageView::PlaceShootButton() {
    // Centred over the view, in the viewport's coordinates.
    shoot_->move((width() - shoot_->width()) / 2 - viewport()->x(), (height() - shoot_->height()) / 2 - viewport()->y());
    grip_->move(width() - grip_->sizeHint().width(), height() - grip_->sizeHint().height());
    grip_->resize(grip_->sizeHint());
    grip_->raise();
}

void TImageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
    PlaceShootButton();
    emit Resized();
}

void TImageView::scrollContentsBy(int, int) {
    viewport()->update();
}

void TImageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    drag_ = TDragState::None;
    if (view_.FrameVisible()) {
        for (const TDragState h : {TDragState::SizeBR, TDragState::SizeR, TDragState::SizeB}) {
            if (HandleRect(h).adjusted(-kHandleGrab + kHandle, -kHandleGrab + kHandle, kHandleGrab - kHandle,
                                       kHandleGrab - kHandle)
                    .contains(at)) {
                drag_ = h;
                break;
            }
        }
        if (drag_ == TDragState::None && ImageRect().contains(at)) drag_ = TDragState::Move;
    } else if (ImageRect().contains(at)) {
        view_.SelectImageLayer();
        viewport()->update();
    }
    if (drag_ != TDragState::None) {
        dragStart_ = at;
        dragRect_ = view_.ImageLayer()->Location;
    }
}

void TImageView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (drag_ == TDragState::None) {
        // The handles show where they pull.
        Qt::CursorShape shape = Qt::ArrowCursor;
        if (view_.FrameVisible()) {
            if (HandleRect(TDragState::SizeBR).adjusted(-2, -2, 2, 2).contains(at))
                shape = Qt::SizeFDiagCursor;
            else if (HandleRect(TDragState::SizeR).adjusted(-2, -2, 2, 2).contains(at))
                shape = Qt::SizeHorCursor;
            else if (HandleRect(TDragState::SizeB).adjusted(-2, -2, 2, 2).contains(at))
                shape = Qt::SizeVerCursor;
        }
        viewport()->setCursor(shape);
        return;
    }
    const QPoint delta = at - dragStart_;
    TFloatRect proposed = dragRect_;
    if (drag_ == TDragState::SizeR || drag_ == TDragState::SizeBR) proposed.Right += float(delta.x());
    if (drag_ == TDragState::SizeB || drag_ == TDragState::SizeBR) proposed.Bottom += float(delta.y());
    if (drag_ == TDragState::Move) {
        proposed.Left += float(delta.x());
        proposed.Right += float(delta.x());
        proposed.Top += float(delta.y());
        proposed.Bottom += float(delta.y());
    }
    TShiftState shift = ssLeft;
    if (event->modifiers() & Qt::ShiftModifier) shift |= ssShift;
    if (event->modifiers() & Qt::ControlModifier) shift |= ssCtrl;
    if (event->modifiers() & Qt::AltModifier) shift |= ssAlt;
    const TFloatRect old = view_.ImageLayer()->Location;
    view_.Resizing(old, proposed, drag_, shift, ProjectOpen && ProjectOpen());
    if (!view_.StatusText().empty()) emit ResizeStatus(QString::fromStdString(view_.StatusText()));
    UpdateScrollBars();
    viewport()->update();
}

void TImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    const bool dragged = drag_ != TDragState::None;
    drag_ = TDragState::None;
    if (dragged) viewport()->update();  // the exact picture at the new size
}

QPoint TImageView::KeyboardMenuPoint() const {
    // The view's top-left corner, where the picture starts.
    return viewport()->mapToGlobal(QPoint(8, 8));
}

void TImageView::keyPressEvent(QKeyEvent* event) {
    // The menu key and Shift+F10 open the view's menu, as they do everywhere on the desktop.
    if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        event->accept();
        emit MenuRequested(KeyboardMenuPoint());
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TImageView::contextMenuEvent(QContextMenuEvent* event) {
    // From the keyboard (or an assistive technology's "show menu"): where the picture starts.
    emit MenuRequested(event->reason() == QContextMenuEvent::Keyboard ? KeyboardMenuPoint() : event->globalPos());
}

}  // namespace kelpics
