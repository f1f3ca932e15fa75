#pragma once

#include <QByteArray>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

// A JPEG held in memory with its header read by libjpeg itself, for tests
// that look at what a file holds beside the program's own reader.
class LibjpegHeader {
public:
    explicit LibjpegHeader(const QByteArray &jpeg) : bytes_(jpeg)
    {
        info.err = jpeg_std_error(&errors_);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes_.constData()),
                     static_cast<unsigned long>(bytes_.size()));
        jpeg_read_header(&info, TRUE);
    }
    ~LibjpegHeader() { jpeg_destroy_decompress(&info); }
    LibjpegHeader(const LibjpegHeader &) = delete;
    LibjpegHeader &operator=(const LibjpegHeader &) = delete;

    jpeg_decompress_struct info {};

private:
    QByteArray bytes_;
    jpeg_error_mgr errors_ {};
};
