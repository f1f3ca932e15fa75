#include "batch/codec/picture_io.h"

#include "batch/batch_error.h"
#include "batch/codec/fast_png.h"
#include "batch/codec/jpeg_reader.h"
#include "batch/codec/jpeg_writer.h"
#include "batch/codec/png_reader.h"
#include "batch/resample/lanczos.h"

#include <QFile>
#include <QImageReader>
#include <QSaveFile>
#include <QScopeGuard>
#include <cstring>

namespace ImgsPress {

namespace {

constexpr int best_jpeg_quality = 100;

[[noreturn]] void fail_reading(const QString &path, const QString &reason)
{
    throw BatchError(ErrorKind::Image, QStringLiteral("cannot read %1: %2").arg(path, reason));
}

[[noreturn]] void fail_writing(const QString &path, const QString &reason)
{
    throw BatchError(ErrorKind::Image, QStringLiteral("cannot write %1: %2").arg(path, reason));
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
        file.cancelWriting();
        fail_writing(path, failure);
    }
    if (!file.commit())
        fail_writing(path, file.errorString());
}

void write_bytes_atomically(const QByteArray &bytes, const QString &path)
{
    write_atomically(path, [&](QSaveFile &file) {
        return file.write(bytes) == bytes.size() ? QString() : file.errorString();
    });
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

PictureSource::PictureSource(const QString &path) : path_(path), file_(path)
{
    if (!file_.open(QIODevice::ReadOnly))
        fail_reading(path, file_.errorString());
    const QByteArray signature = file_.peek(8);
    if (has_jpeg_signature(signature)) {
        jpeg_ = std::make_unique<JpegReader>(path, &file_);
        size_ = jpeg_->upright_size();
        return;
    }
    if (has_png_signature(signature)) {
        png_ = std::make_unique<PngRowReader>(path, &file_);
        if (png_->streamable()) {
            size_ = png_->size();
            return;
        }
        png_.reset();
        file_.seek(0);
    }
    reader_.setDevice(&file_);
    reader_.setAutoTransform(true);
    size_ = reader_.size();
    if (!size_.isValid())
        fail_reading(path, QStringLiteral("not a picture or damaged"));
}

PictureSource::~PictureSource() = default;

QImage PictureSource::decode_full()
{
    // The source may be removed next, which an open file prevents on Windows.
    const auto close_file = qScopeGuard([this] { file_.close(); });
    if (jpeg_)
        return jpeg_->decode(1);
    if (png_) {
        const RowStream rows = png_->stream();
        QImage image(rows.size, rows.format);
        if (image.isNull())
            fail_reading(path_,
                         QStringLiteral("%1 × %2 pixels do not fit in memory")
                             .arg(rows.size.width())
                             .arg(rows.size.height()));
        const int bytes = image.width() * (image.depth() / 8);
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(image.scanLine(y), rows.next_row(), static_cast<size_t>(bytes));
        image.setColorSpace(rows.color_space);
        return image;
    }
    QImage image;
    if (!reader_.read(&image))
        fail_reading(path_, QStringLiteral("not a picture or damaged (%1)").arg(reader_.errorString()));
    return image;
}

QImage PictureSource::decode_resized(const QSize &target)
{
    const auto close_file = qScopeGuard([this] { file_.close(); });
    if (jpeg_) {
        const int denominator = jpeg_scale_denominator(size_, target);
        if (jpeg_->stored_upright())
            return lanczos_resize_stream(jpeg_->stream(denominator), target.width(), target.height());
        return lanczos_resize(jpeg_->decode(denominator), target.width(), target.height());
    }
    if (png_)
        return lanczos_resize_stream(png_->stream(), target.width(), target.height());
    return lanczos_resize(decode_full(), target.width(), target.height());
}

void save_jpeg(const QImage &image, const QString &path, JpegQuality quality)
{
    const QByteArray encoded = encode_jpeg(image, quality == JpegQuality::Best ? best_jpeg_quality : -1);
    if (encoded.isEmpty())
        fail_writing(path, QStringLiteral("the picture could not be encoded"));
    write_bytes_atomically(encoded, path);
}

void save_transient_png(const QImage &image, const QString &path)
{
    if (!can_write_fast_png(image.format()))
        fail_writing(path, QStringLiteral("no PNG layout for this picture"));
    write_atomically(path, [&](QSaveFile &file) {
        if (write_fast_png(image, &file))
            return QString();
        return file.error() != QFileDevice::NoError ? file.errorString()
                                                    : QStringLiteral("the picture could not be encoded");
    });
}

}  // namespace ImgsPress
