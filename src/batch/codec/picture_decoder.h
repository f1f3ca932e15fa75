#pragma once

#include "batch/codec/decode_memory.h"
#include "batch/codec/picture_metadata.h"
#include "batch/resample/row_stream.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace ImgsPress {

// The reader of one format as PictureSource takes it, its header read:
// the JPEG reader, the PNG reader, the GIF reader and Qt's readers alike.
class PictureDecoder {
public:
    virtual ~PictureDecoder() = default;

    // What the header says about the memory of a decode.
    virtual HeaderFacts facts() const = 0;

    // The whole picture at full resolution, turned upright. Throws BatchError.
    virtual QImage decode() = 0;

    // The rows as stored, one at a time, for a result of stored_target (as
    // stored): a JPEG decoder scales down to what the resampler needs.
    // Valid while the decoder lives; next_row throws BatchError.
    virtual RowStream rows_for(const QSize &stored_target) = 0;

    // What the outputs carry from the file: its Exif and density.
    virtual PictureMetadata metadata() const { return {}; }

    // Once decoded, the decoder's message for damage in the image data;
    // empty for an intact picture.
    virtual QString damage() const { return QString(); }

    // From now on, before decoding, the decoder holds the least memory it can.
    virtual void hold_least() { }
};

}  // namespace ImgsPress
