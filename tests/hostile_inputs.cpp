/*
 * Builds the JPEG, PNG and GIF bytes the tests feed to the picture code, from ordinary pictures to
 * ones with false sizes, cut data or wrong checksums. JPEGs come out of one libjpeg encoder and
 * are then changed by functions that take the bytes by const reference and return a patched copy,
 * so one base picture serves many cases. PNGs are encoded by libpng, built from a raw row stream,
 * or split into chunks, altered and joined again; GIFs are written by hand. Further helpers put
 * such bytes into files and swap a file's contents under an unchanged size and time. all_inputs
 * gathers the named set, and inputs_of_the_run settles once per process which set the tests use.
 */
#include "hostile_inputs.h"

#include "exif_inputs.h"
#include "icc_inputs.h"
#include "test_support.h"

#include "batch/codec/picture_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <jpeglib.h>
#include <png.h>
#include <vector>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

namespace Hostile {

namespace {

// Entropy-coded data follows this segment, so segment lengths can't be followed past it and the
// header walk ends here.
constexpr uchar start_of_scan = 0xDA;

// High byte first, as in JPEG lengths and frame sizes: 780 is 0x030C and gives 03 0C. Bits above
// the low 16 are dropped.
QByteArray big_endian16(int value)
{
    QByteArray bytes(2, '\0');
    bytes[0] = char((value >> 8) & 0xFF);
    bytes[1] = char(value & 0xFF);
    return bytes;
}

// The order of PNG lengths, sizes and CRCs; 0x3FFFFFFF gives 3F FF FF FF.
QByteArray big_endian32(quint32 value)
{
    return big_endian16(int(value >> 16)) + big_endian16(int(value & 0xFFFF));
}

// The caller must make sure that four bytes are there. The cast to uchar keeps a byte of 0x80 or
// more from being sign-extended and filling the higher bits with ones.
quint32 big_endian32_at(const QByteArray &bytes, int at)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | uchar(bytes[at + i]);
    return value;
}

// Here `at` is the offset of the segment's 0xFF. The stored length counts its own two bytes but
// not the marker's two, so the next segment starts at + 2 + length: a length of 16 puts it 18
// bytes on.
int segment_length(const QByteArray &jpeg, int at)
{
    return (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
}

// Offset of the first marker `code` among the segments up to the first
// scan header; -1 when there is none.
int marker_at(const QByteArray &jpeg, uchar code)
{
    // Skips the two bytes of the start marker.
    int at = 2;
    while (at < jpeg.size() && uchar(jpeg[at]) != 0xFF)
        ++at;  // junk after the start marker
    // The bound leaves room for the marker and both length bytes, which segment_length reads. Junk
    // is passed over only right after the start marker; a byte other than 0xFF where a later
    // segment should begin ends the walk with -1.
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const uchar marker = uchar(jpeg[at + 1]);
        if (marker == code)
            return at;
        // Tested after the match, so that a search for the scan header itself succeeds.
        if (marker == start_of_scan)
            return -1;
        at += 2 + segment_length(jpeg, at);
    }
    return -1;
}

// Tries Huffman-coded baseline, extended and progressive frames (C0 to C2), then arithmetic-coded
// sequential and progressive ones (C9, CA), each with a walk of its own. qFatal ends the process,
// so callers needn't check for -1.
int frame_header_at(const QByteArray &jpeg)
{
    for (uchar code : {0xC0, 0xC1, 0xC2, 0xC9, 0xCA}) {
        const int at = marker_at(jpeg, code);
        if (at >= 0)
            return at;
    }
    qFatal("no frame header");
}

// Offset of the first byte after the first scan header. The JPEG must have a scan header that
// marker_at can reach.
int data_start(const QByteArray &jpeg)
{
    const int scan = marker_at(jpeg, start_of_scan);
    return scan + 2 + segment_length(jpeg, scan);
}

int third_restart_marker(const QByteArray &jpeg)
{
    int found = 0;
    // The mask matches D0 to D7, the eight restart markers. A data byte of 0xFF is stored with 00
    // after it, so such a pair can't be picture data. The count goes up only when both byte tests
    // hold, since && stops at the first that fails.
    for (int at = data_start(jpeg); at + 1 < jpeg.size(); ++at)
        if (uchar(jpeg[at]) == 0xFF && (uchar(jpeg[at + 1]) & 0xF8) == 0xD0 && ++found == 3)
            return at;
    qFatal("fewer than three restart markers");
}

// Grey: the DC scan, then every AC coefficient on its own from bit 10 down
// to bit 0, one scan per bit: 1 + 63 * 11 = 694 scans.
std::vector<jpeg_scan_info> many_grey_scans()
{
    std::vector<jpeg_scan_info> scans;
    // Each entry holds the number of components, their indexes, the first and last coefficient,
    // and the high and low bit positions. This one sends coefficient 0 at full precision.
    scans.push_back({1, {0, 0, 0, 0}, 0, 0, 0, 0});
    constexpr int top_bit = 10;
    for (int k = 1; k < 64; ++k) {
        scans.push_back({1, {0, 0, 0, 0}, k, k, 0, top_bit});
        // Ten refinements, from (10, 9) down to (1, 0), make 11 scans with the one above. Each
        // names the last scan's low bit as its high bit, which libjpeg demands of a progressive
        // script.
        for (int bit = top_bit; bit > 0; --bit)
            scans.push_back({1, {0, 0, 0, 0}, k, k, bit, bit - 1});
    }
    return scans;
}

// libpng's write callback: it is called many times for a picture, and the I/O pointer is the
// QByteArray encode_png registered.
void append_to_array(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), int(length));
}

QImage plain_picture(int width, int height)
{
    return textured_picture(width, height);
}

