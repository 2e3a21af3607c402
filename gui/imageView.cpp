/*
 * Shows the screen's picture in a scroll area, with a strip of marking, colour, redaction and zoom
 * controls above the viewport and three start buttons placed on the viewport. Mouse and key input
 * goes first to the crop frame (crop_), then the picture frame's handles, then the mark editor
 * (marks_), then a drag of the picture's frame (drag_). Each mark edit comes back as a TMarkEdit,
 * and Show decides between a repaint and AfterChange, which also emits MarksChanged. Painting asks
 * Picture() for an image cached by layer serial and size, then draws the marks, the selection, the
 * crop shade and the frame handles over it in that order. ImageChanged must run whenever the
 * picture changes, so that no selection, crop or drag of the old picture survives.
 */
#include "gui/imageView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSizeGrip>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/resample.h"
#include "render/markPainter.h"

namespace kelpics {

// Copies one TColor32 per pixel, row by row, into an ARGB32 image of the same size. An empty
// bitmap gives a null image.
QImage ToQImage(const TBitmap32& bitmap) {
    if (bitmap.Empty()) return {};
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_ARGB32);
    for (int y = 0; y < bitmap.Height(); ++y)
        std::memcpy(image.scanLine(y), bitmap.ScanLine(y), size_t(bitmap.Width()) * sizeof(TColor32));
    return image;
}

// Converts to ARGB32 first, so that every row can be copied pixel for pixel into the bitmap. A
// null image gives an empty bitmap.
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

// The tools' buttons; the key of each is the mark editor's (ToolKey), named in the tip.
struct TToolInfo {
    // The tool's integer value is also the button's id in toolGroup_, so a click maps back to the
    // tool through TMarkTool(id).
    TMarkTool tool;
    const char* text;
    const char* name;
    const char* tip;
    const char* spoken;  // the accessible name
};
// The buttons of the strip's first row appear in the order of this table.
constexpr TToolInfo kTools[] = {
    {TMarkTool::Select, "Select", "toolSelect", "Select, move and resize marks and the picture", "Select"},
    {TMarkTool::Place, "1 2 3", "toolPlace", "Numbered place mark: click where", "Place mark"},
    {TMarkTool::Box, "Box", "toolBox", "Box round a control: drag", "Box"},
    {TMarkTool::Arrow, "Arrow", "toolArrow", "Arrow: drag from its tail to its head", "Arrow"},
    {TMarkTool::Note, "Note", "toolNote", "Note: click where its label starts", "Note"},
    {TMarkTool::Redact, "Redact", "toolRedact", "Redaction: drag over what must not be read", "Redact"},
    {TMarkTool::Crop, "Crop", "toolCrop", "Crop: drag over the part to keep, then Enter; Esc cancels", "Crop"},
};

// The scroll area's own accessible lists only its viewport and scroll bars, which leaves the
// tool strip (a child of the view beside the viewport) off the accessibility bus: the view
// lists all its children instead. Only the class name is looked at (the factory is asked about
// objects being made and destroyed too).
QAccessibleInterface* ImageViewAccessible(const QString& key, QObject* object) {
    // Qt passes the class name as the key. Returning nullptr lets Qt make its default interface
    // for every other class.
    if (!object || key != QLatin1String("kelpics::TImageView")) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Client);
}
}  // namespace

