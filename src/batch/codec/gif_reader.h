#pragma once

#include "batch/codec/picture_decoder.h"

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
class GifReader : public PictureDecoder {
public:
    // Reads the block structure from device, which must stay open while
    // this lives. Throws BatchError when the file holds no frame or a limit
    // refuses the screen with every frame it declares.
    GifReader(const QString &path, QIODevice *device);
    ~GifReader() override;
    GifReader(const GifReader &) = delete;
    GifReader &operator=(const GifReader &) = delete;

    // The canvas, the first frame on it and what Qt's reader may allocate.
    HeaderFacts facts() const override;

    // The whole canvas. Throws BatchError.
    QImage decode() override;

    // The canvas row by row, the frame decoded first. Throws BatchError.
    // Valid while this reader lives.
    RowStream stream();
    RowStream rows_for(const QSize &) override { return stream(); }

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ImgsPress
