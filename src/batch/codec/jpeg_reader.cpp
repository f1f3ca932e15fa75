#include "batch/codec/jpeg_reader.h"

#include "batch/batch_error.h"
#include "batch/codec/exif_orientation.h"

#include <QColorSpace>
#include <QIODevice>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace ImgsPress {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void on_error(j_common_ptr info)
{
    auto *manager = reinterpret_cast<ErrorManager *>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Warnings (level -1) are damage in the data: treat them as errors.
void on_message(j_common_ptr info, int level)
{
    if (level < 0)
        on_error(info);
}

// Feeds the decoder from a device in chunks, so the file is never held whole.
struct DeviceSource {
    jpeg_source_mgr base;
    QIODevice *device;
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
    qint64 got = source->device->read(reinterpret_cast<char *>(source->buffer), sizeof(source->buffer));
    if (got <= 0) {
        WARNMS(info, JWRN_JPEG_EOF);  // a truncated file: turned into an error above
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->base.next_input_byte = source->buffer;
    source->base.bytes_in_buffer = static_cast<size_t>(got);
    return TRUE;
}

void skip_input_data(j_decompress_ptr info, long count)
{
    auto *source = reinterpret_cast<DeviceSource *>(info->src);
    while (count > static_cast<long>(source->base.bytes_in_buffer)) {
        count -= static_cast<long>(source->base.bytes_in_buffer);
        fill_input_buffer(info);
    }
    source->base.next_input_byte += count;
    source->base.bytes_in_buffer -= static_cast<size_t>(count);
}

// Adobe CMYK as written by Photoshop is stored inverted.
void cmyk_row_to_rgb(const uchar *cmyk, uchar *rgb, int width)
{
    for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const int k = cmyk[3];
        rgb[0] = static_cast<uchar>(cmyk[0] * k / 255);
        rgb[1] = static_cast<uchar>(cmyk[1] * k / 255);
        rgb[2] = static_cast<uchar>(cmyk[2] * k / 255);
    }
}

// Only plain C data lives in the frames that setjmp protects.
bool read_header(jpeg_decompress_struct *info, ErrorManager *errors, jpeg_source_mgr *source)
{
    if (setjmp(errors->jump))
        return false;
    jpeg_create_decompress(info);
    info->src = source;
    jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(info, TRUE);
    return true;
}

bool read_icc(jpeg_decompress_struct *info, ErrorManager *errors, JOCTET **icc, unsigned *length)
{
    if (setjmp(errors->jump))
        return false;
    if (!jpeg_read_icc_profile(info, icc, length)) {
        *icc = nullptr;
        *length = 0;
    }
    return true;
}

bool start(jpeg_decompress_struct *info, ErrorManager *errors)
{
    if (setjmp(errors->jump))
        return false;
    jpeg_start_decompress(info);
    return true;
}

bool read_row(jpeg_decompress_struct *info, ErrorManager *errors, JSAMPROW row)
{
    if (setjmp(errors->jump))
        return false;
    jpeg_read_scanlines(info, &row, 1);
    return true;
}

bool finish(jpeg_decompress_struct *info, ErrorManager *errors)
{
    if (setjmp(errors->jump))
        return false;
    jpeg_finish_decompress(info);
    return true;
}

}  // namespace

struct JpegReader::State {
    QString path;
    jpeg_decompress_struct info {};
    ErrorManager errors {};
    DeviceSource source {};
    int orientation = 1;
    QByteArray icc;
    bool cmyk = false;
    std::vector<uchar> cmyk_row;
    std::vector<uchar> row;

    // Safe on a struct never created: it checks its memory manager first.
    ~State() { jpeg_destroy_decompress(&info); }

    [[noreturn]] void fail() const
    {
        throw BatchError(ErrorKind::Image,
                         QStringLiteral("cannot read %1: not a picture or damaged (%2)")
                             .arg(path, QString::fromLocal8Bit(errors.message)));
    }

