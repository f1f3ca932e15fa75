#pragma once

// Centres an ARGB32 picture, pixel for pixel, on a transparent square
// canvas: the icon tools' way to a standard icon size without resampling.
#include <QImage>
#include <cstring>

// Rows are copied as bytes: no painter, so no premultiplied round trip.
inline QImage centred_on_canvas(const QImage &picture, int side)
{
    QImage canvas(side, side, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    const int left = (side - picture.width()) / 2;
    const int top = (side - picture.height()) / 2;
    const size_t row_bytes = size_t(picture.width()) * 4;
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(canvas.scanLine(top + y) + size_t(left) * 4, picture.constScanLine(y), row_bytes);
    return canvas;
}
