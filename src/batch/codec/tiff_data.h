#pragma once

#include <QByteArray>
#include <QVector>
#include <optional>

namespace ImgsPress {

// The field types and the tags that more than one reader of Exif uses.
namespace Tiff {
constexpr quint32 type_short = 3;
constexpr quint32 type_long = 4;
constexpr quint32 type_rational = 5;
constexpr quint32 type_ifd = 13;
constexpr qint64 entry_size = 12;
constexpr quint32 orientation_tag = 0x0112;
constexpr quint32 sub_directories_tag = 0x014A;
constexpr quint32 exif_directory_tag = 0x8769;
constexpr quint32 gps_directory_tag = 0x8825;
constexpr quint32 interoperability_directory_tag = 0xA005;
}  // namespace Tiff

// One 12-byte entry of a TIFF directory, located in the data.
struct TiffEntry {
    qint64 at = 0;  // the entry's first byte
    quint32 tag = 0;
    quint32 type = 0;
    quint32 count = 0;
    qint64 value_at = 0;  // where the value lies: inside the entry when it fits in 4 bytes
    qint64 value_bytes = -1;  // count times the type's size; -1 for a type of unknown size
};

// A directory: its entries and where its next-directory offset is stored.
struct TiffDirectory {
    qint64 at = 0;
    QVector<TiffEntry> entries;
    qint64 next_at = 0;

    qint64 end() const { return next_at + 4; }
    const TiffEntry *find(quint32 tag) const;
};

// TIFF data as Exif holds it, read and changed in place. Every offset and
// count from the data is checked in 64 bits before use, so nothing read
// from it can reach outside.
class TiffData {
public:
    // Empty when the data does not start with a TIFF header.
    static std::optional<TiffData> from(const QByteArray &tiff);

    const QByteArray &bytes() const { return bytes_; }
    bool has(qint64 offset, qint64 length) const;
    // A value of length 1, 2 or 4 bytes in the data's byte order, within has(offset, length).
    quint32 read(qint64 offset, int length) const;
    void write(qint64 offset, int length, quint32 value);
    void clear(qint64 offset, qint64 length);  // within has(offset, length)

    quint32 first_directory() const { return read(4, 4); }
    // The directory at offset, when its entries lie within the data.
    std::optional<TiffDirectory> directory(qint64 offset) const;
    // True when every value of a known type that the directory places
    // outside its entries lies within the data.
    bool values_within(const TiffDirectory &directory) const;

private:
    TiffData(const QByteArray &tiff, bool little_endian) : bytes_(tiff), little_(little_endian) { }

    QByteArray bytes_;
    bool little_;
};

}  // namespace ImgsPress
