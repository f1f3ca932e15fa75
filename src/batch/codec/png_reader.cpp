#include "batch/codec/png_reader.h"

#include "batch/batch_error.h"
#include "batch/codec/exif_orientation.h"
#include "batch/codec/exif_rewrite.h"
#include "batch/codec/picture_limits.h"
#include "batch/codec/png_unfilter.h"
#include "batch/codec/png_whole_inflate.h"
#include "batch/codec/setjmp_guard.h"

#include <QColorSpace>
#include <QIODevice>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <png.h>
#include <utility>
#include <vector>

namespace ImgsPress {

namespace {

// Most bytes libpng may hold for one chunk (a colour profile once
// inflated, an eXIf), and most ancillary chunks it keeps.
constexpr png_alloc_size_t max_chunk_bytes = max_png_chunk_bytes;
constexpr png_uint_32 max_kept_chunks = 64;
// Rows cost memory by their width before any other limit is checked. A
// picture with a longer side never converts anyway: wider, its result has
// no row; taller, it passes the source or the result pixel limit.
constexpr png_uint_32 max_side = 1000000;
// The ancillary chunks the program reads; libpng skips every other.
constexpr png_byte used_ancillary_chunks[] = "iCCP\0eXIf\0pHYs\0sRGB\0gAMA";
constexpr int used_ancillary_chunk_count = 5;
constexpr png_uint_32 chunk_header_bytes = 8;
// Most bytes inflating at once may hold: compressed image data and filtered
// rows. Enough for an 8 MP picture; a larger one streams through zlib in a
// few MiB, so that a batch of tall screenshots is not held whole eight at a time.
constexpr qint64 max_whole_inflate_bytes = 32LL * 1024 * 1024;
// The compressed image data of a picture taken whole is at most its file
// and a little more than the filtered rows (stored blocks, or fixed codes
// over noise); past that, libpng streams it.
constexpr qint64 compressed_overhead_share = 8;
constexpr qint64 compressed_overhead_bytes = 1024;
constexpr png_byte image_data_chunk[] = "IDAT";

struct Failure {
    char message[256];
};

void on_error(png_structp png, png_const_charp message)
{
    auto *failure = static_cast<Failure *>(png_get_error_ptr(png));
    qstrncpy(failure->message, message, sizeof(failure->message));
    png_longjmp(png, 1);
}

// Warnings are about ancillary data the picture does not depend on.
void on_warning(png_structp, png_const_charp)
{
}

// The file as libpng reads it.
struct Input {
    QIODevice *device = nullptr;
    bool ran_out = false;  // the file ended before what libpng asked for
    std::exception_ptr caught;  // what reading threw, thrown again past libpng
    QByteArray pending;  // read from the file already, given to libpng before the rest
    png_uint_32 last_chunk_length = 0;  // of the last chunk header read
    png_uint_32 exif_limit = max_chunk_bytes;  // the most an eXIf chunk may declare from here on
};

// libpng allocates an eXIf chunk whole at the length it declares, before
// reading it; the chunk length limit only warns.
void check_chunk_header(png_structp png, const Input &input, png_const_bytep header)
{
    const png_uint_32 length = png_get_uint_32(header);
    if (length <= input.exif_limit || std::memcmp(header + 4, "eXIf", 4) != 0)
        return;
    char message[128];
    std::snprintf(message, sizeof(message), "its eXIf chunk declares %lu bytes, more than the %lu allowed",
                  static_cast<unsigned long>(length), static_cast<unsigned long>(input.exif_limit));
    png_error(png, message);
}

qint64 take_pending(Input *input, png_bytep data, png_size_t length)
{
    const qint64 count = std::min(qint64(length), qint64(input->pending.size()));
    std::memcpy(data, input->pending.constData(), size_t(count));
    input->pending.remove(0, int(count));
    return count;
}

void read_from_device(png_structp png, png_bytep data, png_size_t length)
{
    auto *input = static_cast<Input *>(png_get_io_ptr(png));
    qint64 got = take_pending(input, data, length);
    if (!call_catching(input->caught, [&] {
            if (got < qint64(length))
                got += std::max<qint64>(
                    0, input->device->read(reinterpret_cast<char *>(data + got), qint64(length) - got));
        }))
        png_error(png, "the file could not be read");
    if (got != static_cast<qint64>(length)) {
        input->ran_out = true;
        png_error(png, "the file ends early");
    }
    if (length == chunk_header_bytes && (png_get_io_state(png) & PNG_IO_MASK_LOC) == PNG_IO_CHUNK_HDR) {
        check_chunk_header(png, *input, data);
        input->last_chunk_length = png_get_uint_32(data);
    }
}

// Past the image data that was read whole: chunks libpng would skip are
// handled, unknown critical ones are not, so that libpng refuses them as
// it otherwise does.
int skip_chunk_after_image_data(png_structp, png_unknown_chunkp chunk)
{
    const bool ancillary = (chunk->name[0] & 0x20) != 0;
    return ancillary || std::memcmp(chunk->name, image_data_chunk, 4) == 0 ? 1 : 0;
}

void set_limits(png_structp png)
{
    // The chunk CRCs guard the image data; its Adler-32 costs time.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_set_user_limits(png, max_side, max_side);
    png_set_chunk_malloc_max(png, max_chunk_bytes);
    png_set_chunk_cache_max(png, max_kept_chunks);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, used_ancillary_chunks,
                                used_ancillary_chunk_count);
}

void set_up_expansion(png_structp png, png_infop info)
{
    const int colour = png_get_color_type(png, info);
    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    png_set_scale_16(png);
    const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    if (!(colour & PNG_COLOR_MASK_COLOR) && alpha)
        png_set_gray_to_rgb(png);
}

QColorSpace colour_space_of(png_structp png, png_infop info)
{
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0)
        return QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char *>(profile), int(length)));
    if (png_get_valid(png, info, PNG_INFO_sRGB))
        return QColorSpace::SRgb;
    double gamma = 0.0;
    if (png_get_gAMA(png, info, &gamma) != 0 && gamma > 0.0)
        return QColorSpace(QColorSpace::Primaries::SRgb, static_cast<float>(1.0 / gamma));
    return QColorSpace();
}