// The three start buttons are children of the viewport and are placed by PlaceShootButton. The
// size grip is a child of the view itself.
TImageView::TImageView(TScreenShotView& view, QWidget* parent)
    : QAbstractScrollArea(parent), view_(view), marks_(view), shoot_(new QPushButton("Take screen shot", viewport())),
      record_(new QPushButton("Record steps ...", viewport())), load_(new QPushButton("Load image ...", viewport())),
      grip_(new QSizeGrip(this)) {
    // Before anything asks for the view's accessible (a name set below does): the interface
    // made first is kept for the view's life.
    static const bool accessible = [] {
        // The static initializer installs the factory once per process, however many views are
        // made.
        QAccessible::installFactory(ImageViewAccessible);
        return true;
    }();
    (void)accessible;
    setObjectName("ivScreenshot");
    setAccessibleName("Screen shot");
    setAccessibleDescription("The screen's picture; the context menu key opens its menu");
    // Reachable with the keyboard: Tab to it, the context menu key for its menu.
    setFocusPolicy(Qt::StrongFocus);
    // The button lies on the viewport, where the accessibility bus finds the view's content.
    shoot_->setObjectName("btnShoot");
    shoot_->adjustSize();
    record_->setObjectName("btnRecordSteps");
    record_->setToolTip("Click through a task: each click becomes a screen with its shot, a place mark and a caption");
    record_->adjustSize();
    load_->setObjectName("btnLoadImage");
    load_->setToolTip("A picture file; a picture file dropped on the view is taken too");
    load_->adjustSize();
    grip_->setObjectName("sizeGrip");
    setMinimumSize(250, 150);
    // The viewport paints its background with the Base role.
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Window, QColor(224, 243, 253));
    p.setColor(QPalette::Base, QColor(224, 243, 253));
    viewport()->setPalette(p);
    viewport()->setAutoFillBackground(true);
    // Mouse tracking delivers moves without a pressed button, which the Select tool needs to show
    // resize cursors over the frame's handles.
    viewport()->setMouseTracking(true);
    // A change in the info bar only needs a repaint of the viewport.
    view_.InfoBar().OnChange = [this] { viewport()->update(); };

    // The marking tools, in a strip over the picture.
    tools_ = new QWidget(this);
    tools_->setObjectName("markTools");
    tools_->setAccessibleName("Marking tools");
    // One row when the view is wide enough, else the tools above the look and the zoom.
    auto* rows = new QVBoxLayout(tools_);
    rows->setContentsMargins(2, 2, 2, 2);
    rows->setSpacing(2);
    row1_ = new QHBoxLayout;
    row1_->setSpacing(2);
    row2_ = new QHBoxLayout;
    row2_->setSpacing(2);
    rows->addLayout(row1_);
    rows->addLayout(row2_);
    toolGroup_ = new QButtonGroup(this);
    toolGroup_->setExclusive(true);
    for (const TToolInfo& info : kTools) {
        auto* button = new QToolButton(tools_);
        button->setText(info.text);
        button->setObjectName(info.name);
        // The tool's key character is appended to the tip in parentheses.
        const QString tip = QString("%1 (%2)").arg(info.tip).arg(QChar(ToolKey(info.tool)));
        button->setToolTip(tip);
        button->setAccessibleName(info.spoken);
        button->setAccessibleDescription(tip);
        button->setCheckable(true);
        button->setAutoRaise(true);
        // The strip's controls take no focus, so the keyboard stays on the view, where the tool
        // keys act.
        button->setFocusPolicy(Qt::NoFocus);
        // The exclusive group unchecks the other tools whenever one is checked.
        toolGroup_->addButton(button, int(info.tool));
        first_.push_back(button);
    }
    toolGroup_->button(int(TMarkTool::Select))->setChecked(true);
    // idClicked fires only for the user's clicks. SetTool then gives the focus back to the view.
    connect(toolGroup_, &QButtonGroup::idClicked, this, [this](int id) {
        SetTool(TMarkTool(id));
        setFocus(Qt::OtherFocusReason);
    });
    colour_ = new QComboBox(tools_);
    colour_->setObjectName("markColour");
    colour_->setAccessibleName("Colour of new marks");
    colour_->setToolTip("Colour of new boxes, arrows and notes, and of the selected one");
    colour_->setFocusPolicy(Qt::NoFocus);
    // Item index i stands for TMarkColour(i); both the activated handler and MarkPress rely on
    // that.
    for (int i = 0; i < kMarkColours; ++i) {
        QPixmap swatch(12, 12);
        const TColor32 c = MarkColourValue(TMarkColour(i));
        swatch.fill(QColor(RedOf(c), GreenOf(c), BlueOf(c)));
        QString name = MarkColourName(TMarkColour(i));
        // The colour name is shown with its first letter in upper case.
        name[0] = name[0].toUpper();
        colour_->addItem(QIcon(swatch), name);
    }
    // activated fires only for the user's choice, and it recolours the selected mark as well.
    connect(colour_, &QComboBox::activated, this, [this](int index) { Show(marks_.SetSelectedColour(TMarkColour(index))); });
    second_.push_back(colour_);
    // How new redaction areas, and the selected one, are covered.
    redactStyle_ = new QComboBox(tools_);
    redactStyle_->setObjectName("redactStyle");
    redactStyle_->setAccessibleName("Redaction style");
    redactStyle_->setToolTip(
        "Redaction areas: a solid fill in their colour (black unless another is chosen for "
        "the selected area), or pixelated from the picture round them");
    redactStyle_->setFocusPolicy(Qt::NoFocus);
    // The style is kept as item data, so the item order does not have to follow the enum.
    redactStyle_->addItem("Solid", int(TRedactStyle::Solid));
    redactStyle_->addItem("Pixelate", int(TRedactStyle::Pixelate));
    connect(redactStyle_, &QComboBox::activated, this,
            [this](int index) { Show(marks_.SetSelectedStyle(TRedactStyle(redactStyle_->itemData(index).toInt()))); });
    second_.push_back(redactStyle_);
    // The zoom: out, the zoom shown (a click: 100 %), in, fit.
    const struct {
        const char* text;
        const char* name;
        const char* spoken;
        const char* tip;
        // The member function that a click on the button calls.
        void (TImageView::*call)();
    } zooms[] = {{"-", "zoomOut", "Zoom out", "Zoom out (Ctrl+-)", &TImageView::ZoomOut},
                 {"100 %", "zoomActual", "Zoom", "Show at 100 % (Ctrl+0); the zoom changes nothing published",
                  &TImageView::ZoomActual},
                 {"+", "zoomIn", "Zoom in", "Zoom in (Ctrl++)", &TImageView::ZoomIn},
                 {"Fit", "zoomFit", "Fit", "Show the whole picture in the view (Ctrl+9)", &TImageView::ZoomFit}};
    for (const auto& z : zooms) {
        auto* button = new QToolButton(tools_);
        button->setText(z.text);
        button->setObjectName(z.name);
        button->setAccessibleName(z.spoken);
        button->setToolTip(z.tip);
        button->setAccessibleDescription(z.tip);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this, z.call);
        second_.push_back(button);
        // Keeps the 100 % button so that ZoomChanged can relabel it with the current zoom.
        if (z.call == &TImageView::ZoomActual) zoomText_ = button;
    }
    // second_ now holds the colour box, the redaction style box and the four zoom buttons.
    // ArrangeStrip puts a stretch before index 2, which pushes the zoom controls to the right.
    ArrangeStrip(true);
    tools_->adjustSize();
    // A top margin of the strip's height makes the viewport start below the strip.
    setViewportMargins(0, tools_->sizeHint().height(), 0, 0);
    // The default note dialog; Cancel gives nullopt. The callback can be replaced from outside.
    AskNoteText = [this](const QString& text) -> std::optional<QString> {
        bool ok = false;
        const QString answer = QInputDialog::getMultiLineText(this, "Note", "Text of the note:", text, &ok);
        if (!ok) return std::nullopt;
        return answer;
    };
    // The mark editor reads this view's AskNoteText at the moment it asks, so a replacement set
    // later is the one used.
    marks_.AskNoteText = [this](const std::string& text) -> std::optional<std::string> {
        if (!AskNoteText) return std::nullopt;
        const auto answer = AskNoteText(QString::fromStdString(text));
        if (!answer) return std::nullopt;
        return answer->toStdString();
    };
}

