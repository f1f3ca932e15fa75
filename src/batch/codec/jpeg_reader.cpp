#include "batch/codec/jpeg_reader.h"

#include "batch/batch_error.h"
#include "batch/codec/cmyk_profile_grid.h"
#include "batch/codec/cmyk_to_srgb.h"
#include "batch/codec/exif_orientation.h"
#include "batch/codec/jpeg_errors.h"
#include "batch/codec/jpeg_markers.h"
#include "batch/codec/picture_limits.h"
#include "batch/codec/setjmp_guard.h"

#include <QColorSpace>
#include <QIODevice>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>
// After jpeglib.h, which jpeg_errors.h includes.
#include <jerror.h>

namespace ImgsPress {

namespace {

// The shared manager first, then what a decode keeps beside it.
struct ErrorManager {
    JpegErrors jpeg;  // its message: the error that ended the decode
    char damage[JMSG_LENGTH_MAX];  // the first damage in the image data, "" if none
    bool decoding;  // past the header: warnings now mean damage
    bool end_may_be_missing;  // decoding a single scan: a missing end marker is no loss
    bool data_ran_out;  // and the file ended: any trouble now means rows are missing
    bool too_many_scans;
    int scans_counted;
    long long scan_blocks;  // taken in by the scans so far
};

ErrorManager *errors_of(j_common_ptr info)
{
    return reinterpret_cast<ErrorManager *>(info->err);
}

// Junk between markers leaves the pixels as they are, unless it stands
// before a restart marker, that is inside the image data.
bool is_harmless(const jpeg_error_mgr &err)
{
    if (err.msg_code != JWRN_EXTRANEOUS_DATA)
        return false;
    const int marker = err.msg_parm.i[1];
    return marker < JPEG_RST0 || marker > JPEG_RST0 + 7;
}

// Warnings (level -1) about the image data are damage: the first is kept
// and decoding goes on. A file that ends early is an error, unless it is a
// single scan that ends after its last row, with only its end marker missing.
void on_message(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    ErrorManager *errors = errors_of(info);
    if (errors->data_ran_out) {
        info->err->msg_code = JWRN_JPEG_EOF;  // the rows the data lacks
        jump_on_jpeg_error(info);
    }
    if (info->err->msg_code == JWRN_JPEG_EOF) {
        if (!errors->end_may_be_missing)
            jump_on_jpeg_error(info);
        errors->data_ran_out = true;
        return;
    }
    if (!errors->decoding || is_harmless(*info->err) || errors->damage[0] != '\0')
        return;
    (*info->err->format_message)(info, errors->damage);
}

long long blocks_in_scan(const jpeg_decompress_struct &info)
{
    long long blocks = 0;
    for (int c = 0; c < info.comps_in_scan; ++c)
        blocks += static_cast<long long>(info.cur_comp_info[c]->width_in_blocks)
            * info.cur_comp_info[c]->height_in_blocks;
    return blocks;
}

// Called between the rows and scans the decoder takes in.
void on_progress(j_common_ptr info)
{
    const auto *decompress = reinterpret_cast<j_decompress_ptr>(info);
    ErrorManager *errors = errors_of(info);
    if (decompress->input_scan_number == errors->scans_counted)
        return;
    errors->scans_counted = decompress->input_scan_number;
    errors->scan_blocks += blocks_in_scan(*decompress);
    if (errors->scans_counted > max_jpeg_scans || errors->scan_blocks > max_jpeg_scan_blocks) {
        errors->too_many_scans = true;
        std::longjmp(errors->jpeg.jump, 1);
    }
}

// Feeds the decoder from a device in chunks, so the file is never held whole.
struct DeviceSource {
    jpeg_source_mgr base;
    QIODevice *device;
    std::exception_ptr *caught;  // what reading threw, thrown again past libjpeg
    JOCTET buffer[64 * 1024];
};

void init_source(j_decompress_ptr)
{
}
void term_source(j_decompress_ptr)
{
}

boolean fill_input_buffer(j_decompress_ptr info)
{
    auto *source = reinterpret_cast<DeviceSource *>(info->src);
    qint64 got = 0;
    if (!call_catching(*source->caught, [&] {
            got = source->device->read(reinterpret_cast<char *>(source->buffer), sizeof(source->buffer));
        }))
        ERREXIT(info, JERR_FILE_READ);
    if (got <= 0) {
        WARNMS(info, JWRN_JPEG_EOF);  // a file cut short: see on_message
        // An end marker in place of the missing data: the decoder then asks
        // for no more, and says so when rows are still to come.
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->base.next_input_byte = source->buffer;
    source->base.bytes_in_buffer = static_cast<size_t>(got);
    return TRUE;
}

// A count of zero or less skips nothing.
void skip_input_data(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    auto *source = reinterpret_cast<DeviceSource *>(info->src);
    while (count > static_cast<long>(source->base.bytes_in_buffer)) {
        count -= static_cast<long>(source->base.bytes_in_buffer);
        fill_input_buffer(info);
    }
    source->base.next_input_byte += count;
    source->base.bytes_in_buffer -= static_cast<size_t>(count);
}

long long round_up(long long value, long long step)
{
    return (value + step - 1) / step * step;
}

// What a file of several scans holds in memory: every DCT block of the picture.
long long coefficient_bytes(const jpeg_decompress_struct &info)
{
    long long bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info &component = info.comp_info[c];
        bytes += round_up(component.width_in_blocks, component.h_samp_factor)
            * round_up(component.height_in_blocks, component.v_samp_factor)
            * static_cast<long long>(sizeof(JBLOCK));
    }
    return bytes;
}

}  // namespace

struct JpegReader::State {
    QString path;
    jpeg_decompress_struct info {};
    ErrorManager errors {};
    jpeg_progress_mgr progress {};
    DeviceSource source {};
    std::exception_ptr caught;  // thrown in a callback, thrown again once out of libjpeg
    JpegMarkers markers;
    int orientation = 1;
    QByteArray icc;  // a broken profile is left out, as viewers do
    qint64 profile_bytes = 0;  // what Little CMS holds while a CMYK picture's profile is sampled
    bool cmyk = false;
    bool multi_scan = false;
    bool data_ended = false;  // the rest of the rows come out grey
    std::unique_ptr<CmykToSrgb> cmyk_colour;
    std::vector<uchar> cmyk_row;
    std::vector<uchar> row;

