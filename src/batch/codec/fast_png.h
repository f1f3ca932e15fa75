#pragma once

#include <QImage>

class QIODevice;

namespace ImgsPress {

// Writes a PNG for speed, not size: no row filters, deflate level 0. For
// a PNG that is converted to JPEG and removed at once. Takes Grayscale8,
// RGB888 and RGBA8888_Premultiplied, carrying the colour profile along.
// False for any other format or when writing fails.
bool can_write_fast_png(QImage::Format format);
bool write_fast_png(const QImage &image, QIODevice *device);

}  // namespace ImgsPress