QToolButton* TImageView::ToolButton(TMarkTool tool) const {
    return qobject_cast<QToolButton*>(toolGroup_->button(int(tool)));
}

// The area handed to the zoom leaves kFrameHandle + 1 pixels of room, so a fitted picture's
// handles stay inside the viewport.
double TImageView::ZoomFactor() const {
    const TSize area = view_.DisplaySize();
    const QSize page = viewport()->size();
    // Fit leaves room for the frame's handles.
    return zoom_.Factor(area, {page.width() - kFrameHandle - 1, page.height() - kFrameHandle - 1});
}

void TImageView::ZoomChanged() {
    const double z = ZoomFactor();
    // A fitted zoom shows its factor; for example, z = 0.82 gives "Fit 82 %".
    zoomText_->setText(zoom_.Fitting() ? QString("Fit %1 %").arg(int(std::lround(z * 100)))
                                       : QString::fromStdString(zoom_.Text()));
    zoomText_->setAccessibleName("Zoom " + zoomText_->text());
    UpdateScrollBars();
    viewport()->update();
}

void TImageView::ZoomIn() {
    // Passes the same room for handles that ZoomFactor uses.
    zoom_.In(view_.DisplaySize(), {viewport()->width() - kFrameHandle - 1, viewport()->height() - kFrameHandle - 1});
    ZoomChanged();
}

void TImageView::ZoomOut() {
    zoom_.Out(view_.DisplaySize(), {viewport()->width() - kFrameHandle - 1, viewport()->height() - kFrameHandle - 1});
    ZoomChanged();
}

void TImageView::ZoomActual() {
    zoom_.Actual();
    ZoomChanged();
}

void TImageView::ZoomFit() {
    zoom_.Fit();
    ZoomChanged();
}

void TImageView::wheelEvent(QWheelEvent* event) {
    // Without Ctrl the wheel scrolls as usual.
    if (!(event->modifiers() & Qt::ControlModifier)) return QAbstractScrollArea::wheelEvent(event);
    event->accept();
    // The zoom is relabelled and repainted only when Wheel reports a change.
    if (zoom_.Wheel(event->angleDelta().y(), view_.DisplaySize(),
                    {viewport()->width() - kFrameHandle - 1, viewport()->height() - kFrameHandle - 1}))
        ZoomChanged();
}

// Returns false when there is no layer, no usable crop area, or the view refuses the crop. On
// success the crop frame and the mark editor's state are reset and the Select tool is chosen.
bool TImageView::ApplyCrop() {
    const TScreenShotLayer* layer = view_.ImageLayer();
    if (!layer) return false;
    const auto area = crop_.Area(layer->SourceWidth, layer->SourceHeight);
    if (!area || !view_.Crop(*area)) return false;
    crop_.Reset();
    marks_.Reset();
    SetTool(TMarkTool::Select);
    AfterChange();
    return true;
}