    // Safe on a struct never created: it checks its memory manager first.
    ~State() { jpeg_destroy_decompress(&info); }

    [[noreturn]] void fail()
    {
        rethrow_if(caught);
        if (errors.too_many_scans)
            fail_on_scans();
        throw CannotRead(
            path,
            QStringLiteral("not a picture or damaged (%1)").arg(QString::fromLocal8Bit(errors.jpeg.message)));
    }

    [[noreturn]] void fail_on_scans() const
    {
        const QString size = QStringLiteral("%1 × %2").arg(info.image_width).arg(info.image_height);
        if (errors.scans_counted > max_jpeg_scans)
            throw CannotRead(
                path,
                QStringLiteral("more than %1 scans in a %2 progressive JPEG").arg(max_jpeg_scans).arg(size));
        throw CannotRead(path,
                         QStringLiteral("its first %1 scans take in more than the %2 blocks allowed in a %3 "
                                        "progressive JPEG")
                             .arg(errors.scans_counted)
                             .arg(max_jpeg_scan_blocks)
                             .arg(size));
    }

    template <typename Call>
    void guarded(Call &&call)
    {
        if (!call_guarded(errors.jpeg.jump, call))
            fail();
    }

    QSize stored_size() const
    {
        return QSize(static_cast<int>(info.image_width), static_cast<int>(info.image_height));
    }

    void read_header()
    {
        guarded([this] {
            jpeg_create_decompress(&info);
            info.src = &source.base;
            info.progress = &progress;
            markers.install(&info, &caught);
            jpeg_read_header(&info, TRUE);
        });
        multi_scan = jpeg_has_multiple_scans(&info);
    }

    PictureMetadata metadata() const
    {
        PictureMetadata metadata;
        const QByteArray &exif = markers.first_exif();
        metadata.exif = exif.mid(exif_signature().size());
        if (info.saw_JFIF_marker)
            metadata.density = {info.density_unit, info.X_density, info.Y_density};
        if (!metadata.density.known())
            metadata.density = density_from_exif(metadata.exif);
        return metadata;
    }

    QSize start_at(int denominator)
    {
        const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
        cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
        info.out_color_space = grey ? JCS_GRAYSCALE : (cmyk ? JCS_CMYK : JCS_RGB);
        info.scale_num = 1;
        info.scale_denom = static_cast<unsigned>(denominator);
        info.dct_method = JDCT_ISLOW;
        // libjpeg's own allocations beside the coefficients stay within the decoder's account.
        info.mem->max_memory_to_use = max_whole_decode_bytes
            + decoder_state_bytes(static_cast<qint64>(info.image_width) * info.num_components);
        errors.decoding = true;
        errors.end_may_be_missing = !multi_scan;
        guarded([this] { jpeg_start_decompress(&info); });
        const int width = static_cast<int>(info.output_width);
        cmyk_row.resize(cmyk ? static_cast<size_t>(width) * 4 : 0);
        if (cmyk)
            cmyk_colour = std::make_unique<CmykToSrgb>(icc, info.saw_Adobe_marker);
        return QSize(width, static_cast<int>(info.output_height));
    }

    // The arithmetic decoder fills data missing before a marker with zeros
    // and says nothing: reaching the marker with rows of the picture still
    // to come is a premature end of the data. Decoding zeros would cost as
    // much as real data; the rows left come out grey at once instead, as
    // the Huffman decoder makes them.
    void check_arithmetic_end()
    {
        if (info.arith_code && !multi_scan && info.unread_marker != 0
            && info.input_iMCU_row + 1 < info.total_iMCU_rows) {
            guarded([this] {
                WARNMS(&info, JWRN_HIT_MARKER);
                jpeg_abort_decompress(&info);
            });
            data_ended = true;
        }
    }