qint64 profile_bytes(png_structp png, png_infop info)
{
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    return png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0 ? qint64(length) : 0;
}

qint64 exif_bytes(png_structp png, png_infop chunks)
{
    png_uint_32 length = 0;
    png_bytep exif = nullptr;
    return png_get_eXIf_1(png, chunks, &length, &exif) != 0 && exif != nullptr ? qint64(length) : 0;
}

// The eXIf chunk among the chunks read into info.
QByteArray exif_in(png_structp png, png_infop chunks)
{
    png_uint_32 length = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, chunks, &length, &exif) != 0 && exif != nullptr)
        return QByteArray(reinterpret_cast<const char *>(exif), static_cast<int>(length));
    return QByteArray();
}

// The eXIf chunk before the image data, or else after it once read.
QByteArray exif_of(png_structp png, png_infop info, png_infop end)
{
    const QByteArray before = exif_in(png, info);
    return before.isEmpty() ? exif_in(png, end) : before;
}

PictureMetadata metadata_of(png_structp png, png_infop info, png_infop end)
{
    PictureMetadata metadata;
    metadata.exif = exif_of(png, info, end);
    png_uint_32 x = 0;
    png_uint_32 y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit) != 0)
        metadata.density = density_from_png(x, y, unit);
    if (!metadata.density.known())
        metadata.density = density_from_exif(metadata.exif);
    return metadata;
}

QImage::Format format_of(int channels)
{
    return channels == 1 ? QImage::Format_Grayscale8
        : channels == 3  ? QImage::Format_RGB888
                         : QImage::Format_RGBA8888;
}

}  // namespace

// The rows of a picture inflated at once: filter type byte and stored
// bytes, row after row, each unfiltered as it is taken.
struct FilteredRows {
    ByteBlock bytes;
    size_t stride = 0;  // a filter type byte and the row's bytes
    std::vector<uchar> zeros;  // the row above the first

    // True when every row names one of the filters.
    bool filters_known(int height) const
    {
        for (size_t y = 0; y < size_t(height); ++y)
            if (bytes.bytes[y * stride] >= png_filter_count)
                return false;
        return true;
    }

    // Row y unfiltered, rows taken in order; the row after it is unfiltered
    // along with it.
    const uchar *unfiltered(int y, int height, int pixel_bytes)
    {
        uchar *row = bytes.bytes.get() + size_t(y) * stride;
        if (y > done_through) {
            const uchar *above = y == 0 ? zeros.data() : row - stride + 1;
            if (y + 1 < height) {
                uchar *next = row + stride;
                unfilter_png_rows(row[0], next[0], row + 1, next + 1, above, stride - 1, pixel_bytes);
                done_through = y + 1;
            } else {
                unfilter_png_row(row[0], row + 1, above, stride - 1, pixel_bytes);
                done_through = y;
            }
        }
        return row + 1;
    }

private:
    int done_through = -1;  // the last row unfiltered
};

struct PngRowReader::State {
    QString path;
    qint64 start = 0;  // where the file stands on its device
    Input input;
    Failure failure {};
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end = nullptr;
    QSize size;
    int orientation = 1;
    int channels = 0;
    int passes = 1;
    bool plain = false;  // 8-bit RGB or RGBA as stored, without tRNS: rows as stored
    int rows_read = 0;
    bool ended = false;  // nothing more is read from the file
    std::vector<uchar> row;
    QImage whole;  // an interlaced picture, decoded before it streams
    // Inflating at once: what it may hold, zero when libpng streams the data.
    qint64 whole_inflate_bytes = 0;
    qint64 compressed_bound = 0;
    FilteredRows filtered;