// PNG's CRC-32 taken bit by bit, lowest bit first: it starts from all ones and is inverted at the
// end, so no bytes at all give 0. Callers must pass the chunk's type and data together, without
// the length.
quint32 crc_of(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= uchar(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

}  // namespace

// The length counts the data alone while the CRC covers type and data; an empty chunk is thus 12
// bytes long. The type must be four letters.
QByteArray png_chunk(const char *type, const QByteArray &data)
{
    const QByteArray body = QByteArray(type) + data;
    return big_endian32(quint32(data.size())) + body + big_endian32(crc_of(body));
}

namespace {

// The one libjpeg encoder of the tests: the defaults for the colour space
// and quality, then set_up's changes; the ICC profile (if any) is written
// after the start marker, and row(y) gives each row's samples.
QByteArray encode_rows(int width, int height, int components, J_COLOR_SPACE space, int quality,
                       const std::function<void(jpeg_compress_struct *)> &set_up, const QByteArray &icc,
                       const std::function<const uchar *(int)> &row)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    // The standard handler prints a message and exits the process on a fatal error, so a failed
    // encoding never returns to the caller. It has to be in place before jpeg_create_compress,
    // which can already report errors.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer and replaces it as the data grows; pointer and size are final
    // only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = space;
    // The defaults depend on in_color_space, so that is set first. set_up comes after the defaults
    // and the quality, which would overwrite its changes, and before jpeg_start_compress, which
    // acts on them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    set_up(&info);
    jpeg_start_compress(&info, TRUE);
    // libjpeg takes extra markers only between jpeg_start_compress and the first row. A profile
    // too large for one segment is split over several.
    if (!icc.isEmpty())
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET *>(icc.constData()),
                               unsigned(icc.size()));
    while (info.next_scanline < info.image_height) {
        // The pointer from row need only hold until the write returns, so a caller may reuse one
        // buffer. The const_cast is there for libjpeg's type; the encoder only reads the samples.
        JSAMPROW samples = const_cast<JSAMPROW>(row(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &samples, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Copies the bytes out first: jpeg_destroy_compress leaves the memory destination's buffer to
    // the caller, who must free it.
    const QByteArray data(reinterpret_cast<const char *>(buffer), int(size));
    std::free(buffer);
    return data;
}

}  // namespace

// A Grayscale8 picture is stored with one component; any other format is converted to RGB, and an
// alpha channel is lost.
QByteArray encode_jpeg(const QImage &picture, const JpegOptions &options, int quality)
{
    const bool grey = picture.format() == QImage::Format_Grayscale8;
    const QImage image = grey ? picture : picture.convertToFormat(QImage::Format_RGB888);
    // The encoder keeps only a pointer to the script, so the vector has to outlive encode_rows.
    const std::vector<jpeg_scan_info> scans = many_grey_scans();
    const auto set_up = [&](jpeg_compress_struct *info) {
        info->arith_code = options.arithmetic ? TRUE : FALSE;
        // Counted in rows of blocks, 0 for no markers. With 1, a 400 x 300 colour picture in
        // libjpeg's default 16 x 16 units has 19 rows and so 18 markers, enough for
        // third_restart_marker.
        info->restart_in_rows = options.restart_rows;
        // Works as a switch, not a count: any value above 0 selects the whole 694-scan script,
        // whatever `progressive` says. The script names component 0 alone, so the picture must be
        // grey.
        if (options.refinement_scans > 0) {
            info->scan_info = scans.data();
            info->num_scans = int(scans.size());
        } else if (options.progressive) {
            jpeg_simple_progression(info);
        }
    };
    return encode_rows(image.width(), image.height(), grey ? 1 : 3, grey ? JCS_GRAYSCALE : JCS_RGB, quality,
                       set_up, {}, [&](int y) { return image.constScanLine(y); });
}

// The inks come as four bytes a pixel, row after row, with 255 for full ink, and must hold width *
// height * 4 bytes. The Adobe storages write them inverted, 0 for full ink; PlainCmyk writes them
// as they are.
QByteArray encode_cmyk_jpeg(const std::vector<uchar> &inks, int width, int height, CmykStorage storage,
                            const QByteArray &icc, int quality)
{
    const bool adobe = storage != CmykStorage::PlainCmyk;
    const auto set_up = [&](jpeg_compress_struct *info) {
        if (storage == CmykStorage::AdobeYcck)
            jpeg_set_colorspace(info, JCS_YCCK);
        // Set after the colour space, because libjpeg turns this marker on for both CMYK and YCCK;
        // PlainCmyk needs it off again.
        info->write_Adobe_marker = adobe ? TRUE : FALSE;
    };
    // One row buffer, overwritten by each call of row; encode_rows has written a row before it
    // asks for the next.
    std::vector<uchar> stored(size_t(width) * 4);
    const auto row = [&](int y) {
        const uchar *source = &inks[size_t(y) * width * 4];
        for (size_t i = 0; i < stored.size(); ++i)
            stored[i] = adobe ? uchar(255 - source[i]) : source[i];
        return stored.data();
    };
    return encode_rows(width, height, 4, JCS_CMYK, quality, set_up, icc, row);
}

QByteArray cmyk_jpeg_with_profile(const QByteArray &icc, int width, int height)
{
    const QImage texture = textured_picture(width, height);
    std::vector<uchar> inks;
    for (int y = 0; y < texture.height(); ++y)
        for (int x = 0; x < texture.width(); ++x) {
            const QRgb rgb = texture.pixel(x, y);
            // Cyan, magenta and yellow are the complements of red, green and blue, so white gets
            // no colour ink.
            for (const int channel : {qRed(rgb), qGreen(rgb), qBlue(rgb)})
                inks.push_back(uchar(255 - channel));
            // Black rises from left to right, so the fourth channel isn't flat: at a width of 64,
            // x = 32 gives 90 and the last column 177.
            inks.push_back(uchar(x * 180 / texture.width()));
        }
    return encode_cmyk_jpeg(inks, texture.width(), texture.height(), CmykStorage::AdobeCmyk, icc);
}

// Changes only what the frame header claims; the scan data stays that of the small picture. This
// is how a tiny file declares 65500 x 65500.
QByteArray with_declared_size(const QByteArray &jpeg, int width, int height)
{
    QByteArray patched = jpeg;
    const int at = frame_header_at(jpeg);
    // Marker (2), length (2) and precision (1) come before the height, and the width follows it.
    // Each has 16 bits: 65500 is stored as FF DC.
    patched.replace(at + 5, 2, big_endian16(height));
    patched.replace(at + 7, 2, big_endian16(width));
    return patched;
}

// The segment goes directly behind the start marker, so in nested calls the outermost one's
// segment comes first in the file. The payload may have at most 65533 bytes, since the 16-bit
// length counts itself too.
QByteArray with_segment_after_start(const QByteArray &jpeg, uchar marker, const QByteArray &payload)
{
    const QByteArray segment =
        QByteArray(1, char(0xFF)) + char(marker) + big_endian16(payload.size() + 2) + payload;
    QByteArray result = jpeg;
    result.insert(2, segment);
    return result;
}

QByteArray with_junk_before(const QByteArray &jpeg, uchar marker, int count)
{
    const int at = marker_at(jpeg, marker);
    if (at < 0)
        qFatal("no marker %02x", marker);
    QByteArray junk(count, '\0');
    // Gives 11, 22, 33 and so on. The count must stay below 15, as the fifteenth byte would be FF
    // and look like the start of a marker.
    for (int i = 0; i < count; ++i)
        junk[i] = char(0x11 * (i + 1));
    QByteArray result = jpeg;
    result.insert(at, junk);
    return result;
}

// Ends right after the first scan header: no picture data and no end marker.
QByteArray header_only(const QByteArray &jpeg)
{
    return jpeg.left(data_start(jpeg));
}

QByteArray with_data_cut_short(const QByteArray &jpeg)
{
    const int start = data_start(jpeg);
    // Half of the data between the scan header and the two-byte end marker: with data from 600 in
    // a file of 10602 bytes, the cut is at 5600.
    int cut = start + (jpeg.size() - 2 - start) / 2;
    // Keeps the cut from splitting a stuffed FF 00 pair or a marker, which would leave a stray FF
    // before the new end marker.
    if (uchar(jpeg[cut - 1]) == 0xFF)
        --cut;
    return jpeg.left(cut) + QByteArray("\xFF\xD9", 2);
}

QByteArray with_wrong_restart_marker(const QByteArray &jpeg)
{
    QByteArray result = jpeg;
    const int at = third_restart_marker(jpeg);
    // Moves the number two ahead and wraps within D0 to D7. Restart markers count from D0, so the
    // third is D2 and becomes D4.
    result[at + 1] = char(0xD0 + (uchar(jpeg[at + 1]) - 0xD0 + 2) % 8);
    return result;
}

QByteArray with_junk_before_restart_marker(const QByteArray &jpeg)
{
    QByteArray result = jpeg;
    // None of the three bytes is FF, so they read as surplus data ahead of the marker and not as
    // another marker.
    result.insert(third_restart_marker(jpeg), QByteArray("\x11\x22\x33", 3));
    return result;
}

// An Exif payload with a single directory, to go behind an APP1 marker. A declared_count of 0 or
// more is written in place of the true count, so it can promise more entries than there are; a
// negative one means the true count.
QByteArray exif_with_entries(bool little_endian, const QVector<ExifEntry> &entries, int declared_count)
{
    const auto put = [little_endian](QByteArray &out, quint32 value, int length) {
        for (int i = 0; i < length; ++i) {
            // For 0x0112 in two bytes, little-endian gives 12 01 and big-endian 01 12.
            const int shift = little_endian ? 8 * i : 8 * (length - 1 - i);
            out += char((value >> shift) & 0xFF);
        }
    };
    QByteArray payload("Exif\0\0", 6);
    payload += little_endian ? QByteArray("II") : QByteArray("MM");
    put(payload, 42, 2);
    // Offsets count from the byte-order letters, not from "Exif", so the directory right behind
    // the 8-byte TIFF header is at 8.
    put(payload, 8, 4);
    put(payload, quint32(declared_count >= 0 ? declared_count : entries.size()), 2);
    for (const ExifEntry &entry : entries) {
        put(payload, entry.tag, 2);
        put(payload, entry.type, 2);
        put(payload, entry.count, 4);
        // Type 3 is a 16-bit value, which sits in the first two bytes of the four-byte field in
        // either byte order; the padding keeps every entry at 12 bytes.
        const int length = entry.type == 3 ? 2 : 4;
        put(payload, entry.value, length);
        payload += QByteArray(4 - length, '\0');
    }
    put(payload, 0, 4);  // no next IFD
    return payload;
}

// Puts `count` rounds of an XMP and an ICC segment behind the start marker. 65533 is the largest
// payload a segment can hold, so 32 rounds, 64 segments, come to about 4 MiB.
QByteArray with_many_app_segments(const QByteArray &jpeg, int count)
{
    const QByteArray xmp = QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + QByteArray(65533 - 29, 'x');
    const QByteArray icc = icc_chunk(QByteArray(65533 - 14, 'y'), 1, 2);
    QByteArray segments;
    for (int i = 0; i < count; ++i)
        for (const auto &[marker, payload] : {std::pair<uchar, QByteArray>(0xE1, xmp), {0xE2, icc}})
            segments += char(0xFF) + QByteArray(1, char(marker)) + big_endian16(payload.size() + 2) + payload;
    return jpeg.left(2) + segments + jpeg.mid(2);
}

// The offset is written low byte first, to match "II": 0x7FFFFFFF becomes FF FF FF 7F and points
// far past the payload. An offset of 8 lands on the zero bytes behind the header, which read as a
// directory without entries.
QByteArray exif_with_ifd_offset(quint32 offset)
{
    QByteArray payload("Exif\0\0II\x2A\0", 10);
    for (int i = 0; i < 4; ++i)
        payload += char((offset >> (8 * i)) & 0xFF);
    payload += QByteArray(8, '\0');
    return payload;
}

// ICC segments are numbered from 1, so number 0 of 1 fits no place in the sequence.
QByteArray broken_icc_segment()
{
    return QByteArray("ICC_PROFILE\0", 12) + char(0) + char(1) + QByteArray(16, 'x');
}

// The header states the size as given, without a check against the stream, so the two can disagree
// at will. chunk_bytes must be above 0 or the loop won't advance; an empty stream gives a PNG
// without image data.
QByteArray png_from_stream(int width, int height, int colour_type, bool interlaced, const QByteArray &stream,
                           int chunk_bytes)
{
    QByteArray header = big_endian32(quint32(width)) + big_endian32(quint32(height));
    header += char(8);  // bit depth
    header += char(colour_type);
    header += QByteArray(2, '\0');  // compression, filter method
    header += char(interlaced ? 1 : 0);
    QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header);
    for (int at = 0; at < stream.size(); at += chunk_bytes)
        png += png_chunk("IDAT", stream.mid(at, chunk_bytes));
    return png + png_chunk("IEND", QByteArray());
}

// raw_rows must already hold the filter byte in front of each row. There may be far fewer rows
// than the header declares.
QByteArray png_from_rows(int width, int height, int colour_type, bool interlaced, const QByteArray &raw_rows)
{
    const QByteArray deflated = qCompress(raw_rows, 9).mid(4);  // without Qt's length prefix
    return png_from_stream(width, height, colour_type, interlaced, deflated,
                           std::max(1, int(deflated.size())));
}

QByteArray interlaced_png(const QImage &picture)
{
    return encode_png(picture, true);
}

QByteArray encode_png(const QImage &picture, bool interlaced)
{
    PngEncoding encoding;
    encoding.interlaced = interlaced;
    return encode_png(picture, encoding);
}

QByteArray encode_png(const QImage &picture, const PngEncoding &encoding)
{
    const bool alpha = picture.hasAlphaChannel();
    const QImage image = picture.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    QByteArray data;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &data, append_to_array, nullptr);
    // Zero leaves the filters, and below the chunk size, to libpng. These settings have to come
    // before the rows, when the compressor is started.
    if (encoding.filters != 0)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, encoding.filters);
    // libpng sends the compressed data out whenever this buffer is full, so its size bounds the
    // data of one IDAT chunk.
    if (encoding.chunk_bytes != 0)
        png_set_compression_buffer_size(png, png_size_t(encoding.chunk_bytes));
    png_set_compression_window_bits(png, encoding.window_bits);
    png_set_compression_level(png, encoding.level);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 encoding.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Seven passes for an interlaced picture, otherwise one. Every pass is given all the full
    // rows, and libpng picks the pixels that belong to it.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < image.height(); ++y)
            png_write_row(png, image.constScanLine(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return data;
}

// One grey pixel, so the raw data is two bytes: the filter byte and the sample.
QByteArray tiny_png()
{
    return png_from_rows(1, 1, 0, false, QByteArray(2, '\0'));
}

// Splits a PNG into its chunks and keeps each stored CRC unchecked, so that a test can alter one
// field and join them again. A chunk that runs past the end of the data stops the walk and is left
// out.
QVector<PngChunk> png_chunks(const QByteArray &png)
{
    QVector<PngChunk> chunks;
    for (int at = 8; at + 12 <= png.size();) {
        const quint32 length = big_endian32_at(png, at);
        const QByteArray data = png.mid(at + 8, int(length));
        // Length and type take 8 bytes: a 13-byte header chunk at 8 has its data at 16, its CRC at
        // 29 and the next chunk at 33.
        const int crc_at = at + 8 + int(length);
        if (crc_at + 4 > png.size())
            break;
        chunks.append({png.mid(at + 4, 4), data, length, big_endian32_at(png, crc_at)});
        at = crc_at + 4;
    }
    return chunks;
}

// A chunk with true length and CRC, in the form png_from_chunks takes; png_chunk gives finished
// bytes instead.
PngChunk png_chunk_of(const char *type, const QByteArray &data)
{
    return {QByteArray(type), data, quint32(data.size()), crc_of(QByteArray(type) + data)};
}

QByteArray png_from_chunks(const QVector<PngChunk> &chunks)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // Length and CRC are written as they stand, not worked out again, so a false one reaches the
    // file. Unaltered chunks of a whole PNG give back the same bytes.
    for (const PngChunk &chunk : chunks)
        png += big_endian32(chunk.declared_length) + chunk.type + chunk.data + big_endian32(chunk.crc);
    return png;
}

