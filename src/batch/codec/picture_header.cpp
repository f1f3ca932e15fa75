/*
 * Finds a picture's stored size and pixel layout from its header, without decoding. The first 29
 * bytes decide the path: a PNG is read from them alone, while a JPEG is walked marker by marker up
 * to its frame header. Data that is too short or does not fit gives a header whose kind is still
 * Unknown, so kind has to be looked at before the sizes.
 */
#include "batch/codec/picture_header.h"

#include "batch/codec/picture_file.h"

#include <QFile>
#include <algorithm>

namespace ImgsPress {

namespace {

// Markers before the frame header are few; a file with more is damaged.
constexpr int max_markers = 1000;
constexpr int max_components = 4;

int byte_at(const QByteArray &data, int index)
{
    return static_cast<uchar>(data.at(index));
}

// The caller makes sure that index + length lies within data. Bytes 01 2C give 1 * 256 + 44 = 300;
// 64 bits keep a four-byte value positive.
qint64 big_endian(const QByteArray &data, int index, int length)
{
    qint64 value = 0;
    for (int i = 0; i < length; ++i)
        value = value << 8 | byte_at(data, index + i);
    return value;
}

bool is_frame_marker(int marker)
{
    // C4, C8 and CC lie inside the range but open no frame; C4, for one, brings Huffman tables.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool is_progressive_frame(int marker)
{
    return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}

bool has_no_length(int marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// The frame header: precision, height, width, components and their sampling.
PictureHeader read_frame(QFile *file, int marker)
{
    PictureHeader header;
    // The segment's own length takes the first two bytes, which puts the height at 3, the width at
    // 5 and the count at 7.
    const QByteArray start = file->read(8);
    if (start.size() < 8)
        return header;
    const int count = byte_at(start, 7);
    if (count < 1 || count > max_components)
        return header;
    const QByteArray components = file->read(3 * count);
    if (components.size() < 3 * count)
        return header;
    // Set only after both reads succeeded, so a frame header cut short stays Unknown.
    header.kind = PictureHeader::Kind::Jpeg;
    header.height = big_endian(start, 3, 2);
    header.width = big_endian(start, 5, 2);
    header.progressive = is_progressive_frame(marker);
    for (int i = 0; i < count; ++i) {
        // One byte holds both factors: 0x21 gives 2 across and 1 down. A zero is raised to 1.
        const int factors = byte_at(components, 3 * i + 1);
        header.components.push_back({std::max(1, factors >> 4), std::max(1, factors & 0x0F)});
    }
    return header;
}

// Walks the markers after FF D8 up to the frame header, skipping segments.
PictureHeader read_jpeg_header(QFile *file)
{
    for (int seen = 0; seen < max_markers; ++seen) {
        char byte = 0;
        if (!file->getChar(&byte))
            return {};
        if (static_cast<uchar>(byte) != 0xFF)
            continue;  // stray data between segments
        int marker = 0xFF;
        while (marker == 0xFF) {
            if (!file->getChar(&byte))
                return {};
            marker = static_cast<uchar>(byte);
        }
        if (is_frame_marker(marker))
            return read_frame(file, marker);
        if (marker == 0xD9 || marker == 0xDA || marker == 0x00)
            return {};  // image data or the end before any frame header
        if (has_no_length(marker))
            continue;
        const QByteArray length = file->read(2);
        if (length.size() < 2 || big_endian(length, 0, 2) < 2)
            return {};
        // The length counts its own two bytes, already read: 16 skips 14 more.
        if (!file->seek(file->pos() + big_endian(length, 0, 2) - 2))
            return {};
    }
    return {};
}

// Signature, then the IHDR chunk: width, height, depth, colour type, ..., interlace.
PictureHeader read_png_header(const QByteArray &start)
{
    PictureHeader header;
    if (start.size() < 29 || start.mid(12, 4) != "IHDR")
        return header;
    header.kind = PictureHeader::Kind::Png;
    header.width = big_endian(start, 16, 4);
    header.height = big_endian(start, 20, 4);
    header.interlaced = byte_at(start, 28) != 0;
    return header;
}

}  // namespace

PictureHeader peek_picture_header(const QString &path)
{
    QFile file(path);
    if (!open_picture_file(file).isEmpty())
        return {};
    const QByteArray start = file.peek(29);
    if (start.startsWith("\x89PNG\r\n\x1a\n"))
        return read_png_header(start);
    if (start.size() >= 3 && start.startsWith("\xFF\xD8\xFF")) {
        file.seek(2);
        return read_jpeg_header(&file);
    }
    return {};
}

}  // namespace ImgsPress
