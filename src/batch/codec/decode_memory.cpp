#include "batch/codec/decode_memory.h"

#include "batch/codec/exif_orientation.h"
#include "batch/codec/jpeg_markers.h"
#include "batch/resample/row_resampler.h"

#include <algorithm>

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
double result_channels(const DecodeMemory &load)
{
    const double channels = load.decoded.width() > 0 ? double(load.row_bytes) / load.decoded.width() : 4;
    return channels <= 1 ? 1 : channels <= 3 ? 3 : 4;
}

// Tables, the input buffer, libpng's zlib window, with room: measured at
// about 150 KiB for libjpeg and libpng with the JPEG encoder beside them.
constexpr qint64 decoder_tables = 256 * 1024;
// A JPEG segment's payload at most.
constexpr qint64 max_jpeg_segment_bytes = 64 * 1024;
// A PNG's Exif is copied into the metadata the encoder takes and into the
// prepared picture's.
constexpr qint64 exif_copies = 2;
// Rows the decoder keeps for upsampling and its context, at most.
constexpr qint64 decoder_rows = 32;
// A picture held whole may take four bytes a pixel, and a copy of it into
// the encoder's or the resampler's layout (or a GIF's disposal copy).
constexpr qint64 whole_picture_pixel_bytes = 2 * 4;
// Qt's readers decode into 32-bit pixels.
constexpr int qt_pixel_bytes = 4;
// Copies of a profile's table that Little CMS holds at once, and what it
// holds beside them: measured at 2.9 to 4.1 copies and 100 KiB over
// Ghostscript's profiles and tables of every kind up to 9 MiB.
constexpr qint64 profile_table_copies = 4;
constexpr qint64 profile_engine_bytes = 256 * 1024;

qint64 ceil_div(qint64 value, qint64 by)
{
    return (value + by - 1) / by;
}

qint64 pixels_of(const QSize &size)
{
    return qint64(size.width()) * size.height();
}

// Rows of a QImage start on four-byte boundaries.
qint64 image_bytes(qint64 row_bytes, int height)
{
    return ceil_div(row_bytes, 4) * 4 * height;
}

void add_jpeg(const HeaderFacts &facts, const QSize &target, bool whole, DecodeMemory &load)
{
    const QSize stored_target = orientation_swaps_axes(facts.orientation) ? target.transposed() : target;
    const int denominator = whole ? 1 : jpeg_scale_denominator(facts.stored, stored_target);
    load.decoded = QSize(int(ceil_div(facts.stored.width(), denominator)),
                         int(ceil_div(facts.stored.height(), denominator)));
    load.row_bytes = qint64(load.decoded.width()) * facts.channels;
    load.largest_whole_buffer = facts.coefficient_bytes;
}

// Turned upright into a second copy: of the picture decoded whole, or of the small result.
void add_turned_copy(const HeaderFacts &facts, const QSize &target, bool whole, DecodeMemory &load)
{
    if (facts.orientation != 1 && !load.rows_streamed)
        load.whole_bytes += whole ? image_bytes(load.row_bytes, load.decoded.height())
                                  : qint64(target.width()) * target.height() * facts.channels;
}

// Inflating at once is a choice of the reader within its own bound, never
// a reason to refuse: held, not checked against the whole-decode limit.
void add_png(const HeaderFacts &facts, DecodeMemory &load)
{
    load.row_bytes = qint64(facts.stored.width()) * facts.channels;
    load.whole_bytes += facts.whole_inflate_bytes;
    if (!facts.interlaced)
        return;
    const qint64 picture = image_bytes(load.row_bytes, facts.stored.height());
    load.whole_bytes += picture;
    load.largest_whole_buffer = picture;
}

