#include "batch/codec/exif_orientation.h"

#include <QTransform>

namespace ImgsPress {

namespace {

class TiffReader {
public:
    TiffReader(const QByteArray &tiff, bool little_endian) : tiff_(tiff), little_(little_endian) { }

    bool has(int offset, int length) const { return offset >= 0 && offset + length <= tiff_.size(); }

    quint32 read(int offset, int length) const
    {
        quint32 value = 0;
        for (int i = 0; i < length; ++i) {
            const quint32 byte = static_cast<quint8>(tiff_.at(offset + i));
            value |= little_ ? byte << (8 * i) : byte << (8 * (length - 1 - i));
        }
        return value;
    }

private:
    const QByteArray &tiff_;
    bool little_;
};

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
    const int ifd = static_cast<int>(reader.read(4, 4));
    if (!reader.has(ifd, 2))
        return 1;
    const int entries = static_cast<int>(reader.read(ifd, 2));
    constexpr quint32 orientation_tag = 0x0112;
    for (int i = 0; i < entries; ++i) {
        const int entry = ifd + 2 + 12 * i;
        if (!reader.has(entry, 12))
            return 1;
        if (reader.read(entry, 2) != orientation_tag)
            continue;
        const int value = static_cast<int>(reader.read(entry + 8, 2));
        return value >= 1 && value <= 8 ? value : 1;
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