    QSize start_at(int denominator)
    {
        const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
        cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
        info.out_color_space = grey ? JCS_GRAYSCALE : (cmyk ? JCS_CMYK : JCS_RGB);
        info.scale_num = 1;
        info.scale_denom = static_cast<unsigned>(denominator);
        info.dct_method = JDCT_ISLOW;
        if (!start(&info, &errors))
            fail();
        const int width = static_cast<int>(info.output_width);
        cmyk_row.resize(cmyk ? static_cast<size_t>(width) * 4 : 0);
        return QSize(width, static_cast<int>(info.output_height));
    }

    // Reads the next row into target (width × 3 or width bytes).
    void next_row_into(uchar *target)
    {
        if (!read_row(&info, &errors, cmyk ? cmyk_row.data() : target))
            fail();
        if (cmyk)
            cmyk_row_to_rgb(cmyk_row.data(), target, static_cast<int>(info.output_width));
        if (info.output_scanline == info.output_height && !finish(&info, &errors))
            fail();
    }

    QImage::Format pixel_format() const
    {
        return info.out_color_space == JCS_GRAYSCALE ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
    }

    QColorSpace color_space() const
    {
        return icc.isEmpty() ? QColorSpace() : QColorSpace::fromIccProfile(icc);
    }
};

bool has_jpeg_signature(const QByteArray &data)
{
    return data.size() >= 3 && static_cast<uchar>(data[0]) == 0xFF && static_cast<uchar>(data[1]) == 0xD8
        && static_cast<uchar>(data[2]) == 0xFF;
}

JpegReader::JpegReader(const QString &path, QIODevice *device) : state_(new State)
{
    State &s = *state_;
    s.path = path;
    s.info.err = jpeg_std_error(&s.errors.base);
    s.errors.base.error_exit = on_error;
    s.errors.base.emit_message = on_message;
    s.source.device = device;
    s.source.base.init_source = init_source;
    s.source.base.fill_input_buffer = fill_input_buffer;
    s.source.base.skip_input_data = skip_input_data;
    s.source.base.resync_to_restart = jpeg_resync_to_restart;
    s.source.base.term_source = term_source;
    if (!read_header(&s.info, &s.errors, &s.source.base))
        s.fail();

    for (jpeg_saved_marker_ptr marker = s.info.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1)
            continue;
        const int orientation = exif_orientation(QByteArray::fromRawData(
            reinterpret_cast<const char *>(marker->data), static_cast<int>(marker->data_length)));
        if (orientation != 1) {
            s.orientation = orientation;
            break;
        }
    }

    JOCTET *icc = nullptr;
    unsigned icc_length = 0;
    if (!read_icc(&s.info, &s.errors, &icc, &icc_length))
        s.fail();
    if (icc != nullptr) {
        s.icc = QByteArray(reinterpret_cast<const char *>(icc), static_cast<int>(icc_length));
        std::free(icc);
    }
}

JpegReader::~JpegReader() = default;

QSize JpegReader::upright_size() const
{
    const QSize stored(static_cast<int>(state_->info.image_width),
                       static_cast<int>(state_->info.image_height));
    return orientation_swaps_axes(state_->orientation) ? stored.transposed() : stored;
}

bool JpegReader::stored_upright() const
{
    return state_->orientation == 1;
}

QImage JpegReader::decode(int denominator)
{
    State &s = *state_;
    const QSize size = s.start_at(denominator);
    QImage image(size, s.pixel_format());
    if (image.isNull())
        throw BatchError(ErrorKind::Image,
                         QStringLiteral("cannot read %1: %2 × %3 pixels do not fit in memory")
                             .arg(s.path)
                             .arg(size.width())
                             .arg(size.height()));
    for (int y = 0; y < size.height(); ++y)
        s.next_row_into(image.scanLine(y));
    if (s.orientation != 1)
        image = apply_orientation(image, s.orientation);
    image.setColorSpace(s.color_space());
    return image;
}

RowStream JpegReader::stream(int denominator)
{
    State &s = *state_;
    const QSize size = s.start_at(denominator);
    const QImage::Format format = s.pixel_format();
    s.row.resize(static_cast<size_t>(size.width()) * (format == QImage::Format_Grayscale8 ? 1 : 3));
    return RowStream {size, format, s.color_space(), [&s] {
                          s.next_row_into(s.row.data());
                          return static_cast<const uchar *>(s.row.data());
                      }};
}

}  // namespace ImgsPress
