#pragma once

#include <QImage>
#include <QString>

class QIODevice;

namespace ImgsPress {

// Writes a PNG through libpng at its default filters and compression.
// Takes Grayscale8, RGB888 and RGBA8888_Premultiplied, carrying the colour
// profile along. Throws WriteFailed, with the device's reason when
// writing failed.
void write_png_to(const QImage &image, QIODevice *device);

}  // namespace ImgsPress
