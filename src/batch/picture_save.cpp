#include "batch/picture_save.h"

#include "batch/batch_error.h"
#include "batch/codec/picture_file.h"
#include "batch/codec/png_writer.h"
#include "batch/staged_output.h"

#include <QIODevice>

namespace ImgsPress {

void save_jpeg(const QImage &image, const QString &path, JpegQuality quality, const PictureMetadata &metadata)
{
    write_into_place(path, [&](QIODevice *file) { write_jpeg_file(image, quality, path, metadata, file); });
}

void save_png(const QImage &image, const QString &path)
{
    if (!can_write_png(image.format()))
        throw BatchError(ErrorKind::Image,
                         QStringLiteral("cannot write %1: no PNG layout for this picture").arg(path));
    write_into_place(path, [&](QIODevice *file) { write_png_to(image, file, path); });
}

void save_encoded(const QByteArray &encoded, const QString &path)
{
    write_into_place(path, [&](QIODevice *file) {
        if (!write_fully(file, encoded.constData(), encoded.size()))
            throw BatchError(ErrorKind::Image,
                             QStringLiteral("cannot write %1: %2").arg(path, file->errorString()));
    });
}

}  // namespace ImgsPress
