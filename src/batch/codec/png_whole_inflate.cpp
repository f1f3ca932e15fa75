#include "batch/codec/png_whole_inflate.h"

#include <QIODevice>
#include <QtEndian>
#include <algorithm>
#include <libdeflate.h>
#include <new>

#if defined(__GLIBC__)
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#endif

namespace ImgsPress {

namespace {

constexpr quint32 max_chunk_length = 0x7FFFFFFF;
constexpr int chunk_header_bytes = 8;
constexpr int crc_bytes = 4;
constexpr uchar image_data_type[] = {'I', 'D', 'A', 'T'};
// The zlib header: two bytes, compression method 8 (deflate), at most a
// 32 KiB window, no preset dictionary.
constexpr int zlib_header_bytes = 2;
constexpr int deflate_method = 8;
constexpr int largest_window_bits = 15;
constexpr int preset_dictionary_flag = 0x20;
constexpr size_t adler_bytes = 4;

// Reads up to size bytes, going on after a short read; how many came.
qint64 read_up_to(QIODevice *device, uchar *into, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 got = device->read(reinterpret_cast<char *>(into + done), size - done);
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

bool read_exactly(QIODevice *device, uchar *into, qint64 size)
{
    return read_up_to(device, into, size) == size;
}

bool is_image_data(const uchar *header)
{
    return std::equal(image_data_type, image_data_type + 4, header + 4);
}

bool crc_holds(const uchar *data, quint32 length, const uchar *crc)
{
    const quint32 sum = libdeflate_crc32(libdeflate_crc32(0, image_data_type, 4), data, length);
    return sum == qFromBigEndian<quint32>(crc);
}

// zlib refuses distances past a window smaller than the largest, which
// libdeflate takes; they reach past it only when the data is longer.
bool zlib_reads_alike(const uchar *stream, size_t stream_size, size_t raw_size)
{
    if (stream_size < size_t(zlib_header_bytes))
        return false;
    const int method = stream[0] & 0x0F;
    const int window_bits = (stream[0] >> 4) + 8;
    const bool header_checks = (stream[0] << 8 | stream[1]) % 31 == 0;
    if (method != deflate_method || window_bits > largest_window_bits || !header_checks
        || (stream[1] & preset_dictionary_flag) != 0)
        return false;
    return window_bits == largest_window_bits || raw_size <= (size_t(1) << window_bits);
}

struct FreeDecompressor {
    void operator()(libdeflate_decompressor *decompressor) const
    {
        libdeflate_free_decompressor(decompressor);
    }
};

#if defined(__GLIBC__)
// glibc serves blocks this large by a mapping of their own (the process
// set-up fixes the threshold), which may take huge pages where the system
// gives them: a picture's worth of fresh 4 KiB pages costs about as much
// in faults as inflating it.
constexpr size_t own_mapping = size_t(4) << 20;
constexpr uintptr_t page = 4096;

uchar *allocate(size_t size)
{
    auto *block = static_cast<uchar *>(std::malloc(size));
    if (block != nullptr && size >= own_mapping) {
        const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + page - 1) / page * page;
        const uintptr_t last = (reinterpret_cast<uintptr_t>(block) + size) / page * page;
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
    }
    return block;
}

void release(uchar *block)
{
    std::free(block);
}
#else
uchar *allocate(size_t size)
{
    return new (std::nothrow) uchar[size];
}

void release(uchar *block)
{
    delete[] block;
}
#endif

}  // namespace

void ByteBlock::Release::operator()(uchar *block) const
{
    release(block);
}

ByteBlock ByteBlock::of_size(size_t size)
{
    ByteBlock block;
    block.bytes.reset(allocate(std::max<size_t>(size, 1)));
    block.size = block.bytes ? size : 0;
    return block;
}

bool read_image_data(QIODevice *device, quint32 first_length, ByteBlock &data, size_t &data_size,
                     QByteArray &next_header)
{
    data_size = 0;
    for (quint32 length = first_length;;) {
        if (length > max_chunk_length || length > data.size - data_size)
            return false;
        uchar *chunk = data.bytes.get() + data_size;
        uchar crc[crc_bytes];
        if (!read_exactly(device, chunk, length) || !read_exactly(device, crc, crc_bytes)
            || !crc_holds(chunk, length, crc))
            return false;
        data_size += length;
        uchar header[chunk_header_bytes];
        const qint64 got = read_up_to(device, header, chunk_header_bytes);
        if (got < chunk_header_bytes || !is_image_data(header)) {
            next_header = QByteArray(reinterpret_cast<const char *>(header), int(got));
            return true;
        }
        length = qFromBigEndian<quint32>(header);
    }
}

bool inflate_image_data(const uchar *stream, size_t stream_size, ByteBlock &raw)
{
    if (!zlib_reads_alike(stream, stream_size, raw.size))
        return false;
    const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor)
        return false;
    size_t deflate_size = 0;
    const libdeflate_result result = libdeflate_deflate_decompress_ex(
        decompressor.get(), stream + zlib_header_bytes, stream_size - zlib_header_bytes, raw.bytes.get(),
        raw.size, &deflate_size, nullptr);
    // libpng asks for input before each call of inflate, even when zlib
    // holds the last rows' bits already: without the Adler-32 after them it
    // may refuse what libdeflate decodes.
    return result == LIBDEFLATE_SUCCESS && zlib_header_bytes + deflate_size + adler_bytes <= stream_size;
}

}  // namespace ImgsPress
