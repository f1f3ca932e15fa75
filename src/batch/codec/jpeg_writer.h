#pragma once

#include "batch/codec/picture_metadata.h"

#include <QByteArray>
#include <QImage>

class QIODevice;

namespace ImgsPress {

// Encodes a picture as baseline JPEG through libjpeg-turbo, with its colour
// profile. Grey stays grey; a picture with alpha is laid over white row by
// row, fully transparent giving white and partial alpha blending in
// proportion. quality < 0 means the default, 90; from quality 90 on colour
// keeps full resolution (4:4:4), below it half (4:2:0). The source's
// metadata goes along: its Exif made fit for this picture
// (exif_for_output; left out when it does not parse) and its density.
// Throws BatchError naming path, the file the bytes are for.
QByteArray encode_jpeg(const QImage &picture, int quality, const QString &path,
                       const PictureMetadata &metadata = {});

// The same, written into device as it is encoded, never held whole.
void write_jpeg(const QImage &picture, int quality, const QString &path, const PictureMetadata &metadata,
                QIODevice *device);

}  // namespace ImgsPress
