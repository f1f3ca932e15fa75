#pragma once

#include <QByteArray>
#include <QImage>

namespace ImgsPress {

// Encodes a picture as baseline JPEG through libjpeg-turbo, with its colour
// profile. Grey stays grey; a picture with alpha is laid over white row by
// row, fully transparent giving white and partial alpha blending in
// proportion. quality < 0 means the encoder's default (75), with colour
// at half resolution (4:2:0); from quality 90 on colour keeps full
// resolution (4:4:4). Throws BatchError naming path, the file the bytes
// are for.
QByteArray encode_jpeg(const QImage &picture, int quality, const QString &path);

}  // namespace ImgsPress
