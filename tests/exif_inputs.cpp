/*
 * Builds metadata bytes for tests: TIFF structures for Exif, and pieces for JPEG and PNG files.
 * Both Exif builders work in the same passes: they collect fields with pointers set to 0, add up
 * directory sizes to learn each offset, write the offsets into the pointer fields, and then
 * serialise in exactly the order used for the sums. TiffWriter holds the byte order and does the
 * encoding. A change to the order or size of a part must be made in both the sums and the output,
 * or the pointers miss their targets.
 */
#include "exif_inputs.h"

#include "hostile_inputs.h"
#include "test_support.h"

#include <QMap>
#include <QVector>
#include <algorithm>

namespace Hostile {

const char camera_make[] = "Zelkora Optics";
const char camera_model[] = "ZC-1 Mark II";
const char camera_copyright[] = "Copyright 2026 A. Photographer";
const char camera_date[] = "2026:12:18 10:20:30";
const char camera_gps_ref[] = "N";
const char strip_text[] = "ZELKORA STRIP PICTURE DATA";

namespace {

constexpr quint16 type_byte = 1;
constexpr quint16 type_ascii = 2;
constexpr quint16 type_short = 3;
constexpr quint16 type_long = 4;
constexpr quint16 type_rational = 5;
constexpr quint16 type_undefined = 7;

// One directory entry. count is in units of type, not bytes: the latitude's three rationals have
// count 3 but 24 bytes of data.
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

    // Encodes the low length bytes of value in the writer's order: 0x0112 in 2 bytes becomes 12 01
    // when little-endian, 01 12 when big-endian. Higher bytes are dropped silently.
    QByteArray number(quint32 value, int length) const
    {
        QByteArray out;
        for (int i = 0; i < length; ++i)
            out += char((value >> (little_ ? 8 * i : 8 * (length - 1 - i))) & 0xFF);
        return out;
    }
    Field ascii(quint16 tag, const char *text) const
    {
        // The extra byte is the terminating NUL, which TIFF counts as part of the text, so "N" has
        // count 2.
        const QByteArray data(text, int(qstrlen(text)) + 1);
        return {tag, type_ascii, quint32(data.size()), data};
    }
    Field short1(quint16 tag, quint32 value) const { return {tag, type_short, 1, number(value, 2)}; }
    Field long1(quint16 tag, quint32 value) const { return {tag, type_long, 1, number(value, 4)}; }
    Field rationals(quint16 tag, const QVector<quint32> &values) const
    {
        QByteArray data;
        // Each value gets the denominator 1, so 300 is stored as 300/1.
        for (quint32 value : values)
            data += number(value, 4) + number(1, 4);
        return {tag, type_rational, quint32(values.size()), data};
    }
    Field fractions(quint16 tag, const QVector<QPair<quint32, quint32>> &values) const
    {
        QByteArray data;
        for (const auto &value : values)
            data += number(value.first, 4) + number(value.second, 4);
        return {tag, type_rational, quint32(values.size()), data};
    }
    Field longs(quint16 tag, const QVector<quint32> &values) const
    {
        QByteArray data;
        for (quint32 value : values)
            data += number(value, 4);
        return {tag, type_long, quint32(values.size()), data};
    }
    // 48°51'29.50" N 2°17'40.10" E
    QVector<Field> gps_fields() const
    {
        // Seconds are kept in hundredths: 2950/100 is 29.50. The latitude must stay at index 2,
        // because fixture_latitude() and the patch in camera_exif() find it by position.
        return {{0x0000, type_byte, 4, QByteArray("\2\3\0\0", 4)},
                ascii(0x0001, camera_gps_ref),
                fractions(0x0002, {{48, 1}, {51, 1}, {2950, 100}}),
                ascii(0x0003, "E"),
                fractions(0x0004, {{2, 1}, {17, 1}, {4010, 100}})};
    }

    // Bytes that directory() will produce for the same fields: a 2-byte count, 12 per entry, a
    // 4-byte next pointer, then each value longer than 4 bytes, padded to even length. The five
    // GPS fields take 2 + 60 + 4 = 66 plus two latitude and longitude values of 24, so 114.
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
        // The entries are written in the order given, without sorting. fields is not const because
        // each value stored outside its entry gets its position noted in data_at.
        QByteArray table = number(quint32(fields.size()), 2);
        QByteArray values;
        qint64 value_at = offset + 2 + 12 * fields.size() + 4;
        for (Field &field : fields) {
            table += number(field.tag, 2) + number(field.type, 2) + number(field.count, 4);
            if (field.data.size() <= 4) {
                // Short values stand in the entry itself, left-aligned in both byte orders: a
                // big-endian SHORT 6 becomes 00 06 00 00.
                table += field.data + QByteArray(4 - field.data.size(), '\0');
                continue;
            }
            field.data_at = value_at + values.size();
            table += number(quint32(field.data_at), 4);
            values += field.data;
            // Padding keeps the next value on an even offset, provided the directory starts on
            // one; count still gives the unpadded length.
            if (field.data.size() % 2)
                values += '\0';
        }
        return table + number(next, 4) + values;
    }

private:
    bool little_;
};

