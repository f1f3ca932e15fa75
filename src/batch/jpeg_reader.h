#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <memory>

namespace ImgsPress {

// A JPEG read through libjpeg-turbo: the header once, then one decode,
// optionally scaled down by the decoder by 2, 4 or 8. Every warning of the
// decoder (truncated or corrupt data) counts as an error. Output is
// Grayscale8 or RGB888, turned upright, with the embedded ICC profile.
class JpegReader {
public:
    // Throws BatchError when the header cannot be read.
    JpegReader(const QString &path, QByteArray data);
    ~JpegReader();
    JpegReader(const JpegReader &) = delete;
    JpegReader &operator=(const JpegReader &) = delete;

    // Size after the EXIF orientation, at full scale.
    QSize upright_size() const;

    // Decodes at 1/denominator (1, 2, 4 or 8). Throws BatchError.
    QImage decode(int denominator);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// True when the data starts with the JPEG signature FF D8 FF.
bool has_jpeg_signature(const QByteArray &data);

}  // namespace ImgsPress
