#include "batch/resample/lanczos.h"

#include "batch/resample/resample_passes.h"
#include "batch/resample/row_resampler.h"

#include <QColorSpace>
#include <QPixelFormat>

#include <algorithm>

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
    if (QImage::toPixelFormat(format).alphaUsage() == QPixelFormat::UsesAlpha)
        return QImage::Format_RGBA8888_Premultiplied;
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
    const bool grey =
        !colours.isEmpty() && std::all_of(colours.begin(), colours.end(), [](QRgb c) { return qIsGray(c); });
    return grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
}

}  // namespace

QImage to_resampler_format(const QImage &source)
{
    const QImage::Format format = resampler_format(source);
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

QImage lanczos_resize(const QImage &picture, int width, int height)
{
    const QImage source = resampler_reads_directly(picture.format()) ? picture : to_resampler_format(picture);
    int row = 0;
    const RowStream rows {source.size(), source.format(), source.colorSpace(), [&] {
                              return source.constScanLine(row++);
                          }};
    return lanczos_resize_stream(rows, width, height);
}

QImage lanczos_resize_stream(const RowStream &stream, int width, int height)
{
    return resample_stream(stream, width, height, resample_passes());
}

}  // namespace ImgsPress