// Changes every entry with the tag, and does nothing when there is none. Type and count stay as
// they were, so data must have the old length, or the sizes already added up no longer hold.
void set_value(QVector<Field> &fields, quint16 tag, const QByteArray &data)
{
    for (Field &field : fields)
        if (field.tag == tag)
            field.data = data;
}

}  // namespace

// Returns the bytes with the true position of each part. Broken values from options replace what
// is stored in a field, not where the parts are laid out, so the layout stays correct for a
// damaged Exif too.
CameraExifLayout camera_exif(const CameraExif &options)
{
    const TiffWriter w(options.little_endian);
    const QByteArray thumbnail = options.thumbnail ? encode_jpeg(textured_picture(32, 24)) : QByteArray();
    QByteArray maker_note("ZELKORA\0", 8);
    for (int i = 0; i < 120; ++i)
        maker_note += char(i * 7 + 3);

    QVector<Field> first {w.ascii(0x010F, camera_make), w.ascii(0x0110, camera_model)};
    // An orientation of 0 or less leaves the entry out.
    if (options.orientation > 0)
        first.append(w.short1(0x0112, quint32(options.orientation)));
    first << w.rationals(0x011A, {camera_resolution}) << w.rationals(0x011B, {camera_resolution})
          << w.short1(0x0128, 2) << w.ascii(0x8298, camera_copyright) << w.long1(0x8769, 0);
    if (options.gps)
        first.append(w.long1(0x8825, 0));
    // Repeats the tag as a second entry; set_value() later gives both the same pointer.
    if (options.second_gps_pointer)
        first.append(w.long1(0x8825, 0));
    // As a SHORT the dimension keeps 16 bits, so 65535 is the largest value that survives.
    const auto dimension = [&](quint16 tag, int value) {
        return options.pixel_dimensions_as_short ? w.short1(tag, quint32(value))
                                                 : w.long1(tag, quint32(value));
    };
    QVector<Field> exif {w.ascii(0x9003, camera_date),
                         {0x927C, type_undefined, quint32(maker_note.size()), maker_note},
                         dimension(0xA002, options.pixels.width()),
                         dimension(0xA003, options.pixels.height())};
    QVector<Field> gps = w.gps_fields();
    QVector<Field> thumb {w.short1(0x0103, 6), w.long1(0x0201, 0),
                          w.long1(0x0202, quint32(thumbnail.size()))};

    CameraExifLayout layout;
    // The TIFF header takes 8 bytes: byte order mark, the number 42 and the offset of the first
    // directory.
    const qint64 first_at = 8;
    const qint64 exif_at = first_at + TiffWriter::size_of(first);
    layout.gps_at = exif_at + TiffWriter::size_of(exif);
    // A part that is left out has size 0, so the next one starts at the same offset: without GPS,
    // gps_at equals thumbnail_directory_at.
    layout.gps_size = options.gps ? TiffWriter::size_of(gps) : 0;
    layout.thumbnail_directory_at = layout.gps_at + layout.gps_size;
    layout.thumbnail_at =
        layout.thumbnail_directory_at + (options.thumbnail ? TiffWriter::size_of(thumb) : 0);
    layout.thumbnail_size = thumbnail.size();

    // Pointers are fixed up only now, when all offsets are known. Each is 4 bytes like the 0 it
    // replaces, so the sizes stay valid.
    set_value(first, 0x8769, w.number(options.exif_pointer.value_or(quint32(exif_at)), 4));
    set_value(first, 0x8825, w.number(options.gps_pointer.value_or(quint32(layout.gps_at)), 4));
    set_value(thumb, 0x0201, w.number(options.thumbnail_offset.value_or(quint32(layout.thumbnail_at)), 4));
    if (options.thumbnail_length)
        set_value(thumb, 0x0202, w.number(*options.thumbnail_length, 4));
    // A next pointer of 0 ends the chain of directories.
    const quint32 next = options.thumbnail ? quint32(layout.thumbnail_directory_at) : 0;

    QByteArray tiff = options.little_endian ? QByteArray("II") : QByteArray("MM");
    tiff += w.number(42, 2) + w.number(quint32(first_at), 4);
    tiff += w.directory(first, first_at, options.thumbnail_directory.value_or(next));
    tiff += w.directory(exif, exif_at, 0);
    // Index 1 is the maker note in the list above. Its data_at is filled in by the directory()
    // call just before, so this cannot move up.
    layout.maker_note_at = exif[1].data_at;
    layout.maker_note_size = maker_note.size();
    if (options.gps) {
        QByteArray directory = w.directory(gps, layout.gps_at, 0);
        // Skips the 2-byte count, two entries of 12, and the tag, type and count of the third:
        // byte 34 starts its value offset. The replacement has the same 4 bytes, so nothing after
        // it moves.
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

QByteArray fixture_latitude(bool little_endian)
{
    return TiffWriter(little_endian).gps_fields()[2].data;
}

// Places each part in the directory that placement names and creates optional directories as
// needed. QMap iterates by key, so the enum's order is the order in the file, with First at offset
// 8.
QByteArray exif_with_directories(const ExifPlacement &placement)
{
    using D = ExifDirectory;
    const TiffWriter w(placement.little_endian);
    // Each directory's fields; pointers hold 0 until laid out.
    QMap<D, QVector<Field>> fields;
    fields[D::First] = {w.ascii(0x010F, camera_make),
                        w.short1(0x0112, 6),
                        w.rationals(0x011A, {camera_resolution}),
                        w.rationals(0x011B, {camera_resolution}),
                        w.short1(0x0128, 2),
                        w.long1(0x8769, 0)};
    fields[D::Exif] = {w.ascii(0x9003, camera_date), w.long1(0xA002, 4000), w.long1(0xA003, 3000),
                       w.long1(0xA005, 0)};
    fields[D::Interoperability] = {w.ascii(0x0001, "R98")};
    const auto used = [&](D directory) {
        return placement.gps == directory || placement.preview == directory || placement.strips == directory
            || placement.second_orientation == directory || placement.loop_back == directory;
    };
    // The second Exif directory is reached through the SubIFD, so using either one creates both.
    const bool sub = used(D::SubIfd) || used(D::SecondExif);
    if (sub) {
        fields[D::First].append(w.long1(0x014A, 0));
        fields[D::SubIfd] = {w.long1(0x00FE, 1), w.long1(0x0100, 32), w.long1(0x0101, 24),
                             w.long1(0x8769, 0)};
        fields[D::SecondExif] = {w.ascii(0x9004, camera_date)};
    }
    // The empty chain hangs on the thumbnail directory's next pointer, so it needs that directory
    // even when nothing else stands there.
    const bool thumbnail = used(D::Thumbnail) || placement.empty_chained > 0;
    if (thumbnail)
        fields[D::Thumbnail] = {w.short1(0x0103, 6)};
    const QByteArray preview =
        placement.preview != D::None ? encode_jpeg(textured_picture(32, 24)) : QByteArray();
    // sizeof counts the terminating NUL, so a strip is 27 bytes.
    const QByteArray strip =
        placement.strips != D::None ? QByteArray(strip_text, int(sizeof(strip_text))) : QByteArray();
    if (placement.gps != D::None)
        fields[placement.gps].append(w.long1(0x8825, 0));
    if (placement.preview != D::None)
        fields[placement.preview] << w.long1(0x0201, 0) << w.long1(0x0202, quint32(preview.size()));
    // Two zeros reserve the 8 bytes that the two strip offsets fill later; a single one would be
    // stored inline and change the directory's size.
    if (placement.strips != D::None)
        fields[placement.strips] << w.longs(0x0111, {0, 0})
                                 << w.longs(0x0117, {quint32(strip.size()), quint32(strip.size())});
    if (placement.second_orientation != D::None)
        fields[placement.second_orientation].append(w.short1(0x0112, 6));
    // 8 is where IFD0 starts, which closes the loop. The directory must have no 0x8769 of its own,
    // as point() below would overwrite both entries with that tag.
    if (placement.loop_back != D::None)
        fields[placement.loop_back].append(w.long1(0x8769, 8));
    // TIFF wants entries in ascending tag order, which the appended ones break. The stable sort
    // keeps repeated tags, such as two orientations in IFD0, in their order of insertion.
    for (QVector<Field> &directory : fields)
        std::stable_sort(directory.begin(), directory.end(),
                         [](const Field &a, const Field &b) { return a.tag < b.tag; });
    QVector<Field> gps = w.gps_fields();
    QVector<Field> empty;

    // Laid out in order, then the GPS directory, the empty chain, the preview and the strips.
    QMap<D, qint64> at;
    qint64 end = 8;
    for (auto d = fields.begin(); d != fields.end(); ++d) {
        at[d.key()] = end;
        end += TiffWriter::size_of(d.value());
    }
    const qint64 gps_at = end;
    if (placement.gps != D::None)
        end += TiffWriter::size_of(gps);
    const qint64 chain_at = end;
    // An empty directory is 6 bytes, the count and the next pointer, so three of them take 18.
    end += placement.empty_chained * TiffWriter::size_of(empty);
    const qint64 preview_at = end;
    const qint64 strip_at = preview_at + preview.size();
    // Skips None and directories not in use. The check matters, since fields[] would otherwise
    // insert an empty directory that has no place in the layout.
    const auto point = [&](D directory, quint16 tag, const QByteArray &value) {
        if (fields.contains(directory))
            set_value(fields[directory], tag, value);
    };
    point(D::First, 0x8769, w.number(quint32(at[D::Exif]), 4));
    point(D::Exif, 0xA005, w.number(quint32(at[D::Interoperability]), 4));
    // value() gives 0 for a missing directory without adding a key; point() then ignores that 0.
    point(D::First, 0x014A, w.number(quint32(at.value(D::SubIfd)), 4));
    point(D::SubIfd, 0x8769, w.number(quint32(at.value(D::SecondExif)), 4));
    point(placement.gps, 0x8825, w.number(quint32(gps_at), 4));
    point(placement.preview, 0x0201, w.number(quint32(preview_at), 4));
    point(placement.strips, 0x0111,
          w.number(quint32(strip_at), 4) + w.number(quint32(strip_at + strip.size()), 4));

    QByteArray tiff = placement.little_endian ? QByteArray("II") : QByteArray("MM");
    tiff += w.number(42, 2) + w.number(8, 4);
    for (auto d = fields.begin(); d != fields.end(); ++d) {
        // IFD0 leads to the thumbnail directory and that one to the empty chain; the rest are
        // reached by pointer fields and end with 0.
        const quint32 next = d.key() == D::First && thumbnail        ? quint32(at[D::Thumbnail])
            : d.key() == D::Thumbnail && placement.empty_chained > 0 ? quint32(chain_at)
                                                                     : 0;
        tiff += w.directory(d.value(), d.key() == D::First ? 8 : at[d.key()], next);
    }
    if (placement.gps != D::None)
        tiff += w.directory(gps, gps_at, 0);
    for (int i = 0; i < placement.empty_chained; ++i) {
        const qint64 here = chain_at + i * TiffWriter::size_of(empty);
        // Each empty directory points to the one 6 bytes on, and the last to 0: three starting at
        // 500 hold 506, 512 and 0.
        tiff += w.directory(empty, here,
                            i + 1 < placement.empty_chained ? quint32(here + TiffWriter::size_of(empty)) : 0);
    }
    // Same order as preview_at and strip_at; both strips hold the same bytes.
    return tiff + preview + strip + strip;
}

QByteArray exif_payload(const QByteArray &tiff)
{
    // The explicit length keeps the two zero bytes, at which a plain C string would end.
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
    // The signature's 12 bytes include its NUL; number and count take one byte each, so neither
    // may exceed 255.
    return QByteArray("ICC_PROFILE\0", 12) + char(number) + char(count) + part;
}

QByteArray with_jfif_density(const QByteArray &jpeg, int unit, int x, int y)
{
    // The fixed offsets below hold only when the JFIF segment comes right after the start marker:
    // 2 bytes of marker, 4 of segment header, 5 of name and 2 of version put the unit at 13.
    // Otherwise the test program stops here.
    if (jpeg.mid(6, 5) != QByteArray("JFIF\0", 5))
        qFatal("no JFIF header first");
    QByteArray result = jpeg;
    result[13] = char(unit);
    // JPEG stores numbers high byte first whatever the Exif order: 300 becomes 01 2C.
    result[14] = char(x >> 8);
    result[15] = char(x & 0xFF);
    result[16] = char(y >> 8);
    result[17] = char(y & 0xFF);
    return result;
}

QByteArray with_png_chunk(const QByteArray &png, const char *type, const QByteArray &data,
                          bool after_image_data)
{
    // A chunk's 4-byte length precedes its type, hence the 4. IEND is searched from the end, since
    // image data could contain the same letters. A type not found gives -5, and anything below 8
    // would lie in the PNG signature.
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
    // High byte first, as PNG requires: 11811 becomes 00 00 2E 23. With the unit byte the data is
    // 9 bytes long.
    for (quint32 value : {x, y})
        for (int shift : {24, 16, 8, 0})
            data += char((value >> shift) & 0xFF);
    return data + char(unit);
}

}  // namespace Hostile
