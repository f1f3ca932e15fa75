#pragma once

#include <QByteArray>
#include <QSize>

class QIODevice;

namespace ImgsPress {

// True when the data starts with a GIF signature.
bool has_gif_signature(const QByteArray &data);

// The smallest area, from the origin, that holds a GIF's logical screen
// and every frame it declares: what Qt's reader may allocate for it. Reads
// the block structure from the device's start, skipping colour tables and
// data, and stops at the trailer, at the end of the data or at a block
// that is none of the GIF's (where a decoder stops too). An empty size
// when it is no GIF. The device is left at its start.
QSize gif_canvas_size(QIODevice *device);

}  // namespace ImgsPress
