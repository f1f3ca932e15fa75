#include "batch/read_ahead_cost.h"

#include "batch/codec/picture_io.h"
#include "batch/resample/row_resampler.h"

#include <algorithm>
#include <cmath>

namespace ImgsPress {

namespace {

// Beyond any real picture; keeps the sums below far from overflowing.
constexpr double most = double(qint64(1) << 50);
// The JPEG of a picture converted beside itself is held until its turn,
// in a buffer that grows to twice what it holds at most: noise at the
// default quality encodes to 1.9 bytes a pixel, grey noise 0.7. Other
// JPEGs go to their file as they are encoded.
constexpr double encoded_colour_pixel = 3.8;
constexpr double encoded_grey_pixel = 1.4;
constexpr double encoder_buffer = 64 * 1024;
// A result whose rows stream into the encoder: the row handed on, its
// copies made in colour, mirrored or laid over white, and the encoder's
// strip of 8 rows of each of its three components, in four-byte pixels.
constexpr double streamed_result_rows = 16;
// The colour profile such a JPEG embeds, in the growing buffer.
constexpr double embedded_profile_copies = 2;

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
    const double channels = result_channels(load);
    const double held = jpeg_held
        ? target_pixels * (channels == 1 ? encoded_grey_pixel : encoded_colour_pixel)
            + embedded_profile_copies * double(load.embedded_profile_bytes)
        : 0;
    double bytes = double(load.state_bytes);
    if (target == source) {
        // Decoded whole; the decoder let go, what it held beside the picture
        // (a turned copy too) is gone, but for what the picture carries, before
        // the picture is copied into the encoder's layout (grey to colour,
        // straight alpha to premultiplied) and encoded, the encoder's tables
        // and rows about the decoder's.
        const double copy = channels == 1 ? 3 : channels == 4 ? 4 : 0;
        bytes += target_pixels * channels
            + std::max(double(load.whole_bytes),
                       double(load.carried_bytes) + target_pixels * copy + held + encoder_buffer);
    } else {
        bytes += double(load.whole_bytes) + held + encoder_buffer;
        const double result =
            load.rows_streamed ? streamed_result_rows * target.width() * 4 : target_pixels * channels;
        bytes += resampling_bytes(load.decoded, load.resampled, static_cast<int>(channels)) + result;
    }
    return saturated(bytes);
}

qint64 granted_cost(qint64 fastest, qint64 least, qint64 charged, qint64 limit, qint64 behind, int threads)
{
    const double room = double(std::min<qint64>(behind, std::max(threads - 1, 0))) * double(least);
    return double(charged) + double(fastest) + room <= double(limit) ? fastest : least;
}

}  // namespace ImgsPress
