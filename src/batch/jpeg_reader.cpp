/*
 * Decodes a JPEG held in memory through libjpeg and hands it out as an upright QImage with its
 * colour profile. The constructor reads the header, the orientation and the profile;
 * upright_size() answers from that, and decode() then reads the pixels, once per reader. All steps
 * share State, which owns the decoder, the compressed bytes and the last error text. Library
 * errors leave by longjmp to the helper that called the library; the helper returns false and
 * State::fail() turns the stored text into a BatchError.
 */
#include "batch/jpeg_reader.h"

#include "batch/batch_error.h"
#include "batch/exif_orientation.h"

#include <QColorSpace>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace ImgsPress {

namespace {

struct ErrorManager {
    // Must stay the first member: on_error casts the library's pointer to base back to the whole
    // struct.
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// The library requires that this does not return. The jump lands in the helper that last called
// setjmp, which must still be running.
void on_error(j_common_ptr info)
{
    auto *manager = reinterpret_cast<ErrorManager *>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Warnings (level -1) are damage in the data: treat them as errors.
void on_message(j_common_ptr info, int level)
{
    // Messages of level 0 and above are mere traces and are dropped without being printed.
    if (level < 0)
        on_error(info);
}

// Adobe CMYK as written by Photoshop is stored inverted.
void cmyk_row_to_rgb(const uchar *cmyk, uchar *rgb, int width)
{
    for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        // Since 255 means no ink, multiplying by k darkens: a stored 200 with k 128 gives 200 *
        // 128 / 255 = 100.
        const int k = cmyk[3];
        rgb[0] = static_cast<uchar>(cmyk[0] * k / 255);
        rgb[1] = static_cast<uchar>(cmyk[1] * k / 255);
        rgb[2] = static_cast<uchar>(cmyk[2] * k / 255);
    }
}

}  // namespace

struct JpegReader::State {
    QString path;
    // jpeg_mem_src keeps a pointer into these bytes instead of copying them, so they have to live,
    // unchanged, as long as info.
    QByteArray data;
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    int orientation = 1;
    QByteArray icc;

    // Safe on a struct never created: it checks its memory manager first.
    ~State() { jpeg_destroy_decompress(&info); }

    [[noreturn]] void fail() const
    {
        throw BatchError(QStringLiteral("ImageError"),
                         QStringLiteral("cannot read %1: not a picture or damaged (%2)")
                             .arg(path, QString::fromLocal8Bit(errors.message)));
    }
};

bool has_jpeg_signature(const QByteArray &data)
{
    return data.size() >= 3 && static_cast<uchar>(data[0]) == 0xFF
           && static_cast<uchar>(data[1]) == 0xD8 && static_cast<uchar>(data[2]) == 0xFF;
}

namespace {

// Only plain C data lives in the frames that setjmp protects.
bool read_header(jpeg_decompress_struct *info, ErrorManager *errors, const QByteArray *data)
{
    // Each helper sets its own jump target, because the one set by a helper that has returned is
    // no longer valid. A second return from setjmp means an error, with the message already filled
    // in.
    if (setjmp(errors->jump))
        return false;
    jpeg_create_decompress(info);
    jpeg_mem_src(info, reinterpret_cast<const unsigned char *>(data->constData()),
                 static_cast<unsigned long>(data->size()));
    // Markers are discarded unless asked for before the header is read. APP1 carries EXIF and APP2
    // the ICC profile; 0xFFFF keeps them at full length.
    jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(info, TRUE);
    return true;
}

bool read_icc(jpeg_decompress_struct *info, ErrorManager *errors, JOCTET **icc, unsigned *length)
{
    if (setjmp(errors->jump))
        return false;
    // A picture without a profile is no failure: the caller sees a null pointer and skips it.
    if (!jpeg_read_icc_profile(info, icc, length)) {
        *icc = nullptr;
        *length = 0;
    }
    return true;
}

bool read_pixels(jpeg_decompress_struct *info, ErrorManager *errors, uchar *pixels,
                 size_t bytes_per_line, uchar *cmyk_row)
{
    if (setjmp(errors->jump))
        return false;
    jpeg_start_decompress(info);
    while (info->output_scanline < info->output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const JDIMENSION row = info->output_scanline;
        uchar *line = pixels + bytes_per_line * row;
        JSAMPROW target = cmyk_row != nullptr ? cmyk_row : line;
        jpeg_read_scanlines(info, &target, 1);
        if (cmyk_row != nullptr)
            cmyk_row_to_rgb(cmyk_row, line, static_cast<int>(info->output_width));
    }
    jpeg_finish_decompress(info);
    return true;
}

}  // namespace

JpegReader::JpegReader(const QString &path, QByteArray data) : state_(new State)
{
    State &s = *state_;
    s.path = path;
    s.data = std::move(data);
    // Has to precede every other library call, as even creating the decoder may report an error.
    s.info.err = jpeg_std_error(&s.errors.base);
    s.errors.base.error_exit = on_error;
    s.errors.base.emit_message = on_message;
    if (!read_header(&s.info, &s.errors, &s.data))
        s.fail();

    // A file may hold several APP1 blocks, so the search goes on until one gives an orientation
    // other than 1. fromRawData wraps the marker without copying it, which is enough for the
    // length of the call.
    for (jpeg_saved_marker_ptr marker = s.info.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1) {
            const int orientation = exif_orientation(QByteArray::fromRawData(
                reinterpret_cast<const char *>(marker->data), static_cast<int>(marker->data_length)));
            if (orientation != 1) {
                s.orientation = orientation;
                break;
            }
        }
    }

