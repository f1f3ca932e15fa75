#include "batch/codec/jpeg_writer.h"

#include <QColorSpace>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace ImgsPress {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void on_error(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

// Premultiplied colour over white: c + (255 - alpha).
void flatten_row(const uchar *rgba, uchar *rgb, int width)
{
    for (int x = 0; x < width; ++x, rgba += 4, rgb += 3) {
        const int uncovered = 255 - rgba[3];
        rgb[0] = static_cast<uchar>(rgba[0] + uncovered);
        rgb[1] = static_cast<uchar>(rgba[1] + uncovered);
        rgb[2] = static_cast<uchar>(rgba[2] + uncovered);
    }
}

// Only plain C data lives in the frame that setjmp protects.
bool compress(jpeg_compress_struct *info, ErrorManager *errors, const QImage *image, int quality,
              const QByteArray *icc, uchar *flat_row, unsigned char **buffer, unsigned long *size)
{
    if (setjmp(errors->jump))
        return false;
    jpeg_create_compress(info);
    jpeg_mem_dest(info, buffer, size);
    const bool grey = image->format() == QImage::Format_Grayscale8;
    info->image_width = static_cast<JDIMENSION>(image->width());
    info->image_height = static_cast<JDIMENSION>(image->height());
    info->input_components = grey ? 1 : 3;
    info->in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(info);
    if (quality >= 0)
        jpeg_set_quality(info, quality, TRUE);
    jpeg_start_compress(info, TRUE);
    if (!icc->isEmpty())
        jpeg_write_icc_profile(info, reinterpret_cast<const JOCTET *>(icc->constData()),
                               static_cast<unsigned>(icc->size()));
    while (info->next_scanline < info->image_height) {
        const uchar *line = image->constScanLine(static_cast<int>(info->next_scanline));
        if (flat_row != nullptr) {
            flatten_row(line, flat_row, image->width());
            line = flat_row;
        }
        JSAMPROW row = const_cast<JSAMPROW>(line);
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    return true;
}

QImage in_encoder_layout(const QImage &picture)
{
    switch (picture.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB888:
    case QImage::Format_RGBA8888_Premultiplied:
        return picture;
    default:
        return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_RGBA8888_Premultiplied
                                                                 : QImage::Format_RGB888);
    }
}

}  // namespace

QByteArray encode_jpeg(const QImage &picture, int quality)
{
    const QImage image = in_encoder_layout(picture);
    if (image.isNull())
        return QByteArray();
    // Colour profiles describe colour: a grey JPEG goes without one.
    const bool profiled = image.colorSpace().isValid() && image.format() != QImage::Format_Grayscale8;
    const QByteArray icc = profiled ? image.colorSpace().iccProfile() : QByteArray();
    std::vector<uchar> flat(
        image.format() == QImage::Format_RGBA8888_Premultiplied ? static_cast<size_t>(image.width()) * 3 : 0);
    jpeg_compress_struct info {};
    ErrorManager errors {};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = on_error;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    const bool done =
        compress(&info, &errors, &image, quality, &icc, flat.empty() ? nullptr : flat.data(), &buffer, &size);
    jpeg_destroy_compress(&info);
    QByteArray encoded;
    if (done)
        encoded = QByteArray(reinterpret_cast<const char *>(buffer), static_cast<int>(size));
    std::free(buffer);
    return encoded;
}

}  // namespace ImgsPress
