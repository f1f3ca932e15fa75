/*
 * Reads the orientation from Exif data and applies it, to a whole image or to a stream of rows.
 * The APP1 reader strips the signature and hands the rest to the TIFF reader, which looks only in
 * the first directory and falls back to 1, upright, for anything it cannot use. Whole images can
 * take any orientation; the row stream handles just the left-to-right mirror, which needs no more
 * than one row at a time.
 */
#include "batch/codec/exif_orientation.h"

#include "batch/codec/tiff_data.h"

#include <QTransform>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ImgsPress {

namespace {

// The orientation an entry holds: a SHORT, or a LONG as some writers
// store it, with one value. 0 when the entry holds no usable value.
quint32 orientation_value(const TiffData &tiff, const TiffEntry &entry)
{
    if (entry.count != 1)
        return 0;
    switch (entry.type) {
    case Tiff::type_short:
        return tiff.read(entry.value_at, 2);
    case Tiff::type_long:
        return tiff.read(entry.value_at, 4);
    default:
        return 0;
    }
}

}  // namespace

int exif_orientation(const QByteArray &app1_payload)
{
    if (!app1_payload.startsWith(exif_signature()))
        return 1;
    return tiff_orientation(app1_payload.mid(exif_signature().size()));
}

int tiff_orientation(const QByteArray &bytes)
{
    const std::optional<TiffData> tiff = TiffData::from(bytes);
    if (!tiff)
        return 1;
    const std::optional<TiffDirectory> first = tiff->directory(tiff->first_directory());
    const TiffEntry *entry = first ? first->find(Tiff::orientation_tag) : nullptr;
    const quint32 value = entry ? orientation_value(*tiff, *entry) : 0;
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

const QByteArray &exif_signature()
{
    // The length is given because the literal holds zero bytes, at which a plain C string would
    // end.
    static const QByteArray signature("Exif\0\0", 6);
    return signature;
}

bool orientation_swaps_axes(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

QImage apply_orientation(QImage stored, int orientation)
{
    // Mirror or flip first, then turn clockwise by a right angle.
    const bool mirror = orientation == 2 || orientation == 7;
    // Orientation 5 is a flip and then 90 degrees clockwise: the pixel at (x, y) ends at (y, x).
    const bool flip = orientation == 4 || orientation == 5;
    int degrees = 0;
    if (orientation == 3)
        degrees = 180;
    else if (orientation >= 5 && orientation <= 7)
        degrees = 90;
    else if (orientation == 8)
        degrees = 270;

    QImage image = (mirror || flip) ? std::move(stored).mirrored(mirror, flip) : std::move(stored);
    if (degrees != 0)
        image = image.transformed(QTransform().rotate(degrees));
    return image;
}

RowStream mirrored_rows(RowStream rows)
{
    const size_t pixel = size_t(QImage::toPixelFormat(rows.format).bitsPerPixel() / 8);
    const size_t width = size_t(rows.size.width());
    // Copies of the row function share this one buffer, so a returned row holds only until the
    // next call overwrites it.
    const auto mirrored = std::make_shared<std::vector<uchar>>(width * pixel);
    const std::function<const uchar *()> next_row = std::move(rows.next_row);
    rows.next_row = [next_row, mirrored, pixel, width] {
        const uchar *row = next_row();
        // Whole pixels move, so the channel order within each stays: in a row of 4 pixels of 3
        // bytes, pixel 0 lands at byte 9.
        for (size_t x = 0; x < width; ++x)
            std::memcpy(mirrored->data() + (width - 1 - x) * pixel, row + x * pixel, pixel);
        return static_cast<const uchar *>(mirrored->data());
    };
    return rows;
}

}  // namespace ImgsPress
