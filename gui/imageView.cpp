#include "gui/imageView.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSizeGrip>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/resample.h"
#include "render/markPainter.h"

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
constexpr int kMarkHandle = 4;   // half the side of a mark's handle
constexpr int kLeastDrag = 4;    // a drag shorter than this makes no box, arrow or area

struct TToolInfo {
    TMarkTool tool;
    const char* text;
    const char* name;
    Qt::Key key;
    const char* tip;
};
constexpr TToolInfo kTools[] = {
    {TMarkTool::Select, "Select", "toolSelect", Qt::Key_S, "Select, move and resize marks and the picture (S)"},
    {TMarkTool::Place, "1 2 3", "toolPlace", Qt::Key_P, "Numbered place mark: click where (P)"},
    {TMarkTool::Box, "Box", "toolBox", Qt::Key_B, "Box round a control: drag (B)"},
    {TMarkTool::Arrow, "Arrow", "toolArrow", Qt::Key_A, "Arrow: drag from its tail to its head (A)"},
    {TMarkTool::Note, "Note", "toolNote", Qt::Key_N, "Note: click where its label starts (N)"},
    {TMarkTool::Redact, "Redact", "toolRedact", Qt::Key_R, "Redaction: drag over what must not be read (R)"},
};

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
}  // namespace

TImageView::TImageView(TScreenShotView& view, QWidget* parent)
    : QAbstractScrollArea(parent), view_(view), shoot_(new QPushButton("Take screen shot", viewport())),
      record_(new QPushButton("Record steps ...", viewport())), load_(new QPushButton("Load image ...", viewport())),
      grip_(new QSizeGrip(this)) {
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
    viewport()->setMouseTracking(true);
    view_.InfoBar().OnChange = [this] { viewport()->update(); };

    // The marking tools, in a strip over the picture.
    tools_ = new QWidget(this);
    tools_->setObjectName("markTools");
    auto* row = new QHBoxLayout(tools_);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    toolGroup_ = new QButtonGroup(this);
    toolGroup_->setExclusive(true);
    for (const TToolInfo& info : kTools) {
        auto* button = new QToolButton(tools_);
        button->setText(info.text);
        button->setObjectName(info.name);
        button->setToolTip(info.tip);
        button->setAccessibleName(info.tip);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        toolGroup_->addButton(button, int(info.tool));
        row->addWidget(button);
    }
    toolGroup_->button(int(TMarkTool::Select))->setChecked(true);
    connect(toolGroup_, &QButtonGroup::idClicked, this, [this](int id) {
        SetTool(TMarkTool(id));
        setFocus(Qt::OtherFocusReason);
    });
    colour_ = new QComboBox(tools_);
    colour_->setObjectName("markColour");
    colour_->setAccessibleName("Colour of new marks");
    colour_->setToolTip("Colour of new boxes, arrows and notes, and of the selected one");
    colour_->setFocusPolicy(Qt::NoFocus);
    for (int i = 0; i < kMarkColours; ++i) {
        QPixmap swatch(12, 12);
        const TColor32 c = MarkColourValue(TMarkColour(i));
        swatch.fill(QColor(RedOf(c), GreenOf(c), BlueOf(c)));
        QString name = MarkColourName(TMarkColour(i));
        name[0] = name[0].toUpper();
        colour_->addItem(QIcon(swatch), name);
    }
    connect(colour_, &QComboBox::activated, this, [this](int index) {
        // The selected mark takes the colour too (a redaction area's fill).
        if (!selectedMark_ || selectedMark_->Place) return;
        TScreenMarks marks = view_.Marks();
        TMark& m = marks.Others[selectedMark_->Index];
        if (m.Colour == TMarkColour(index)) return;
        view_.Checkpoint();
        m.Colour = TMarkColour(index);
        view_.SetMarks(marks);
        AfterChange();
    });
    row->addWidget(colour_);
    // How new redaction areas, and the selected one, are covered.
    redactStyle_ = new QComboBox(tools_);
    redactStyle_->setObjectName("redactStyle");
    redactStyle_->setAccessibleName("Redaction style");
    redactStyle_->setToolTip("Redaction areas: a solid fill in their colour (black unless another is chosen for "
                             "the selected area), or pixelated from the picture round them");
    redactStyle_->setFocusPolicy(Qt::NoFocus);
    redactStyle_->addItem("Solid", int(TRedactStyle::Solid));
    redactStyle_->addItem("Pixelate", int(TRedactStyle::Pixelate));
    connect(redactStyle_, &QComboBox::activated, this, [this](int index) {
        if (!selectedMark_ || selectedMark_->Place) return;
        TScreenMarks marks = view_.Marks();
        TMark& m = marks.Others[selectedMark_->Index];
        const auto style = TRedactStyle(redactStyle_->itemData(index).toInt());
        if (m.Kind != TMarkKind::Redact || m.Style == style) return;
        view_.Checkpoint();
        m.Style = style;
        view_.SetMarks(marks);
        AfterChange();
    });
    row->addWidget(redactStyle_);
    row->addStretch(1);
    tools_->adjustSize();
    setViewportMargins(0, tools_->sizeHint().height(), 0, 0);
    AskNoteText = [this](const QString& text) -> std::optional<QString> {
        bool ok = false;
        const QString answer = QInputDialog::getMultiLineText(this, "Note", "Text of the note:", text, &ok);
        if (!ok) return std::nullopt;
        return answer;
    };
}

