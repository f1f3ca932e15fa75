#include "batch/codec/jpeg_writer.h"

#include "batch/batch_error.h"
#include "batch/codec/exif_orientation.h"
#include "batch/codec/exif_rewrite.h"
#include "batch/codec/jpeg_errors.h"
#include "batch/codec/picture_file.h"
#include "batch/codec/setjmp_guard.h"
#include "batch/resample/lanczos.h"

#include <QBuffer>
#include <QColorSpace>
#include <QIODevice>
#include <exception>
#include <vector>
// After jpeglib.h, which jpeg_errors.h includes.
#include <jerror.h>

namespace ImgsPress {

namespace {

// Why a picture was not encoded, as the line gives it.
QString encoding_failure(const QString &reason)
{
    return QStringLiteral("the picture could not be encoded (%1)").arg(reason);
}

// Written when no quality is given: text and coloured edges stay crisp.
constexpr int default_quality = 90;

// From this quality on, halved colour resolution would cost more detail
// than the quantiser: colour edges stop near 37-40 dB at 4:2:0.
constexpr int full_chroma_quality = 90;

// 4:4:4: the luma component is sampled like the two chroma ones.
void keep_full_chroma(jpeg_compress_struct *info)
{
    info->comp_info[0].h_samp_factor = 1;
    info->comp_info[0].v_samp_factor = 1;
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

// What goes into the file beside the pixels.
struct Extras {
    QByteArray icc;
    QByteArray exif;  // the APP1 payload, empty for none
    PixelDensity density;
};

void set_density(jpeg_compress_struct *info, const PixelDensity &density)
{
    if (!density.known())
        return;
    info->density_unit = static_cast<UINT8>(density.unit);
    info->X_density = static_cast<UINT16>(density.x);
    info->Y_density = static_cast<UINT16>(density.y);
}

// Hands the encoder's bytes to a device through a small buffer, so that
// the file is never held whole in memory.
struct DeviceDestination {
    jpeg_destination_mgr base;
    QIODevice *device;
    JOCTET *buffer;
    size_t size;
    bool failed;  // the device refused a write: its errorString() says why
    std::exception_ptr *caught;  // what writing threw, thrown again past libjpeg
};

void start_buffer(j_compress_ptr info)
{
    auto *destination = reinterpret_cast<DeviceDestination *>(info->dest);
    destination->base.next_output_byte = destination->buffer;
    destination->base.free_in_buffer = destination->size;
}

void write_buffer(j_compress_ptr info, size_t bytes)
{
    auto *destination = reinterpret_cast<DeviceDestination *>(info->dest);
    bool written = false;
    if (!call_catching(*destination->caught, [&] {
            written = write_fully(destination->device, reinterpret_cast<const char *>(destination->buffer),
                                  static_cast<qint64>(bytes));
        }))
        ERREXIT(info, JERR_FILE_WRITE);
    if (!written) {
        destination->failed = true;
        ERREXIT(info, JERR_FILE_WRITE);
    }
}

boolean buffer_full(j_compress_ptr info)
{
    write_buffer(info, reinterpret_cast<DeviceDestination *>(info->dest)->size);
    start_buffer(info);
    return TRUE;
}

void finish_buffer(j_compress_ptr info)
{
    const auto *destination = reinterpret_cast<DeviceDestination *>(info->dest);
    write_buffer(info, destination->size - destination->base.free_in_buffer);
}

// Runs under call_guarded: plain C data only. A row the stream cannot give
// ends the encoding, what it threw kept in caught.
void compress(jpeg_compress_struct *info, const RowStream *rows, int quality, const Extras *extras,
              uchar *flat_row, DeviceDestination *destination)
{
    jpeg_create_compress(info);
    destination->base.init_destination = start_buffer;
    destination->base.empty_output_buffer = buffer_full;
    destination->base.term_destination = finish_buffer;
    info->dest = &destination->base;
    const bool grey = rows->format == QImage::Format_Grayscale8;
    info->image_width = static_cast<JDIMENSION>(rows->size.width());
    info->image_height = static_cast<JDIMENSION>(rows->size.height());
    info->input_components = grey ? 1 : 3;
    info->in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, quality, TRUE);
    if (quality >= full_chroma_quality)
        keep_full_chroma(info);
    set_density(info, extras->density);
    jpeg_start_compress(info, TRUE);
    if (!extras->exif.isEmpty())
        jpeg_write_marker(info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(extras->exif.constData()),
                          static_cast<unsigned>(extras->exif.size()));
    if (!extras->icc.isEmpty())
        jpeg_write_icc_profile(info, reinterpret_cast<const JOCTET *>(extras->icc.constData()),
                               static_cast<unsigned>(extras->icc.size()));
    while (info->next_scanline < info->image_height) {
        const uchar *line = nullptr;
        if (!call_catching(*destination->caught, [&] { line = rows->next_row(); }))
            return;
        if (flat_row != nullptr) {
            flatten_row(line, flat_row, rows->size.width());
            line = flat_row;
        }
        JSAMPROW row = const_cast<JSAMPROW>(line);
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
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

void write_jpeg(const RowStream &rows, std::optional<int> quality, const PictureMetadata &metadata,
                QIODevice *device)
{
    if (rows.size.isEmpty())
        throw WriteFailed(encoding_failure(QStringLiteral("no pixels")));
    // Colour profiles describe colour: a grey JPEG goes without one.
    const bool profiled = rows.color_space.isValid() && rows.format != QImage::Format_Grayscale8;
    Extras extras;
    extras.icc = profiled ? rows.color_space.iccProfile() : QByteArray();
    const QByteArray exif = exif_for_output(metadata.exif, rows.size);
    if (!exif.isEmpty())
        extras.exif = exif_signature() + exif;
    extras.density = metadata.density;
    std::vector<uchar> flat(rows.format == QImage::Format_RGBA8888_Premultiplied
                                ? static_cast<size_t>(rows.size.width()) * 3
                                : 0);
    uchar *flat_row = flat.empty() ? nullptr : flat.data();
    std::vector<JOCTET> written(64 * 1024);
    std::exception_ptr caught;
    DeviceDestination destination {{}, device, written.data(), written.size(), false, &caught};
    jpeg_compress_struct info {};
    JpegErrors errors {};
    info.err = use_jpeg_errors(&errors);
    const int libjpeg_quality = quality.value_or(default_quality);
    const bool done = call_guarded(
        errors.jump, [&] { compress(&info, &rows, libjpeg_quality, &extras, flat_row, &destination); });
    jpeg_destroy_compress(&info);
    rethrow_if(caught);
    if (!done)
        throw WriteFailed(destination.failed ? device->errorString()
                                             : encoding_failure(QString::fromLocal8Bit(errors.message)));
}

void write_jpeg(const QImage &picture, std::optional<int> quality, const PictureMetadata &metadata,
                QIODevice *device)
{
    const QImage image = in_encoder_layout(picture);
    if (image.isNull())
        throw WriteFailed(encoding_failure(QStringLiteral("no pixels")));
    write_jpeg(picture_rows(image), quality, metadata, device);
}

QByteArray encode_jpeg(const QImage &picture, std::optional<int> quality, const PictureMetadata &metadata)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    write_jpeg(picture, quality, metadata, &buffer);
    return bytes;
}

}  // namespace ImgsPress
