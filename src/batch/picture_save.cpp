/*
 * Each saver passes write_into_place a callback that fills the device it is given, so both share
 * one way of replacing path.
 */
#include "batch/picture_save.h"

#include "batch/batch_error.h"
#include "batch/codec/picture_file.h"
#include "batch/codec/png_writer.h"
#include "batch/staged_file.h"

#include <QIODevice>

namespace ImgsPress {

void save_png(const QImage &image, const QString &path)
{
    write_into_place(path, [&](QIODevice *file) { write_png_to(image, file); });
}

void save_encoded(const QByteArray &encoded, const QString &path)
{
    write_into_place(path, [&](QIODevice *file) {
        // A false return must become an exception, or the incomplete file would pass for a
        // finished one.
        if (!write_fully(file, encoded.constData(), encoded.size()))
            throw WriteFailed(file->errorString());
    });
}

}  // namespace ImgsPress