QToolButton* TImageView::ToolButton(TMarkTool tool) const {
    return qobject_cast<QToolButton*>(toolGroup_->button(int(tool)));
}

void TImageView::SetTool(TMarkTool tool) {
    tool_ = tool;
    if (auto* button = toolGroup_->button(int(tool)); button && !button->isChecked()) button->setChecked(true);
    if (tool != TMarkTool::Select) {
        selectedMark_.reset();
        view_.SelectNone();
    }
    viewport()->setCursor(tool == TMarkTool::Select ? Qt::ArrowCursor : Qt::CrossCursor);
    viewport()->update();
}

QPointF TImageView::ToRatio(const QPointF& at) const {
    const QRect r = ImageRect();
    if (r.width() <= 0 || r.height() <= 0) return {};
    return {Clamp01((at.x() - r.left()) / r.width()), Clamp01((at.y() - r.top()) / r.height())};
}

QPointF TImageView::FromRatio(double x, double y) const {
    const QRect r = ImageRect();
    return {r.left() + x * r.width(), r.top() + y * r.height()};
}

QRect TImageView::MarkRect(TMarkRef ref) const {
    const QRect image = ImageRect();
    const TRectF f = MarkFrame(view_.Marks(), ref, image.width(), image.height());
    return QRectF(image.left() + f.Left, image.top() + f.Top, f.Width(), f.Height()).toAlignedRect();
}

std::vector<QPointF> TImageView::MarkHandles() const {
    if (!selectedMark_ || selectedMark_->Place) return {};
    const TMark& m = view_.Marks().Others[selectedMark_->Index];
    if (m.Kind == TMarkKind::Arrow) return {FromRatio(m.X, m.Y), FromRatio(m.X2, m.Y2)};
    if (m.Kind == TMarkKind::Note) return {};
    return {FromRatio(m.X, m.Y), FromRatio(m.X + m.W, m.Y), FromRatio(m.X, m.Y + m.H), FromRatio(m.X + m.W, m.Y + m.H)};
}

TMark TImageView::NewMarkOf(TMarkTool tool) const {
    TMark m;
    m.Kind = tool == TMarkTool::Arrow ? TMarkKind::Arrow : tool == TMarkTool::Note ? TMarkKind::Note
           : tool == TMarkTool::Redact ? TMarkKind::Redact : TMarkKind::Box;
    m.Colour = TMarkColour(std::clamp(colour_->currentIndex(), 0, kMarkColours - 1));
    if (m.Kind == TMarkKind::Redact) {
        // Black unless the user colours the area once it is made.
        m.Colour = TMarkColour::Black;
        m.Style = TRedactStyle(redactStyle_->currentData().toInt());
    }
    m.X = m.X2 = markStart_.x();
    m.Y = m.Y2 = markStart_.y();
    return m;
}

void TImageView::AfterChange() {
    UpdateScrollBars();
    viewport()->update();
    emit MarksChanged();
}

void TImageView::RefuseMark(const QString& text) {
    QMessageBox::information(this, "Marks", text);
}

