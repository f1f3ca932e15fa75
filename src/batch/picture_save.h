#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace ImgsPress {

// Pictures written under path through one temporary in its folder that
// replaces path only when complete and synced (write_into_place), so no
// half-written picture ever stands under path. Each throws BatchError
// naming path, with the system's reason when writing failed.

// As PNG through libpng at its default compression, with the colour profile.
void save_png(const QImage &image, const QString &path);

// Bytes encoded as they are to be written.
void save_encoded(const QByteArray &encoded, const QString &path);

}  // namespace ImgsPress
