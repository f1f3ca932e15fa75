#pragma once

#include "batch/codec/picture_metadata.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>
#include <memory>

namespace ImgsPress {

class JpegReader;
class PngRowReader;

// A picture opened by its content, header read once. Everything that
// starts like a JPEG goes through libjpeg-turbo, every PNG through libpng,
// other formats through Qt's readers chosen by content alone. Sizes and
// pixels are upright (EXIF orientation applied). The file stays open until
// the pixels are decoded. Sizes past the picture limits are refused.
class PictureSource {
public:
    // Throws BatchError when the file is missing, unreadable or no picture.
    explicit PictureSource(const QString &path);
    ~PictureSource();

    QSize size() const { return size_; }

    // True when the file's content is a JPEG (read through libjpeg-turbo).
    bool holds_jpeg() const { return jpeg_ != nullptr; }

    // The whole picture at full resolution. Throws BatchError.
    QImage decode_full();

    // The picture resampled to target with the Lanczos filter. Rows stream
    // from the decoder through the resampler, so that a JPEG or a plain PNG
    // is never held whole; a JPEG is resampled as stored, at the smallest
    // 1/2, 1/4 or 1/8 scale that still leaves the resampler to shrink it by
    // at least 2 in both directions, and the small result turned upright.
    // Throws BatchError, also for a target past the output limit.
    QImage decode_resized(const QSize &target);

    // After decoding: one line naming the file and the damage the decoder
    // met in its image data; empty for an intact picture.
    QString damage_warning() const;

    // What the outputs carry from the file: its Exif and density.
    PictureMetadata metadata() const;

private:
    QString path_;
    QSize size_;
    QFile file_;
    std::unique_ptr<JpegReader> jpeg_;
    std::unique_ptr<PngRowReader> png_;
    QImageReader reader_;  // formats without a reader of our own

    QImage decode_with_qt();
};

// The decoder's scale denominator (1, 2, 4 or 8) for a resize from full to target.
int jpeg_scale_denominator(const QSize &full, const QSize &target);

enum class JpegQuality { EncoderDefault, Best };

// Writes the picture as JPEG under path, through a temporary file that
// replaces path only when complete. A picture with alpha is laid over
// white. Throws BatchError.
// The source's metadata goes along (encode_jpeg).
void save_jpeg(const QImage &image, const QString &path, JpegQuality quality = JpegQuality::EncoderDefault,
               const PictureMetadata &metadata = {});

// Writes a PNG the same way, encoded for speed rather than size, for a PNG that is about to be
// converted to JPEG and removed.
void save_transient_png(const QImage &image, const QString &path);

// The bytes save_jpeg and save_transient_png would write to path, encoded
// where the picture is made (on another thread, say). encode_jpeg_file
// throws BatchError like save_jpeg; encode_transient_png gives an empty
// array for a picture save_transient_png refuses.
QByteArray encode_jpeg_file(const QImage &image, JpegQuality quality, const QString &path,
                            const PictureMetadata &metadata = {});
QByteArray encode_transient_png(const QImage &image);

// Writes bytes encoded by the functions above the same atomic way. Throws BatchError.
void save_encoded(const QByteArray &encoded, const QString &path);

}  // namespace ImgsPress