    ~State() { png_destroy_read_struct(&png, &info, &end); }

    [[noreturn]] void fail()
    {
        rethrow_if(input.caught);
        throw CannotRead(
            path,
            QStringLiteral("not a picture or damaged (%1)").arg(QString::fromLocal8Bit(failure.message)));
    }

    template <typename Call>
    void guarded(Call &&call)
    {
        if (!call_guarded(png_jmpbuf(png), call))
            fail();
    }

    // Opens libpng on the file where the device stands and reads the header.
    void open(QIODevice *device)
    {
        qstrncpy(failure.message, "out of memory", sizeof(failure.message));
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, on_error, on_warning);
        if (png != nullptr) {
            info = png_create_info_struct(png);
            end = png_create_info_struct(png);
        }
        if (end == nullptr)
            fail();
        input = Input();
        input.device = device;
        png_set_read_fn(png, &input, read_from_device);
        read_header();
    }

    void read_header()
    {
        guarded([this] {
            set_limits(png);
            png_read_info(png, info);
            // Before the transformations, which png_read_update_info shows in info.
            const int colour = png_get_color_type(png, info);
            plain = (colour == PNG_COLOR_TYPE_RGB || colour == PNG_COLOR_TYPE_RGB_ALPHA)
                && png_get_bit_depth(png, info) == 8 && !png_get_valid(png, info, PNG_INFO_tRNS);
            set_up_expansion(png, info);
            passes = png_set_interlace_handling(png);
            png_read_update_info(png, info);
        });
        size = QSize(static_cast<int>(png_get_image_width(png, info)),
                     static_cast<int>(png_get_image_height(png, info)));
        channels = png_get_channels(png, info);
        // libpng stops at the image data: info holds only the chunks before it.
        orientation = tiff_orientation(exif_in(png, info));
    }

    // Rows as stored, not interlaced, from a file that can be read again;
    // within the bound.
    void choose_decoding(PngDecoding decoding)
    {
        QIODevice *device = input.device;
        if (decoding != PngDecoding::Fastest || !plain || passes != 1 || device->isSequential())
            return;
        const qint64 raw = qint64(size.height()) * (1 + qint64(size.width()) * channels);
        const qint64 rest_of_file = device->size() - device->pos();
        compressed_bound =
            std::min(rest_of_file, raw + raw / compressed_overhead_share + compressed_overhead_bytes);
        if (compressed_bound > 0 && raw + compressed_bound <= max_whole_inflate_bytes)
            whole_inflate_bytes = raw + compressed_bound;
    }

    // Past the last row: libpng has moved on to what follows the image data.
    bool rows_complete() const
    {
        if (png_get_interlace_type(png, info) == PNG_INTERLACE_NONE)
            return png_get_current_row_number(png) >= png_uint_32(size.height());
        return png_get_current_pass_number(png) >= 7;
    }

    // Once every row is in, a file that ends in what follows them (the
    // rest of the compressed stream, the last checksum, the end chunk)
    // has lost nothing; damaged image data still refuses it.
    void read_row(uchar *target)
    {
        if (call_guarded(png_jmpbuf(png), [&] { png_read_row(png, target, nullptr); }))
            return;
        if (!input.ran_out || !rows_complete())
            fail();
        ended = true;
    }

    // Whatever follows the image data cannot spoil the picture. An eXIf
    // there is taken only up to the most an output carries, which keeps the
    // decode within its count; a larger one ends the reading.
    void read_end()
    {
        input.exif_limit = max_exif_bytes;
        if (!ended && !call_guarded(png_jmpbuf(png), [this] { png_read_end(png, end); }))
            rethrow_if(input.caught);
        ended = true;
    }

    // libpng reads the chunks after the image data read here, from the
    // header read already, as after its own rows.
    void read_end_after(const QByteArray &next_header)
    {
        input.pending = next_header;
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, image_data_chunk, 1);
        png_set_read_user_chunk_fn(png, nullptr, skip_chunk_after_image_data);
        read_end();
    }

    // The image data read whole and inflated, the chunks after it read;
    // false when that did not work out. Throws what the device throws.
    bool inflate_whole()
    {
        QByteArray next_header;
        size_t compressed_size = 0;
        {
            ByteBlock compressed = ByteBlock::of_size(size_t(compressed_bound));
            if (!compressed
                || !read_image_data(input.device, input.last_chunk_length, compressed, compressed_size,
                                    next_header))
                return false;
            filtered.stride = 1 + size_t(size.width()) * size_t(channels);
            filtered.bytes = ByteBlock::of_size(filtered.stride * size_t(size.height()));
            if (!filtered.bytes
                || !inflate_image_data(compressed.bytes.get(), compressed_size, filtered.bytes)
                || !filtered.filters_known(size.height()))
                return false;
        }
        filtered.zeros.assign(filtered.stride - 1, 0);
        read_end_after(next_header);
        return true;
    }

    // The file read again from its start through libpng alone, which
    // refuses it or decodes it as it always does.
    void read_again_through_libpng()
    {
        filtered = FilteredRows();
        whole_inflate_bytes = 0;
        const QSize was_size = size;
        const int was_channels = channels;
        const int was_orientation = orientation;
        QIODevice *device = input.device;
        png_destroy_read_struct(&png, &info, &end);
        if (!device->seek(start))
            throw CannotRead(path, device->errorString());
        open(device);
        if (size != was_size || channels != was_channels || passes != 1 || orientation != was_orientation)
            throw CannotRead(path, QStringLiteral("it changed while it was read"));
    }

    // Inflates at once when chosen; else, or when that failed, libpng streams.
    void start_rows()
    {
        if (whole_inflate_bytes > 0 && !inflate_whole())
            read_again_through_libpng();
    }

    // Every pass over every row, each pass adding its pixels to the rows.
    void read_whole_into(QImage &image)
    {
        if (filtered.bytes) {
            const size_t row_bytes = filtered.stride - 1;
            for (int y = 0; y < size.height(); ++y)
                std::memcpy(image.scanLine(y), filtered.unfiltered(y, size.height(), channels), row_bytes);
            filtered = FilteredRows();
            return;
        }
        for (int pass = 0; pass < passes; ++pass)
            for (int y = 0; y < size.height(); ++y)
                read_row(image.scanLine(y));
        read_end();
    }

    // The whole picture as stored, without its colour space. Throws BatchError.
    QImage decode_stored()
    {
        QImage image(size, format_of(channels));
        if (image.isNull())
            throw CannotRead(path, beyond_memory(size));
        start_rows();
        read_whole_into(image);
        return image;
    }
};

