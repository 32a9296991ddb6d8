#include "platform/ui/ShieldIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "platform/ui/PaintedIcon.h"

namespace ui {

namespace {

// The escutcheon on a 64 by 64 canvas: a flat top, straight sides that
// curve into a point at the bottom.
QPainterPath outline() {
    QPainterPath path(QPointF(32, 3));
    path.cubicTo(QPointF(40, 8), QPointF(49, 10), QPointF(57, 10));
    path.lineTo(57, 30);
    path.cubicTo(QPointF(57, 46), QPointF(46, 55), QPointF(32, 61));
    path.cubicTo(QPointF(18, 55), QPointF(7, 46), QPointF(7, 30));
    path.lineTo(7, 10);
    path.cubicTo(QPointF(15, 10), QPointF(24, 8), QPointF(32, 3));
    path.closeSubpath();
    return path;
}

QLinearGradient shade(const QColor& light, const QColor& dark) {
    QLinearGradient g(0, 3, 0, 61);
    g.setColorAt(0, light);
    g.setColorAt(1, dark);
    return g;
}

void paint(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shield = outline();
    // The quarters meet where the sides begin to curve.
    constexpr qreal kMiddle = 32, kWaist = 30;
    const QLinearGradient blue = shade(QColor(0x5a, 0x9b, 0xf0), QColor(0x1c, 0x4f, 0xb0));
    const QLinearGradient gold = shade(QColor(0xff, 0xe0, 0x5a), QColor(0xe0, 0xa8, 0x00));
    const QRectF quarters[] = {{0, 0, kMiddle, kWaist},
                               {kMiddle, 0, 64 - kMiddle, kWaist},
                               {0, kWaist, kMiddle, 64 - kWaist},
                               {kMiddle, kWaist, 64 - kMiddle, 64 - kWaist}};
    for (int i = 0; i < 4; ++i) {
        QPainterPath quarter;
        quarter.addRect(quarters[i]);
        // Blue at the top left and the bottom right, gold in between.
        p.fillPath(shield.intersected(quarter), (i == 0 || i == 3) ? blue : gold);
    }
    p.setPen(QPen(QColor(0x1a, 0x2e, 0x52), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shield);
}

}  // namespace

QIcon ShieldIcon() {
    return PaintedIcon(paint, {16, 20, 24, 32, 40, 48, 64, 96, 128});
}

}  // namespace ui
