#include "batch/codec/exif_orientation.h"

#include <QTransform>

namespace ImgsPress {

namespace {

constexpr quint32 orientation_tag = 0x0112;
constexpr quint32 type_short = 3;
constexpr quint32 type_long = 4;
constexpr qint64 entry_size = 12;

// Reads unsigned values from TIFF data; every bound is checked in 64 bits,
// so no offset read from the file can wrap around.
class TiffReader {
public:
    TiffReader(const QByteArray &tiff, bool little_endian) : tiff_(tiff), little_(little_endian) { }

    bool has(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= tiff_.size() - length;
    }

    quint32 read(qint64 offset, int length) const
    {
        quint32 value = 0;
        for (int i = 0; i < length; ++i) {
            const quint32 byte = static_cast<quint8>(tiff_.at(static_cast<int>(offset) + i));
            value |= little_ ? byte << (8 * i) : byte << (8 * (length - 1 - i));
        }
        return value;
    }

private:
    const QByteArray &tiff_;
    bool little_;
};

// The orientation an IFD entry holds: a SHORT, or a LONG as some writers
// store it, with one value. 0 when the entry holds no usable value.
quint32 orientation_value(const TiffReader &reader, qint64 entry)
{
    if (reader.read(entry + 4, 4) != 1)
        return 0;
    switch (reader.read(entry + 2, 2)) {
    case type_short:
        return reader.read(entry + 8, 2);
    case type_long:
        return reader.read(entry + 8, 4);
    default:
        return 0;
    }
}

}  // namespace

int exif_orientation(const QByteArray &app1_payload)
{
    static const QByteArray signature("Exif\0\0", 6);
    if (!app1_payload.startsWith(signature))
        return 1;
    const QByteArray tiff = app1_payload.mid(signature.size());
    if (tiff.size() < 8 || (!tiff.startsWith("II") && !tiff.startsWith("MM")))
        return 1;
    const TiffReader reader(tiff, tiff.startsWith("II"));
    const qint64 ifd = reader.read(4, 4);
    if (!reader.has(ifd, 2))
        return 1;
    const qint64 entries = reader.read(ifd, 2);
    for (qint64 i = 0; i < entries; ++i) {
        const qint64 entry = ifd + 2 + entry_size * i;
        if (!reader.has(entry, entry_size))
            return 1;
        if (reader.read(entry, 2) != orientation_tag)
            continue;
        const quint32 value = orientation_value(reader, entry);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

bool orientation_swaps_axes(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

QImage apply_orientation(const QImage &stored, int orientation)
{
    // Mirror or flip first, then turn clockwise by a right angle.
    const bool mirror = orientation == 2 || orientation == 7;
    const bool flip = orientation == 4 || orientation == 5;
    int degrees = 0;
    if (orientation == 3)
        degrees = 180;
    else if (orientation >= 5 && orientation <= 7)
        degrees = 90;
    else if (orientation == 8)
        degrees = 270;

    QImage image = (mirror || flip) ? stored.mirrored(mirror, flip) : stored;
    if (degrees != 0)
        image = image.transformed(QTransform().rotate(degrees));
    return image;
}

}  // namespace ImgsPress
