/*
 * Reads pictures and writes them as PNG or JPEG, turning failures into a BatchError that names the
 * path. A source is opened and measured on construction and decoded later: JPEG data goes through
 * JpegReader from memory, anything else through Qt's reader on the open file. Both save functions
 * end in one atomic write, whose callback returns an empty string for success or the reason it
 * failed.
 */
#include "batch/picture_io.h"

#include "batch/batch_error.h"
#include "batch/fast_png.h"
#include "batch/jpeg_reader.h"
#include "batch/path_parts.h"

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

namespace ImgsPress {

namespace {

constexpr int best_jpeg_quality = 100;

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

// Picks the format from the extension, in either case; any other extension throws, before
// write_with_qt has opened a file.
QByteArray writer_format(const QString &path)
{
    const QString extension = split_extension(path).extension;
    if (astrcmp(extension, QStringLiteral(".png")))
        return "png";
    if (astrcmp(extension, QStringLiteral(".jpg")))
        return "jpeg";
    fail_writing(path, QStringLiteral("unknown picture format"));
}

// Writes through a temporary file in the same folder that replaces path
// only once complete, so no half-written picture ever stands under path.
template <typename WriteTo>
void write_atomically(const QString &path, WriteTo write_to)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail_writing(path, file.errorString());
    const QString failure = write_to(file);
    if (!failure.isEmpty()) {
        // Without this, the temporary file could still be committed; cancelled, it is discarded
        // and whatever stood under path stays.
        file.cancelWriting();
        fail_writing(path, failure);
    }
    if (!file.commit())
        fail_writing(path, file.errorString());
}

void write_with_qt(const QImage &image, const QString &path, int quality)
{
    const QByteArray format = writer_format(path);
    write_atomically(path, [&](QSaveFile &file) {
        QImageWriter writer(&file, format);
        writer.setQuality(quality);
        return writer.write(image) ? QString() : writer.errorString();
    });
}

}  // namespace

// Finds the largest reduction that still leaves at least twice the target on both sides, for the
// later resampling. Sizes round up. For 4000x3000 and a target of 900x675, halving gives
// 2000x1500, enough for 1800x1350; a quarter gives 1000x750, too small, so the result is 2.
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

PictureSource::PictureSource(const QString &path) : path_(path), file_(path)
{
    if (!file_.open(QIODevice::ReadOnly))
        fail_reading(path, file_.errorString());
    // The content decides, not the extension. peek leaves the position at the start, so readAll or
    // the reader still gets the whole file.
    if (has_jpeg_signature(file_.peek(3))) {
        QByteArray data = file_.readAll();
        if (file_.error() != QFileDevice::NoError)
            fail_reading(path, file_.errorString());
        file_.close();
        jpeg_ = std::make_unique<JpegReader>(path, std::move(data));
        size_ = jpeg_->upright_size();
        return;
    }
    // The reader pulls from file_ when decoding, so the file has to stay open until decode_full.
    reader_.setDevice(&file_);
    reader_.setAutoTransform(true);
    size_ = reader_.size();
    if (!size_.isValid())
        fail_reading(path, QStringLiteral("not a picture or damaged"));
}

// Defined here, where JpegReader is a complete type, as destroying jpeg_ requires.
PictureSource::~PictureSource() = default;

// Without a JPEG reader this works once, since it closes the file the reader depends on.
QImage PictureSource::decode_full()
{
    if (jpeg_)
        return jpeg_->decode(1);
    QImage image;
    const bool read = reader_.read(&image);
    file_.close();  // the source may be removed next, which an open file prevents on Windows
    if (!read)
        fail_reading(path_, QStringLiteral("not a picture or damaged (%1)").arg(reader_.errorString()));
    return image;
}

QImage PictureSource::decode_for(const QSize &target)
{
    // Only a JPEG can be decoded smaller; other formats come back at full size, whatever the
    // target.
    if (jpeg_)
        return jpeg_->decode(jpeg_scale_denominator(size_, target));
    return decode_full();
}

void save_picture(const QImage &image, const QString &path, JpegQuality quality)
{
    // The quality names a JPEG setting; a PNG keeps its default compression.
    const bool best = quality == JpegQuality::Best && writer_format(path) == "jpeg";
    // -1 leaves the quality to Qt's default for the format.
    write_with_qt(image, path, best ? best_jpeg_quality : -1);
}

void save_transient_png(const QImage &image, const QString &path)
{
    const QByteArray encoded = encode_fast_png(image);
    // An empty result means the fast encoder produced nothing, so Qt's writer takes over.
    if (encoded.isEmpty()) {
        write_with_qt(image, path, -1);
        return;
    }
    write_atomically(path, [&](QSaveFile &file) {
        // A short write counts as a failure too, which keeps a truncated file from being
        // committed.
        return file.write(encoded) == encoded.size() ? QString() : file.errorString();
    });
}

}  // namespace ImgsPress