void TImageView::SetTool(TMarkTool tool) {
    // Leaving the Crop tool drops a half-drawn crop frame; choosing Crop again keeps it.
    if (tool != TMarkTool::Crop) crop_.Reset();
    tool_ = tool;
    // Checks the button only when it is not checked yet, so a tool set from code or by a key keeps
    // the strip in step.
    if (auto* button = toolGroup_->button(int(tool)); button && !button->isChecked()) button->setChecked(true);
    marks_.ToolChosen(tool);
    viewport()->setCursor(tool == TMarkTool::Select ? Qt::ArrowCursor : Qt::CrossCursor);
    viewport()->update();
}

// Gives the point as a fraction of the picture's rectangle. For example, with a picture at left 10
// and 200 wide, x = 110 gives 0.5. Points outside the picture give values below 0 or above 1, and
// an empty rectangle gives (0, 0).
QPointF TImageView::ToRatio(const QPointF& at) const {
    const QRect r = ImageRect();
    if (r.width() <= 0 || r.height() <= 0) return {};
    return {(at.x() - r.left()) / r.width(), (at.y() - r.top()) / r.height()};
}

// The inverse of ToRatio: a fraction of the picture back to viewport pixels.
QPointF TImageView::FromRatio(double x, double y) const {
    const QRect r = ImageRect();
    return {r.left() + x * r.width(), r.top() + y * r.height()};
}

// MarkFrame works in pixels of the shown picture. The result is shifted by the picture's top-left
// corner, and toAlignedRect rounds outward.
QRect TImageView::MarkRect(TMarkRef ref) const {
    const QRect image = ImageRect();
    const TRectF f = MarkFrame(view_.Marks(), ref, image.width(), image.height());
    return QRectF(image.left() + f.Left, image.top() + f.Top, f.Width(), f.Height()).toAlignedRect();
}

// The scroll bars are updated because an edit may change the display size.
void TImageView::AfterChange() {
    UpdateScrollBars();
    viewport()->update();
    emit MarksChanged();
}

void TImageView::RefuseMark(const QString& text) { QMessageBox::information(this, "Marks", text); }

// A grab or a started mark needs no repaint yet. During a drag, a move or resize only repaints;
// the release's edit emits MarksChanged. A refusal is shown to the user as a message.
void TImageView::Show(const TMarkEdit& edit) {
    switch (edit.Effect) {
        case TMarkEffect::None:
        case TMarkEffect::Grabbed:
        case TMarkEffect::Started: break;
        case TMarkEffect::Selected:
        case TMarkEffect::Dropped: viewport()->update(); break;
        case TMarkEffect::Moved:
        case TMarkEffect::Resized:
            // While a drag runs the marks follow it; its release keeps them.
            if (marks_.Dragging())
                viewport()->update();
            else
                AfterChange();
            break;
        case TMarkEffect::Added:
        case TMarkEffect::Changed: AfterChange(); break;
        case TMarkEffect::Refused: RefuseMark(QString::fromStdString(edit.Refusal)); break;
    }
}

// Puts the picture as the view publishes it on the clipboard.
void TImageView::CopyPicture() {
    if (!view_.HasImage()) return;
    QGuiApplication::clipboard()->setImage(ToQImage(view_.PublishedPicture()));
}

void TImageView::DeleteSelectedMark() { Show(marks_.DeleteSelected()); }

void TImageView::UndoChange() { Show(marks_.Undo()); }

void TImageView::RedoChange() { Show(marks_.Redo()); }

// The clamp turns a combo with no current item (index -1) into colour 0.
bool TImageView::MarkPress(const QPoint& at) {
    // New marks in the look the strip shows now.
    marks_.SetNewLook(TMarkColour(std::clamp(colour_->currentIndex(), 0, kMarkColours - 1)),
                      TRedactStyle(redactStyle_->currentData().toInt()));
    const QPointF r = ToRatio(at);
    const TMarkEdit edit = marks_.Press(tool_, r.x(), r.y());
    Show(edit);
    // Taken tells whether the mark editor used the press. If it did not, the press may go on to
    // select the picture or drag its frame.
    return edit.Taken;
}

// Must be called after the layer changes or goes away.
void TImageView::ImageChanged() {
    // Another picture (or none): nothing of the last one stays selected or half dragged.
    marks_.Reset();
    crop_.Reset();
    drag_ = TDragState::None;
    // The strip is disabled while there is no picture.
    tools_->setEnabled(view_.HasImage());
    ZoomChanged();
    PlaceShootButton();
}

// Scroll values are subtracted, so scrolling right moves the picture left.
QPoint TImageView::Offset() const { return {-horizontalScrollBar()->value(), -verticalScrollBar()->value()}; }

QRect TImageView::ImageRect() const {
    const TScreenShotLayer* layer = view_.ImageLayer();
    if (!layer) return {};
    const TFloatRect& r = layer->Location;
    const double z = ZoomFactor();
    // At zoom 1 the picture's width comes from Location. Otherwise the truncated edges are scaled:
    // Left 0.4 and Right 480.9 at z = 0.5 give a width of (480 - 0) * 0.5 = 240.
    if (z == 1.0) return QRect(QPoint(int(r.Left), int(r.Top)) + Offset(), QSize(int(r.Width()), int(r.Height())));
    return QRect(QPoint(int(r.Left * z), int(r.Top * z)) + Offset(),
                 QSize(int((int(r.Right) - int(r.Left)) * z), int((int(r.Bottom) - int(r.Top)) * z)));
}

