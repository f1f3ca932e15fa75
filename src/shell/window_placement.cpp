/*
 * Works out the smallest shift that brings a window frame inside the available area, then applies
 * it.
 */
#include "shell/window_placement.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

QPoint fitted_top_left(const QRect &frame, const QRect &available)
{
    const auto fit = [](int start, int length, int area_start, int area_length) {
        // Start 1800 and length 510 in an area from 0 to 1920 give 1410; length 2000 gives -80,
        // which max raises to 0.
        return std::max(area_start, std::min(start, area_start + area_length - length));
    };
    return {fit(frame.x(), frame.width(), available.x(), available.width()),
            fit(frame.y(), frame.height(), available.y(), available.height())};
}

void keep_on_screen(QWidget &window)
{
    const QScreen *screen = window.screen();
    if (screen == nullptr)
        return;
    const QRect frame = window.frameGeometry();
    const QPoint offset = fitted_top_left(frame, screen->availableGeometry()) - frame.topLeft();
    if (!offset.isNull())
        window.move(window.pos() + offset);
}
