#include "batch/codec/picture_limits.h"

#include "batch/batch_error.h"

namespace ImgsPress {

namespace {

constexpr long long mebibyte = 1024 * 1024;

long long pixels_of(const QSize &size)
{
    return static_cast<long long>(size.width()) * size.height();
}

QString dimensions(const QSize &size)
{
    return QStringLiteral("%1 × %2").arg(size.width()).arg(size.height());
}

}  // namespace

void check_source_size(const QString &path, const QSize &size)
{
    if (size.width() < 1 || size.height() < 1)
        throw BatchError(ErrorKind::Image,
                         QStringLiteral("cannot read %1: a picture of %2 pixels has nothing to show")
                             .arg(path, dimensions(size)));
    if (pixels_of(size) > max_source_pixels)
        throw BatchError(ErrorKind::Image,
                         QStringLiteral("cannot read %1: %2 pixels are more than the %3 allowed")
                             .arg(path, dimensions(size))
                             .arg(max_source_pixels));
}

void check_output_size(const QString &path, const QSize &source, const QSize &target)
{
    if (pixels_of(target) > max_output_pixels)
        throw BatchError(
            ErrorKind::Image,
            QStringLiteral("cannot resize %1: %2 pixels would become %3, more than the %4 allowed")
                .arg(path, dimensions(source), dimensions(target))
                .arg(max_output_pixels));
}

void check_whole_decode(const QString &path, const QSize &size, long long bytes)
{
    if (bytes > max_whole_decode_bytes)
        throw BatchError(ErrorKind::Image,
                         QStringLiteral("cannot read %1: decoding its %2 pixels needs %3 MiB, more than the "
                                        "%4 MiB allowed")
                             .arg(path, dimensions(size))
                             .arg((bytes + mebibyte - 1) / mebibyte)
                             .arg(max_whole_decode_bytes / mebibyte));
}

}  // namespace ImgsPress
