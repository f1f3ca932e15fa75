/*
 * Encodes a QImage as a non-interlaced PNG with 8 bits a channel, pulling rows from the image and
 * pushing the encoded bytes to a QIODevice through libpng's write callback. The picture's format
 * fixes the PNG colour type first, and everything that owns memory is built before the guarded
 * call, since a libpng error jumps straight out of it. Failures from the device travel back in
 * Output and are thrown only after the libpng structs are freed.
 */
#include "batch/codec/png_writer.h"

#include "batch/batch_error.h"
#include "batch/codec/picture_file.h"
#include "batch/codec/setjmp_guard.h"

#include <QColorSpace>
#include <QFileDevice>
#include <QIODevice>
#include <exception>
#include <png.h>
#include <vector>

namespace ImgsPress {

namespace {

// The file as libpng writes it.
struct Output {
    QIODevice *device;
    std::exception_ptr caught;  // what writing threw, thrown again past libpng
};

// Called by libpng whenever it has bytes to put out. An exception and a false result from
// write_fully end alike in png_error, which does not return; by then call_catching has finished,
// so the jump skips no C++ handler.
void write_to_device(png_structp png, png_bytep data, png_size_t length)
{
    auto *output = static_cast<Output *>(png_get_io_ptr(png));
    bool written = false;
    if (!call_catching(output->caught,
                       [&] {
                           written = write_fully(output->device, reinterpret_cast<const char *>(data),
                                                 static_cast<qint64>(length));
                       })
        || !written)
        png_error(png, "write failed");
}

// Passed instead of null, for which libpng would use its default flush and treat the Output
// pointer as a stdio FILE.
void no_flush(png_structp)
{
}

// The failure is reported by the caller, which knows the file; nothing is printed.
void on_error(png_structp png, png_const_charp)
{
    // Lands in the setjmp of call_guarded, which then returns false. libpng does not allow an
    // error handler to return.
    png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp)
{
}

int colour_type_of(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Grayscale8:
        return PNG_COLOR_TYPE_GRAY;
    case QImage::Format_RGB888:
        return PNG_COLOR_TYPE_RGB;
    case QImage::Format_RGBA8888_Premultiplied:
        return PNG_COLOR_TYPE_RGB_ALPHA;
    default:
        return -1;
    }
}

// PNG keeps straight alpha.
void unpremultiply_row(const uchar *in, uchar *out, int width)
{
    // Rounds to nearest: a stored 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128. Alpha 0 would
    // divide by zero and becomes black; a colour above its alpha is capped at 255.
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        const int alpha = in[3];
        for (int c = 0; c < 3; ++c)
            out[c] = alpha == 0 ? 0 : static_cast<uchar>(std::min(255, (in[c] * 255 + alpha / 2) / alpha));
        out[3] = static_cast<uchar>(alpha);
    }
}

// Runs under call_guarded: plain C data only.
void write_png(png_structp png, png_infop info, const QImage *image, int colour_type, const QByteArray *icc,
               uchar *straight_row)
{
    png_set_IHDR(png, info, static_cast<png_uint_32>(image->width()),
                 static_cast<png_uint_32>(image->height()), 8, colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Must come before png_write_info, which writes the chunks that precede the image data.
    if (!icc->isEmpty())
        png_set_iCCP(png, info, "icc", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(icc->constData()),
                     static_cast<png_uint_32>(icc->size()));
    png_write_info(png, info);
    for (int y = 0; y < image->height(); ++y) {
        const uchar *row = image->constScanLine(y);
        if (straight_row != nullptr) {
            unpremultiply_row(row, straight_row, image->width());
            row = straight_row;
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
}

}  // namespace

void write_png_to(const QImage &image, QIODevice *device)
{
    const int colour_type = colour_type_of(image.format());
    if (colour_type < 0 || image.isNull())
        throw WriteFailed(QStringLiteral("no PNG layout for this picture"));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, ignore_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        // Accepts a null png, and frees it when only the info struct could not be made.
        png_destroy_write_struct(&png, nullptr);
        throw WriteFailed(QStringLiteral("the picture could not be encoded"));
    }
    Output output {device, nullptr};
    png_set_write_fn(png, &output, write_to_device, no_flush);
    // A profile libpng finds unfit is left out rather than failing the write.
    png_set_benign_errors(png, 1);
    // Colour profiles do not fit grey PNGs.
    const bool profiled = image.colorSpace().isValid() && colour_type != PNG_COLOR_TYPE_GRAY;
    const QByteArray icc = profiled ? image.colorSpace().iccProfile() : QByteArray();
    // One row, reused for the whole picture; it stays empty for grey and RGB, whose scan lines go
    // to libpng directly.
    std::vector<uchar> straight(
        colour_type == PNG_COLOR_TYPE_RGB_ALPHA ? static_cast<size_t>(image.width()) * 4 : 0);
    uchar *straight_row = straight.empty() ? nullptr : straight.data();
    const bool written =
        call_guarded(png_jmpbuf(png), [&] { write_png(png, info, &image, colour_type, &icc, straight_row); });
    // Comes before either throw below, so that success and failure both free the structs.
    png_destroy_write_struct(&png, &info);
    rethrow_if(output.caught);
    // Null for a device that is not a file, which then gets the general message.
    const auto *file = qobject_cast<const QFileDevice *>(device);
    if (!written)
        throw WriteFailed(file != nullptr && file->error() != QFileDevice::NoError
                              ? device->errorString()
                              : QStringLiteral("the picture could not be encoded"));
}

}  // namespace ImgsPress
