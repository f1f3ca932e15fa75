/*
 * Reads and patches TIFF data in memory, in the byte order that its header names. from() checks
 * the header and makes the object, directory() turns a directory's raw entries into located
 * values, and read(), write() and clear() reach bytes by offset. These three do no range check of
 * their own, so a range has to pass has(), directory() or values_within() first.
 */
#include "batch/codec/tiff_data.h"

#include <QtEndian>
#include <algorithm>

namespace ImgsPress {

namespace {

// Bytes of one value of each TIFF type, 0 for an unknown type.
qint64 type_size(quint32 type)
{
    switch (type) {
    case 1:  // BYTE
    case 2:  // ASCII
    case 6:  // SBYTE
    case 7:  // UNDEFINED
        return 1;
    case 3:  // SHORT
    case 8:  // SSHORT
        return 2;
    case 4:  // LONG
    case 9:  // SLONG
    case 11:  // FLOAT
    case 13:  // IFD
        return 4;
    case 5:  // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
        return 8;
    default:
        return 0;
    }
}

}  // namespace

const TiffEntry *TiffDirectory::find(quint32 tag) const
{
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [tag](const TiffEntry &entry) { return entry.tag == tag; });
    return found == entries.end() ? nullptr : &*found;
}

std::optional<TiffData> TiffData::from(const QByteArray &tiff)
{
    // The 8 bytes are the whole header; first_directory() relies on this minimum when it reads
    // bytes 4 to 7 unchecked.
    if (tiff.size() < 8 || (!tiff.startsWith("II") && !tiff.startsWith("MM")))
        return std::nullopt;
    TiffData data(tiff, tiff.startsWith("II"));
    if (data.read(2, 2) != 42)
        return std::nullopt;
    return data;
}

bool TiffData::has(qint64 offset, qint64 length) const
{
    // Subtracting avoids an overflow of offset + length. With 100 bytes, offset 96 and length 4
    // pass (96 <= 96), length 5 fails (96 > 95).
    return offset >= 0 && length >= 0 && offset <= bytes_.size() - length;
}

quint32 TiffData::read(qint64 offset, int length) const
{
    const char *at = bytes_.constData() + offset;
    if (length == 1)
        return static_cast<quint8>(*at);
    if (length == 2)
        return little_ ? qFromLittleEndian<quint16>(at) : qFromBigEndian<quint16>(at);
    return little_ ? qFromLittleEndian<quint32>(at) : qFromBigEndian<quint32>(at);
}

void TiffData::write(qint64 offset, int length, quint32 value)
{
    // data() detaches the implicitly shared array, so the QByteArray given to from() keeps its
    // bytes.
    char *at = bytes_.data() + offset;
    if (length == 1)
        *at = static_cast<char>(value);
    else if (length == 2 && little_)
        qToLittleEndian(static_cast<quint16>(value), at);
    else if (length == 2)
        qToBigEndian(static_cast<quint16>(value), at);
    else if (little_)
        qToLittleEndian(value, at);
    else
        qToBigEndian(value, at);
}

void TiffData::clear(qint64 offset, qint64 length)
{
    std::fill_n(bytes_.begin() + offset, length, '\0');
}

std::optional<TiffDirectory> TiffData::directory(qint64 offset) const
{
    if (!has(offset, 2))
        return std::nullopt;
    TiffDirectory directory;
    directory.at = offset;
    const qint64 count = read(offset, 2);
    // Three entries at offset 8 give next_at = 8 + 2 + 36 = 46 and end() = 50; the 4 bytes of the
    // next-directory offset must lie within the data too.
    directory.next_at = offset + 2 + Tiff::entry_size * count;
    if (!has(offset, directory.end() - offset))
        return std::nullopt;
    directory.entries.reserve(static_cast<int>(count));
    for (qint64 at = offset + 2; at < directory.next_at; at += Tiff::entry_size) {
        TiffEntry entry;
        entry.at = at;
        entry.tag = read(at, 2);
        entry.type = read(at + 2, 2);
        entry.count = read(at + 4, 4);
        const qint64 size = type_size(entry.type);
        entry.value_bytes = size == 0 ? -1 : size * entry.count;
        // Two SHORTs take 4 bytes and stay in the entry at + 8; one RATIONAL takes 8, so the field
        // holds its offset. That offset is not checked here but in values_within().
        entry.value_at = entry.value_bytes >= 0 && entry.value_bytes <= 4 ? at + 8 : read(at + 8, 4);
        directory.entries.append(entry);
    }
    return directory;
}

bool TiffData::values_within(const TiffDirectory &directory) const
{
    return std::all_of(directory.entries.begin(), directory.entries.end(), [this](const TiffEntry &entry) {
        // The -1 of an unknown type passes as well, since its extent cannot be told.
        return entry.value_bytes <= 4 || has(entry.value_at, entry.value_bytes);
    });
}

}  // namespace ImgsPress
