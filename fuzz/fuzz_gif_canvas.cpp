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
    const QSize canvas = ImgsPress::gif_canvas_size(&buffer);
    if (canvas.width() < 0 || canvas.height() < 0 || buffer.pos() != 0)
        __builtin_trap();
}
