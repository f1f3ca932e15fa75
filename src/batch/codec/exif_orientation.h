#pragma once

#include "batch/resample/row_stream.h"

#include <QByteArray>
#include <QImage>

namespace ImgsPress {

// The orientation tag (1..8) of an APP1 "Exif" payload, or of the TIFF
// data of Exif (a PNG's eXIf); 1 when absent or unreadable.
int exif_orientation(const QByteArray &app1_payload);
int tiff_orientation(const QByteArray &tiff);

// "Exif" and two zero bytes: what an APP1 payload of Exif starts with,
// before its TIFF data.
const QByteArray &exif_signature();

// True when the orientation swaps width and height (5..8).
bool orientation_swaps_axes(int orientation);

// Turns a stored image upright according to its EXIF orientation; moved
// in, it is mirrored in place, so that one copy is made at most.
QImage apply_orientation(QImage stored, int orientation);

// The rows of a stream mirrored left to right (orientation 2), pixel by pixel.
RowStream mirrored_rows(RowStream rows);

}  // namespace ImgsPress
