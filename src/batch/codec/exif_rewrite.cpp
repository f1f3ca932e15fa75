#include "batch/codec/exif_rewrite.h"

#include "batch/codec/exif_directories.h"
#include "batch/codec/tiff_data.h"

#include <algorithm>

namespace ImgsPress {

namespace {

constexpr quint32 image_width_tag = 0x0100;
constexpr quint32 image_length_tag = 0x0101;
constexpr quint32 pixel_x_dimension_tag = 0xA002;
constexpr quint32 pixel_y_dimension_tag = 0xA003;

// Where a directory keeps pictures of its own: a JPEG, strips or tiles,
// each an offset and a length.
struct PicturePointers {
    quint32 offsets;
    quint32 lengths;
};
constexpr PicturePointers picture_pointers[] = {{0x0201, 0x0202}, {0x0111, 0x0117}, {0x0144, 0x0145}};

struct Range {
    qint64 at;
    qint64 length;

    bool overlaps(const Range &other) const { return at < other.at + other.length && other.at < at + length; }
};

bool is_picture_pointer(quint32 tag)
{
    return std::any_of(std::begin(picture_pointers), std::end(picture_pointers),
                       [tag](const PicturePointers &p) { return p.offsets == tag || p.lengths == tag; });
}

// Entries an output leaves out: the GPS pointers and what points at pictures.
bool is_removed(quint32 tag)
{
    return tag == Tiff::gps_directory_tag || is_picture_pointer(tag);
}

Range table_of(const TiffDirectory &directory)
{
    return {directory.at, directory.end() - directory.at};
}

// What clearing a directory overwrites: its entries and the values they hold outside.
void add_directory_ranges(const TiffDirectory &directory, QVector<Range> *ranges)
{
    ranges->append(table_of(directory));
    for (const TiffEntry &entry : directory.entries)
        if (entry.value_bytes > 4)
            ranges->append({entry.value_at, entry.value_bytes});
}

// Bytes of one element of an offset or length array; 0 for any other type.
int element_size(const TiffEntry &entry)
{
    if (entry.type == Tiff::type_short)
        return 2;
    return entry.type == Tiff::type_long || entry.type == Tiff::type_ifd ? 4 : 0;
}

// The data of one kind of picture a directory holds, its arrays included.
// False when it does not parse or lies outside.
bool add_picture_ranges(const TiffData &tiff, const TiffDirectory &directory, const PicturePointers &pointers,
                        QVector<Range> *ranges)
{
    const TiffEntry *offsets = directory.find(pointers.offsets);
    const TiffEntry *lengths = directory.find(pointers.lengths);
    if (offsets == nullptr && lengths == nullptr)
        return true;
    if (offsets == nullptr || lengths == nullptr || offsets->count != lengths->count)
        return false;
    const int offset_size = element_size(*offsets);
    const int length_size = element_size(*lengths);
    if (offset_size == 0 || length_size == 0 || !tiff.has(offsets->value_at, offsets->value_bytes)
        || !tiff.has(lengths->value_at, lengths->value_bytes))
        return false;
    for (qint64 i = 0; i < offsets->count; ++i) {
        const qint64 at = tiff.read(offsets->value_at + i * offset_size, offset_size);
        const qint64 bytes = tiff.read(lengths->value_at + i * length_size, length_size);
        if (!tiff.has(at, bytes))
            return false;
        ranges->append({at, bytes});
    }
    for (const TiffEntry *array : {offsets, lengths})
        if (array->value_bytes > 4)
            ranges->append({array->value_at, array->value_bytes});
    return true;
}

// Everything that goes: the directories an output leaves out with their
// values, and every picture any directory holds. False when any of it
// does not parse.
bool ranges_to_clear(const TiffData &tiff, const QVector<ReachedDirectory> &reached, QVector<Range> *ranges)
{
    for (const ReachedDirectory &r : reached) {
        if (!r.kept) {
            if (!tiff.values_within(r.directory))
                return false;
            add_directory_ranges(r.directory, ranges);
        }
        for (const PicturePointers &pointers : picture_pointers)
            if (!add_picture_ranges(tiff, r.directory, pointers, ranges))
                return false;
    }
    return true;
}

// The header, the tables of the directories kept and the SubIFD offsets
// they hold outside: apart from each other and from everything cleared, or false.
bool kept_apart(const QVector<ReachedDirectory> &reached, const QVector<Range> &cleared)
{
    QVector<Range> kept {{0, 8}};
    for (const ReachedDirectory &r : reached) {
        if (!r.kept)
            continue;
        kept.append(table_of(r.directory));
        for (const TiffEntry &entry : r.directory.entries)
            if (is_directory_pointer(entry.tag) && entry.value_bytes > 4)
                kept.append({entry.value_at, entry.value_bytes});
    }
    for (int i = 0; i < kept.size(); ++i) {
        for (int j = i + 1; j < kept.size(); ++j)
            if (kept[i].overlaps(kept[j]))
                return false;
        if (std::any_of(cleared.begin(), cleared.end(), [&](const Range &c) { return c.overlaps(kept[i]); }))
            return false;
    }
    return true;
}

// The directory without the entries an output leaves out and without a next one.
void remove_entries(TiffData *tiff, const TiffDirectory &directory)
{
    qint64 to = directory.at + 2;
    for (const TiffEntry &entry : directory.entries) {
        if (is_removed(entry.tag))
            continue;
        if (to != entry.at)
            for (qint64 i = 0; i < Tiff::entry_size; ++i)
                tiff->write(to + i, 1, tiff->read(entry.at + i, 1));
        to += Tiff::entry_size;
    }
    tiff->write(directory.at, 2, static_cast<quint32>((to - directory.at - 2) / Tiff::entry_size));
    tiff->clear(to, directory.end() - to);
}

void set_single_value(TiffData *tiff, const TiffEntry &entry, quint32 value)
{
    const bool as_short = entry.type == Tiff::type_short && value <= 0xFFFF;
    tiff->write(entry.at + 2, 2, as_short ? Tiff::type_short : Tiff::type_long);
    tiff->write(entry.at + 4, 4, 1);
    tiff->clear(entry.at + 8, 4);
    tiff->write(entry.at + 8, as_short ? 2 : 4, value);
}

// Every entry of that tag, should a directory hold it twice.
void set_every(TiffData *tiff, const TiffDirectory &directory, quint32 tag, quint32 value)
{
    for (const TiffEntry &entry : directory.entries)
        if (entry.tag == tag)
            set_single_value(tiff, entry, value);
}

// A kept directory made fit for the picture: upright, at its size.
void fit_directory(TiffData *tiff, const TiffDirectory &directory, bool first, const QSize &size)
{
    const auto width = static_cast<quint32>(size.width());
    const auto height = static_cast<quint32>(size.height());
    set_every(tiff, directory, Tiff::orientation_tag, 1);
    if (first) {
        set_every(tiff, directory, image_width_tag, width);
        set_every(tiff, directory, image_length_tag, height);
    }
    set_every(tiff, directory, pixel_x_dimension_tag, width);
    set_every(tiff, directory, pixel_y_dimension_tag, height);
}

}  // namespace

QByteArray exif_for_output(const QByteArray &source, const QSize &size)
{
    if (source.size() > max_exif_bytes)
        return QByteArray();
    std::optional<TiffData> tiff = TiffData::from(source);
    if (!tiff)
        return QByteArray();
    const std::optional<QVector<ReachedDirectory>> reached = reached_directories(*tiff);
    QVector<Range> cleared;
    if (!reached || !ranges_to_clear(*tiff, *reached, &cleared) || !kept_apart(*reached, cleared))
        return QByteArray();
    for (const Range &range : cleared)
        tiff->clear(range.at, range.length);
    for (const ReachedDirectory &r : *reached) {
        if (!r.kept)
            continue;
        remove_entries(&*tiff, r.directory);
        // Entries after a removed one moved up: read the directory again.
        fit_directory(&*tiff, *tiff->directory(r.directory.at), &r == &reached->first(), size);
    }
    return tiff->bytes();
}

}  // namespace ImgsPress
