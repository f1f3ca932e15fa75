#include "batch/codec/qt_reader.h"

#include "batch/batch_error.h"
#include "batch/codec/picture_limits.h"
#include "batch/resample/lanczos.h"

#include <memory>

namespace ImgsPress {

namespace {

// Qt's GIF reader decodes whatever it is given, signature or not, already
// while probing: a GIF goes through GifReader, nothing to Qt's GIF reader.
QByteArray format_by_content(QIODevice *device)
{
    for (const char *format : {"bmp", "ico"}) {
        QImageReader probe(device, format);
        probe.setAutoDetectImageFormat(false);
        const bool readable = probe.canRead();
        device->seek(0);
        if (readable)
            return format;
    }
    return QByteArray();
}

}  // namespace

QtReader::QtReader(const QString &path, QIODevice *device) : path_(path)
{
    const QByteArray format = format_by_content(device);
    if (format.isEmpty())
        throw CannotRead(path, QStringLiteral("not a picture or damaged"));
    reader_.setDevice(device);
    reader_.setFormat(format);
    reader_.setAutoDetectImageFormat(false);
    reader_.setAutoTransform(true);
    size_ = reader_.size();
    if (!size_.isValid())
        throw CannotRead(path, QStringLiteral("not a picture or damaged"));
    check_source_size(path, size_);
}

HeaderFacts QtReader::facts() const
{
    HeaderFacts facts;
    facts.stored = size_;
    return facts;
}

QImage QtReader::decode()
{
    QImage image;
    if (!reader_.read(&image))
        throw CannotRead(path_, QStringLiteral("not a picture or damaged (%1)").arg(reader_.errorString()));
    return image;
}

// The picture decoded whole, held by the stream while its rows are read.
RowStream QtReader::rows_for(const QSize &)
{
    const QImage decoded = decode();
    const auto whole = std::make_shared<const QImage>(
        resampler_reads_directly(decoded.format()) ? decoded : to_resampler_format(decoded));
    RowStream rows = picture_rows(*whole);
    rows.next_row = [whole, next_row = std::move(rows.next_row)] {
        return next_row();
    };
    return rows;
}

}  // namespace ImgsPress
