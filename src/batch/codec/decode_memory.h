#pragma once

#include <QRect>
#include <QSize>
#include <QtGlobal>

namespace ImgsPress {

// Which decoder reads a picture.
enum class Decoder { Jpeg, Png, Qt };

// What a decoder's header read says about a picture: everything the memory
// of its decode follows from.
struct HeaderFacts {
    Decoder decoder = Decoder::Qt;
    QSize stored;  // as the decoder hands it on at full scale; turned upright after
    int channels = 4;  // bytes of a decoded pixel: 1 grey, 3 colour, 4 with alpha
    int orientation = 1;  // the Exif orientation of a JPEG or a PNG
    qint64 coefficient_bytes = 0;  // a JPEG of several scans holds every DCT coefficient
    // The segments or chunks a decoder keeps: a JPEG's first Exif and its
    // ICC profile, a PNG's profile and eXIf (what a JPEG's ICC chunks hold
    // while the profile is put together is the header read's).
    qint64 kept_bytes = 0;
    qint64 profile_bytes = 0;  // what Little CMS holds while a CMYK JPEG's profile is sampled
    // A PNG's profile and Exif, copied into the picture's colour space and
    // its metadata, which keep them past the decoder; its JPEG embeds the profile.
    qint64 carried_profile_bytes = 0;
    qint64 carried_exif_bytes = 0;
    bool interlaced = false;  // a PNG whose rows come in seven passes: decoded whole
    qint64 whole_inflate_bytes = 0;  // a PNG inflated at once: its compressed image data and filtered rows
    QSize canvas;  // what Qt's GIF reader may allocate, from the screen and every frame
    QRect gif_frame;  // a GIF's first frame on its canvas (stored), which Qt's reader decodes alone
};

// The one account of what a decode for target holds. A target equal to
// the upright size means the picture decoded whole, kept at its width.
struct DecodeMemory {
    QSize decoded;  // what the decoder hands on: upright, or as stored when turned afterwards
    qint64 row_bytes = 0;  // one decoded row
    qint64 whole_bytes = 0;  // held through the decode: coefficients, segments, a picture held whole
    qint64 state_bytes = 0;  // the decoder's tables, input buffer and rows of context
    QSize resampled;  // the resampler's target, as stored: turned back when the orientation swaps the axes
    bool rows_streamed = false;  // resized rows go to the encoder as they are made: the result is never whole
    qint64 carried_bytes = 0;  // kept past the decoder by the picture and its metadata
    qint64 embedded_profile_bytes = 0;  // the colour profile the picture's JPEG embeds
    // What the whole-decode limit counts once the target is known: the
    // largest buffer held whole, a picture at the most bytes a pixel it may take.
    qint64 largest_whole_buffer = 0;
};

DecodeMemory memory_of_decode(const HeaderFacts &facts, const QSize &target);

// The memory, in bytes, that preparing one picture for target takes at
// its peak, from what its decoder's header read says: the decoder's whole
// buffers and rows, the resampler's window, the result (a few rows when
// they stream into the encoder, load.rows_streamed) and its encoded
// JPEG when it is held (jpeg_held) rather than written as it is encoded.
// target equal to source means a picture kept at its width, decoded whole.
// Saturates instead of overflowing.
qint64 preparation_bytes(const DecodeMemory &load, const QSize &source, const QSize &target, bool jpeg_held);

// The size once turned upright by the orientation.
QSize upright_size(const HeaderFacts &facts);

// True when a decode for target is resampled and its rows come out in the
// order they are written: an orientation that turns nothing, or only
// mirrors each row. Such rows are encoded as they are made.
bool resized_rows_stream(const HeaderFacts &facts, const QSize &target);

// What the whole-decode limit counts from the header alone, whatever the
// target: a multi-scan JPEG's coefficients, a GIF's canvas.
qint64 header_largest_whole_buffer(const HeaderFacts &facts);

// The decoder's own memory beside the pixels for rows of row_bytes.
qint64 decoder_state_bytes(qint64 row_bytes);

// Most bytes libpng may hold for one chunk: a colour profile once
// inflated, an eXIf.
constexpr qint64 max_png_chunk_bytes = qint64(8) << 20;

// The most a decoder's header read holds, from the file's first bytes
// until its facts are known: its tables and input buffer, and what it
// keeps of the segments or chunks before the image data.
qint64 header_read_bytes(Decoder decoder);

// Little CMS keeps a profile's transform tables as 16-bit or float
// entries. The most one table may take so: real printing profiles need a
// few hundred KiB; the profile check refuses more.
constexpr qint64 max_profile_table_bytes = qint64(4) << 20;

// What Little CMS holds at most while a conversion from a profile of
// profile_bytes into sRGB is made and sampled, through a table of
// table_bytes: its copy of the profile, four copies of the table at the
// peak (read, copied into the transform, and again for the black point),
// the sRGB side and the transform.
qint64 profile_transform_bytes(qint64 profile_bytes, qint64 table_bytes);

// The decoder's scale denominator (1, 2, 4 or 8) for a resize from full to target.
int jpeg_scale_denominator(const QSize &full, const QSize &target);

}  // namespace ImgsPress