bool has_png_signature(const QByteArray &data)
{
    return data.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(data.constData()), 0, 8) == 0;
}

PngRowReader::PngRowReader(const QString &path, QIODevice *device, PngDecoding decoding) : state_(new State)
{
    State &s = *state_;
    s.path = path;
    s.start = device->pos();
    s.open(device);
    check_source_size(path, s.size);
    s.choose_decoding(decoding);
}

PngRowReader::~PngRowReader() = default;

QSize PngRowReader::size() const
{
    return state_->size;
}

PictureMetadata PngRowReader::metadata() const
{
    return metadata_of(state_->png, state_->info, state_->end);
}

HeaderFacts PngRowReader::facts() const
{
    HeaderFacts facts;
    facts.decoder = Decoder::Png;
    facts.stored = state_->size;
    facts.channels = state_->channels;
    facts.orientation = state_->orientation;
    facts.interlaced = state_->passes > 1;
    facts.whole_inflate_bytes = state_->whole_inflate_bytes;
    facts.carried_profile_bytes = profile_bytes(state_->png, state_->info);
    facts.carried_exif_bytes = exif_bytes(state_->png, state_->info);
    facts.kept_bytes = facts.carried_profile_bytes + facts.carried_exif_bytes;  // libpng's own
    return facts;
}

bool PngRowReader::inflates_whole() const
{
    return state_->whole_inflate_bytes > 0;
}

void PngRowReader::stream_through_libpng()
{
    state_->whole_inflate_bytes = 0;
}

QImage PngRowReader::decode()
{
    State &s = *state_;
    QImage image = s.decode_stored();
    if (s.orientation != 1)
        image = apply_orientation(std::move(image), s.orientation);
    image.setColorSpace(colour_space_of(s.png, s.info));
    return image;
}

RowStream PngRowReader::stream()
{
    State &s = *state_;
    const QColorSpace colour_space = colour_space_of(s.png, s.info);
    if (s.passes > 1) {
        s.whole = s.decode_stored();
        return RowStream {s.size, s.whole.format(), colour_space, [&s] {
                              return s.whole.constScanLine(s.rows_read++);
                          }};
    }
    s.start_rows();
    if (s.filtered.bytes)
        return RowStream {s.size, format_of(s.channels), colour_space, [&s] {
                              return s.filtered.unfiltered(s.rows_read++, s.size.height(), s.channels);
                          }};
    s.row.resize(static_cast<size_t>(s.size.width()) * static_cast<size_t>(s.channels));
    return RowStream {s.size, format_of(s.channels), colour_space, [&s] {
                          s.read_row(s.row.data());
                          if (++s.rows_read == s.size.height())
                              s.read_end();
                          return static_cast<const uchar *>(s.row.data());
                      }};
}

}  // namespace ImgsPress