// Keeps the first `at` chunks, then starts one that declares declared_length but has only `data`,
// with no CRC behind it. On tiny_png with one chunk kept: 8 + 25 + 8 + 12 = 53 bytes.
QByteArray with_chunk_cut_short(const QByteArray &png, int at, const char *type, quint32 declared_length,
                                const QByteArray &data)
{
    return png_from_chunks(png_chunks(png).mid(0, at)) + big_endian32(declared_length) + QByteArray(type)
        + data;
}

QByteArray gif_with_frames(int screen_width, int screen_height, const QVector<GifFrame> &frames)
{
    // GIF stores its numbers low byte first: 500 is 0x01F4 and gives F4 01.
    const auto little_endian16 = [](int value) {
        return QByteArray(1, char(value & 0xFF)) + char((value >> 8) & 0xFF);
    };
    QByteArray gif("GIF89a", 6);
    gif += little_endian16(screen_width) + little_endian16(screen_height);
    gif += QByteArray("\x80\0\0", 3);  // a two-colour table follows
    gif += QByteArray("\0\0\0\xff\xff\xff", 6);
    for (const GifFrame &frame : frames) {
        if (!frame.comment.isEmpty()) {
            gif += QByteArray("\x21\xfe", 2);
            // A sub-block holds at most 255 bytes behind its length byte: a comment of 600 bytes
            // becomes 255, 255 and 90. The zero length below ends the list.
            for (int at = 0; at < frame.comment.size(); at += 255)
                gif += char(std::min(255, frame.comment.size() - at)) + frame.comment.mid(at, 255);
            gif += char(0);
        }
        gif += char(0x2c);
        gif += little_endian16(frame.left) + little_endian16(frame.top);
        gif += little_endian16(frame.width) + little_endian16(frame.height);
        gif += frame.local_colours ? QByteArray("\x81\1\2\3\4\5\6\7\x08\x09\x0a\x0b\x0c", 13)
                                   : QByteArray(1, '\0');
        // The data holds a single pixel whatever size the frame declares, so a huge frame costs
        // only a few bytes.
        gif += QByteArray("\x02\x02\x4c\x01\0", 5);  // clear, one pixel, end
    }
    return gif + char(0x3b);
}