void TImageView::DeleteSelectedMark() {
    if (!selectedMark_) return;
    view_.RemoveMark(*selectedMark_);
    selectedMark_.reset();
    AfterChange();
}

void TImageView::UndoChange() {
    if (!view_.Undo()) return;
    selectedMark_.reset();
    AfterChange();
}

void TImageView::RedoChange() {
    if (!view_.Redo()) return;
    selectedMark_.reset();
    AfterChange();
}

void TImageView::EditNote(int index) {
    if (!AskNoteText) return;
    const TMark& note = view_.Marks().Others[index];
    const auto text = AskNoteText(QString::fromStdString(note.Text));
    if (!text || text->trimmed().isEmpty() || text->toStdString() == note.Text) return;
    TScreenMarks marks = view_.Marks();
    marks.Others[index].Text = CleanNoteText(text->toStdString());
    view_.Checkpoint();
    view_.SetMarks(marks);
    AfterChange();
}

bool TImageView::MarkPress(const QPoint& at) {
    const QRect image = ImageRect();
    if (!view_.HasImage() || image.isEmpty()) return false;
    markStart_ = ToRatio(at);
    marksBefore_ = view_.Marks();
    markMoved_ = false;
    markHandle_ = -1;
    switch (tool_) {
        case TMarkTool::Select: {
            // A handle of the selected mark, then the topmost mark under the pointer.
            const std::vector<QPointF> handles = MarkHandles();
            for (size_t i = 0; i < handles.size(); ++i)
                if (std::abs(handles[i].x() - at.x()) <= kMarkHandle + 2 && std::abs(handles[i].y() - at.y()) <= kMarkHandle + 2) {
                    markHandle_ = int(i);
                    markDrag_ = TMarkDrag::Handle;
                    return true;
                }
            if (!image.contains(at)) return false;
            const auto hit = MarkAt(view_.Marks(), at.x() - image.left(), at.y() - image.top(), image.width(), image.height());
            selectedMark_ = hit;
            if (!hit) return false;
            view_.SelectNone();
            markDrag_ = TMarkDrag::Move;
            viewport()->update();
            return true;
        }
        case TMarkTool::Place:
            if (!image.contains(at)) return true;
            if (!view_.AddPlaceMark(markStart_.x(), markStart_.y())) {
                RefuseMark(kTooManyPlaceMarks);
                return true;
            }
            AfterChange();
            return true;
        case TMarkTool::Note: {
            if (!image.contains(at) || !AskNoteText) return true;
            const auto text = AskNoteText(QString());
            if (!text || text->trimmed().isEmpty()) return true;
            TMark note = NewMarkOf(TMarkTool::Note);
            note.Text = CleanNoteText(text->toStdString());
            if (!view_.AddMark(note)) {
                RefuseMark(QString("A screen has at most %1 marks besides its place marks.").arg(kMaxMarks));
                return true;
            }
            selectedMark_ = TMarkRef{false, view_.Marks().Others.Count() - 1};
            AfterChange();
            return true;
        }
        default: {
            if (!image.contains(at)) return true;
            if (view_.Marks().Others.Count() >= kMaxMarks) {
                RefuseMark(QString("A screen has at most %1 marks besides its place marks.").arg(kMaxMarks));
                return true;
            }
            // The new mark follows the drag; it is kept at the release when the drag was long
            // enough.
            view_.Checkpoint();
            TScreenMarks marks = view_.Marks();
            marks.Others.Add(NewMarkOf(tool_));
            view_.SetMarks(marks, false);
            selectedMark_ = TMarkRef{false, marks.Others.Count() - 1};
            markDrag_ = TMarkDrag::Create;
            return true;
        }
    }
}

