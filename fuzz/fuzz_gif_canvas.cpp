// The GIF pre-scan alone, on the bytes in memory.
#include "batch/codec/gif_canvas.h"
#include "fuzz_target.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>

void Fuzz::set_up_target(int *, char ***)
{
}

void Fuzz::run_target(const uint8_t *data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<int>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const ImgsPress::GifLayout layout = ImgsPress::gif_layout(&buffer);
    if (layout.canvas.width() < 0 || layout.canvas.height() < 0 || buffer.pos() != 0)
        __builtin_trap();
    // The first frame's blocks lie within the data, after the header.
    if (layout.first_frame_at != 0
        && (layout.first_frame_at < ImgsPress::GifLayout::header_bytes
            || layout.first_frame_end <= layout.first_frame_at || layout.first_frame_end > qint64(size)
            || bytes.at(int(layout.first_frame_at)) != 0x2C))
        __builtin_trap();
}
