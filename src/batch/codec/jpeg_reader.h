#pragma once

#include "batch/resample/row_stream.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <memory>

class QIODevice;

namespace ImgsPress {

// A JPEG read through libjpeg-turbo straight from its file: the header
// once, then one decode, optionally scaled down by the decoder by 2, 4 or
// 8. Every warning of the decoder (truncated or corrupt data) counts as an
// error. Pixels are Grayscale8 or RGB888 (CMYK converted), with the
// embedded ICC profile.
class JpegReader {
public:
    // Reads the header from device, which must stay open while this lives.
    // Throws BatchError when the header cannot be read.
    JpegReader(const QString &path, QIODevice *device);
    ~JpegReader();
    JpegReader(const JpegReader &) = delete;
    JpegReader &operator=(const JpegReader &) = delete;

    // Size after the EXIF orientation, at full scale.
    QSize upright_size() const;

    // True when the stored pixels are already upright, so rows can stream.
    bool stored_upright() const;

    // Decodes at 1/denominator (1, 2, 4 or 8), turned upright. Throws BatchError.
    QImage decode(int denominator);

    // The stored rows at 1/denominator, one at a time; next_row throws
    // BatchError on damage. Valid while this reader lives.
    RowStream stream(int denominator);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// True when the data starts with the JPEG signature FF D8 FF.
bool has_jpeg_signature(const QByteArray &data);

}  // namespace ImgsPress
