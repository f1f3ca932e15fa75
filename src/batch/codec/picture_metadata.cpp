/*
 * Converts the resolution found in Exif data or a PNG pHYs chunk to a JFIF density. Both
 * conversions give a default PixelDensity, for which known() is false, when a value is unusable;
 * PngRowReader's metadata relies on that to turn from pHYs to Exif.
 */
#include "batch/codec/picture_metadata.h"

#include "batch/codec/tiff_data.h"

#include <cmath>
#include <numeric>
#include <optional>

namespace ImgsPress {

namespace {

constexpr quint32 x_resolution_tag = 0x011A;
constexpr quint32 y_resolution_tag = 0x011B;
constexpr quint32 resolution_unit_tag = 0x0128;
constexpr int max_density = 0xFFFF;
constexpr double metres_per_inch = 0.0254;

// A RATIONAL value rounded to a whole number in 1..65535.
std::optional<int> rounded_rational(const TiffData &tiff, const TiffEntry *entry)
{
    // The 8 bytes are the two 32-bit halves read below, so their presence is checked first.
    if (entry == nullptr || entry->type != Tiff::type_rational || entry->count != 1
        || !tiff.has(entry->value_at, 8))
        return std::nullopt;
    const double numerator = tiff.read(entry->value_at, 4);
    const double denominator = tiff.read(entry->value_at + 4, 4);
    if (denominator == 0)
        return std::nullopt;
    const double value = std::round(numerator / denominator);
    // Tested after rounding: 0.5 becomes 1 and passes, 0.4 becomes 0 and does not.
    if (value < 1 || value > max_density)
        return std::nullopt;
    return static_cast<int>(value);
}

// Exif's ResolutionUnit as JFIF has it: 2 (inch, the default) gives 1, 3 (cm) 2, 1 (none) 0.
std::optional<int> jfif_unit(const TiffData &tiff, const TiffEntry *entry)
{
    // A missing unit means inches, but one that is present and malformed gives no value, which
    // makes the whole density unknown.
    if (entry == nullptr)
        return 1;
    if (entry->type != Tiff::type_short || entry->count != 1)
        return std::nullopt;
    switch (tiff.read(entry->value_at, 2)) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 2;
    default:
        return std::nullopt;
    }
}

}  // namespace

PixelDensity density_from_exif(const QByteArray &bytes)
{
    const std::optional<TiffData> tiff = TiffData::from(bytes);
    const std::optional<TiffDirectory> first = tiff ? tiff->directory(tiff->first_directory()) : std::nullopt;
    if (!first)
        return {};
    const std::optional<int> x = rounded_rational(*tiff, first->find(x_resolution_tag));
    const std::optional<int> y = rounded_rational(*tiff, first->find(y_resolution_tag));
    const std::optional<int> unit = jfif_unit(*tiff, first->find(resolution_unit_tag));
    // One unusable value discards all three, so a density is never half filled.
    if (!x || !y || !unit)
        return {};
    return {*unit, *x, *y};
}

PixelDensity density_from_png(quint32 x, quint32 y, int unit)
{
    // Two zeros would also make the divisor below zero.
    if (x == 0 || y == 0)
        return {};
    if (unit == 1) {
        // 2835 pixels per metre give 72.009, so 72 dots per inch.
        const double dpi_x = std::round(x * metres_per_inch);
        const double dpi_y = std::round(y * metres_per_inch);
        if (dpi_x < 1 || dpi_y < 1 || dpi_x > max_density || dpi_y > max_density)
            return {};
        return {1, static_cast<int>(dpi_x), static_cast<int>(dpi_y)};
    }
    // Reduced so that large values with a simple ratio still fit: 100000 and 50000 become 2 and 1.
    // Equal values become 1:1, which known() counts as no density.
    const quint32 divisor = std::gcd(x, y);
    // A ratio still too large in lowest terms, such as 70000:1, is dropped rather than
    // approximated.
    if (x / divisor > max_density || y / divisor > max_density)
        return {};
    return {0, static_cast<int>(x / divisor), static_cast<int>(y / divisor)};
}

}  // namespace ImgsPress
