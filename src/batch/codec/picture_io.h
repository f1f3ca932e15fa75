#pragma once

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>
#include <memory>

namespace ImgsPress {

class JpegReader;
class PngRowReader;

// A picture opened by its content, header read once. JPEG goes through
// libjpeg-turbo, PNG through libpng row by row, interlaced PNG and every
// other format through Qt's readers. Sizes and pixels are upright (EXIF
// orientation applied). The file stays open until the pixels are decoded.
class PictureSource {
public:
    // Throws BatchError when the file is missing, unreadable or no picture.
    explicit PictureSource(const QString &path);
    ~PictureSource();

    QSize size() const { return size_; }

    // The whole picture at full resolution. Throws BatchError.
    QImage decode_full();

    // The picture resampled to target with the Lanczos filter. Rows stream
    // from the decoder through the resampler where the format allows, so
    // the whole picture is never held; a JPEG is decoded at the smallest
    // 1/2, 1/4 or 1/8 scale that still leaves the resampler to shrink it by
    // at least 2 in both directions. Throws BatchError.
    QImage decode_resized(const QSize &target);

private:
    QString path_;
    QSize size_;
    QFile file_;
    std::unique_ptr<JpegReader> jpeg_;
    std::unique_ptr<PngRowReader> png_;
    QImageReader reader_;  // formats without a reader of our own
};

// The decoder's scale denominator (1, 2, 4 or 8) for a resize from full to target.
int jpeg_scale_denominator(const QSize &full, const QSize &target);

enum class JpegQuality { EncoderDefault, Best };

// Writes the picture as JPEG under path, through a temporary file that
// replaces path only when complete. A picture with alpha is laid over
// white. Throws BatchError.
void save_jpeg(const QImage &image, const QString &path, JpegQuality quality = JpegQuality::EncoderDefault);

// Writes a PNG the same way, encoded for speed rather than size, for a PNG that is about to be
// converted to JPEG and removed.
void save_transient_png(const QImage &image, const QString &path);

}  // namespace ImgsPress