namespace {

// Codes of 9 bits, least significant bit first, into data sub-blocks.
class LzwBits {
public:
    void put(int code)
    {
        // The new code goes above the bits still waiting, at most 7 of them, so no more than 16
        // bits are ever in use.
        bits_ |= quint32(code) << count_;
        // Code 256 sends out 00 and leaves a single 1 bit; code 5 then makes 5 << 1 | 1 = 11,
        // sends out 0B and leaves 2 bits.
        for (count_ += 9; count_ >= 8; count_ -= 8, bits_ >>= 8)
            bytes_ += char(bits_ & 0xFF);
    }
    // To be called once, after the last code: it sends out the waiting bits as a final byte,
    // filled up with zeros, and closes the list with an empty sub-block.
    QByteArray sub_blocks()
    {
        if (count_ > 0)
            bytes_ += char(bits_ & 0xFF);
        QByteArray blocks;
        for (int at = 0; at < bytes_.size(); at += 255)
            blocks += char(std::min(255, bytes_.size() - at)) + bytes_.mid(at, 255);
        return blocks + char(0);
    }

private:
    QByteArray bytes_;
    quint32 bits_ = 0;
    // Between calls of put, 0 to 7.
    int count_ = 0;
};

}  // namespace

// Writes the picture as one frame at `at` on a screen that may be larger or smaller, reduced to
// the fixed 256 colours below.
QByteArray gif_of(const QImage &picture, const QSize &screen, const QPoint &at)
{
    const auto little_endian16 = [](int value) {
        return QByteArray(1, char(value & 0xFF)) + char((value >> 8) & 0xFF);
    };
    QByteArray gif("GIF89a", 6);
    gif += little_endian16(screen.width()) + little_endian16(screen.height());
    gif += QByteArray("\xf7\0\0", 3);  // a table of 256 colours follows
    // The index is three bits of red, three of green and two of blue, each stretched to 0..255:
    // index 0xE0 is pure red, as 7 * 255 / 7 = 255.
    for (int index = 0; index < 256; ++index)
        gif += QByteArray(1, char((index >> 5) * 255 / 7)) + char(((index >> 2) & 7) * 255 / 7)
            + char((index & 3) * 255 / 3);
    gif += char(0x2c) + little_endian16(at.x()) + little_endian16(at.y());
    gif += little_endian16(picture.width()) + little_endian16(picture.height()) + char(0);
    // Every pixel a code of its own, the table cleared before the codes grow past 9 bits.
    constexpr int clear = 256;
    constexpr int end = 257;
    // New table entries start at 258 and the first code after a clear adds none, so 250 codes fill
    // 258 to 506. That stays below 512, where codes would need 10 bits and LzwBits would no longer
    // fit.
    constexpr int codes_between_clears = 250;
    LzwBits bits;
    // Starting at the limit makes the first pixel send a clear, so the data opens with one.
    int since_clear = codes_between_clears;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            if (since_clear == codes_between_clears) {
                bits.put(clear);
                since_clear = 0;
            }
            const QRgb pixel = picture.pixel(x, y);
            // Red 255, green 128 and blue 64 give 7 << 5 | 4 << 2 | 1 = 241. Every index is below
            // 256, so it is a code of its own and no strings need looking up.
            bits.put((qRed(pixel) >> 5) << 5 | (qGreen(pixel) >> 5) << 2 | qBlue(pixel) >> 6);
            ++since_clear;
        }
    bits.put(end);
    // A smallest code size of 8 makes 256 the clear code and 257 the end, and the first codes 9
    // bits wide.
    return gif + char(8) + bits.sub_blocks() + char(0x3b);
}