TDragState TImageView::FrameHandleAt(const QPoint& at) const {
    const QRect r = ImageRect();
    return kelpics::FrameHandleAt(at.x(), at.y(), r.left(), r.top(), r.width(), r.height());
}

// A square 2 * kFrameHandle + 1 pixels wide, centred on the handle. A handle with no centre gives
// an empty rectangle.
QRect TImageView::HandleRect(TDragState handle) const {
    const QRect r = ImageRect();
    const auto centre = FrameHandleCentre(handle, r.left(), r.top(), r.width(), r.height());
    if (!centre) return {};
    return QRect(QPoint(centre->X, centre->Y) - QPoint(kFrameHandle, kFrameHandle),
                 QSize(2 * kFrameHandle + 1, 2 * kFrameHandle + 1));
}

// Keeps three caches. base_ follows the layer's Serial; device_ is keyed by device size and
// Serial; resampled_ is keyed by size. A new base clears resampledSize_, so the resampled picture
// is made again.
const QImage* TImageView::Picture() {
    const TScreenShotLayer* layer = view_.ImageLayer();
    if (!layer || layer->Bitmap.Empty()) return nullptr;
    if (baseSerial_ != layer->Serial) {
        base_ = ToQImage(layer->Bitmap);
        baseSerial_ = layer->Serial;
        resampledSize_ = {};
    }
    // The picture's size at zoom 1, taken from the truncated edges of its location.
    const QSize size(int(layer->Location.Right) - int(layer->Location.Left),
                     int(layer->Location.Bottom) - int(layer->Location.Top));
    const double z = ZoomFactor();
    const qreal dpr = viewport()->devicePixelRatioF();
    // Either a zoom or a device pixel ratio other than 1 takes the device-pixel path.
    if ((z != 1.0 || dpr != 1.0) && !size.isEmpty()) {
        // Zoomed, or on a scaled screen: the picture at the screen's own pixels, made from the
        // full-size picture (as sharp as the capture), drawn at the zoomed size.
        const QSize shown = ImageRect().size();
        // For example, 400 x 300 shown at a ratio of 1.5 needs 600 x 450 device pixels.
        const QSize device(int(std::lround(shown.width() * dpr)), int(std::lround(shown.height() * dpr)));
        if (device.isEmpty()) return &base_;
        if (drag_ != TDragState::None) {
            // While dragging: the painter's own scaling; the exact picture follows at the release.
            return &base_;
        }
        if (deviceSize_ != device || deviceSerial_ != layer->Serial) {
            const TBitmap32 sharp = view_.PictureForDevice(device.width(), device.height());
            // Past the picture limits: the painter scales the layer's picture.
            if (sharp.Empty()) return &base_;
            device_ = ToQImage(sharp);
            deviceSize_ = device;
            deviceSerial_ = layer->Serial;
        }
        // The ratio makes the painter draw the device image at its logical size.
        device_.setDevicePixelRatio(dpr);
        return &device_;
    }
    // With no scaling needed, the layer's own picture is drawn.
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
        // Lanczos resampling from the layer's full bitmap, kept until the size changes.
        resampled_ = ToQImage(ResampleLanczos3(layer->Bitmap, size.width(), size.height()));
        resampledSize_ = size;
    }
    return &resampled_;
}

