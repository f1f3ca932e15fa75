#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <cstddef>
#include <memory>

class QIODevice;

namespace ImgsPress {

// A block of bytes of a size known beforehand, not initialised; empty when
// it could not be allocated.
struct ByteBlock {
    struct Release {
        void operator()(uchar *block) const;
    };
    std::unique_ptr<uchar[], Release> bytes;
    size_t size = 0;

    static ByteBlock of_size(size_t size);
    explicit operator bool() const { return bytes != nullptr; }
};

// The image data chunks of a PNG, read from device standing at the data of
// the first one (first_length bytes declared): their data one after the
// other into data, each chunk's CRC checked. Afterwards next_header holds
// the header of the chunk after them, or nothing when the file ends there.
// False when a chunk is cut short, damaged or would pass the end of data.
// Throws what the device throws.
bool read_image_data(QIODevice *device, quint32 first_length, ByteBlock &data, size_t &data_size,
                     QByteArray &next_header);

// Inflates the zlib stream into all of raw at once with libdeflate, its
// Adler-32 left to the chunk CRCs. False unless the stream is one that
// libpng and zlib read alike (its header, its window, the Adler-32 there)
// and it gives exactly raw.size bytes.
bool inflate_image_data(const uchar *stream, size_t stream_size, ByteBlock &raw);

}  // namespace ImgsPress