QByteArray zero_size_gif()
{
    QByteArray gif("GIF89a", 6);
    gif += QByteArray("\0\0\0\0\x80\0\0", 7);  // 0 x 0 screen, two-colour table
    gif += QByteArray("\0\0\0\xff\xff\xff", 6);
    gif += QByteArray("\x2c\0\0\0\0\0\0\0\0\0", 10);  // a 0 x 0 frame
    gif += QByteArray("\x02\x02\x4c\x01\0\x3b", 6);
    return gif;
}

QByteArray users_jpeg()
{
    const QByteArray upright = exif_with_entries(false, {{0x0112, 3, 1, 1}});
    const QByteArray jpeg = encode_jpeg(textured_picture(780, 520), {}, 95);
    // The Exif segment is inserted last and so stands first, right behind the start marker, with
    // the comment after it.
    return with_segment_after_start(with_segment_after_start(jpeg, 0xFE, "the user's comment"), 0xE1,
                                    upright);
}

// The words lay_out accepts behind "=", except "fifo", which it handles itself. An unknown word
// ends the process, so a misspelt test entry can't pass unnoticed.
QByteArray bytes_of_kind(const QString &kind)
{
    if (kind == QLatin1String("photo"))
        return encode_jpeg(plain_picture(400, 300));
    if (kind == QLatin1String("users_jpeg"))
        return users_jpeg();
    if (kind == QLatin1String("cut_jpeg"))
        return users_jpeg().left(users_jpeg().size() / 2);
    if (kind == QLatin1String("png"))
        return encode_picture(plain_picture(400, 300), "png");
    if (kind == QLatin1String("png_of_the_width"))
        return encode_picture(plain_picture(780, 520), "png");
    qFatal("no hostile kind %s", qPrintable(kind));
}

