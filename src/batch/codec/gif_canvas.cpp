#include "batch/codec/gif_canvas.h"

#include <QIODevice>
#include <algorithm>

namespace ImgsPress {

namespace {

constexpr int signature_bytes = 6;
constexpr int screen_descriptor_bytes = 7;
constexpr int frame_descriptor_bytes = 9;
constexpr uchar extension_introducer = 0x21;
constexpr uchar frame_separator = 0x2C;
constexpr uchar colour_table_flag = 0x80;

// Reads a device through a buffer of its own, a byte at a time, counting
// the bytes taken.
class ByteReader {
public:
    explicit ByteReader(QIODevice *device) : device_(device) { }

    qint64 taken() const { return taken_; }

    // -1 at the end of the data.
    int next()
    {
        if (at_ == buffer_.size()) {
            buffer_ = device_->read(64 * 1024);
            at_ = 0;
            if (buffer_.isEmpty())
                return -1;
        }
        ++taken_;
        return static_cast<uchar>(buffer_[at_++]);
    }

    bool read(uchar *target, int count)
    {
        for (int i = 0; i < count; ++i) {
            const int byte = next();
            if (byte < 0)
                return false;
            target[i] = static_cast<uchar>(byte);
        }
        return true;
    }

    bool skip(qint64 count)
    {
        const qint64 buffered = std::min<qint64>(count, buffer_.size() - at_);
        at_ += static_cast<int>(buffered);
        taken_ += buffered;
        count -= buffered;
        if (count == 0)
            return true;
        const qint64 skipped = device_->skip(count);
        taken_ += std::max<qint64>(skipped, 0);
        return skipped == count;
    }

    // Data sub-blocks up to the empty one that ends them.
    bool skip_sub_blocks()
    {
        for (;;) {
            const int length = next();
            if (length <= 0)
                return length == 0;
            if (!skip(length))
                return false;
        }
    }

private:
    QIODevice *device_;
    QByteArray buffer_;
    int at_ = 0;
    qint64 taken_ = 0;
};

int little_endian16(const uchar *bytes)
{
    return bytes[0] | bytes[1] << 8;
}

// Bytes of the colour table that packed flags announce.
int colour_table_bytes(uchar flags)
{
    return (flags & colour_table_flag) ? 3 * (2 << (flags & 0x07)) : 0;
}

void take_frames(ByteReader &reader, GifLayout &layout)
{
    for (;;) {
        const qint64 block_at = reader.taken();
        const int introducer = reader.next();
        if (introducer == extension_introducer) {
            if (reader.next() < 0 || !reader.skip_sub_blocks())
                return;
            continue;
        }
        if (introducer != frame_separator)
            return;  // the trailer, the end of the data, or junk
        uchar frame[frame_descriptor_bytes];
        if (!reader.read(frame, frame_descriptor_bytes))
            return;
        const QRect rect(little_endian16(frame), little_endian16(frame + 2), little_endian16(frame + 4),
                         little_endian16(frame + 6));
        layout.canvas = layout.canvas.expandedTo(QSize(rect.x() + rect.width(), rect.y() + rect.height()));
        const bool first = layout.first_frame_at == 0;
        if (first) {
            layout.first_frame = rect;
            layout.first_frame_at = block_at;
        }
        const bool whole =
            reader.skip(colour_table_bytes(frame[8])) && reader.next() >= 0 && reader.skip_sub_blocks();
        if (first)
            layout.first_frame_end = reader.taken();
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
    ByteReader reader(device);
    uchar screen[signature_bytes + screen_descriptor_bytes];
    if (reader.read(screen, sizeof(screen))) {
        layout.screen = QSize(little_endian16(screen + 6), little_endian16(screen + 8));
        layout.canvas = layout.screen;
        if (reader.skip(colour_table_bytes(screen[10])))
            take_frames(reader, layout);
    }
    device->seek(0);
    return layout;
}

}  // namespace ImgsPress
