#include "batch/codec/picture_limits.h"

#include "batch/batch_error.h"

#include <limits>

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

long long resized_height(long long source_width, long long source_height, long long width)
{
    return source_height * width / source_width;
}

QSize resized_size(const QString &path, const QSize &source, int width)
{
    const long long height = resized_height(source.width(), source.height(), width);
    if (height < 1 || height > std::numeric_limits<int>::max())
        throw BatchError(ErrorKind::Image,
                         QStringLiteral("cannot resize %1: %2 × %3 pixels at width %4 give a height of %5")
                             .arg(path)
                             .arg(source.width())
                             .arg(source.height())
                             .arg(width)
                             .arg(height));
    return QSize(width, static_cast<int>(height));
}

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
