#pragma once

#include "batch/codec/picture_header.h"

#include <QtGlobal>

namespace ImgsPress {

struct PreparedPicture;

// The memory, in bytes, that preparing one picture for target_width takes
// at its peak, estimated from its header before it is decoded: the
// decoder's working set (a progressive JPEG's whole coefficient buffer; a
// few rows for what streams; the whole picture for what is read whole)
// and the result it hands back. Saturates instead of overflowing.
qint64 read_ahead_cost(const PictureHeader &header, int target_width);

// What a prepared picture still holds: its pixels and encoded files.
qint64 held_bytes(const PreparedPicture &prepared);

}  // namespace ImgsPress
