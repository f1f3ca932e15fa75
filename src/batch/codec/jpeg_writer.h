#pragma once

#include "batch/codec/picture_metadata.h"
#include "batch/resample/row_stream.h"

#include <QByteArray>
#include <QImage>
#include <optional>

class QIODevice;

namespace ImgsPress {

// Encodes a picture as baseline JPEG through libjpeg-turbo, with its colour
// profile, into device as it is encoded, never held whole. Grey stays
// grey; a picture with alpha is laid over white row by row, fully
// transparent giving white and partial alpha blending in proportion.
// Without a quality, the encoder's default, 90; from quality 90 on colour
// keeps full resolution (4:4:4), below it half (4:2:0). The source's
// metadata goes along: its Exif made fit for this picture
// (exif_for_output; left out when it does not parse) and its density.
// Throws WriteFailed with the device's reason, or why it was not encoded.
void write_jpeg(const QImage &picture, std::optional<int> quality, const PictureMetadata &metadata,
                QIODevice *device);

// The same from rows in Grayscale8, RGB888 or RGBA8888_Premultiplied, each
// taken as the encoder needs it, so that the picture is never whole.
// Whatever next_row throws is thrown as it is.
void write_jpeg(const RowStream &rows, std::optional<int> quality, const PictureMetadata &metadata,
                QIODevice *device);

// The bytes write_jpeg writes, for a file written later.
QByteArray encode_jpeg(const QImage &picture, std::optional<int> quality,
                       const PictureMetadata &metadata = {});

}  // namespace ImgsPress