void TImageView::MarkMove(const QPoint& at) {
    if (markDrag_ == TMarkDrag::None || !selectedMark_) return;
    const QPointF now = ToRatio(at);
    const double dx = now.x() - markStart_.x(), dy = now.y() - markStart_.y();
    TScreenMarks marks = marksBefore_;
    if (markDrag_ == TMarkDrag::Create) {
        marks = view_.Marks();
        TMark& m = marks.Others[selectedMark_->Index];
        if (m.Kind == TMarkKind::Arrow) {
            m.X2 = now.x(), m.Y2 = now.y();
        } else {
            m.X = std::min(markStart_.x(), now.x()), m.Y = std::min(markStart_.y(), now.y());
            m.W = std::abs(dx), m.H = std::abs(dy);
        }
    } else if (selectedMark_->Place) {
        TMarkPoint& p = marks.Places[size_t(selectedMark_->Index)];
        p.X = Clamp01(p.X + dx), p.Y = Clamp01(p.Y + dy);
    } else {
        TMark& m = marks.Others[selectedMark_->Index];
        if (markDrag_ == TMarkDrag::Move) {
            if (m.Kind == TMarkKind::Arrow) {
                // Both ends move together and stay on the picture.
                const double mx = std::clamp(dx, -std::min(m.X, m.X2), 1 - std::max(m.X, m.X2));
                const double my = std::clamp(dy, -std::min(m.Y, m.Y2), 1 - std::max(m.Y, m.Y2));
                m.X += mx, m.X2 += mx, m.Y += my, m.Y2 += my;
            } else {
                m.X = std::clamp(m.X + dx, 0.0, 1 - m.W);
                m.Y = std::clamp(m.Y + dy, 0.0, 1 - m.H);
            }
        } else if (m.Kind == TMarkKind::Arrow) {
            if (markHandle_ == 0) m.X = now.x(), m.Y = now.y();
            else m.X2 = now.x(), m.Y2 = now.y();
        } else {
            // A corner follows the pointer; the opposite one stays.
            double left = m.X, top = m.Y, right = m.X + m.W, bottom = m.Y + m.H;
            if (markHandle_ == 0 || markHandle_ == 2) left = now.x();
            else right = now.x();
            if (markHandle_ == 0 || markHandle_ == 1) top = now.y();
            else bottom = now.y();
            m.X = std::min(left, right), m.W = std::abs(right - left);
            m.Y = std::min(top, bottom), m.H = std::abs(bottom - top);
        }
    }
    if (!markMoved_ && markDrag_ != TMarkDrag::Create) view_.Checkpoint();
    markMoved_ = true;
    view_.SetMarks(marks, false);
    viewport()->update();
}

void TImageView::MarkRelease() {
    const TMarkDrag drag = markDrag_;
    markDrag_ = TMarkDrag::None;
    if (drag == TMarkDrag::None) return;
    if (drag == TMarkDrag::Create && selectedMark_) {
        const TMark& m = view_.Marks().Others[selectedMark_->Index];
        const QRect image = ImageRect();
        const double w = m.Kind == TMarkKind::Arrow ? (m.X2 - m.X) * image.width() : m.W * image.width();
        const double h = m.Kind == TMarkKind::Arrow ? (m.Y2 - m.Y) * image.height() : m.H * image.height();
        if (std::hypot(w, h) < kLeastDrag) {
            // Too short to be meant: nothing made, nothing to undo.
            view_.SetMarks(marksBefore_);
            view_.DropCheckpointIfUnchanged();
            selectedMark_.reset();
            viewport()->update();
            return;
        }
    }
    // Settled: a redaction area is pixelated in the picture itself now.
    view_.SetMarks(view_.Marks(), true);
    if (drag == TMarkDrag::Create || markMoved_) AfterChange();
}