// A GIF's frame decoded alone is the picture itself only when it covers
// the canvas and the picture is decoded whole; else it is held beside the
// canvas or its rows.
void add_qt(const HeaderFacts &facts, bool whole, DecodeMemory &load)
{
    const bool gif = facts.canvas.isValid();
    const bool frame_is_picture = whole && facts.gif_frame == QRect(QPoint(0, 0), facts.stored);
    const qint64 decoded = !gif ? pixels_of(facts.stored)
        : frame_is_picture      ? 0
                                : pixels_of(facts.gif_frame.size());
    load.row_bytes = qint64(facts.stored.width()) * qt_pixel_bytes;
    load.whole_bytes += decoded * qt_pixel_bytes;
    load.largest_whole_buffer = whole_picture_pixel_bytes * pixels_of(facts.stored);
}

}  // namespace

DecodeMemory memory_of_decode(const HeaderFacts &facts, const QSize &target)
{
    const QSize upright = upright_size(facts);
    const bool whole = target == upright;
    DecodeMemory load;
    load.decoded = facts.stored;
    load.resampled = orientation_swaps_axes(facts.orientation) ? target.transposed() : target;
    load.rows_streamed = resized_rows_stream(facts, target);
    load.carried_bytes = facts.carried_profile_bytes + exif_copies * facts.carried_exif_bytes;
    load.embedded_profile_bytes = facts.carried_profile_bytes;
    load.whole_bytes = facts.coefficient_bytes + facts.kept_bytes + load.carried_bytes + facts.profile_bytes;
    switch (facts.decoder) {
    case Decoder::Jpeg:
        add_jpeg(facts, target, whole, load);
        break;
    case Decoder::Png:
        add_png(facts, load);
        break;
    case Decoder::Qt:
        add_qt(facts, whole, load);
        break;
    }
    add_turned_copy(facts, target, whole, load);
    if (whole)
        load.largest_whole_buffer = whole_picture_pixel_bytes * pixels_of(upright);
    load.state_bytes = decoder_state_bytes(load.row_bytes);
    return load;
}

QSize upright_size(const HeaderFacts &facts)
{
    return orientation_swaps_axes(facts.orientation) ? facts.stored.transposed() : facts.stored;
}

bool resized_rows_stream(const HeaderFacts &facts, const QSize &target)
{
    return target != upright_size(facts) && (facts.orientation == 1 || facts.orientation == 2);
}

qint64 header_largest_whole_buffer(const HeaderFacts &facts)
{
    if (facts.decoder == Decoder::Jpeg)
        return facts.coefficient_bytes;
    if (facts.decoder == Decoder::Qt && facts.canvas.isValid())
        return whole_picture_pixel_bytes * pixels_of(facts.canvas);
    return 0;
}

qint64 decoder_state_bytes(qint64 row_bytes)
{
    return decoder_tables + decoder_rows * row_bytes;
}

qint64 header_read_bytes(Decoder decoder)
{
    switch (decoder) {
    case Decoder::Jpeg:
        // The first Exif segment, the ICC chunks and the profile they make.
        return decoder_tables + max_jpeg_segment_bytes + 2 * JpegMarkers::max_icc_bytes;
    case Decoder::Png:
        // The profile and the eXIf, and libpng's read buffer for the eXIf.
        return decoder_tables + 3 * max_png_chunk_bytes;
    case Decoder::Qt:
        break;
    }
    return decoder_tables;
}

qint64 profile_transform_bytes(qint64 profile_bytes, qint64 table_bytes)
{
    return profile_bytes + profile_table_copies * table_bytes + profile_engine_bytes;
}

int jpeg_scale_denominator(const QSize &full, const QSize &target)
{
    int denominator = 1;
    for (int candidate : {2, 4, 8}) {
        const int width = (full.width() + candidate - 1) / candidate;
        const int height = (full.height() + candidate - 1) / candidate;
        if (width < 2 * target.width() || height < 2 * target.height())
            break;
        denominator = candidate;
    }
    return denominator;
}

qint64 preparation_bytes(const DecodeMemory &load, const QSize &source, const QSize &target, bool jpeg_held)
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

}  // namespace ImgsPress
