#pragma once

#include <QByteArray>
#include <QImage>

namespace ImgsPress {

// Encodes a PNG for speed, not size: no row filters, deflate level 0. For
// a PNG that is converted to JPEG and removed at once. Takes Grayscale8,
// RGB888 and RGBA8888_Premultiplied; returns an empty array for any other
// format or on failure. The colour profile is carried along.
QByteArray encode_fast_png(const QImage &image);

}  // namespace ImgsPress
