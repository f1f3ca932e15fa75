/*
 * Turns pictures and row streams into resized ones, leaving the filtering to the resampler. A
 * whole picture is converted first if its format cannot be read directly, then wrapped as a stream
 * of rows, so pictures and streams take the same path. The result is either gathered into one
 * image or handed on row by row, and in that case each pull on the new stream drives the
 * resampler.
 */
#include "batch/resample/lanczos.h"

#include "batch/resample/resample_passes.h"
#include "batch/resample/row_resampler.h"

#include <QColorSpace>
#include <QPixelFormat>

#include <algorithm>
#include <memory>
#include <vector>

namespace ImgsPress {

namespace {

bool has_palette(QImage::Format format)
{
    return format == QImage::Format_Mono || format == QImage::Format_MonoLSB
        || format == QImage::Format_Indexed8;
}

// The resampler layout of a format without a palette.
QImage::Format layout_of(QImage::Format format)
{
    // Alpha is tested first, so a format that merely has an unused fourth byte, such as RGB32,
    // goes on to RGB888.
    if (QImage::toPixelFormat(format).alphaUsage() == QPixelFormat::UsesAlpha)
        return QImage::Format_RGBA8888_Premultiplied;
    // Sixteen-bit grey is reduced to eight bits here.
    if (format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16)
        return QImage::Format_Grayscale8;
    return QImage::Format_RGB888;
}

// Grayscale8 for grey without alpha, RGBA8888_Premultiplied with alpha,
// RGB888 otherwise.
QImage::Format resampler_format(const QImage &source)
{
    if (!has_palette(source.format()))
        return layout_of(source.format());
    // Grey by its palette; colour formats holding grey pixels stay colour,
    // which spares a scan of every pixel.
    if (source.hasAlphaChannel())
        return QImage::Format_RGBA8888_Premultiplied;
    const QVector<QRgb> colours = source.colorTable();
    // all_of is true for an empty range, so without the first test a missing colour table would
    // count as grey.
    const bool grey =
        !colours.isEmpty() && std::all_of(colours.begin(), colours.end(), [](QRgb c) { return qIsGray(c); });
    return grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
}

}  // namespace

QImage to_resampler_format(const QImage &source)
{
    const QImage::Format format = resampler_format(source);
    // When the format already fits, the returned QImage shares its pixels with source instead of
    // copying them.
    return source.format() == format ? source : source.convertToFormat(format);
}

bool resampler_reads_directly(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB888:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return true;
    default:
        return false;
    }
}

RowStream picture_rows(const QImage &picture)
{
    // The position is shared by all copies of the stream, so reading from one advances the others.
    // The rows can be read once, at most picture.height() of them.
    const auto row = std::make_shared<int>(0);
    return RowStream {picture.size(), picture.format(), picture.colorSpace(), [&picture, row] {
                          return picture.constScanLine((*row)++);
                      }};
}

QImage lanczos_resize(const QImage &picture, int width, int height)
{
    // The stream refers to this local image, which must outlive the resampling; the resize is
    // finished before it goes out of scope.
    const QImage source = resampler_reads_directly(picture.format()) ? picture : to_resampler_format(picture);
    return lanczos_resize_stream(picture_rows(source), width, height);
}

QImage lanczos_resize_stream(const RowStream &stream, int width, int height)
{
    return resample_stream(stream, width, height, resample_passes());
}

RowStream lanczos_resized_rows(const RowStream &stream, int width, int height)
{
    // The resampler and the one row it hands on, owned by the stream's copies.
    struct Rows {
        Rows(const RowStream &stream, const QSize &size)
                : made(stream, size, resample_passes()),
                  row(size_t(size.width()) * size_t(QImage::toPixelFormat(made.format()).bitsPerPixel() / 8))
        {
        }
        // Must stay declared before row: members are initialised in this order, and the buffer's
        // size comes from made.format(). A width of 100 in RGB888 gives 300 bytes, without the
        // padding of a QImage line.
        ResampledRows made;
        std::vector<uchar> row;
    };
    const auto rows = std::make_shared<Rows>(stream, QSize(width, height));
    // Each call overwrites the same buffer, so a row must be used or copied before the next is
    // asked for. The captured pointer keeps resampler and buffer alive as long as a copy of the
    // stream exists.
    return RowStream {QSize(width, height), rows->made.format(), stream.color_space, [rows] {
                          rows->made.next_row_into(rows->row.data());
                          return static_cast<const uchar *>(rows->row.data());
                      }};
}

}  // namespace ImgsPress
