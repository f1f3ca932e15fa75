/*
 * Opens a picture file, picks a reader by its signature and offers the picture whole, resized, or
 * as resized rows. The constructor reads the header once and keeps its facts, from which the
 * memory figures and the checks before each decode are worked out. decode_full and decode_resized
 * close the file when they end, so a source serves one of them, once; resized_rows leaves it open.
 */
#include "batch/codec/picture_io.h"

#include "batch/batch_error.h"
#include "batch/codec/exif_orientation.h"
#include "batch/codec/gif_canvas.h"
#include "batch/codec/gif_reader.h"
#include "batch/codec/jpeg_reader.h"
#include "batch/codec/picture_file.h"
#include "batch/codec/picture_limits.h"
#include "batch/codec/png_reader.h"
#include "batch/codec/qt_reader.h"
#include "batch/resample/lanczos.h"

#include <QFile>
#include <QScopeGuard>
#include <memory>
#include <utility>

namespace ImgsPress {

namespace {

// Only for the estimate given to before_header: a GIF counts as Qt here, though decoder_for gives
// it a reader of its own.
Decoder decoder_by_signature(const QByteArray &signature)
{
    if (has_jpeg_signature(signature))
        return Decoder::Jpeg;
    return has_png_signature(signature) ? Decoder::Png : Decoder::Qt;
}

std::unique_ptr<PictureDecoder> decoder_for(const QByteArray &signature, const QString &path, QIODevice *file)
{
    if (has_jpeg_signature(signature))
        return std::make_unique<JpegReader>(path, file);
    if (has_png_signature(signature))
        return std::make_unique<PngRowReader>(path, file);
    if (has_gif_signature(signature))
        return std::make_unique<GifReader>(path, file);
    return std::make_unique<QtReader>(path, file);
}

}  // namespace

PictureSource::PictureSource(const QString &path, FileIdentity *opened,
                             const std::function<void(qint64 bytes)> &before_header)
        : path_(path), file_(path)
{
    const FileIdentity identity = open_picture_file(file_, path);
    if (opened != nullptr)
        *opened = identity;
    // Peeked, not read, so that the decoder still finds the signature at the start.
    const QByteArray signature = file_.peek(8);
    if (before_header)
        before_header(header_read_bytes(decoder_by_signature(signature)));
    decoder_ = decoder_for(signature, path, &file_);
    facts_ = decoder_->facts();
    size_ = upright_size(facts_);
}

PictureSource::~PictureSource() = default;

DecodeMemory PictureSource::memory_for(const QSize &target) const
{
    return memory_of_decode(facts_, target);
}

DecodeMemory PictureSource::least_memory_for(const QSize &target) const
{
    // Works on a copy: the figure is the one memory_for would give after hold_least, with the
    // source left as it is.
    HeaderFacts least = facts_;
    least.whole_inflate_bytes = 0;
    return memory_of_decode(least, target);
}

void PictureSource::hold_least()
{
    decoder_->hold_least();
    // Changed along with the decoder, so that memory_for and check_load reckon with what it will
    // now hold.
    facts_.whole_inflate_bytes = 0;
}

void PictureSource::check_load(const QSize &target) const
{
    check_whole_decode(path_, size_, memory_for(target).largest_whole_buffer);
}

QImage PictureSource::decode_full()
{
    // The source may be removed next, which an open file prevents on Windows.
    const auto close_file = qScopeGuard([this] { file_.close(); });
    check_load(size_);
    return decoder_->decode();
}

QImage PictureSource::decode_resized(const QSize &target)
{
    const auto close_file = qScopeGuard([this] { file_.close(); });
    check_output_size(path_, size_, target);
    check_load(target);
    // Resampled as stored, the small result turned upright.
    const int orientation = facts_.orientation;
    // For a picture stored on its side, an upright target of 300x200 is resampled as 200x300 and
    // turned afterwards.
    const QSize stored_target = orientation_swaps_axes(orientation) ? target.transposed() : target;
    QImage stored = lanczos_resize_stream(decoder_->rows_for(stored_target), stored_target.width(),
                                          stored_target.height());
    return orientation == 1 ? stored : apply_orientation(std::move(stored), orientation);
}

RowStream PictureSource::resized_rows(const QSize &target)
{
    check_output_size(path_, size_, target);
    check_load(target);
    // The rows are drawn from the decoder as they are asked for, so this source must outlive them.
    RowStream rows = lanczos_resized_rows(decoder_->rows_for(target), target.width(), target.height());
    // A left-right mirror can be undone within a row; orientations 3 to 8 need other rows first
    // and are not turned here.
    return facts_.orientation == 2 ? mirrored_rows(std::move(rows)) : rows;
}

QString PictureSource::damage_warning() const
{
    const QString damage = decoder_->damage();
    if (damage.isEmpty())
        return damage;
    return QStringLiteral("damaged picture %1: converted as far as it decodes (%2)").arg(path_, damage);
}

PictureMetadata PictureSource::metadata() const
{
    return decoder_->metadata();
}

}  // namespace ImgsPress
