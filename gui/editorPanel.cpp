/*
 * Builds the editor panel: a white widget with a fixed side column on each edge, holding clickable
 * "<" and ">" labels, and a centre column. The centre column stacks the screen label, the header
 * edit, a review strip that starts hidden, the image view, its size text, the annotation memo and
 * the button row. Callers push state in through SetNavigation and SetReviewNote. The side labels
 * are moved by hand to the image view's vertical middle whenever the view resizes or the panel
 * resizes or shows. The constructor also chains onto the view's info bar callback, and repaints on
 * focus changes so that paintEvent can frame the focused view.
 */
#include "gui/editorPanel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace kelpics {

namespace {
// Width of both side columns and of each side label, so a label fills its column exactly.
constexpr int kSideColumn = 30;
// Pen width, in pixels, of the frame drawn around the focused image view.
constexpr int kFocusFrame = 2;
const char* const kGreyBold = "color: #505050; font-weight: bold;";
}  // namespace

TSideLabel::TSideLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setCursor(Qt::PointingHandCursor);
    setAlignment(Qt::AlignCenter);
    setFixedWidth(kSideColumn);
    SetLook(false);
}

// Hot means 16 points in blue, otherwise 14 points in grey. The height is the larger of 19 pixels
// and the font's height, so the label grows with the bigger hover font.
void TSideLabel::SetLook(bool hot) {
    QFont f = font();
    f.setBold(true);
    f.setPointSize(hot ? 16 : 14);
    setFont(f);
    setStyleSheet(hot ? "color: #0000FF;" : "color: #808080;");
    setFixedHeight(std::max(19, fontMetrics().height()));
}

void TSideLabel::enterEvent(QEnterEvent* event) {
    SetLook(true);
    QLabel::enterEvent(event);
}

void TSideLabel::leaveEvent(QEvent* event) {
    SetLook(false);
    QLabel::leaveEvent(event);
}

void TSideLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left-button release inside the label emits clicked, so pressing and then dragging off
    // the label cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

TEditorPanel::TEditorPanel(TScreenShotView& view, QWidget* parent) : QWidget(parent) {
    setObjectName("pnlEditor");
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);

    // The columns have no layout of their own; PlaceSideLabels positions the labels inside them.
    leftColumn_ = new QWidget(this);
    leftColumn_->setFixedWidth(kSideColumn);
    rightColumn_ = new QWidget(this);
    rightColumn_->setFixedWidth(kSideColumn);
    lblPrev = new TSideLabel("<", leftColumn_);
    lblPrev->setObjectName("lblPrev");
    lblPrev->setToolTip("<< Previous screen shot");
    lblNext = new TSideLabel(">", rightColumn_);
    lblNext->setObjectName("lblNext");
    lblNext->setToolTip("Next screen shot >>");

    lblScreenshot = new QLabel("Screen #1. Caption", this);
    lblScreenshot->setObjectName("lblScreenshot");
    lblScreenshot->setStyleSheet(kGreyBold);
    edScreenHeader = new QLineEdit(this);
    edScreenHeader->setObjectName("edScreenHeader");
    QFont bold = edScreenHeader->font();
    bold.setBold(true);
    edScreenHeader->setFont(bold);
    pnlReview = new QWidget(this);
    pnlReview->setObjectName("pnlReview");
    lblReview = new QLabel(pnlReview);
    lblReview->setObjectName("lblReview");
    lblReview->setStyleSheet("color: #B00000; font-weight: bold;");
    lblReview->setWordWrap(true);
    btnReviewed = new QPushButton("Checked", pnlReview);
    btnReviewed->setObjectName("btnReviewed");
    btnReviewed->setToolTip("The picture shows no password (or a redaction area covers it): the mark goes");
    auto* review = new QHBoxLayout(pnlReview);
    review->setContentsMargins(0, 0, 0, 0);
    review->addWidget(lblReview, 1);
    review->addWidget(btnReviewed);
    // Stays hidden until SetReviewNote gives it a non-empty text.
    pnlReview->hide();
    ivScreenshot = new TImageView(view, this);
    lblImageSize = new QLabel(this);
    lblImageSize->setObjectName("lblImageSize");
    lblImageSize->setStyleSheet("color: #505050;");
    lblImageSize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblImageSize->setFixedHeight(lblImageSize->fontMetrics().height());
    // The view repaints on a change of the size text; the strip follows it too.
    std::function<void()> repaint = std::move(view.InfoBar().OnChange);
    // The old callback is moved out and called first from the new one, so the view's own repaint
    // still runs. The lambda holds view by reference, so the view must outlive this panel. The
    // size text is cleared while the bar is hidden.
    view.InfoBar().OnChange = [this, &view, repaint] {
        if (repaint) repaint();
        const TImgInfoBar& bar = view.InfoBar();
        lblImageSize->setText(bar.Visible() ? QString::fromStdString(bar.Text()) : QString());
    };
    Label2 = new QLabel("Annotation", this);
    Label2->setObjectName("Label2");
    Label2->setStyleSheet(kGreyBold);
    memoAnnotation = new QPlainTextEdit(this);
    memoAnnotation->setObjectName("memoAnnotation");
    memoAnnotation->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoAnnotation->setTabChangesFocus(true);
    memoAnnotation->setFixedHeight(110);
    btnPrevious = new QPushButton("<< Previous screen", this);
    btnPrevious->setObjectName("btnPrevious");
    btnNext = new QPushButton("Next screen >>", this);
    btnNext->setObjectName("btnNext");
    btnOK = new QPushButton("Close Article", this);
    btnOK->setObjectName("btnOK");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnPrevious);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addStretch(1);
    buttons->addWidget(btnNext);
    // The previous button keeps its place while hidden, so "Close Article" stays centred.
    QSizePolicy keep = btnPrevious->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    btnPrevious->setSizePolicy(keep);
    // Both buttons get the previous button's preferred width, so the equal stretches on either
    // side of "Close Article" keep it centred.
    btnNext->setMinimumWidth(btnPrevious->sizeHint().width());
    btnPrevious->setMinimumWidth(btnPrevious->sizeHint().width());

    auto* centre = new QVBoxLayout;
    centre->setContentsMargins(0, 8, 0, 8);
    centre->setSpacing(4);
    centre->addWidget(lblScreenshot);
    centre->addWidget(edScreenHeader);
    centre->addWidget(pnlReview);
    centre->addWidget(ivScreenshot, 1);
    centre->addWidget(lblImageSize);
    centre->addWidget(Label2);
    centre->addWidget(memoAnnotation);
    centre->addSpacing(4);
    centre->addLayout(buttons);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(leftColumn_);
    row->addLayout(centre, 1);
    row->addWidget(rightColumn_);

    // Each resize of the view re-centres the side labels on its new height.
    connect(ivScreenshot, &TImageView::Resized, this, &TEditorPanel::PlaceSideLabels);
    // Focus entering or leaving the view repaints the panel, and paintEvent then draws or drops
    // the frame.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (old == ivScreenshot || now == ivScreenshot) update();
    });
}

