#include "exif_inputs.h"

#include "hostile_inputs.h"
#include "test_support.h"

#include <QVector>

namespace Hostile {

const char camera_make[] = "Zelkora Optics";
const char camera_model[] = "ZC-1 Mark II";
const char camera_copyright[] = "Copyright 2026 A. Photographer";
const char camera_date[] = "2026:12:18 10:20:30";
const char camera_gps_ref[] = "N";

namespace {

constexpr quint16 type_byte = 1;
constexpr quint16 type_ascii = 2;
constexpr quint16 type_short = 3;
constexpr quint16 type_long = 4;
constexpr quint16 type_rational = 5;
constexpr quint16 type_undefined = 7;

struct Field {
    quint16 tag;
    quint16 type;
    quint32 count;
    QByteArray data;  // in the file's byte order
    qint64 data_at = 0;  // where it was laid out, when outside the entry
};

class TiffWriter {
public:
    explicit TiffWriter(bool little) : little_(little) { }

    QByteArray number(quint32 value, int length) const
    {
        QByteArray out;
        for (int i = 0; i < length; ++i)
            out += char((value >> (little_ ? 8 * i : 8 * (length - 1 - i))) & 0xFF);
        return out;
    }
    Field ascii(quint16 tag, const char *text) const
    {
        const QByteArray data(text, int(qstrlen(text)) + 1);
        return {tag, type_ascii, quint32(data.size()), data};
    }
    Field short1(quint16 tag, quint32 value) const { return {tag, type_short, 1, number(value, 2)}; }
    Field long1(quint16 tag, quint32 value) const { return {tag, type_long, 1, number(value, 4)}; }
    Field rationals(quint16 tag, const QVector<quint32> &values) const
    {
        QByteArray data;
        for (quint32 value : values)
            data += number(value, 4) + number(1, 4);
        return {tag, type_rational, quint32(values.size()), data};
    }

    static qint64 size_of(const QVector<Field> &fields)
    {
        qint64 size = 2 + 12 * fields.size() + 4;
        for (const Field &field : fields)
            if (field.data.size() > 4)
                size += field.data.size() + field.data.size() % 2;
        return size;
    }