// An entry is either "name->target", which makes a link, or "name=kind", which writes a file:
// "a.jpg=photo" puts a JPEG at a.jpg in the folder. Entries are made in the order given.
void lay_out(const QString &folder, const QString &elsewhere, const QStringList &entries)
{
    for (QString entry : entries) {
        // Replaced before the entry is split, so it works for a link's target as well as for a
        // file's path.
        entry.replace(QLatin1String("{elsewhere}"), elsewhere);
        const int link = entry.indexOf(QLatin1String("->"));
        if (link > 0) {
            const QString name = entry.left(link);
            if (!QFile::link(entry.mid(link + 2), folder + '/' + name))
                qFatal("cannot make the link %s", qPrintable(name));
            continue;
        }
        const int equals = entry.indexOf('=');
        // A path that already starts with `elsewhere` is used as it is; any other is taken as
        // relative to the folder.
        const QString path =
            entry.left(equals).startsWith(elsewhere) ? entry.left(equals) : folder + '/' + entry.left(equals);
        const QString kind = entry.mid(equals + 1);
        if (kind != QLatin1String("fifo")) {
            write_bytes(path, bytes_of_kind(kind));
            continue;
        }
#if defined(Q_OS_UNIX)
        // On Unix the qFatal below is the body of this condition. Elsewhere the condition is
        // compiled out and asking for a FIFO always ends the process.
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
#endif
            qFatal("cannot make the FIFO %s", qPrintable(path));
    }
}

// Appends zeros to the shorter of the two, behind the end of its picture, as
// swap_keeping_size_and_time needs equal sizes: 900 and 1000 bytes become 1000 each.
void pad_to_one_size(QByteArray *one, QByteArray *other)
{
    const int size = std::max(one->size(), other->size());
    one->append(QByteArray(size - one->size(), '\0'));
    other->append(QByteArray(size - other->size(), '\0'));
}

namespace {

// Whole seconds, so that the time reads back equal from a file system that keeps no fractions.
const QDateTime plain_time = QDateTime::fromSecsSinceEpoch(1577880000, Qt::UTC);

// A failed QVERIFY or QCOMPARE returns from this function alone, which is why it and the others
// that use them must return void.
void write_with_plain_time(QFile *file, const QByteArray &bytes)
{
    QVERIFY(file->open(QIODevice::ReadWrite | QIODevice::Truncate));
    QCOMPARE(file->write(bytes), bytes.size());
    // The bytes must be out before the time is set; a later write from the buffer would move the
    // modification time again.
    QVERIFY(file->flush());
    QVERIFY(file->setFileTime(plain_time, QFileDevice::FileModificationTime));
    file->close();
}

}  // namespace

void set_plain_time(const QString &path)
{
    QFile file(path);
    // Opened without Truncate, so the contents stay; the time can only be set on an open file.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(plain_time, QFileDevice::FileModificationTime));
}

// The file must already have plain_time and the size of the new bytes. CopyMovedOver puts a
// different file under the name; otherwise the same file is rewritten in place until its change
// time differs.
void swap_keeping_size_and_time(const QString &path, const QByteArray &bytes, Swap how)
{
    QCOMPARE(QFileInfo(path).size(), qint64(bytes.size()));
    QCOMPARE(QFileInfo(path).lastModified(), plain_time);
    const ImgsPress::FileIdentity before = ImgsPress::identity_of_path(path);
    if (how == Swap::CopyMovedOver) {
        QFile copy(path + QStringLiteral(".copy"));
        write_with_plain_time(&copy, bytes);
        // QFile::rename refuses to replace an existing file, so the old one goes first.
        QVERIFY(QFile::remove(path));
        QVERIFY(copy.rename(path));
    } else {
        // Two changes within one tick of a coarse file system clock carry
        // the same change time: written again until the clock has moved.
        QFile file(path);
        for (int tries = 0; ImgsPress::identity_of_path(path).changed == before.changed; ++tries) {
            QVERIFY2(tries < 100000, "the change time never moved");
            write_with_plain_time(&file, bytes);
        }
    }
    // Size and modification time are as before, so code that looks at these two alone sees no
    // change.
    QCOMPARE(QFileInfo(path).size(), qint64(bytes.size()));
    QCOMPARE(QFileInfo(path).lastModified(), plain_time);
}

