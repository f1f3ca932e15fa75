#include "batch/codec/picture_io.h"

#include "batch/batch_error.h"
#include "batch/codec/exif_orientation.h"
#include "batch/codec/gif_canvas.h"
#include "batch/codec/gif_reader.h"
#include "batch/codec/jpeg_reader.h"
#include "batch/codec/picture_file.h"
#include "batch/codec/picture_limits.h"
#include "batch/codec/png_reader.h"
#include "batch/resample/lanczos.h"

#include <QFile>
#include <QImageReader>
#include <QScopeGuard>
#include <memory>
#include <utility>

namespace ImgsPress {

namespace {

QImage decode_with_qt(QImageReader &reader, const QString &path)
{
    QImage image;
    if (!reader.read(&image))
        throw CannotRead(path, QStringLiteral("not a picture or damaged (%1)").arg(reader.errorString()));
    return image;
}

// The other readers of Qt's used on every platform, whatever plugins a
// machine has, chosen by content alone; "" for anything else. Qt's GIF
// reader decodes whatever it is given, signature or not, already while
// probing: a GIF goes through GifReader, nothing else to Qt's GIF reader.
QByteArray qt_format_by_content(QIODevice *device)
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

Decoder decoder_by_signature(const QByteArray &signature)
{
    if (has_jpeg_signature(signature))
        return Decoder::Jpeg;
    return has_png_signature(signature) ? Decoder::Png : Decoder::Qt;
}

}  // namespace

PictureSource::PictureSource(const QString &path, FileIdentity *opened,
                             const std::function<void(qint64 bytes)> &before_header)
        : path_(path), file_(path)
{
    const FileIdentity identity = open_picture_file(file_, path);
    if (opened != nullptr)
        *opened = identity;
    const QByteArray signature = file_.peek(8);
    if (before_header)
        before_header(header_read_bytes(decoder_by_signature(signature)));
    if (has_jpeg_signature(signature)) {
        jpeg_ = std::make_unique<JpegReader>(path, &file_);
        facts_ = jpeg_->facts();
        size_ = upright_size(facts_);
        return;
    }
    if (has_png_signature(signature)) {
        png_ = std::make_unique<PngRowReader>(path, &file_);
        facts_ = png_->facts();
        size_ = upright_size(facts_);
        return;
    }
    if (has_gif_signature(signature)) {
        gif_ = std::make_unique<GifReader>(path, &file_);
        facts_ = gif_->facts();
        size_ = facts_.stored;
        return;
    }
    const QByteArray format = qt_format_by_content(&file_);
    if (format.isEmpty())
        throw CannotRead(path, QStringLiteral("not a picture or damaged"));
    reader_.setDevice(&file_);
    reader_.setFormat(format);
    reader_.setAutoDetectImageFormat(false);
    reader_.setAutoTransform(true);
    size_ = reader_.size();
    if (!size_.isValid())
        throw CannotRead(path, QStringLiteral("not a picture or damaged"));
    check_source_size(path, size_);
    facts_.stored = size_;
}

PictureSource::~PictureSource() = default;

DecoderLoad PictureSource::load_for(const QSize &target) const
{
    return decoder_load(facts_, target);
}

DecoderLoad PictureSource::least_load_for(const QSize &target) const
{
    DecodeFacts least = facts_;
    least.whole_inflate_bytes = 0;
    return decoder_load(least, target);
}

void PictureSource::hold_least()
{
    if (png_)
        png_->stream_through_libpng();
    facts_.whole_inflate_bytes = 0;
}

void PictureSource::check_load(const QSize &target) const
{
    check_whole_decode(path_, size_, load_for(target).checked_bytes);
}

QImage PictureSource::decode_full()
{
    // The source may be removed next, which an open file prevents on Windows.
    const auto close_file = qScopeGuard([this] { file_.close(); });
    check_load(size_);
    if (jpeg_)
        return jpeg_->decode();
    if (png_)
        return png_->decode();
    if (gif_)
        return gif_->decode();
    return decode_with_qt(reader_, path_);
}

RowStream PictureSource::stored_rows(const QSize &stored_target)
{
    if (jpeg_)
        return jpeg_->stream(jpeg_scale_denominator(facts_.stored, stored_target));
    if (png_)
        return png_->stream();
    if (gif_)
        return gif_->stream();
    const QImage decoded = decode_with_qt(reader_, path_);
    whole_ = resampler_reads_directly(decoded.format()) ? decoded : to_resampler_format(decoded);
    return picture_rows(whole_);
}

QImage PictureSource::decode_resized(const QSize &target)
{
    const auto close_file = qScopeGuard([this] {
        file_.close();
        whole_ = QImage();
    });
    check_output_size(path_, size_, target);
    check_load(target);
    // Resampled as stored, the small result turned upright.
    const int orientation = facts_.orientation;
    const QSize stored_target = orientation_swaps_axes(orientation) ? target.transposed() : target;
    QImage stored =
        lanczos_resize_stream(stored_rows(stored_target), stored_target.width(), stored_target.height());
    return orientation == 1 ? stored : apply_orientation(std::move(stored), orientation);
}

RowStream PictureSource::resized_rows(const QSize &target)
{
    check_output_size(path_, size_, target);
    check_load(target);
    RowStream rows = lanczos_resized_rows(stored_rows(target), target.width(), target.height());
    return facts_.orientation == 2 ? mirrored_rows(std::move(rows)) : rows;
}

QString PictureSource::damage_warning() const
{
    const QString damage = jpeg_ ? jpeg_->damage() : QString();
    if (damage.isEmpty())
        return damage;
    return QStringLiteral("damaged picture %1: converted as far as it decodes (%2)").arg(path_, damage);
}

PictureMetadata PictureSource::metadata() const
{
    if (jpeg_)
        return jpeg_->metadata();
    if (png_)
        return png_->metadata();
    return {};
}

}  // namespace ImgsPress
