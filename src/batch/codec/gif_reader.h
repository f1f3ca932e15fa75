#pragma once

#include "batch/codec/decode_memory.h"
#include "batch/resample/row_stream.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <memory>

class QIODevice;

namespace ImgsPress {

// A GIF read as browsers show it: its first frame on a canvas of the
// logical screen, or of the frame's own size at the origin when the frame
// is larger in either direction, transparent wherever the frame does not
// reach. Qt's reader decodes the frame alone, from the file's blocks with
// the screen made the frame's, so that it never allocates the screen; the
// canvas is held only when the picture is decoded whole.
class GifReader {
public:
    // Reads the block structure from device, which must stay open while
    // this lives. Throws BatchError when the file holds no frame or a limit
    // refuses the screen with every frame it declares.
    GifReader(const QString &path, QIODevice *device);
    ~GifReader();
    GifReader(const GifReader &) = delete;
    GifReader &operator=(const GifReader &) = delete;

    // The canvas, the first frame on it and what Qt's reader may allocate.
    DecodeFacts facts() const;

    // The whole canvas. Throws BatchError.
    QImage decode();

    // The canvas row by row, the frame decoded first. Throws BatchError.
    // Valid while this reader lives.
    RowStream stream();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ImgsPress