QVector<Input> all_inputs()
{
    // The full photo serves the cases with real data; the 16 x 16 ones below are given false
    // sizes, which keeps the files small.
    const QByteArray photo = encode_jpeg(plain_picture(400, 300));
    const QByteArray tiny = encode_jpeg(plain_picture(16, 16));
    // The options in braces are progressive, arithmetic, refinement scans and restart rows, in
    // that order.
    const QByteArray tiny_arithmetic = encode_jpeg(plain_picture(16, 16), {false, true, 0, 0});
    const QByteArray tiny_progressive = encode_jpeg(plain_picture(16, 16), {true, false, 0, 0});
    // A zero byte behind the start marker, so the file no longer opens with FF D8 FF. marker_at
    // skips it, so with_declared_size still finds the frame header.
    const QByteArray no_third_ff = photo.left(2) + QByteArray(1, '\0') + photo.mid(2);
    const QByteArray thin_rows(2 * 1000000, '\0');  // filter byte and grey pixel of each row
    // 193 bytes: one whole row for the 64 x 1 PNG further down, but not even the first row of the
    // 30000 and 12000 wide ones.
    const QByteArray rgb_row = QByteArray(1 + 3 * 64, '\0');

    QVector<Input> inputs;
    inputs.append({"exif_offset_7fffffff.jpg",
                   with_segment_after_start(photo, 0xE1, exif_with_ifd_offset(0x7FFFFFFF))});
    inputs.append({"zero_size_gif.jpg", zero_size_gif()});
    inputs.append({"arithmetic_65500.jpg", with_declared_size(tiny_arithmetic, 65500, 65500)});
    inputs.append({"arithmetic_short_data.jpg", with_declared_size(tiny_arithmetic, 16000, 16000)});
    inputs.append({"progressive_65500.jpg", with_declared_size(tiny_progressive, 65500, 65500)});
    inputs.append({"progressive_over_budget.jpg", with_declared_size(tiny_progressive, 12000, 12000)});
    inputs.append({"no_third_ff_65500.jpg", with_declared_size(no_third_ff, 65500, 65500)});
    inputs.append({"no_third_ff.jpg", no_third_ff});
    inputs.append({"thin_1x65500.jpg", with_declared_size(tiny, 1, 65500)});
    inputs.append({"thin_1x1000000.png", png_from_rows(1, 1000000, 0, false, thin_rows)});
    inputs.append({"interlaced_30000.png", png_from_rows(30000, 30000, 2, true, rgb_row)});
    inputs.append({"interlaced_over_budget.png", png_from_rows(12000, 12000, 6, true, rgb_row)});
    inputs.append({"interlaced.png", interlaced_png(textured_picture(300, 200, QImage::Format_ARGB32))});
    inputs.append({"scans_694.jpg",
                   encode_jpeg(textured_picture(256, 256, QImage::Format_Grayscale8), {true, false, 1, 0})});
    inputs.append({"data_segment_cut.jpg", with_data_cut_short(photo)});
    const QByteArray restarting = encode_jpeg(plain_picture(400, 300), {false, false, 0, 1});
    inputs.append({"wrong_restart_marker.jpg", with_wrong_restart_marker(restarting)});
    inputs.append({"junk_inside_data.jpg", with_junk_before_restart_marker(restarting)});
    inputs.append({"cut_file.jpg", photo.left(photo.size() / 2)});
    inputs.append({"junk_before_DB.jpg", with_junk_before(photo, 0xDB, 3)});
    inputs.append({"junk_before_DA.jpg", with_junk_before(photo, 0xDA, 5)});
    inputs.append(
        {"junk_before_E1.jpg",
         with_junk_before(with_segment_after_start(photo, 0xE1, exif_with_ifd_offset(8)), 0xE1, 2)});
    inputs.append(
        {"junk_before_FE.jpg", with_junk_before(with_segment_after_start(photo, 0xFE, "comment"), 0xFE, 4)});
    inputs.append({"broken_icc.jpg", with_segment_after_start(photo, 0xE2, broken_icc_segment())});
    const QByteArray tiny_grey_scans =
        encode_jpeg(textured_picture(16, 16, QImage::Format_Grayscale8), {true, false, 1, 0});
    // 694 scans over a declared 121 million pixels: about 84 thousand million pixel visits from a
    // very small file.
    inputs.append({"scan_work_11000.jpg", with_declared_size(tiny_grey_scans, 11000, 11000)});
    inputs.append({"progressive_within_budget.jpg", with_declared_size(tiny_progressive, 9000, 9000)});
    // The inner call's segment, made with 6, is pushed back by the outer one's, so the one made
    // with 1 comes first in the file.
    inputs.append({"two_exif_1_then_6.jpg",
                   with_segment_after_start(with_segment_after_start(photo, 0xE1, camera_exif_segment(6)),
                                            0xE1, camera_exif_segment(1))});
    CameraExif gps_past_end;
    gps_past_end.orientation = 1;
    gps_past_end.gps_pointer = 0x7FFFFFF0;
    inputs.append({"exif_gps_past_end.jpg",
                   with_segment_after_start(photo, 0xE1, exif_payload(camera_exif(gps_past_end).tiff))});
    inputs.append({"app_segments_4mib.jpg", with_many_app_segments(photo, 32)});
    const QByteArray png = png_from_rows(64, 1, 2, false, rgb_row);
    inputs.append({"exif_broken.png", with_png_chunk(png, "eXIf", QByteArray("MM\0*\xFF\xFF\xFF\xF0", 8))});

    // Chunks that declare 1 GiB in a 53-byte file, before any image data.
    for (const char *type : {"pCAL", "sPLT", "sCAL", "tEXt", "zTXt", "iTXt", "iCCP", "eXIf"})
        inputs.append(
            {QStringLiteral("chunk_%1_3fffffff.png").arg(type),
             with_chunk_cut_short(tiny_png(), 1, type, 0x3FFFFFFF, QByteArray("Comment\0abcd", 12))});
    // All rows there, trouble after them.
    const QByteArray photo_png = encode_png(plain_picture(400, 300));
    // This one list is altered step by step for the next cases. Flipping a CRC bit a second time
    // restores it, so each flip has to be undone before the next case is built.
    QVector<PngChunk> chunks = png_chunks(photo_png);
    inputs.append({"no_iend.png", png_from_chunks(chunks.mid(0, chunks.size() - 1))});
    chunks.last().crc ^= 1;
    inputs.append({"damaged_iend.png", png_from_chunks(chunks)});
    chunks.last().crc ^= 1;
    // The last chunk is IEND, so the one before it is the end of the image data.
    chunks[chunks.size() - 2].crc ^= 1;
    inputs.append({"damaged_image_data_crc.png", png_from_chunks(chunks)});
    inputs.append({"cut_after_image_data.png",
                   with_chunk_cut_short(photo_png, chunks.size() - 1, "tEXt", 0x3FFFFFFF,
                                        QByteArray("Comment\0abcd", 12))});
    // Drops the 12 bytes of IEND and two of the four CRC bytes before it.
    inputs.append({"cut_in_image_data_crc.png", photo_png.left(photo_png.size() - 12 - 2)});
    inputs.append({"cut_in_image_data.png", photo_png.left(photo_png.size() / 2)});
    // The image data's Adler-32 wrong, its chunk's CRC made again: the CRCs guard the data.
    chunks[chunks.size() - 2].crc ^= 1;
    QByteArray last_data = chunks[chunks.size() - 2].data;
    // The zlib stream ends with its Adler-32, so the last byte of the last IDAT chunk belongs to
    // that checksum and the compressed rows stay intact.
    last_data[last_data.size() - 1] = char(last_data[last_data.size() - 1] ^ 1);
    chunks[chunks.size() - 2] = png_chunk_of("IDAT", last_data);
    inputs.append({"wrong_adler32.png", png_from_chunks(chunks)});
    const QByteArray interlaced = encode_png(plain_picture(400, 300), true);
    inputs.append({"interlaced_no_iend.png", interlaced.left(interlaced.size() - 12)});
    // What libpng keeps before the image data, and its copies, is counted.
    inputs.append(
        {"profile_and_exif_8mib.png",
         with_png_chunk(with_png_chunk(photo_png, "iCCP", large_iccp_data()), "eXIf", large_exif_data())});
    // The last two bytes are the end marker; all the picture data is still there.
    inputs.append({"no_eoi.jpg", photo.left(photo.size() - 2)});
    const QByteArray arithmetic = encode_jpeg(plain_picture(400, 300), {false, true, 0, 0});
    inputs.append({"no_eoi_arithmetic.jpg", arithmetic.left(arithmetic.size() - 2)});
    const QByteArray progressive = encode_jpeg(plain_picture(400, 300), {true, false, 0, 0});
    inputs.append({"no_eoi_progressive.jpg", progressive.left(progressive.size() - 2)});

    // GIFs named .jpg or .png are checked by their screen and every frame
    // they declare; the first frame is shown on the screen.
    inputs.append({"gif_screen_9000.jpg", gif_with_frames(9000, 9000, {{0, 0, 1, 1}})});
    inputs.append({"gif_tall_screen.png", gif_with_frames(500, 65000, {{0, 0, 16, 16}})});
    inputs.append({"gif_wide_screen.jpg", gif_with_frames(65000, 500, {{0, 0, 16, 16}})});
    inputs.append({"gif_tall_screen_5000.png", gif_with_frames(500, 5000, {{0, 0, 16, 16}})});
    inputs.append(
        {"gif_frame_beyond_screen.jpg", gif_with_frames(16, 16, {{0, 0, 16, 16}, {60000, 60000, 16, 16}})});
    inputs.append({"gif_small.jpg", gif_with_frames(16, 16, {{0, 0, 16, 16}})});
    QByteArray not_quite_gif = gif_with_frames(9000, 9000, {{0, 0, 1, 1}});
    not_quite_gif[2] = 'B';  // Qt's GIF decoder reads it all the same
    inputs.append({"gif_signature_wrong.jpg", not_quite_gif});

    // Profiles that once cost Little CMS half a minute, more than 25
    // minutes, and 64 MiB of tables declared without their data.
    inputs.append(
        {"icc_matrix_chain_20000.jpg", cmyk_jpeg_with_profile(cmyk_profile_with_matrix_chain(20000))});
    inputs.append(
        {"icc_matrix_chain_100000.jpg", cmyk_jpeg_with_profile(cmyk_profile_with_matrix_chain(100000))});
    inputs.append({"icc_float_clut_48.jpg", cmyk_jpeg_with_profile(cmyk_profile_declaring_float_clut())});
    return inputs;
}

