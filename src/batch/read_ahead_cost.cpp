#include "batch/read_ahead_cost.h"

#include "batch/codec/picture_io.h"
#include "batch/resize_image.h"

#include <QSize>
#include <algorithm>
#include <cmath>

namespace ImgsPress {

namespace {

constexpr qint64 mebibyte = 1024 * 1024;
// Beyond any real picture; keeps the sums below far from overflowing.
constexpr double most = double(qint64(1) << 50);
// A file whose header says nothing: it fails or is small.
constexpr qint64 unknown_cost = mebibyte;
// Decoder state besides the rows: tables, input buffer, allocator slack.
constexpr qint64 decoder_overhead = 2 * mebibyte;
// Rows a streaming decoder and the resampler's window hold at once.
constexpr qint64 streamed_rows = 64;
constexpr int dct_block = 8;
constexpr int bytes_per_coefficient_block = 64 * 2;

qint64 saturated(double bytes)
{
    return static_cast<qint64>(std::min(std::max(bytes, 0.0), most));
}

double ceil_div(double value, double by)
{
    return std::ceil(value / by);
}

// A progressive JPEG keeps every DCT coefficient of every component.
double coefficient_bytes(const PictureHeader &header)
{
    int max_h = 1, max_v = 1;
    for (const PictureHeader::Sampling &component : header.components) {
        max_h = std::max(max_h, component.horizontal);
        max_v = std::max(max_v, component.vertical);
    }
    double bytes = 0;
    for (const PictureHeader::Sampling &component : header.components) {
        const double blocks_across =
            ceil_div(ceil_div(double(header.width) * component.horizontal, max_h), dct_block);
        const double blocks_down =
            ceil_div(ceil_div(double(header.height) * component.vertical, max_v), dct_block);
        bytes += blocks_across * blocks_down * bytes_per_coefficient_block;
    }
    return bytes;
}

double jpeg_decoding_bytes(const PictureHeader &header, const QSize &full, const QSize &target)
{
    const bool whole = full.width() == target.width();
    const int denominator = whole ? 1 : jpeg_scale_denominator(full, target);
    const double width = ceil_div(double(header.width), denominator);
    const double height = ceil_div(double(header.height), denominator);
    // A picture kept at its width is decoded whole; the others stream.
    double bytes = whole ? width * height * 4 : width * 4 * streamed_rows;
    if (header.progressive)
        bytes += coefficient_bytes(header);
    return bytes;
}

double png_decoding_bytes(const PictureHeader &header, bool whole)
{
    const double row = double(header.width) * 8;  // up to 16-bit RGBA
    if (whole || header.interlaced)
        return double(header.width) * double(header.height) * 4 * 2 + row;  // the picture and one copy
    return row * streamed_rows;
}

}  // namespace

qint64 read_ahead_cost(const PictureHeader &header, int target_width)
{
    if (header.kind == PictureHeader::Kind::Unknown || header.width <= 0 || header.height <= 0)
        return unknown_cost;
    const double target_height =
        std::max(1.0, std::floor(double(header.height) * target_width / double(header.width)));
    // Resampled pixels, transient PNG and JPEG: at most about 4 + 4 + 3 bytes a pixel.
    const double result = double(target_width) * target_height * 11;
    const bool whole = header.width == target_width;
    double decoding = 0;
    if (header.kind == PictureHeader::Kind::Jpeg) {
        const QSize full(int(header.width), int(header.height));
        const QSize target(target_width, int(std::min(target_height, 1e9)));
        decoding = jpeg_decoding_bytes(header, full, target);
    } else {
        decoding = png_decoding_bytes(header, whole);
    }
    return saturated(decoder_overhead + decoding + result);
}

qint64 held_bytes(const PreparedPicture &prepared)
{
    return prepared.pixels.sizeInBytes() + prepared.encoded_png.size() + prepared.encoded_jpeg.size();
}

}  // namespace ImgsPress
