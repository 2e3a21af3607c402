#include "capture/handCursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kelpics::camera {

namespace {

constexpr int kSide = 32;

// A hand outlined in black and filled in white, so it shows on dark and light screens.
QCursor DrawHand(const QPainterPath& hand, QPoint hotSpot) {
    QPixmap image(kSide, kSide);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(Qt::white);
    p.drawPath(hand.simplified());
    p.end();
    return QCursor(image, hotSpot.x(), hotSpot.y());
}

void AddFinger(QPainterPath& hand, qreal left, qreal top, qreal width, qreal height) {
    hand.addRoundedRect(QRectF(left, top, width, height), width / 2, width / 2);
}

}  // namespace

QCursor OpenHandCursor() {
    QPainterPath hand;
    hand.setFillRule(Qt::WindingFill);
    hand.addRoundedRect(QRectF(9.5, 14.5, 16, 13), 5, 5);  // palm
    AddFinger(hand, 9.5, 5.5, 4, 14);                      // index
    AddFinger(hand, 13.5, 3.5, 4, 15);                     // middle
    AddFinger(hand, 17.5, 4.5, 4, 14);                     // ring
    AddFinger(hand, 21.5, 7.5, 4, 12);                     // little
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(-2, -2, 4, 12), 2, 2);
    hand.addPath(QTransform().translate(8, 17).rotate(-40).map(thumb));
    // The hot spot in the middle of the palm: what is held is what moves.
    return DrawHand(hand, {17, 18});
}

QCursor ClosedHandCursor() {
    QPainterPath hand;
    hand.setFillRule(Qt::WindingFill);
    hand.addRoundedRect(QRectF(8.5, 12.5, 17, 14), 5, 5);  // fist
    for (int i = 0; i < 4; ++i) AddFinger(hand, 9.5 + 4 * i, 9.5, 4, 8);  // knuckles
    AddFinger(hand, 6.5, 15.5, 11, 4);                                   // thumb across
    return DrawHand(hand, {17, 18});
}

}  // namespace kelpics::camera
