#pragma once

#include "batch/codec/decode_memory.h"
#include "batch/codec/picture_file.h"
#include "batch/codec/picture_metadata.h"
#include "batch/resample/row_stream.h"

#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

namespace ImgsPress {

class PictureDecoder;

// A picture opened by its content, header read once by its decoder.
// Everything that starts like a JPEG goes through libjpeg-turbo, every PNG
// through libpng, every GIF through GifReader (its first frame on its
// screen), other formats through Qt's readers chosen by content alone. Sizes and
// pixels are upright (the Exif orientation of a JPEG, or of a PNG's eXIf
// before its image data, applied). The file stays open until
// the pixels are decoded. Sizes past the picture limits are refused.
class PictureSource {
public:
    // Throws BatchError when the file is missing, unreadable or no picture.
    // opened, when given, receives the identity of the file read, taken
    // from its open descriptor as soon as it is open, also when the
    // picture is refused afterwards. before_header, when given, is called
    // once the decoder is known and before its header is read, with the
    // most that header read holds (header_read_bytes).
    explicit PictureSource(const QString &path, FileIdentity *opened = nullptr,
                           const std::function<void(qint64 bytes)> &before_header = {});
    ~PictureSource();

    QSize size() const { return size_; }

    // True when the file's content is a JPEG (read through libjpeg-turbo).
    bool holds_jpeg() const { return facts_.decoder == Decoder::Jpeg; }

    // What decode_resized(target), or decode_full() for target == size(),
    // holds in the decoder: the account the limits check before decoding.
    DecodeMemory memory_for(const QSize &target) const;

    // The same once the decoder holds the least it can, which it does from
    // hold_least() on, before decoding: a PNG then streams through libpng
    // instead of being inflated at once.
    DecodeMemory least_memory_for(const QSize &target) const;
    void hold_least();

    // The whole picture at full resolution. Throws BatchError.
    QImage decode_full();

    // The picture resampled to target with the Lanczos filter. Rows stream
    // from the decoder through the resampler, so that a JPEG or a plain PNG
    // is never held whole; both are resampled as stored (a JPEG at the
    // smallest 1/2, 1/4 or 1/8 scale that still leaves the resampler to
    // shrink it by at least 2 in both directions), and the small result
    // turned upright.
    // Throws BatchError, also for a target past the output limit.
    QImage decode_resized(const QSize &target);

    // True when the rows of decode_resized(target) come out in the order
    // they are written, so that resized_rows hands them on.
    bool resized_rows_stream_for(const QSize &target) const { return resized_rows_stream(facts_, target); }

    // For such a target, the rows of decode_resized(target), one at a time
    // as the resampler makes them: the result is never whole. The file
    // stays open while this source lives. Throws BatchError as
    // decode_resized does; next_row throws what decoding throws.
    RowStream resized_rows(const QSize &target);

    // After decoding: one line naming the file and the damage the decoder
    // met in its image data; empty for an intact picture.
    QString damage_warning() const;

    // What the outputs carry from the file: its Exif and density.
    PictureMetadata metadata() const;

private:
    QString path_;
    QSize size_;
    QFile file_;
    std::unique_ptr<PictureDecoder> decoder_;
    HeaderFacts facts_;

    // Refuses a decode for target whose account passes the whole-decode limit.
    void check_load(const QSize &target) const;
};

}  // namespace ImgsPress