// The layers are painted in order: picture, then selection, then crop shade, then frame. Each
// later one lies over the earlier ones.
void TImageView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    if (const QImage* picture = Picture()) {
        // Drawn into the picture's rectangle: 1:1 unless the picture is a stand-in of another
        // size (while a drag runs, or past the limits).
        const QRect target = ImageRect();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // With no marks the picture is drawn directly, without a copy.
        if (view_.Marks().Empty()) {
            painter.drawImage(target, *picture);
        } else {
            // The marks as they are published: drawn over a copy of the picture at its size.
            const QImage source = picture->format() == QImage::Format_ARGB32
                                      ? *picture
                                      : picture->convertToFormat(QImage::Format_ARGB32);
            TPixels pixels(size_t(source.width()) * size_t(source.height()));
            for (int y = 0; y < source.height(); ++y)
                std::memcpy(pixels.data() + size_t(y) * size_t(source.width()), source.constScanLine(y),
                            size_t(source.width()) * sizeof(TColor32));
            // DrawMarksOver writes into this copy, so the cached picture itself stays unmarked.
            TBitmap32 marked(source.width(), source.height(), std::move(pixels));
            view_.DrawMarksOver(marked);
            // This QImage wraps marked's pixels without copying them, so marked must outlive the
            // drawImage call in this block.
            QImage shown(reinterpret_cast<const uchar*>(marked.Bits()), marked.Width(), marked.Height(),
                         marked.Width() * int(sizeof(TColor32)), QImage::Format_ARGB32);
            shown.setDevicePixelRatio(picture->devicePixelRatio());
            painter.drawImage(target, shown);
        }
    }
    if (const auto selected = marks_.Selected(); selected && view_.HasImage()) {
        // The selected mark: a dashed frame and its handles.
        QPen dashed(QColor(0, 90, 200), 1, Qt::DashLine);
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        // The dashed frame lies two pixels outside the mark.
        painter.drawRect(MarkRect(*selected).adjusted(-2, -2, 1, 1));
        painter.setPen(QColor(0, 90, 200));
        painter.setBrush(Qt::white);
        for (const TMarkPoint& p : marks_.Handles()) {
            const QPointF h = FromRatio(p.X, p.Y);
            painter.drawRect(
                QRectF(h.x() - kMarkHandleHalf, h.y() - kMarkHandleHalf, 2 * kMarkHandleHalf, 2 * kMarkHandleHalf));
        }
    }
    if (const auto& frame = crop_.Frame(); frame && tool_ == TMarkTool::Crop && view_.HasImage()) {
        // What the crop cuts away is shaded; the frame and its corners over what it keeps.
        const QPointF a = FromRatio(frame->Left, frame->Top), b = FromRatio(frame->Right, frame->Bottom);
        const QRectF kept(a, b);
        QPainterPath away;
        away.addRect(QRectF(ImageRect()));
        QPainterPath inside;
        inside.addRect(kept);
        // The picture minus the kept rectangle is darkened with alpha 140 of 255.
        painter.fillPath(away.subtracted(inside), QColor(0, 0, 0, 140));
        painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(kept);
        painter.setPen(QColor(0, 90, 200));
        painter.setBrush(Qt::white);
        for (const TMarkPoint& p : crop_.Handles()) {
            const QPointF h = FromRatio(p.X, p.Y);
            painter.drawRect(
                QRectF(h.x() - kMarkHandleHalf, h.y() - kMarkHandleHalf, 2 * kMarkHandleHalf, 2 * kMarkHandleHalf));
        }
    }
    // Handles exist only on the right, the bottom and the bottom-right corner, so the frame is
    // resized from those edges.
    if (view_.FrameVisible() && view_.ImageLayer()) {
        const QRect r = ImageRect();
        QPen dashed(Qt::black, 1, Qt::DashLine);
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        // The rectangle is shrunk by one pixel so that its lines fall inside the picture.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        painter.setPen(Qt::black);
        painter.setBrush(QColor(0, 255, 0));
        for (const TDragState h : {TDragState::SizeR, TDragState::SizeB, TDragState::SizeBR})
            painter.drawRect(HandleRect(h).adjusted(0, 0, -1, -1));
    }
    // The size label is shown under the view (the panel's strip), never over the picture.
}

// Each range is the zoomed area plus room for the handles minus the viewport, never below 0. For
// example, an area 800 wide in a viewport 600 wide gives a maximum of 200 + kFrameHandle + 1.
void TImageView::UpdateScrollBars() {
    const TSize display = view_.DisplaySize();
    const double z = ZoomFactor();
    const TSize area{int(display.Width * z), int(display.Height * z)};
    const QSize page = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, area.Width + kFrameHandle + 1 - page.width()));
    horizontalScrollBar()->setPageStep(page.width());
    verticalScrollBar()->setRange(0, std::max(0, area.Height + kFrameHandle + 1 - page.height()));
    verticalScrollBar()->setPageStep(page.height());
}

void TImageView::PlaceShootButton() {
    // Side by side, centred over the view, in the viewport's coordinates.
    constexpr int kGap = 8;
    const int all = shoot_->width() + kGap + record_->width() + kGap + load_->width();
    // For example, widths 120, 110 and 100 with two gaps of 8 make 346; in a view 600 wide whose
    // viewport starts at x 1, left = (600 - 346) / 2 - 1 = 126.
    const int left = (width() - all) / 2 - viewport()->x();
    shoot_->move(left, (height() - shoot_->height()) / 2 - viewport()->y());
    record_->move(left + shoot_->width() + kGap, (height() - record_->height()) / 2 - viewport()->y());
    load_->move(record_->x() + record_->width() + kGap, (height() - load_->height()) / 2 - viewport()->y());
    // The grip sits in the view's own coordinates. raise() keeps it above the viewport and the
    // strip.
    grip_->move(width() - grip_->sizeHint().width(), height() - grip_->sizeHint().height());
    grip_->resize(grip_->sizeHint());
    grip_->raise();
}

void TImageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A fitted zoom follows the view's size.
    if (zoom_.Fitting()) ZoomChanged();
    // The vertical scroll bar runs beside the strip too: room is left for it.
    const int available = width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width();
    // The strip's 2-pixel margins on both sides, plus the 8-pixel gap of the wide row; each widget
    // then adds its width and 2 pixels of spacing.
    int wanted = 4 + 8;
    for (QWidget* w : first_) wanted += w->sizeHint().width() + 2;
    for (QWidget* w : second_) wanted += w->sizeHint().width() + 2;
    // The strip is rearranged only when the choice between one row and two rows flips.
    if ((wanted <= available) != stripWide_) ArrangeStrip(wanted <= available);
    tools_->setGeometry(frameWidth(), frameWidth(), available, tools_->sizeHint().height());
    // The margins are set again only when the strip's height really differs.
    if (viewport()->y() - frameWidth() != tools_->sizeHint().height())
        setViewportMargins(0, tools_->sizeHint().height(), 0, 0);
    UpdateScrollBars();
    PlaceShootButton();
    emit Resized();
}

// takeAt removes and deletes only the layout items; the widgets stay children of tools_ and are
// added again.
void TImageView::ArrangeStrip(bool wide) {
    for (QHBoxLayout* row : {row1_, row2_})
        while (QLayoutItem* item = row->takeAt(0)) delete item;  // the items, not the widgets
    for (QWidget* w : first_) row1_->addWidget(w);
    QHBoxLayout* rest = wide ? row1_ : row2_;
    // A gap separates the tools from the look and zoom controls.
    if (wide) rest->addSpacing(8);
    for (size_t i = 0; i < second_.size(); ++i) {
        // The zoom to the right.
        if (i == 2) rest->addStretch(1);
        rest->addWidget(second_[i]);
    }
    // In two rows, the tools are pushed to the left of the first row.
    if (!wide) row1_->addStretch(1);
    stripWide_ = wide;
}

// Nothing is scrolled pixel by pixel. ImageRect reads the scroll bars at paint time, so a repaint
// is enough.
void TImageView::scrollContentsBy(int, int) { viewport()->update(); }

// The press goes, in this priority, to the crop tool, the frame's handles under Select, the mark
// editor, and finally a move or resize of the picture or a selection of its layer.
void TImageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    drag_ = TDragState::None;
    if (tool_ == TMarkTool::Crop) {
        if (!view_.HasImage()) return;
        const QPointF r = ToRatio(at);
        // The crop frame is given the shown picture's size.
        crop_.Press(r.x(), r.y(), {ImageRect().width(), ImageRect().height()});
        viewport()->update();
        return;
    }
    if (view_.FrameVisible() && tool_ == TMarkTool::Select) {
        // The picture's handles come before the marks under them.
        if (const TDragState h = FrameHandleAt(at); h != TDragState::None) {
            drag_ = h;
            dragStart_ = at;
            dragRect_ = view_.ImageLayer()->Location;
            // A checkpoint before the drag makes the drag undoable. The release drops it again if
            // nothing changed.
            view_.Checkpoint();
            // A fitted zoom is held before the drag starts, and the new label is shown.
            if (zoom_.Fitting()) {
                zoom_.Hold(view_.DisplaySize(),
                           {viewport()->width() - kFrameHandle - 1, viewport()->height() - kFrameHandle - 1});
                ZoomChanged();
            }
            return;
        }
    }
    if (MarkPress(at)) return;
    if (marks_.Selected()) {
        marks_.Deselect();
        viewport()->update();
    }
    if (view_.FrameVisible()) {
        // Handles are honoured here for any tool whose press the mark editor did not take. Inside
        // the picture but off a handle, the press starts a move.
        drag_ = FrameHandleAt(at);
        if (drag_ == TDragState::None && ImageRect().contains(at)) drag_ = TDragState::Move;
    } else if (ImageRect().contains(at)) {
        view_.SelectImageLayer();
        viewport()->update();
    }
    if (drag_ != TDragState::None) {
        dragStart_ = at;
        dragRect_ = view_.ImageLayer()->Location;
        view_.Checkpoint();
    }
    if (drag_ != TDragState::None && zoom_.Fitting()) {
        zoom_.Hold(view_.DisplaySize(), {viewport()->width() - kFrameHandle - 1, viewport()->height() - kFrameHandle - 1});
        ZoomChanged();
    }
}

