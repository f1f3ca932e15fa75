#pragma once

#include <QByteArray>
#include <QSize>

namespace ImgsPress {

// The most TIFF bytes one JPEG APP1 segment holds after its Exif signature.
constexpr int max_exif_bytes = 65533 - 6;

// A source's Exif (its TIFF data) made fit for a picture written from it
// at size pixels, upright: Orientation set to 1, the GPS directory and
// every directory after the first (the thumbnail) with their values and
// the thumbnail's data overwritten with zeros in place and their
// pointers removed, so that offsets held elsewhere (a MakerNote) stay
// valid; the pixel dimensions set to size; everything else as it was.
// Empty when the Exif does not parse or would not fit in one segment.
QByteArray exif_for_output(const QByteArray &tiff, const QSize &size);

}  // namespace ImgsPress
