#pragma once

#include <QByteArray>
#include <QVector>
#include <array>
#include <cstdio>
#include <exception>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace ImgsPress {

// The APPn segments a JPEG decode keeps, read by processors of our own
// while the header is read: the first Exif APP1 and the ICC APP2 chunks,
// nothing else, so segments the program does not use cost no memory.
// Every segment is at most 64 KiB; the ICC chunks together at most
// max_icc_bytes, else the profile is dropped as broken.
class JpegMarkers {
public:
    static constexpr qint64 max_icc_bytes = 4LL * 1024 * 1024;

    // Before jpeg_read_header; uses info->client_data. What a processor
    // throws is kept in caught and ends the decode with libjpeg's error.
    void install(j_decompress_ptr info, std::exception_ptr *caught);

    // The first APP1 payload that starts with the Exif signature; empty if none.
    const QByteArray &first_exif() const { return exif_; }
    // The ICC profile its chunks make, empty when there is none or it is
    // broken; the chunks are let go.
    QByteArray take_icc_profile();

    // Called by the processors.
    void read_exif(j_decompress_ptr info);
    void read_icc_chunk(j_decompress_ptr info);

private:
    std::exception_ptr *caught_ = nullptr;
    QByteArray exif_;
    bool exif_seen_ = false;
    QVector<QByteArray> icc_chunks_;  // by sequence number, 1-based
    std::array<bool, 256> icc_seen_ {};
    int icc_count_ = 0;
    qint64 icc_bytes_ = 0;
    bool icc_broken_ = false;

    void drop_icc();
    // Allocations inside the processors, called from libjpeg: what they
    // throw is kept, never unwound through libjpeg's frames.
    template <typename Call>
    void allocate(j_decompress_ptr info, Call &&call);
    void resize(j_decompress_ptr info, QByteArray &bytes, int size);
};

}  // namespace ImgsPress
