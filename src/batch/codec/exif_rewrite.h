#pragma once

#include <QByteArray>
#include <QSize>

namespace ImgsPress {

// The most TIFF bytes one JPEG APP1 segment holds after its Exif signature.
constexpr int max_exif_bytes = 65533 - 6;

// A source's Exif (its TIFF data) made fit for a picture written from it
// at size pixels, upright: every Orientation set to 1; in every directory
// reached (exif_directories.h) the GPS pointers and the pointers to
// pictures (a thumbnail or preview JPEG, strips, tiles) removed, what they
// point to overwritten with zeros in place, as are the chain after each
// directory (the thumbnail's) and the GPS directories with their values,
// so that offsets held elsewhere (a MakerNote) stay valid; the pixel
// dimensions set to size; everything else as it was. Empty when the Exif
// does not parse, its directories overlap or it would not fit in one
// segment.
QByteArray exif_for_output(const QByteArray &tiff, const QSize &size);

}  // namespace ImgsPress