QByteArray large_iccp_data(quint32 id)
{
    // 8 MiB less 4096 bytes is 8384512. The id goes into the header's profile ID at byte 84, so
    // different ids give different profiles of one size.
    return iccp_data(with_icc_word(rgb_display_profile((8 << 20) - 4096), 84, id));
}

QByteArray large_exif_data()
{
    CameraExif upright;
    upright.orientation = 1;
    // Zeros fill the data up to 8384512 bytes behind the real directories, whose offsets count
    // from the front and so stay right.
    return camera_exif(upright).tiff.leftJustified((8 << 20) - 4096, '\0');
}

QVector<Input> pngs_with_distinct_large_profiles(int count)
{
    const QByteArray png = encode_png(plain_picture(64, 64));
    QVector<Input> inputs;
    // Numbers have at least two digits, profiled_00.png to profiled_31.png for 32, so that sorting
    // by name keeps their order.
    for (int i = 0; i < count; ++i)
        inputs.append({QStringLiteral("profiled_%1.png").arg(i, 2, 10, QLatin1Char('0')),
                       with_png_chunk(png, "iCCP", large_iccp_data(quint32(i)))});
    return inputs;
}

// The same picture each time; only the profile ID differs, so no two files hold equal profiles
// although the colour tables are the same. `icc` must reach past byte 84, where the ID is written.
QVector<Input> cmyk_jpegs_with_distinct_profiles(int count, const QByteArray &icc)
{
    QVector<Input> inputs;
    for (int i = 0; i < count; ++i)
        inputs.append({QStringLiteral("profiled_%1.jpg").arg(i, 2, 10, QLatin1Char('0')),
                       cmyk_jpeg_with_profile(with_icc_word(icc, 84, quint32(i)))});  // the profile's ID
    return inputs;
}

const QVector<Input> &inputs_of_the_run()
{
    // Filled on the first call and kept until the process ends, so the costly inputs are made or
    // read once and the returned reference stays valid.
    static const QVector<Input> inputs = [] {
        QVector<Input> written;
#if defined(HOSTILE_INPUTS)
        const QDir folder(QStringLiteral(HOSTILE_INPUTS));
        for (const QString &name : folder.entryList(QDir::Files))
            written.append({name, read_bytes(folder.filePath(name))});
#endif
        // A build without the folder, or a folder with no files in it, falls back to making the
        // inputs here, so a run is never left with an empty set.
        return written.isEmpty() ? all_inputs() : written;
    }();
    return inputs;
}

}  // namespace Hostile
