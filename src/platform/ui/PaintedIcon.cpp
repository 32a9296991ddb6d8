/*
 * Runs the callback once per requested side on its own transparent pixmap, scaled so that 64 units
 * span it (side 16: factor 0.25).
 */
#include "platform/ui/PaintedIcon.h"

#include <QPainter>
#include <QPixmap>

namespace ui {

QIcon PaintedIcon(const std::function<void(QPainter&)>& paint, std::initializer_list<int> sides) {
    QIcon icon;
    for (const int side : sides) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.scale(side / 64.0, side / 64.0);
        paint(p);
        // Ends painting before the pixmap is copied into the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace ui
