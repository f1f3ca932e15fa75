#include "batch/picture_io.h"

#include "batch/batch_error.h"
#include "batch/jpeg_reader.h"
#include "batch/path_parts.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

namespace ImgsPress {

namespace {

constexpr int best_jpeg_quality = 100;
// Qt maps quality 90..99 of a PNG to zlib level 1 ((100 - q) * 9 / 91).
constexpr int fastest_png_quality = 90;

[[noreturn]] void fail_reading(const QString &path, const QString &reason)
{
    throw BatchError(QStringLiteral("ImageError"),
                     QStringLiteral("cannot read %1: %2").arg(path, reason));
}

[[noreturn]] void fail_writing(const QString &path, const QString &reason)
{
    throw BatchError(QStringLiteral("ImageError"),
                     QStringLiteral("cannot write %1: %2").arg(path, reason));
}

QByteArray read_whole_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail_reading(path, file.errorString());
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail_reading(path, file.errorString());
    return data;
}

QByteArray writer_format(const QString &path)
{
    const QString extension = split_extension(path).extension;
    if (astrcmp(extension, QStringLiteral(".png")))
        return "png";
    if (astrcmp(extension, QStringLiteral(".jpg")))
        return "jpeg";
    fail_writing(path, QStringLiteral("unknown picture format"));
}

void write_atomically(const QImage &image, const QString &path, int quality)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail_writing(path, file.errorString());
    QImageWriter writer(&file, writer_format(path));
    writer.setQuality(quality);
    if (!writer.write(image)) {
        file.cancelWriting();
        fail_writing(path, writer.errorString());
    }
    if (!file.commit())
        fail_writing(path, file.errorString());
}

}  // namespace

int jpeg_scale_denominator(const QSize &full, const QSize &target)
{
    int denominator = 1;
    for (int candidate : {2, 4, 8}) {
        const int width = (full.width() + candidate - 1) / candidate;
        const int height = (full.height() + candidate - 1) / candidate;
        if (width < 2 * target.width() || height < 2 * target.height())
            break;
        denominator = candidate;
    }
    return denominator;
}

PictureSource::PictureSource(const QString &path) : path_(path)
{
    QByteArray data = read_whole_file(path);
    if (has_jpeg_signature(data)) {
        jpeg_ = std::make_unique<JpegReader>(path, std::move(data));
        size_ = jpeg_->upright_size();
        return;
    }
    other_data_ = std::move(data);
    QBuffer buffer(&other_data_);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    size_ = reader.size();
    if (!size_.isValid())
        fail_reading(path, QStringLiteral("not a picture or damaged"));
}

PictureSource::~PictureSource() = default;

QImage PictureSource::decode_full()
{
    if (jpeg_)
        return jpeg_->decode(1);
    QBuffer buffer(&other_data_);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image))
        fail_reading(path_, QStringLiteral("not a picture or damaged (%1)").arg(reader.errorString()));
    return image;
}

QImage PictureSource::decode_for(const QSize &target)
{
    if (jpeg_)
        return jpeg_->decode(jpeg_scale_denominator(size_, target));
    return decode_full();
}

void save_picture(const QImage &image, const QString &path, JpegQuality quality)
{
    // The quality names a JPEG setting; a PNG keeps its default compression.
    const bool best = quality == JpegQuality::Best && writer_format(path) == "jpeg";
    write_atomically(image, path, best ? best_jpeg_quality : -1);
}

void save_transient_png(const QImage &image, const QString &path)
{
    write_atomically(image, path, fastest_png_quality);
}

}  // namespace ImgsPress
