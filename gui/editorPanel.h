#pragma once
// The screen editor over the page area: the side labels "<" and ">", the screen's number,
// the caption edit, the image view, the annotation memo and the three buttons. It only shows
// what the window's logic gives it and reports what the user does.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "editor/editorViews.h"
#include "gui/imageView.h"

namespace kelpics {

// A side label: grows to 16 points and turns blue under the mouse, 14 points grey otherwise.
class TSideLabel : public QLabel {
    Q_OBJECT
public:
    TSideLabel(const QString& text, QWidget* parent);
signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetLook(bool hot);
};

class TEditorPanel : public QWidget {
    Q_OBJECT
public:
    TEditorPanel(TScreenShotView& view, QWidget* parent);

    QLabel* lblScreenshot;
    QLineEdit* edScreenHeader;
    TImageView* ivScreenshot;
    // The picture's size under the view ("480 x 359 (82.0%)"), outside the picture.
    QLabel* lblImageSize;
    QLabel* Label2;
    QPlainTextEdit* memoAnnotation;
    QPushButton* btnPrevious;
    QPushButton* btnNext;
    QPushButton* btnOK;
    TSideLabel* lblPrev;
    TSideLabel* lblNext;
    // The screen's mark to be checked, under its caption (hidden while it has none).
    QWidget* pnlReview;
    QLabel* lblReview;
    QPushButton* btnReviewed;

    void SetNavigation(const TNavigationState& state);
    void SetReviewNote(const QString& text);
    // The side labels at the image view's vertical middle.
    void PlaceSideLabels();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The focus frame round the image view while it has the keyboard (its tool keys act then).
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* leftColumn_;
    QWidget* rightColumn_;
};

}  // namespace kelpics
