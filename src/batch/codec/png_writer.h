#pragma once

#include <QImage>

class QIODevice;

namespace ImgsPress {

// Writes a PNG through libpng at its default filters and compression.
// Takes Grayscale8, RGB888 and RGBA8888_Premultiplied, carrying the colour
// profile along. False for any other format or when writing fails.
bool can_write_png(QImage::Format format);
bool write_png_to(const QImage &image, QIODevice *device);

}  // namespace ImgsPress
