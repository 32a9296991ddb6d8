#pragma once

#include <QIcon>
#include <functional>
#include <initializer_list>

class QPainter;

namespace ui {

// An icon whose picture `paint` draws on a 64 by 64 canvas, rendered at each
// side in `sides` (pixels) on a transparent ground, so that every size a
// window manager or a dialog asks for is drawn, not scaled.
QIcon PaintedIcon(const std::function<void(QPainter&)>& paint, std::initializer_list<int> sides);

}  // namespace ui
