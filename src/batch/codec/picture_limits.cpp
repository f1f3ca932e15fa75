/*
 * Works out the size of a resized picture and refuses, by throwing, sizes and decodes past the
 * limits. The functions share no state, and each knows only its own limit: resized_size makes sure
 * that the height fits an int, so its result still has to go through check_output_size.
 */
#include "batch/codec/picture_limits.h"

#include "batch/batch_error.h"

#include <limits>

namespace ImgsPress {

namespace {

constexpr long long mebibyte = 1024 * 1024;

long long pixels_of(const QSize &size)
{
    // Widened before multiplying, as the product of two int sides can overflow int.
    return static_cast<long long>(size.width()) * size.height();
}

QString dimensions(const QSize &size)
{
    return QStringLiteral("%1 × %2").arg(size.width()).arg(size.height());
}

}  // namespace

long long resized_height(long long source_width, long long source_height, long long width)
{
    // Multiplying first leaves a single rounding at the end: 4000 x 3000 at width 1000 gives 3000
    // * 1000 / 4000 = 750. The source width must not be zero.
    return source_height * width / source_width;
}

QSize resized_size(const QString &path, const QSize &source, int width)
{
    const long long height = resized_height(source.width(), source.height(), width);
    // Tested while still long long, before the narrowing below. A 3000 x 2 source at width 1000
    // gives 2000 / 3000 = 0 and is refused.
    if (height < 1 || height > std::numeric_limits<int>::max())
        throw BatchError(ErrorKind::Image,
                         QStringLiteral("cannot resize %1: %2 pixels at width %3 give a height of %4")
                             .arg(path, dimensions(source), QString::number(width), QString::number(height)));
    return QSize(width, static_cast<int>(height));
}

void check_source_size(const QString &path, const QSize &size)
{
    // Each side is tested by itself, since two negative sides would multiply to a positive pixel
    // count and pass the next check.
    if (size.width() < 1 || size.height() < 1)
        throw CannotRead(path,
                         QStringLiteral("a picture of %1 pixels has nothing to show").arg(dimensions(size)));
    if (pixels_of(size) > max_source_pixels)
        throw CannotRead(path,
                         QStringLiteral("%1 pixels are more than the %2 allowed")
                             .arg(dimensions(size))
                             .arg(max_source_pixels));
}

void check_output_size(const QString &path, const QSize &source, const QSize &target)
{
    // A result exactly at the limit passes.
    if (pixels_of(target) > max_output_pixels)
        throw BatchError(
            ErrorKind::Image,
            QStringLiteral("cannot resize %1: %2 pixels would become %3, more than the %4 allowed")
                .arg(path, dimensions(source), dimensions(target), QString::number(max_output_pixels)));
}

void check_whole_decode(const QString &path, const QSize &size, long long bytes)
{
    // The message rounds the need up, so that one byte over 256 MiB reads as 257 and not as the
    // allowed figure.
    if (bytes > max_whole_decode_bytes)
        throw CannotRead(path,
                         QStringLiteral("decoding its %1 pixels needs %2 MiB, more than the %3 MiB allowed")
                             .arg(dimensions(size))
                             .arg((bytes + mebibyte - 1) / mebibyte)
                             .arg(max_whole_decode_bytes / mebibyte));
}

}  // namespace ImgsPress
