#pragma once

#include <QByteArray>

namespace ImgsPress {

// Pixel density as a JFIF header holds it: unit 0 gives only the aspect
// ratio of a pixel, 1 dots per inch, 2 dots per centimetre.
struct PixelDensity {
    int unit = 0;
    int x = 0;
    int y = 0;

    // False for "no unit, 1:1", what a file without any density says.
    bool known() const { return x > 0 && y > 0 && !(unit == 0 && x == 1 && y == 1); }
};

// What a source says about itself that its outputs carry: its Exif (the
// TIFF data, empty when it has none) and its pixel density.
struct PictureMetadata {
    QByteArray exif;
    PixelDensity density;
};

// The density of Exif's X/YResolution and ResolutionUnit; not known when
// they are missing, unreadable or do not fit in 16 bits.
PixelDensity density_from_exif(const QByteArray &tiff);

// The density of a PNG pHYs chunk (pixels per metre when unit is 1, else
// only the aspect ratio), in dots per inch.
PixelDensity density_from_png(quint32 x, quint32 y, int unit);

}  // namespace ImgsPress