void TImageView::ImageChanged() {
    // Another picture (or none): nothing of the last one stays selected or half dragged.
    selectedMark_.reset();
    markDrag_ = TMarkDrag::None;
    drag_ = TDragState::None;
    tools_->setEnabled(view_.HasImage());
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
    if (const QImage* picture = Picture()) {
        if (view_.Marks().Empty()) {
            painter.drawImage(ImageRect().topLeft(), *picture);
        } else {
            // The marks as they are published: drawn over a copy of the picture at its size.
            const QImage source = picture->format() == QImage::Format_ARGB32
                                      ? *picture
                                      : picture->convertToFormat(QImage::Format_ARGB32);
            TPixels pixels(size_t(source.width()) * size_t(source.height()));
            for (int y = 0; y < source.height(); ++y)
                std::memcpy(pixels.data() + size_t(y) * size_t(source.width()), source.constScanLine(y),
                            size_t(source.width()) * sizeof(TColor32));
            TBitmap32 marked(source.width(), source.height(), std::move(pixels));
            view_.DrawMarksOver(marked);
            const QImage shown(reinterpret_cast<const uchar*>(marked.Bits()), marked.Width(), marked.Height(),
                               marked.Width() * int(sizeof(TColor32)), QImage::Format_ARGB32);
            painter.drawImage(ImageRect().topLeft(), shown);
        }
    }
    if (selectedMark_ && view_.HasImage()) {
        // The selected mark: a dashed frame and its handles.
        QPen dashed(QColor(0, 90, 200), 1, Qt::DashLine);
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(MarkRect(*selectedMark_).adjusted(-2, -2, 1, 1));
        painter.setPen(QColor(0, 90, 200));
        painter.setBrush(Qt::white);
        for (const QPointF& h : MarkHandles())
            painter.drawRect(QRectF(h.x() - kMarkHandle, h.y() - kMarkHandle, 2 * kMarkHandle, 2 * kMarkHandle));
    }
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
    // The size label is shown under the view (the panel's strip), never over the picture.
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
    // Side by side, centred over the view, in the viewport's coordinates.
    constexpr int kGap = 8;
    const int all = shoot_->width() + kGap + record_->width() + kGap + load_->width();
    const int left = (width() - all) / 2 - viewport()->x();
    shoot_->move(left, (height() - shoot_->height()) / 2 - viewport()->y());
    record_->move(left + shoot_->width() + kGap, (height() - record_->height()) / 2 - viewport()->y());
    load_->move(record_->x() + record_->width() + kGap, (height() - load_->height()) / 2 - viewport()->y());
    grip_->move(width() - grip_->sizeHint().width(), height() - grip_->sizeHint().height());
    grip_->resize(grip_->sizeHint());
    grip_->raise();
}

void TImageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    tools_->setGeometry(frameWidth(), frameWidth(), width() - 2 * frameWidth(), tools_->sizeHint().height());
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
    if (view_.FrameVisible() && tool_ == TMarkTool::Select) {
        // The picture's handles come before the marks under them.
        for (const TDragState h : {TDragState::SizeBR, TDragState::SizeR, TDragState::SizeB})
            if (HandleRect(h).adjusted(-kHandleGrab + kHandle, -kHandleGrab + kHandle, kHandleGrab - kHandle,
                                       kHandleGrab - kHandle).contains(at)) {
                drag_ = h;
                dragStart_ = at;
                dragRect_ = view_.ImageLayer()->Location;
                view_.Checkpoint();
                return;
            }
    }
    if (MarkPress(at)) return;
    if (selectedMark_) {
        selectedMark_.reset();
        viewport()->update();
    }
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
        view_.Checkpoint();
    }
}

void TImageView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (markDrag_ != TMarkDrag::None) {
        MarkMove(at);
        return;
    }
    if (drag_ == TDragState::None && tool_ != TMarkTool::Select) return;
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
    if (markDrag_ != TMarkDrag::None) return MarkRelease();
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
    if (event->button() == Qt::LeftButton && tool_ == TMarkTool::Select && selectedMark_ && !selectedMark_->Place &&
        view_.Marks().Others[selectedMark_->Index].Kind == TMarkKind::Note) {
        markDrag_ = TMarkDrag::None;
        EditNote(selectedMark_->Index);
        return;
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
    const auto mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (event->matches(QKeySequence::Undo) || (event->key() == Qt::Key_Z && mods == Qt::ControlModifier)) {
        UndoChange();
        return;
    }
    if (event->matches(QKeySequence::Redo) || (event->key() == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier))) {
        RedoChange();
        return;
    }
    if (mods == Qt::NoModifier) {
        if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && selectedMark_) {
            DeleteSelectedMark();
            return;
        }
        if (event->key() == Qt::Key_Escape && (selectedMark_ || tool_ != TMarkTool::Select)) {
            selectedMark_.reset();
            SetTool(TMarkTool::Select);
            return;
        }
        for (const TToolInfo& info : kTools)
            if (event->key() == info.key && view_.HasImage()) {
                SetTool(info.tool);
                return;
            }
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TImageView::contextMenuEvent(QContextMenuEvent* event) {
    // From the keyboard (or an assistive technology's "show menu"): where the picture starts.
    emit MenuRequested(event->reason() == QContextMenuEvent::Keyboard ? KeyboardMenuPoint() : event->globalPos());
}

}  // namespace kelpics