    JOCTET *icc = nullptr;
    unsigned icc_length = 0;
    if (!read_icc(&s.info, &s.errors, &icc, &icc_length))
        s.fail();
    if (icc != nullptr) {
        s.icc = QByteArray(reinterpret_cast<const char *>(icc), static_cast<int>(icc_length));
        // The library allocated the profile with malloc, so it is copied and then released with
        // free.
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

QImage JpegReader::decode(int denominator)
{
    State &s = *state_;
    const bool grey = s.info.jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = s.info.jpeg_color_space == JCS_CMYK || s.info.jpeg_color_space == JCS_YCCK;
    // These settings must come after the header, which fills in defaults, and before decompression
    // starts. YCCK is read as CMYK, and cmyk_row_to_rgb does the rest.
    s.info.out_color_space = grey ? JCS_GRAYSCALE : (cmyk ? JCS_CMYK : JCS_RGB);
    s.info.scale_num = 1;
    s.info.scale_denom = static_cast<unsigned>(denominator);
    s.info.dct_method = JDCT_ISLOW;
    // Yields the scaled size, rounded up, that the image needs: 1001 pixels at denominator 8
    // become 126.
    jpeg_calc_output_dimensions(&s.info);

    const int width = static_cast<int>(s.info.output_width);
    const int height = static_cast<int>(s.info.output_height);
    QImage image(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (image.isNull())
        throw BatchError(QStringLiteral("ImageError"),
                         QStringLiteral("cannot read %1: %2 × %3 pixels do not fit in memory")
                             .arg(s.path).arg(width).arg(height));
    std::unique_ptr<uchar[]> cmyk_row(cmyk ? new uchar[static_cast<size_t>(width) * 4] : nullptr);
    if (!read_pixels(&s.info, &s.errors, image.bits(), static_cast<size_t>(image.bytesPerLine()),
                     cmyk_row.get()))
        s.fail();

    // Turned only after decoding, so width and height above are those of the stored picture.
    if (s.orientation != 1)
        image = apply_orientation(image, s.orientation);
    if (!s.icc.isEmpty())
        image.setColorSpace(QColorSpace::fromIccProfile(s.icc));
    return image;
}

}  // namespace ImgsPress