void TEditorPanel::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!ivScreenshot->hasFocus()) return;
    QPainter painter(this);
    QPen pen(palette().color(QPalette::Active, QPalette::Highlight), kFocusFrame);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Just outside the view, in the layout's gaps.
    const QRectF frame = QRectF(ivScreenshot->geometry())
                             .adjusted(-kFocusFrame / 2.0 - 1, -kFocusFrame / 2.0 - 1, kFocusFrame / 2.0 + 1,
                                       kFocusFrame / 2.0 + 1);
    // With kFocusFrame 2 the rectangle is 2 pixels larger on each side. The 2-pixel pen, centred
    // on its edge, then covers from 1 to 3 pixels outside the view.
    painter.drawRect(frame);
}

// A false PreviousVisible hides both previous controls. A false NextEnabled only disables the next
// button but hides the ">" label.
void TEditorPanel::SetNavigation(const TNavigationState& state) {
    lblScreenshot->setText(QString::fromStdString(state.ScreenLabel));
    btnNext->setText(QString::fromStdString(state.NextCaption));
    lblNext->setToolTip(QString::fromStdString(state.NextCaption));
    btnPrevious->setVisible(state.PreviousVisible);
    lblPrev->setVisible(state.PreviousVisible);
    btnNext->setEnabled(state.NextEnabled);
    lblNext->setVisible(state.NextEnabled);
}

// An empty text hides the whole review strip.
void TEditorPanel::SetReviewNote(const QString& text) {
    lblReview->setText(text);
    pnlReview->setVisible(!text.isEmpty());
}

void TEditorPanel::PlaceSideLabels() {
    // One top value serves both labels because each sits at x 0 of its own column. For example, a
    // view at y 40 that is 300 high, with a label 19 high, gives a top of 40 + 150 - 9 = 181.
    const int top = ivScreenshot->y() + ivScreenshot->height() / 2 - lblPrev->height() / 2;
    lblPrev->move(0, top);
    lblNext->move(0, top);
}

void TEditorPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The view's geometry changes with the panel's, so the labels are placed again after the base
    // resize.
    PlaceSideLabels();
}

void TEditorPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    PlaceSideLabels();
}

}  // namespace kelpics
