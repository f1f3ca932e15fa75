#include "batch/codec/exif_rewrite.h"

#include "batch/codec/tiff_data.h"

#include <algorithm>
#include <optional>

namespace ImgsPress {

namespace {

constexpr quint32 image_width_tag = 0x0100;
constexpr quint32 image_length_tag = 0x0101;
constexpr quint32 strip_offsets_tag = 0x0111;
constexpr quint32 strip_byte_counts_tag = 0x0117;
constexpr quint32 thumbnail_offset_tag = 0x0201;
constexpr quint32 thumbnail_length_tag = 0x0202;
constexpr quint32 exif_directory_tag = 0x8769;
constexpr quint32 gps_directory_tag = 0x8825;
constexpr quint32 pixel_x_dimension_tag = 0xA002;
constexpr quint32 pixel_y_dimension_tag = 0xA003;
// Directories after the first: the thumbnail, rarely a second preview.
constexpr int max_chained_directories = 4;

struct Range {
    qint64 at;
    qint64 length;

    bool overlaps(const Range &other) const { return at < other.at + other.length && other.at < at + length; }
};

// One LONG-sized value (a SHORT or LONG with count 1).
std::optional<quint32> single_value(const TiffData &tiff, const TiffEntry &entry)
{
    if (entry.count != 1)
        return std::nullopt;
    if (entry.type == Tiff::type_short)
        return tiff.read(entry.value_at, 2);
    if (entry.type == Tiff::type_long || entry.type == Tiff::type_ifd)
        return tiff.read(entry.value_at, 4);
    return std::nullopt;
}

// The directory a pointer entry leads to.
std::optional<TiffDirectory> pointed_directory(const TiffData &tiff, const TiffEntry &entry)
{
    if (entry.count != 1 || (entry.type != Tiff::type_long && entry.type != Tiff::type_ifd))
        return std::nullopt;
    return tiff.directory(tiff.read(entry.value_at, 4));
}

// What clearing a directory overwrites: its entries and the values they hold outside.
void add_directory_ranges(const TiffDirectory &directory, QVector<Range> *ranges)
{
    ranges->append({directory.at, directory.end() - directory.at});
    for (const TiffEntry &entry : directory.entries)
        if (entry.value_bytes > 4)
            ranges->append({entry.value_at, entry.value_bytes});
}

// The thumbnail's own data: one JPEG, or strips of pixels. False when it lies outside.
bool add_thumbnail_ranges(const TiffData &tiff, const TiffDirectory &directory, QVector<Range> *ranges)
{
    const TiffEntry *offset = directory.find(thumbnail_offset_tag);
    const TiffEntry *length = directory.find(thumbnail_length_tag);
    if (offset != nullptr && length != nullptr) {
        const std::optional<quint32> at = single_value(tiff, *offset);
        const std::optional<quint32> bytes = single_value(tiff, *length);
        if (!at || !bytes || !tiff.has(*at, *bytes))
            return false;
        ranges->append({*at, *bytes});
    }
    const TiffEntry *strips = directory.find(strip_offsets_tag);
    const TiffEntry *counts = directory.find(strip_byte_counts_tag);
    if (strips == nullptr || counts == nullptr)
        return true;
    if (strips->count != counts->count || strips->value_bytes < 0 || counts->value_bytes < 0)
        return false;
    const int strip_size = static_cast<int>(strips->value_bytes / std::max<qint64>(strips->count, 1));
    const int count_size = static_cast<int>(counts->value_bytes / std::max<qint64>(counts->count, 1));
    if ((strip_size != 2 && strip_size != 4) || (count_size != 2 && count_size != 4))
        return false;
    for (qint64 i = 0; i < strips->count; ++i) {
        const qint64 at = tiff.read(strips->value_at + i * strip_size, strip_size);
        const qint64 bytes = tiff.read(counts->value_at + i * count_size, count_size);
        if (!tiff.has(at, bytes))
            return false;
        ranges->append({at, bytes});
    }
    return true;
}

// Everything that goes: the GPS directories and the chain after the
// first directory, with their values. False when any of it does not parse.
bool ranges_to_clear(const TiffData &tiff, const TiffDirectory &first, QVector<Range> *ranges)
{
    const auto is_gps = [](const TiffEntry &entry) {
        return entry.tag == gps_directory_tag;
    };
    if (std::count_if(first.entries.begin(), first.entries.end(), is_gps) > 1)
        return false;
    if (const TiffEntry *pointer = first.find(gps_directory_tag)) {
        const std::optional<TiffDirectory> gps = pointed_directory(tiff, *pointer);
        if (!gps || !tiff.values_within(*gps))
            return false;
        add_directory_ranges(*gps, ranges);
    }
    qint64 next = tiff.read(first.next_at, 4);
    for (int chained = 0; next != 0; ++chained) {
        const std::optional<TiffDirectory> directory = tiff.directory(next);
        if (chained == max_chained_directories || !directory || !tiff.values_within(*directory)
            || !add_thumbnail_ranges(tiff, *directory, ranges))
            return false;
        add_directory_ranges(*directory, ranges);
        next = tiff.read(directory->next_at, 4);
    }
    return true;
}

// The first directory without its GPS pointer and without a next one.
void remove_gps_pointer(TiffData *tiff, const TiffDirectory &first)
{
    qint64 to = first.at + 2;
    for (const TiffEntry &entry : first.entries) {
        if (entry.tag == gps_directory_tag)
            continue;
        if (to != entry.at)
            for (qint64 i = 0; i < Tiff::entry_size; ++i)
                tiff->write(to + i, 1, tiff->read(entry.at + i, 1));
        to += Tiff::entry_size;
    }
    tiff->write(first.at, 2, static_cast<quint32>((to - first.at - 2) / Tiff::entry_size));
    tiff->clear(to, first.end() - to);
}

void set_single_value(TiffData *tiff, const TiffEntry &entry, quint32 value)
{
    const bool as_short = entry.type == Tiff::type_short && value <= 0xFFFF;
    tiff->write(entry.at + 2, 2, as_short ? Tiff::type_short : Tiff::type_long);
    tiff->write(entry.at + 4, 4, 1);
    tiff->clear(entry.at + 8, 4);
    tiff->write(entry.at + 8, as_short ? 2 : 4, value);
}

void set_if_present(TiffData *tiff, const TiffDirectory &directory, quint32 tag, quint32 value)
{
    if (const TiffEntry *entry = directory.find(tag))
        set_single_value(tiff, *entry, value);
}

}  // namespace

QByteArray exif_for_output(const QByteArray &source, const QSize &size)
{
    if (source.size() > max_exif_bytes)
        return QByteArray();
    std::optional<TiffData> tiff = TiffData::from(source);
    if (!tiff)
        return QByteArray();
    const std::optional<TiffDirectory> first = tiff->directory(tiff->first_directory());
    if (!first)
        return QByteArray();
    std::optional<TiffDirectory> exif;
    if (const TiffEntry *pointer = first->find(exif_directory_tag)) {
        exif = pointed_directory(*tiff, *pointer);
        if (!exif)
            return QByteArray();
    }
    QVector<Range> cleared;
    if (!ranges_to_clear(*tiff, *first, &cleared))
        return QByteArray();
    // What is kept and changed lies apart and must survive the clearing.
    QVector<Range> kept {{0, 8}, {first->at, first->end() - first->at}};  // the header, the first directory
    if (exif)
        kept.append({exif->at, exif->end() - exif->at});
    for (int i = 0; i < kept.size(); ++i)
        for (int j = i + 1; j < kept.size(); ++j)
            if (kept[i].overlaps(kept[j]))
                return QByteArray();
    for (const Range &range : cleared) {
        if (std::any_of(kept.begin(), kept.end(), [&](const Range &k) { return k.overlaps(range); }))
            return QByteArray();
        tiff->clear(range.at, range.length);
    }
    remove_gps_pointer(&*tiff, *first);
    // Entries after the GPS pointer moved up: read the directory again.
    const TiffDirectory upright = *tiff->directory(first->at);
    set_if_present(&*tiff, upright, Tiff::orientation_tag, 1);
    set_if_present(&*tiff, upright, image_width_tag, static_cast<quint32>(size.width()));
    set_if_present(&*tiff, upright, image_length_tag, static_cast<quint32>(size.height()));
    if (exif) {
        set_if_present(&*tiff, *exif, pixel_x_dimension_tag, static_cast<quint32>(size.width()));
        set_if_present(&*tiff, *exif, pixel_y_dimension_tag, static_cast<quint32>(size.height()));
    }
    return tiff->bytes();
}

}  // namespace ImgsPress
