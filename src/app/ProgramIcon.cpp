/*
 * Draws the program's icon in code: paint() works in units of a 64 by 64 canvas, from the
 * background to the front, and ui::PaintedIcon() is given it with the sizes wanted.
 */
#include "app/ProgramIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "platform/ui/PaintedIcon.h"

namespace {

const QColor kInk(0x28, 0x46, 0x6e);
const QColor kPale(0xe8, 0xf0, 0xf8);

// The lower half of an ellipse of radii 12 and 4.5 centred at (24, y), from
// its left end to its right end.
void lowerHalf(QPainterPath& path, qreal y) {
    // Qt counts angles anticlockwise from the right end, so 180 plus a sweep of 180 runs from the
    // left through the bottom. The path must already stand at (12, y), or arcTo() adds a line to
    // there.
    path.arcTo(QRectF(12, y - 4.5, 24, 9), 180, 180);
}

// The drawing of arkavo.svg on its 64 by 64 canvas.
void paint(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient back(0, 2, 0, 62);
    back.setColorAt(0, kPale);
    back.setColorAt(1, QColor(0xc4, 0xd4, 0xe6));
    p.setPen(QPen(QColor(0x7a, 0x8a, 0x99), 2));
    p.setBrush(back);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);

    QLinearGradient drum(12, 0, 36, 0);
    drum.setColorAt(0, QColor(0x3a, 0x7b, 0xd5));
    drum.setColorAt(1, QColor(0x00, 0xd2, 0xff));
    QPainterPath body(QPointF(12, 14));
    body.lineTo(12, 36);
    lowerHalf(body, 36);
    // The path stays open at the top: the fill closes it, but no outline is drawn there, where the
    // ellipse goes.
    body.lineTo(36, 14);
    p.setPen(QPen(kInk, 2));
    p.setBrush(drum);
    p.drawPath(body);
    p.setBrush(QColor(0x9f, 0xd8, 0xf5));
    p.drawEllipse(QPointF(24, 14), 12, 4.5);

    QPainterPath rings(QPointF(12, 22));
    lowerHalf(rings, 22);
    // Without this move a line would join the first ring's right end to the second's left.
    rings.moveTo(12, 29);
    lowerHalf(rings, 29);
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(rings);

    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    const QPointF arrow[] = {{38, 28}, {46, 28}, {46, 23}, {55, 32}, {46, 41}, {46, 36}, {38, 36}};
    p.drawPolygon(arrow, 7);
    p.drawRoundedRect(QRectF(12, 46, 40, 10), 2, 2);
    p.setBrush(kPale);
    p.drawRoundedRect(QRectF(17, 49, 30, 4), 1, 1);
}

}  // namespace

QIcon ProgramIcon() {
    return ui::PaintedIcon(paint, {16, 24, 32, 48, 64, 128, 256});
}
