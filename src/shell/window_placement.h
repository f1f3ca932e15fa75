#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

// Where a window's frame must go to lie inside the available area: moved
// only as far as needed, the top left kept visible when it is too large.
QPoint fitted_top_left(const QRect &frame, const QRect &available);

// Moves a shown top-level window into its screen's available area.
void keep_on_screen(QWidget &window);