    // The directory laid out at offset, its values right after it.
    QByteArray directory(QVector<Field> &fields, qint64 offset, quint32 next) const
    {
        QByteArray table = number(quint32(fields.size()), 2);
        QByteArray values;
        qint64 value_at = offset + 2 + 12 * fields.size() + 4;
        for (Field &field : fields) {
            table += number(field.tag, 2) + number(field.type, 2) + number(field.count, 4);
            if (field.data.size() <= 4) {
                table += field.data + QByteArray(4 - field.data.size(), '\0');
                continue;
            }
            field.data_at = value_at + values.size();
            table += number(quint32(field.data_at), 4);
            values += field.data;
            if (field.data.size() % 2)
                values += '\0';
        }
        return table + number(next, 4) + values;
    }

private:
    bool little_;
};

void set_value(QVector<Field> &fields, quint16 tag, const QByteArray &data)
{
    for (Field &field : fields)
        if (field.tag == tag)
            field.data = data;
}

}  // namespace

CameraExifLayout camera_exif(const CameraExif &options)
{
    const TiffWriter w(options.little_endian);
    const QByteArray thumbnail = options.thumbnail ? encode_jpeg(textured_picture(32, 24)) : QByteArray();
    QByteArray maker_note("ZELKORA\0", 8);
    for (int i = 0; i < 120; ++i)
        maker_note += char(i * 7 + 3);

    QVector<Field> first {w.ascii(0x010F, camera_make), w.ascii(0x0110, camera_model)};
    if (options.orientation > 0)
        first.append(w.short1(0x0112, quint32(options.orientation)));
    first << w.rationals(0x011A, {camera_resolution}) << w.rationals(0x011B, {camera_resolution})
          << w.short1(0x0128, 2) << w.ascii(0x8298, camera_copyright) << w.long1(0x8769, 0);
    if (options.gps)
        first.append(w.long1(0x8825, 0));
    if (options.second_gps_pointer)
        first.append(w.long1(0x8825, 0));
    const auto dimension = [&](quint16 tag, int value) {
        return options.pixel_dimensions_as_short ? w.short1(tag, quint32(value))
                                                 : w.long1(tag, quint32(value));
    };
    QVector<Field> exif {w.ascii(0x9003, camera_date),
                         {0x927C, type_undefined, quint32(maker_note.size()), maker_note},
                         dimension(0xA002, options.pixels.width()),
                         dimension(0xA003, options.pixels.height())};
    QVector<Field> gps {{0x0000, type_byte, 4, QByteArray("\2\3\0\0", 4)},
                        w.ascii(0x0001, camera_gps_ref),
                        w.rationals(0x0002, {48, 51, 29}),
                        w.ascii(0x0003, "E"),
                        w.rationals(0x0004, {2, 17, 40})};
    QVector<Field> thumb {w.short1(0x0103, 6), w.long1(0x0201, 0),
                          w.long1(0x0202, quint32(thumbnail.size()))};

    CameraExifLayout layout;
    const qint64 first_at = 8;
    const qint64 exif_at = first_at + TiffWriter::size_of(first);
    layout.gps_at = exif_at + TiffWriter::size_of(exif);
    layout.gps_size = options.gps ? TiffWriter::size_of(gps) : 0;
    layout.thumbnail_directory_at = layout.gps_at + layout.gps_size;
    layout.thumbnail_at =
        layout.thumbnail_directory_at + (options.thumbnail ? TiffWriter::size_of(thumb) : 0);
    layout.thumbnail_size = thumbnail.size();

    set_value(first, 0x8769, w.number(options.exif_pointer.value_or(quint32(exif_at)), 4));
    set_value(first, 0x8825, w.number(options.gps_pointer.value_or(quint32(layout.gps_at)), 4));
    set_value(thumb, 0x0201, w.number(options.thumbnail_offset.value_or(quint32(layout.thumbnail_at)), 4));
    if (options.thumbnail_length)
        set_value(thumb, 0x0202, w.number(*options.thumbnail_length, 4));
    const quint32 next = options.thumbnail ? quint32(layout.thumbnail_directory_at) : 0;

    QByteArray tiff = options.little_endian ? QByteArray("II") : QByteArray("MM");
    tiff += w.number(42, 2) + w.number(quint32(first_at), 4);
    tiff += w.directory(first, first_at, options.thumbnail_directory.value_or(next));
    tiff += w.directory(exif, exif_at, 0);
    layout.maker_note_at = exif[1].data_at;
    layout.maker_note_size = maker_note.size();
    if (options.gps) {
        QByteArray directory = w.directory(gps, layout.gps_at, 0);
        if (options.gps_value_offset)
            directory.replace(2 + 2 * 12 + 8, 4, w.number(*options.gps_value_offset, 4));  // the latitude
        tiff += directory;
    }
    if (options.thumbnail)
        tiff +=
            w.directory(thumb, layout.thumbnail_directory_at, options.thumbnail_next.value_or(0)) + thumbnail;
    layout.tiff = tiff;
    return layout;
}

QByteArray exif_payload(const QByteArray &tiff)
{
    return QByteArray("Exif\0\0", 6) + tiff;
}

QByteArray camera_exif_segment(int orientation, bool little_endian)
{
    CameraExif options;
    options.orientation = orientation;
    options.little_endian = little_endian;
    return exif_payload(camera_exif(options).tiff);
}

QByteArray icc_chunk(const QByteArray &part, int number, int count)
{
    return QByteArray("ICC_PROFILE\0", 12) + char(number) + char(count) + part;
}

QByteArray with_jfif_density(const QByteArray &jpeg, int unit, int x, int y)
{
    if (jpeg.mid(6, 5) != QByteArray("JFIF\0", 5))
        qFatal("no JFIF header first");
    QByteArray result = jpeg;
    result[13] = char(unit);
    result[14] = char(x >> 8);
    result[15] = char(x & 0xFF);
    result[16] = char(y >> 8);
    result[17] = char(y & 0xFF);
    return result;
}

QByteArray with_png_chunk(const QByteArray &png, const char *type, const QByteArray &data,
                          bool after_image_data)
{
    const int at = after_image_data ? png.lastIndexOf("IEND") - 4 : png.indexOf("IDAT") - 4;
    if (at < 8)
        qFatal("no chunk to insert before");
    QByteArray result = png;
    result.insert(at, png_chunk(type, data));
    return result;
}

QByteArray phys_data(quint32 x, quint32 y, int unit)
{
    QByteArray data;
    for (quint32 value : {x, y})
        for (int shift : {24, 16, 8, 0})
            data += char((value >> shift) & 0xFF);
    return data + char(unit);
}

}  // namespace Hostile
