#pragma once

// Small generators of the damaged and hostile pictures that the batch must
// survive: every input is made here from a few bytes, none is stored.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVector>
#include <vector>

namespace Hostile {

struct JpegOptions {
    bool progressive = false;
    bool arithmetic = false;
    int refinement_scans = 0;  // > 0: one scan per coefficient and bit, 694 for grey
    int restart_rows = 0;  // MCU rows between restart markers, 0 for none
};

// A JPEG of the picture (Grayscale8 stays grey) through libjpeg.
QByteArray encode_jpeg(const QImage &picture, const JpegOptions &options = {}, int quality = 90);

// How a CMYK JPEG stores its samples: with the Adobe marker as inverted
// CMYK or YCCK (as Photoshop writes them), or as plain CMYK without it.
enum class CmykStorage { AdobeCmyk, AdobeYcck, PlainCmyk };
// A CMYK JPEG of ink amounts (four a pixel, row by row, 0 = no ink),
// carrying the ICC profile when one is given.
QByteArray encode_cmyk_jpeg(const std::vector<uchar> &inks, int width, int height, CmykStorage storage,
                            const QByteArray &icc = {}, int quality = 90);
// A CMYK photo of the texture as Photoshop stores it (Adobe marker,
// inverted), carrying the profile.
QByteArray cmyk_jpeg_with_profile(const QByteArray &icc, int width = 80, int height = 60);

// The JPEG with the size its frame header declares replaced.
QByteArray with_declared_size(const QByteArray &jpeg, int width, int height);
// The JPEG with a segment inserted right after its start marker.
QByteArray with_segment_after_start(const QByteArray &jpeg, uchar marker, const QByteArray &payload);
// The JPEG with junk inserted before the first marker of that code.
QByteArray with_junk_before(const QByteArray &jpeg, uchar marker, int count);
// The JPEG cut right after its first scan header: the header reads, no row does.
QByteArray header_only(const QByteArray &jpeg);
// The JPEG whose entropy-coded data stops halfway, end marker kept.
QByteArray with_data_cut_short(const QByteArray &jpeg);
// The JPEG (with restart markers) whose third restart marker has the wrong
// number, or junk just before it.
QByteArray with_wrong_restart_marker(const QByteArray &jpeg);
QByteArray with_junk_before_restart_marker(const QByteArray &jpeg);
// An APP1 payload of EXIF data whose first IFD holds one entry; a SHORT
// or LONG value is stored in the entry as TIFF has it in that byte order.
struct ExifEntry {
    quint16 tag;
    quint16 type;
    quint32 count;
    quint32 value;
};
QByteArray exif_with_entries(bool little_endian, const QVector<ExifEntry> &entries, int declared_count = -1);
// The JPEG with count APP1 (XMP) and count APP2 (ICC, the same chunk
// again) segments of 64 KiB each after its start marker.
QByteArray with_many_app_segments(const QByteArray &jpeg, int count);
// An APP1 payload whose EXIF IFD offset is `offset`.
QByteArray exif_with_ifd_offset(quint32 offset);
// An APP2 payload of an ICC segment numbered 0 of 1 (numbers start at 1).
QByteArray broken_icc_segment();

// One PNG chunk: length, type, data and CRC.
QByteArray png_chunk(const char *type, const QByteArray &data);
// A PNG made chunk by chunk; raw_rows are the filtered rows before deflate.
QByteArray png_from_rows(int width, int height, int colour_type, bool interlaced, const QByteArray &raw_rows);
// The same of the zlib stream as given, its image data in chunks of chunk_bytes.
QByteArray png_from_stream(int width, int height, int colour_type, bool interlaced, const QByteArray &stream,
                           int chunk_bytes);
// A valid PNG of the picture (RGB888 or RGBA8888) through libpng, at its
// defaults or as given.
struct PngEncoding {
    bool interlaced = false;
    int filters = 0;  // libpng's PNG_FILTER_ flags; 0 for its choice
    int chunk_bytes = 0;  // of each image data chunk; 0 for libpng's
    int window_bits = 15;
    int level = -1;  // zlib's; -1 for its default
};
QByteArray encode_png(const QImage &picture, const PngEncoding &encoding);
QByteArray encode_png(const QImage &picture, bool interlaced = false);
QByteArray interlaced_png(const QImage &picture);

// A 1 x 1 grey PNG.
QByteArray tiny_png();
// A PNG's chunks from the signature on, and the PNG put back together from
// them; a chunk keeps its declared length and CRC as given.
struct PngChunk {
    QByteArray type;
    QByteArray data;
    quint32 declared_length;
    quint32 crc;
};
QVector<PngChunk> png_chunks(const QByteArray &png);
QByteArray png_from_chunks(const QVector<PngChunk> &chunks);
// A chunk whose length and CRC match its data.
PngChunk png_chunk_of(const char *type, const QByteArray &data);
// The PNG with a chunk inserted before its chunk number `at` (1 is right
// after IHDR), declaring `declared_length` bytes while holding only `data`:
// the file then ends inside it.
QByteArray with_chunk_cut_short(const QByteArray &png, int at, const char *type, quint32 declared_length,
                                const QByteArray &data);

// A GIF of a logical screen and frames, each frame a rectangle of 1 x 1
// pixel image data, whatever size it declares, after a comment extension
// when it has one.
struct GifFrame {
    int left, top, width, height;
    bool local_colours = false;
    QByteArray comment = {};
};
QByteArray gif_with_frames(int screen_width, int screen_height, const QVector<GifFrame> &frames);
// A GIF of one frame holding the picture in 256 colours (3 bits of red and
// green, 2 of blue), at `at` on a screen of that size.
QByteArray gif_of(const QImage &picture, const QSize &screen, const QPoint &at);
// A GIF whose screen and first frame are 0 x 0 pixels.
QByteArray zero_size_gif();

// A user's picture that must survive byte for byte: a quality-95 JPEG,
// 780 pixels wide, with an EXIF and a comment segment.
QByteArray users_jpeg();

// Lays out hostile folder entries, each "name=kind" or "name->target", in
// folder: kinds photo (a 400 x 300 JPEG), users_jpeg, cut_jpeg (users_jpeg
// cut in half), png (a 400 x 300 PNG) and fifo (Unix); "->" makes a
// symbolic link (Unix), whose target need not exist. "{elsewhere}" stands
// for the folder outside both working folders. The bytes a kind stands for:
QByteArray bytes_of_kind(const QString &kind);
void lay_out(const QString &folder, const QString &elsewhere, const QStringList &entries);

// How a picture is swapped for another of the same size and modification
// time while the batch runs, as the tools that keep times do.
enum class Swap {
    CopyMovedOver,  // a copy written beside it takes its name (mv, sync clients): another file
    RewrittenInPlace,  // its bytes overwritten, its time put back (cp -p, rsync --inplace): the same file
};
// Both padded with zero bytes after their end to one size.
void pad_to_one_size(QByteArray *one, QByteArray *other);
// Sets a modification time of whole seconds, which every file system keeps exactly.
void set_plain_time(const QString &path);
// Swaps the file at path, of the plain time, for bytes of its size; the time stays.
void swap_keeping_size_and_time(const QString &path, const QByteArray &bytes, Swap how);

// PNG chunks as large as libpng keeps them: an iCCP of an RGB profile of
// nearly 8 MiB, deflated to a few KiB and made its own by the id in the
// profile's header, and an eXIf of nearly 8 MiB (Orientation 1).
QByteArray large_iccp_data(quint32 id = 0);
QByteArray large_exif_data();

// Every hostile input of the batch's regression set, by file name.
struct Input {
    QString name;
    QByteArray bytes;
};
QVector<Input> all_inputs();
// The same as the run's fixture wrote them (HOSTILE_INPUTS, read once), or
// made here when it has not (a suite run on its own, or under Wine).
const QVector<Input> &inputs_of_the_run();

// Small CMYK JPEGs, each carrying the profile with an ID of its own.
QVector<Input> cmyk_jpegs_with_distinct_profiles(int count, const QByteArray &icc);
// Small PNGs (8 KiB), each carrying a profile of nearly 8 MiB of its own.
QVector<Input> pngs_with_distinct_large_profiles(int count);

}  // namespace Hostile
