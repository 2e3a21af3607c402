#include "capture/handCursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <vector>

namespace kelpics::camera {

namespace {

constexpr int kSide = 32;

// A hand outlined in black and filled in white, so it shows on dark and light screens. The
// parts are drawn in order, each over the ones before (a thumb across a fist).
QCursor DrawHand(const std::vector<QPainterPath>& parts, QPoint hotSpot) {
    QPixmap image(kSide, kSide);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(Qt::white);
    for (const QPainterPath& part : parts) p.drawPath(part.simplified());
    p.end();
    return QCursor(image, hotSpot.x(), hotSpot.y());
}

void AddFinger(QPainterPath& hand, qreal left, qreal top, qreal width, qreal height) {
    hand.addRoundedRect(QRectF(left, top, width, height), width / 2, width / 2);
}

}  // namespace

QCursor OpenHandCursor() {
    // Four fingers spread, a hair apart so their outlines part them, and the thumb aside.
    QPainterPath hand;
    hand.setFillRule(Qt::WindingFill);
    hand.addRoundedRect(QRectF(9.5, 14.5, 16, 13), 5, 5);  // palm
    AddFinger(hand, 9.3, 5.5, 3.6, 14);                    // index
    AddFinger(hand, 13.6, 3.5, 3.6, 15);                   // middle
    AddFinger(hand, 17.9, 4.5, 3.6, 14);                   // ring
    AddFinger(hand, 22.2, 7.5, 3.4, 12);                   // little
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(-2, -2, 4, 12), 2, 2);
    hand.addPath(QTransform().translate(8, 17).rotate(-40).map(thumb));
    // The hot spot in the middle of the palm: what is held is what moves.
    return DrawHand({hand}, {17, 18});
}

QCursor ClosedHandCursor() {
    QPainterPath fist;
    fist.setFillRule(Qt::WindingFill);
    fist.addRoundedRect(QRectF(8.5, 12.5, 17, 14), 5, 5);
    for (int i = 0; i < 4; ++i) AddFinger(fist, 9.3 + 4.3 * i, 9.5, 3.6, 8);  // knuckles
    QPainterPath thumb;
    AddFinger(thumb, 8.0, 17.5, 10.5, 4.2);  // across the fingers
    return DrawHand({fist, thumb}, {17, 18});
}

}  // namespace kelpics::camera
