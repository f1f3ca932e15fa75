#pragma once

#include <QByteArray>
#include <QRect>
#include <QSize>

class QIODevice;

namespace ImgsPress {

// True when the data starts with a GIF signature.
bool has_gif_signature(const QByteArray &data);

// What a GIF's block structure says, read without decoding.
struct GifLayout {
    static constexpr qint64 header_bytes = 13;  // the signature and the screen descriptor

    QSize screen {0, 0};  // the logical screen
    // The smallest area, from the origin, that holds the screen and every
    // frame declared: what Qt's reader may allocate for the file.
    QSize canvas {0, 0};
    // The first frame as declared, and where its blocks lie: from its
    // descriptor's separator to just past its image data (or the end of
    // the data). first_frame_at is 0 when the file holds no frame.
    QRect first_frame;
    qint64 first_frame_at = 0;
    qint64 first_frame_end = 0;
};

// Reads the block structure from the device's start, skipping colour
// tables and data, and stops at the trailer, at the end of the data or at
// a block that is none of the GIF's (where a decoder stops too). Sizes are
// empty when it is no GIF. The device is left at its start.
GifLayout gif_layout(QIODevice *device);

}  // namespace ImgsPress
