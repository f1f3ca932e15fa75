/*
 * Walks a GIF's blocks to find its screen, the extent of its frames and where the first one lies.
 * gif_layout reads the header and hands the device, now just past the global colour table, to
 * take_frames, which fills the same GifLayout. The helpers share the device's position, so their
 * order must follow the file's. A short read ends the walk and keeps what was found so far.
 */
#include "batch/codec/gif_canvas.h"

#include <QIODevice>
#include <QtEndian>

namespace ImgsPress {

namespace {

constexpr int signature_bytes = 6;
constexpr int screen_descriptor_bytes = 7;
constexpr int frame_descriptor_bytes = 9;
constexpr uchar extension_introducer = 0x21;
constexpr uchar frame_separator = 0x2C;
constexpr uchar colour_table_flag = 0x80;

// The next byte; -1 at the end of the data.
int next_byte(QIODevice *device)
{
    char byte = 0;
    // Through uchar, so that a byte of 0xFF comes back as 255 and not as the -1 of the end.
    return device->getChar(&byte) ? static_cast<uchar>(byte) : -1;
}

bool read_exactly(QIODevice *device, uchar *target, int count)
{
    return device->read(reinterpret_cast<char *>(target), count) == count;
}

bool skip_exactly(QIODevice *device, qint64 count)
{
    return device->skip(count) == count;
}

// Data sub-blocks up to the empty one that ends them.
bool skip_sub_blocks(QIODevice *device)
{
    for (;;) {
        const int length = next_byte(device);
        if (length <= 0)
            return length == 0;
        if (!skip_exactly(device, length))
            return false;
    }
}

int little_endian16(const uchar *bytes)
{
    return qFromLittleEndian<quint16>(bytes);
}

// Bytes of the colour table that packed flags announce.
int colour_table_bytes(uchar flags)
{
    // The low three bits give the size: flags 0x87 mean 2 << 7 = 256 colours, 768 bytes.
    return (flags & colour_table_flag) ? 3 * (2 << (flags & 0x07)) : 0;
}

void take_frames(QIODevice *device, GifLayout &layout)
{
    for (;;) {
        const qint64 block_at = device->pos();
        const int introducer = next_byte(device);
        if (introducer == extension_introducer) {
            if (next_byte(device) < 0 || !skip_sub_blocks(device))
                return;
            continue;
        }
        if (introducer != frame_separator)
            return;  // the trailer, the end of the data, or junk
        uchar frame[frame_descriptor_bytes];
        if (!read_exactly(device, frame, frame_descriptor_bytes))
            return;
        const QRect rect(little_endian16(frame), little_endian16(frame + 2), little_endian16(frame + 4),
                         little_endian16(frame + 6));
        layout.canvas = layout.canvas.expandedTo(QSize(rect.x() + rect.width(), rect.y() + rect.height()));
        // Zero can stand for no frame yet, since a block here starts after the 13 header bytes.
        const bool first = layout.first_frame_at == 0;
        // Recorded before the image data is skipped, so a frame cut short still counts.
        if (first) {
            layout.first_frame = rect;
            layout.first_frame_at = block_at;
        }
        // The local colour table, the LZW code size byte, then the image data.
        const bool whole = skip_exactly(device, colour_table_bytes(frame[8])) && next_byte(device) >= 0
            && skip_sub_blocks(device);
        // Set even when the data ran out, to where reading stopped.
        if (first)
            layout.first_frame_end = device->pos();
        if (!whole)
            return;
    }
}

}  // namespace

bool has_gif_signature(const QByteArray &data)
{
    return data.startsWith("GIF87a") || data.startsWith("GIF89a");
}

GifLayout gif_layout(QIODevice *device)
{
    GifLayout layout;
    if (!device->seek(0) || !has_gif_signature(device->peek(signature_bytes)))
        return layout;
    uchar screen[signature_bytes + screen_descriptor_bytes];
    if (read_exactly(device, screen, sizeof(screen))) {
        // Width and height follow the six signature bytes; byte 10 holds the colour table flags.
        layout.screen = QSize(little_endian16(screen + 6), little_endian16(screen + 8));
        layout.canvas = layout.screen;
        if (skip_exactly(device, colour_table_bytes(screen[10])))
            take_frames(device, layout);
    }
    device->seek(0);
    return layout;
}

}  // namespace ImgsPress