// A move goes, in this priority, to the crop drag, the mark drag, the hover cursor, and the frame
// drag.
void TImageView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (crop_.Dragging()) {
        const QPointF r = ToRatio(at);
        crop_.Move(r.x(), r.y());
        viewport()->update();
        return;
    }
    if (marks_.Dragging()) {
        const QPointF r = ToRatio(at);
        Show(marks_.Move(r.x(), r.y()));
        return;
    }
    // Outside a drag, tools other than Select keep the crosshair cursor that SetTool set.
    if (drag_ == TDragState::None && tool_ != TMarkTool::Select) return;
    if (drag_ == TDragState::None) {
        // The handles show where they pull.
        Qt::CursorShape shape = Qt::ArrowCursor;
        if (view_.FrameVisible()) {
            switch (FrameHandleAt(at)) {
                case TDragState::SizeBR: shape = Qt::SizeFDiagCursor; break;
                case TDragState::SizeR: shape = Qt::SizeHorCursor; break;
                case TDragState::SizeB: shape = Qt::SizeVerCursor; break;
                default: break;
            }
        }
        viewport()->setCursor(shape);
        return;
    }
    // The pointer's way in pixels of the display size (the zoom changes nothing stored).
    const QPoint moved = at - dragStart_;
    const double z = ZoomFactor();
    // For example, at z = 0.5 a move of 30 screen pixels becomes 60 display pixels.
    const QPoint delta = z == 1.0 ? moved : QPoint(int(std::lround(moved.x() / z)), int(std::lround(moved.y() / z)));
    // The frame is computed from the location at the press, not the last move, so rounding does
    // not accumulate.
    const TFloatRect proposed = ProposedFrame(dragRect_, drag_, delta.x(), delta.y());
    TShiftState shift = ssLeft;
    if (event->modifiers() & Qt::ShiftModifier) shift |= ssShift;
    if (event->modifiers() & Qt::ControlModifier) shift |= ssCtrl;
    if (event->modifiers() & Qt::AltModifier) shift |= ssAlt;
    const TFloatRect old = view_.ImageLayer()->Location;
    // The view's logic decides the new location from the proposed frame, the modifier keys and
    // whether a project is open.
    view_.Resizing(old, proposed, drag_, shift, ProjectOpen && ProjectOpen());
    if (!view_.StatusText().empty()) emit ResizeStatus(QString::fromStdString(view_.StatusText()));
    UpdateScrollBars();
    viewport()->update();
}

void TImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    if (crop_.Dragging()) {
        crop_.Release();
        viewport()->update();
        return;
    }
    if (marks_.Dragging()) return Show(marks_.Release());
    const bool dragged = drag_ != TDragState::None;
    drag_ = TDragState::None;
    if (dragged) {
        // A drag that changed nothing leaves nothing to undo.
        if (!view_.DropCheckpointIfUnchanged()) emit MarksChanged();
        viewport()->update();  // the exact picture at the new size
    }
}

void TImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click on a note edits its text.
    if (event->button() == Qt::LeftButton) {
        // A double click the mark editor does not take counts as another press.
        const TMarkEdit edit = marks_.DoubleClick(tool_);
        Show(edit);
        if (edit.Taken) return;
    }
    mousePressEvent(event);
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
    // The mask leaves out the keypad modifier, so keypad keys match the same cases.
    const auto mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Ctrl+Shift is accepted as well, because on many layouts '+' needs Shift.
    if (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        // Ctrl++ (also Ctrl+= and Ctrl+Shift+=), Ctrl+-, Ctrl+0 and Ctrl+9.
        switch (event->key()) {
            case Qt::Key_Plus:
            case Qt::Key_Equal: ZoomIn(); return;
            case Qt::Key_Minus: ZoomOut(); return;
            case Qt::Key_0: ZoomActual(); return;
            case Qt::Key_9: ZoomFit(); return;
            default: break;
        }
    }
    if (event->matches(QKeySequence::Copy) && view_.HasImage()) {
        CopyPicture();
        return;
    }
    // Ctrl+Z is also checked directly, besides the platform's Undo binding.
    if (event->matches(QKeySequence::Undo) || (event->key() == Qt::Key_Z && mods == Qt::ControlModifier)) {
        UndoChange();
        return;
    }
    if (event->matches(QKeySequence::Redo) ||
        (event->key() == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier))) {
        RedoChange();
        return;
    }
    // Only unmodified keys reach the mark and tool keys, so Ctrl or Alt shortcuts are never taken
    // as tools.
    if (mods == Qt::NoModifier) {
        if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && marks_.Selected()) {
            DeleteSelectedMark();
            return;
        }
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && tool_ == TMarkTool::Crop && crop_.Frame()) {
            ApplyCrop();
            return;
        }
        // Select is chosen only when the mark editor reports that it used the Escape key.
        if (event->key() == Qt::Key_Escape && marks_.Escape(tool_)) {
            SetTool(TMarkTool::Select);
            return;
        }
        // A letter key (Qt's key codes of letters are their upper-case ASCII).
        if (const auto tool = ToolOfKey(char32_t(event->key())); tool && view_.HasImage()) {
            SetTool(*tool);
            return;
        }
    }
    // Keys not handled here, such as the arrows, scroll the view.
    QAbstractScrollArea::keyPressEvent(event);
}

// A mouse request opens the menu where the pointer is.
void TImageView::contextMenuEvent(QContextMenuEvent* event) {
    // From the keyboard (or an assistive technology's "show menu"): where the picture starts.
    emit MenuRequested(event->reason() == QContextMenuEvent::Keyboard ? KeyboardMenuPoint() : event->globalPos());
}

}  // namespace kelpics
