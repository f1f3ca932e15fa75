#include "batch/read_ahead_cost.h"

#include "batch/codec/picture_io.h"
#include "batch/resize_image.h"

#include <algorithm>
#include <cmath>

namespace ImgsPress {

namespace {

// Beyond any real picture; keeps the sums below far from overflowing.
constexpr double most = double(qint64(1) << 50);
// The resampler widens a row to four floats a pixel and keeps a ring of
// filtered rows as tall as the vertical kernel (three lobes each way).
constexpr double float_pixel = 4 * sizeof(float);
constexpr double lobes = 3;
// The JPEG of a picture converted beside itself is held until its turn: at
// up to about 1.5 bytes a pixel, twice while libjpeg's growing buffer is
// copied out. Other JPEGs go to their file as they are encoded.
constexpr double encoded_per_pixel = 3;
constexpr double encoder_buffer = 64 * 1024;

qint64 saturated(double bytes)
{
    return static_cast<qint64>(std::min(std::max(bytes, 0.0), most));
}

// Bytes of a result pixel: grey stays grey, colour is RGB, alpha is RGBA.
double result_channels(const DecoderLoad &load)
{
    const double channels = load.decoded.width() > 0 ? double(load.row_bytes) / load.decoded.width() : 4;
    return channels <= 1 ? 1 : channels <= 3 ? 3 : 4;
}

}  // namespace

qint64 read_ahead_cost(const DecoderLoad &load, const QSize &source, const QSize &target, bool jpeg_held)
{
    const double target_pixels = double(target.width()) * double(target.height());
    double bytes = double(load.state_bytes) + double(load.whole_bytes) + encoder_buffer;
    if (jpeg_held)
        bytes += target_pixels * encoded_per_pixel;
    if (target == source) {
        // Decoded whole, then a grey one copied to colour for the encoder.
        bytes += target_pixels * (result_channels(load) == 1 ? 4 : result_channels(load));
    } else {
        const double scale = std::max(1.0, double(load.decoded.height()) / std::max(1, target.height()));
        const double ring = 2 * lobes * scale + 1;
        bytes += double(load.decoded.width()) * float_pixel + ring * target.width() * float_pixel
            + target_pixels * result_channels(load);
    }
    return saturated(bytes);
}

qint64 held_bytes(const PreparedPicture &prepared)
{
    return prepared.pixels.sizeInBytes() + prepared.encoded_jpeg.size();
}

}  // namespace ImgsPress
