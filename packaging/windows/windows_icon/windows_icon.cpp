// Makes the program's icon file for Windows Explorer from the 90 x 90 window
// icon: 16, 24, 32 and 48 pixels reduced from it, and the artwork itself,
// unscaled, centred on a 96 x 96 transparent canvas. Every size is stored as
// a 32-bit bitmap with alpha and its transparency mask.
#include "icon_canvas_image.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int canvas_side = 96;

int refuse(const QString &why)
{
    std::fprintf(stderr, "windows_icon: %s\n", qUtf8Printable(why));
    return 1;
}

template <typename T>
void append(QByteArray &bytes, T value)
{
    char little[sizeof(T)];
    qToLittleEndian(value, little);
    bytes.append(little, sizeof(T));
}

// Reduced through premultiplied alpha, so transparent pixels lend no colour.
QImage reduced(const QImage &picture, int side)
{
    return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)
        .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32);
}

// One icon image: the bitmap header (twice the height: colour and mask),
// the colour rows bottom up as B G R A, then the 1-bit mask rows, 1 where
// transparent, each row padded to 4 bytes.
QByteArray icon_bitmap(const QImage &image)
{
    const int side = image.width();
    const int mask_row_bytes = ((side + 31) / 32) * 4;
    QByteArray bytes;
    append<quint32>(bytes, 40);
    append<qint32>(bytes, side);
    append<qint32>(bytes, side * 2);
    append<quint16>(bytes, 1);
    append<quint16>(bytes, 32);
    append<quint32>(bytes, 0);  // uncompressed
    append<quint32>(bytes, quint32(side * side * 4 + mask_row_bytes * side));
    for (int i = 0; i < 4; ++i)
        append<quint32>(bytes, 0);
    for (int y = side - 1; y >= 0; --y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < side; ++x) {
            const QRgb pixel = row[x];
            bytes.append(char(qBlue(pixel))).append(char(qGreen(pixel))).append(char(qRed(pixel)));
            bytes.append(char(qAlpha(pixel)));
        }
    }
    for (int y = side - 1; y >= 0; --y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        QByteArray mask(mask_row_bytes, '\0');
        for (int x = 0; x < side; ++x)
            if (qAlpha(row[x]) == 0)
                mask[x / 8] = char(mask[x / 8] | (0x80 >> (x % 8)));
        bytes.append(mask);
    }
    return bytes;
}

QByteArray icon_file(const std::vector<QImage> &images)
{
    QByteArray directory;
    append<quint16>(directory, 0);
    append<quint16>(directory, 1);  // an icon, not a cursor
    append<quint16>(directory, quint16(images.size()));
    QByteArray data;
    const quint32 first_offset = quint32(6 + 16 * images.size());
    for (const QImage &image : images) {
        const QByteArray bitmap = icon_bitmap(image);
        directory.append(char(image.width())).append(char(image.height()));
        directory.append('\0').append('\0');  // no palette, reserved
        append<quint16>(directory, 1);  // planes
        append<quint16>(directory, 32);  // bits a pixel
        append<quint32>(directory, quint32(bitmap.size()));
        append<quint32>(directory, first_offset + quint32(data.size()));
        data.append(bitmap);
    }
    return directory + data;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return refuse("usage: windows_icon SOURCE.png TARGET.ico");
    const QImage picture = QImage(args[1]).convertToFormat(QImage::Format_ARGB32);
    if (picture.isNull())
        return refuse("cannot read " + args[1]);
    if (picture.width() > canvas_side || picture.height() > canvas_side)
        return refuse(args[1] + " is larger than the canvas");
    std::vector<QImage> images;
    const QImage square = centred_on_canvas(picture, std::max(picture.width(), picture.height()));
    for (int side : {16, 24, 32, 48})
        images.push_back(reduced(square, side));
    images.push_back(centred_on_canvas(picture, canvas_side));
    QFile target(args[2]);
    const QByteArray bytes = icon_file(images);
    if (!target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size() || !target.flush())
        return refuse("cannot write " + args[2]);
    return 0;
}
