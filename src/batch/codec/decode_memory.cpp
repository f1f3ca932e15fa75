#include "batch/codec/decode_memory.h"

#include "batch/codec/exif_orientation.h"
#include "batch/codec/jpeg_markers.h"

namespace ImgsPress {

namespace {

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

void add_jpeg(const DecodeFacts &facts, const QSize &target, bool whole, DecoderLoad &load)
{
    const QSize stored_target = orientation_swaps_axes(facts.orientation) ? target.transposed() : target;
    const int denominator = whole ? 1 : jpeg_scale_denominator(facts.stored, stored_target);
    load.decoded = QSize(int(ceil_div(facts.stored.width(), denominator)),
                         int(ceil_div(facts.stored.height(), denominator)));
    load.row_bytes = qint64(load.decoded.width()) * facts.channels;
    load.checked_bytes = facts.coefficient_bytes;
}

// Turned upright into a second copy: of the picture decoded whole, or of the small result.
void add_turned_copy(const DecodeFacts &facts, const QSize &target, bool whole, DecoderLoad &load)
{
    if (facts.orientation != 1 && !load.rows_streamed)
        load.whole_bytes += whole ? image_bytes(load.row_bytes, load.decoded.height())
                                  : qint64(target.width()) * target.height() * facts.channels;
}

// Inflating at once is a choice of the reader within its own bound, never
// a reason to refuse: held, not checked against the whole-decode limit.
void add_png(const DecodeFacts &facts, DecoderLoad &load)
{
    load.row_bytes = qint64(facts.stored.width()) * facts.channels;
    load.whole_bytes += facts.whole_inflate_bytes;
    if (!facts.interlaced)
        return;
    const qint64 picture = image_bytes(load.row_bytes, facts.stored.height());
    load.whole_bytes += picture;
    load.checked_bytes = picture;
}

// A GIF's frame decoded alone is the picture itself only when it covers
// the canvas and the picture is decoded whole; else it is held beside the
// canvas or its rows.
void add_qt(const DecodeFacts &facts, bool whole, DecoderLoad &load)
{
    const bool gif = facts.canvas.isValid();
    const bool frame_is_picture = whole && facts.gif_frame == QRect(QPoint(0, 0), facts.stored);
    const qint64 decoded = !gif ? pixels_of(facts.stored)
        : frame_is_picture      ? 0
                                : pixels_of(facts.gif_frame.size());
    load.row_bytes = qint64(facts.stored.width()) * qt_pixel_bytes;
    load.whole_bytes += decoded * qt_pixel_bytes;
    load.checked_bytes = whole_picture_pixel_bytes * pixels_of(facts.stored);
}

}  // namespace

DecoderLoad decoder_load(const DecodeFacts &facts, const QSize &target)
{
    const QSize upright = upright_size(facts);
    const bool whole = target == upright;
    DecoderLoad load;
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
        load.checked_bytes = whole_picture_pixel_bytes * pixels_of(upright);
    load.state_bytes = decoder_state_bytes(load.row_bytes);
    return load;
}

QSize upright_size(const DecodeFacts &facts)
{
    return orientation_swaps_axes(facts.orientation) ? facts.stored.transposed() : facts.stored;
}

bool resized_rows_stream(const DecodeFacts &facts, const QSize &target)
{
    return target != upright_size(facts) && (facts.orientation == 1 || facts.orientation == 2);
}

qint64 header_checked_bytes(const DecodeFacts &facts)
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

}  // namespace ImgsPress
