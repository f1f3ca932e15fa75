/*
 * Collects a JPEG's Exif and ICC segments while libjpeg reads the header. Once install has
 * registered the processors, libjpeg calls them at each APP1 or APP2 marker, and they find their
 * JpegMarkers through client_data. Each segment is then read or skipped to its exact end through
 * the source manager, because libjpeg looks for the next marker right there. ICC chunks are stored
 * by number as they arrive, and take_icc_profile joins them after the header.
 */
#include "batch/codec/jpeg_markers.h"

#include "batch/codec/exif_orientation.h"
#include "batch/codec/setjmp_guard.h"

#include <algorithm>
#include <cstring>
#include <jerror.h>

namespace ImgsPress {

namespace {

const QByteArray &icc_signature()
{
    // The explicit size keeps the terminating zero, which belongs to the signature: 11 letters and
    // the zero make 12.
    static const QByteArray signature("ICC_PROFILE\0", 12);
    return signature;
}

// Data comes through the source manager, whose fill_input_buffer either
// delivers bytes or ends the decode (a file cut short): it never suspends.
void read_bytes(j_decompress_ptr info, char *target, long count)
{
    jpeg_source_mgr *source = info->src;
    while (count > 0) {
        // Refilled only once empty, so a segment may span several buffers.
        if (source->bytes_in_buffer == 0)
            (*source->fill_input_buffer)(info);
        const long taken = std::min(count, static_cast<long>(source->bytes_in_buffer));
        std::memcpy(target, source->next_input_byte, static_cast<size_t>(taken));
        source->next_input_byte += taken;
        source->bytes_in_buffer -= static_cast<size_t>(taken);
        target += taken;
        count -= taken;
    }
}

void skip_bytes(j_decompress_ptr info, long count)
{
    if (count > 0)
        (*info->src->skip_input_data)(info, count);
}

// The bytes after the segment's length word.
long segment_length(j_decompress_ptr info)
{
    unsigned char word[2];
    read_bytes(info, reinterpret_cast<char *>(word), 2);
    // The length word counts its own two bytes: 00 10 leaves 14. A word of 0 or 1 gives 0 instead
    // of a negative count.
    return std::max(0L, (word[0] << 8 | word[1]) - 2L);
}

// Reads as much of the segment's start as prefix holds, at most its length;
// gives the bytes left.
long read_prefix(j_decompress_ptr info, long length, QByteArray *prefix)
{
    const long taken = std::min(length, static_cast<long>(prefix->size()));
    read_bytes(info, prefix->data(), taken);
    // A segment shorter than the prefix leaves it cut short, so it cannot equal the full
    // signature.
    prefix->truncate(static_cast<int>(taken));
    return length - taken;
}

JpegMarkers *markers_of(j_decompress_ptr info)
{
    return static_cast<JpegMarkers *>(info->client_data);
}

boolean process_app1(j_decompress_ptr info)
{
    // TRUE tells libjpeg the segment is consumed; FALSE would mean suspension.
    markers_of(info)->read_exif(info);
    return TRUE;
}

boolean process_app2(j_decompress_ptr info)
{
    markers_of(info)->read_icc_chunk(info);
    return TRUE;
}

}  // namespace

void JpegMarkers::install(j_decompress_ptr info, std::exception_ptr *caught)
{
    caught_ = caught;
    // A plain pointer: this object must stay in place while the header is read.
    info->client_data = this;
    jpeg_set_marker_processor(info, JPEG_APP0 + 1, process_app1);
    jpeg_set_marker_processor(info, JPEG_APP0 + 2, process_app2);
}

void JpegMarkers::read_exif(j_decompress_ptr info)
{
    const long length = segment_length(info);
    if (exif_seen_) {
        skip_bytes(info, length);
        return;
    }
    resize(info, exif_, exif_signature().size());
    const long rest = read_prefix(info, length, &exif_);
    // APP1 carries other data too, such as XMP. exif_seen_ stays false here, so a later Exif
    // segment is still found.
    if (exif_ != exif_signature()) {
        exif_.clear();
        skip_bytes(info, rest);
        return;
    }
    exif_seen_ = true;
    resize(info, exif_, exif_.size() + static_cast<int>(rest));
    read_bytes(info, exif_.data() + exif_signature().size(), rest);
}

void JpegMarkers::read_icc_chunk(j_decompress_ptr info)
{
    const long length = segment_length(info);
    constexpr long head_size = 14;  // the signature, the chunk's number and the count
    if (icc_broken_ || length < head_size) {
        skip_bytes(info, length);
        return;
    }
    unsigned char head[head_size];
    read_bytes(info, reinterpret_cast<char *>(head), head_size);
    const long rest = length - head_size;
    if (std::memcmp(head, icc_signature().constData(), static_cast<size_t>(icc_signature().size())) != 0) {
        skip_bytes(info, rest);
        return;
    }
    const int number = head[12];
    const int count = head[13];
    // The first chunk sets the count that the others must repeat.
    if (icc_count_ == 0)
        icc_count_ = count;
    // Added before the check, so a chunk that passes the limit is refused before memory is taken
    // for it.
    icc_bytes_ += rest;
    if (count == 0 || count != icc_count_ || number == 0 || number > count || icc_seen_[number]
        || icc_bytes_ > max_icc_bytes) {
        drop_icc();
        skip_bytes(info, rest);
        return;
    }
    icc_seen_[number] = true;
    // Happens once, at the first chunk: a count of 3 makes 4 entries, with entry 0 unused.
    if (icc_chunks_.size() <= number)
        allocate(info, [&] { icc_chunks_.resize(count + 1); });
    QByteArray &chunk = icc_chunks_[number];
    resize(info, chunk, static_cast<int>(rest));
    read_bytes(info, chunk.data(), rest);
}

template <typename Call>
void JpegMarkers::allocate(j_decompress_ptr info, Call &&call)
{
    if (!call_catching(*caught_, call))
        ERREXIT(info, JERR_OUT_OF_MEMORY);
}

void JpegMarkers::resize(j_decompress_ptr info, QByteArray &bytes, int size)
{
    allocate(info, [&] { bytes.resize(size); });
}

void JpegMarkers::drop_icc()
{
    // Makes read_icc_chunk skip whatever ICC chunks follow.
    icc_broken_ = true;
    icc_chunks_.clear();
    icc_chunks_.squeeze();
}

QByteArray JpegMarkers::take_icc_profile()
{
    const auto seen = [this](int number) {
        return icc_seen_[static_cast<size_t>(number)];
    };
    // With chunks 1 and 3 of 3, the loop stops at 2 and the profile stays empty.
    bool whole = !icc_broken_ && icc_count_ > 0;
    for (int number = 1; whole && number <= icc_count_; ++number)
        whole = seen(number);
    QByteArray profile;
    for (int number = 1; whole && number <= icc_count_; ++number)
        profile += icc_chunks_[number];
    drop_icc();
    return profile;
}

}  // namespace ImgsPress