    // Reads the next row into target (width × 3 or width bytes).
    void next_row_into(uchar *target, int row_bytes)
    {
        if (data_ended) {
            std::fill_n(target, row_bytes, uchar(128));
            return;
        }
        guarded([&] {
            JSAMPROW row = cmyk ? cmyk_row.data() : target;
            jpeg_read_scanlines(&info, &row, 1);
        });
        if (cmyk)
            cmyk_colour->convert(cmyk_row.data(), target, static_cast<int>(info.output_width));
        check_arithmetic_end();
        if (!data_ended && info.output_scanline == info.output_height)
            guarded([this] { jpeg_finish_decompress(&info); });
    }

    QImage::Format pixel_format() const
    {
        return info.out_color_space == JCS_GRAYSCALE ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
    }

    // CMYK comes out as sRGB, written without a profile.
    QColorSpace color_space() const
    {
        return icc.isEmpty() || cmyk ? QColorSpace() : QColorSpace::fromIccProfile(icc);
    }
};

bool has_jpeg_signature(const QByteArray &data)
{
    return data.size() >= 2 && static_cast<uchar>(data[0]) == 0xFF && static_cast<uchar>(data[1]) == 0xD8;
}

JpegReader::JpegReader(const QString &path, QIODevice *device) : state_(new State)
{
    State &s = *state_;
    s.path = path;
    s.info.err = use_jpeg_errors(&s.errors.jpeg);
    s.info.err->emit_message = on_message;
    s.progress.progress_monitor = on_progress;
    s.source.device = device;
    s.source.caught = &s.caught;
    s.source.base.init_source = init_source;
    s.source.base.fill_input_buffer = fill_input_buffer;
    s.source.base.skip_input_data = skip_input_data;
    s.source.base.resync_to_restart = jpeg_resync_to_restart;
    s.source.base.term_source = term_source;
    s.read_header();
    check_source_size(path, s.stored_size());
    check_whole_decode(path, s.stored_size(), header_largest_whole_buffer(facts()));
    s.orientation = exif_orientation(s.markers.first_exif());
    s.icc = s.markers.take_icc_profile();
    const bool cmyk = s.info.jpeg_color_space == JCS_CMYK || s.info.jpeg_color_space == JCS_YCCK;
    s.profile_bytes = cmyk && !s.icc.isEmpty() ? CmykProfileSampler::held_bytes(s.icc) : 0;
}

JpegReader::~JpegReader() = default;

QSize JpegReader::stored_size() const
{
    return state_->stored_size();
}

PictureMetadata JpegReader::metadata() const
{
    return state_->metadata();
}

HeaderFacts JpegReader::facts() const
{
    const State &s = *state_;
    HeaderFacts facts;
    facts.decoder = Decoder::Jpeg;
    facts.stored = s.stored_size();
    facts.channels = s.info.num_components == 1 ? 1 : 3;
    facts.orientation = s.orientation;
    facts.coefficient_bytes = s.multi_scan ? coefficient_bytes(s.info) : 0;
    // The profile was put together from its chunks, both held at once.
    facts.kept_bytes = s.markers.first_exif().size() + qint64(s.icc.size());
    facts.profile_bytes = s.profile_bytes;
    return facts;
}

QImage JpegReader::decode()
{
    State &s = *state_;
    const QSize size = s.start_at(1);
    QImage image(size, s.pixel_format());
    if (image.isNull())
        throw CannotRead(s.path, beyond_memory(size));
    const int row_bytes = size.width() * (image.depth() / 8);
    for (int y = 0; y < size.height(); ++y)
        s.next_row_into(image.scanLine(y), row_bytes);
    if (s.orientation != 1)
        image = apply_orientation(std::move(image), s.orientation);
    image.setColorSpace(s.color_space());
    return image;
}

namespace {

// libjpeg-turbo's vector colour conversion writes a row that starts on a
// 16- or 32-byte boundary with non-temporal stores, which leave it outside
// the cache just before the resampler reads it: the row streamed starts 8
// bytes past such a boundary, where it writes through the cache.
constexpr size_t row_alignment = 32;

uchar *off_simd_alignment(uchar *buffer)
{
    const auto address = reinterpret_cast<quintptr>(buffer);
    return buffer + ((8 - address) & (row_alignment - 1));
}

}  // namespace

RowStream JpegReader::stream(int denominator)
{
    State &s = *state_;
    const QSize size = s.start_at(denominator);
    const QImage::Format format = s.pixel_format();
    const size_t row_bytes =
        static_cast<size_t>(size.width()) * (format == QImage::Format_Grayscale8 ? 1 : 3);
    s.row.resize(row_bytes + row_alignment);
    uchar *const row = off_simd_alignment(s.row.data());
    return RowStream {size, format, s.color_space(), [&s, row, row_bytes] {
                          s.next_row_into(row, static_cast<int>(row_bytes));
                          return static_cast<const uchar *>(row);
                      }};
}

RowStream JpegReader::rows_for(const QSize &stored_target)
{
    return stream(jpeg_scale_denominator(stored_size(), stored_target));
}

QString JpegReader::damage() const
{
    return QString::fromLocal8Bit(state_->errors.damage);
}

}  // namespace ImgsPress
