#include "batch/codec/png_reader.h"

#include "batch/batch_error.h"

#include <QColorSpace>
#include <QIODevice>
#include <csetjmp>
#include <png.h>
#include <vector>

namespace ImgsPress {

namespace {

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

void read_from_device(png_structp png, png_bytep data, png_size_t length)
{
    auto *device = static_cast<QIODevice *>(png_get_io_ptr(png));
    if (device->read(reinterpret_cast<char *>(data), static_cast<qint64>(length))
        != static_cast<qint64>(length))
        png_error(png, "the file ends early");
}

// Only plain C data lives in the frames that setjmp protects.
bool read_header(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    const int colour = png_get_color_type(png, info);
    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    png_set_scale_16(png);
    const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    if (!(colour & PNG_COLOR_MASK_COLOR) && alpha)
        png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    return true;
}

bool read_row(png_structp png, png_bytep row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_row(png, row, nullptr);
    return true;
}

bool read_end(png_structp png, png_infop end)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_end(png, end);
    return true;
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

}  // namespace

struct PngRowReader::State {
    QString path;
    Failure failure {};
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end = nullptr;
    QSize size;
    int channels = 0;
    bool interlaced = false;
    int rows_read = 0;
    std::vector<uchar> row;

    ~State() { png_destroy_read_struct(&png, &info, &end); }

    [[noreturn]] void fail() const
    {
        throw BatchError(ErrorKind::Image,
                         QStringLiteral("cannot read %1: not a picture or damaged (%2)")
                             .arg(path, QString::fromLocal8Bit(failure.message)));
    }
};

bool has_png_signature(const QByteArray &data)
{
    return data.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(data.constData()), 0, 8) == 0;
}

PngRowReader::PngRowReader(const QString &path, QIODevice *device) : state_(new State)
{
    State &s = *state_;
    s.path = path;
    qstrncpy(s.failure.message, "out of memory", sizeof(s.failure.message));
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.failure, on_error, on_warning);
    if (s.png != nullptr) {
        s.info = png_create_info_struct(s.png);
        s.end = png_create_info_struct(s.png);
    }
    if (s.end == nullptr)
        s.fail();
    png_set_read_fn(s.png, device, read_from_device);
    if (!read_header(s.png, s.info))
        s.fail();
    s.size = QSize(static_cast<int>(png_get_image_width(s.png, s.info)),
                   static_cast<int>(png_get_image_height(s.png, s.info)));
    s.channels = png_get_channels(s.png, s.info);
    s.interlaced = png_get_interlace_type(s.png, s.info) != PNG_INTERLACE_NONE;
}

PngRowReader::~PngRowReader() = default;

QSize PngRowReader::size() const
{
    return state_->size;
}

bool PngRowReader::streamable() const
{
    return !state_->interlaced && state_->channels != 2;
}

RowStream PngRowReader::stream()
{
    State &s = *state_;
    s.row.resize(static_cast<size_t>(s.size.width()) * static_cast<size_t>(s.channels));
    const QImage::Format format = s.channels == 1 ? QImage::Format_Grayscale8
        : s.channels == 3                         ? QImage::Format_RGB888
                                                  : QImage::Format_RGBA8888;
    return RowStream {s.size, format, colour_space_of(s.png, s.info), [&s] {
                          if (!read_row(s.png, s.row.data()))
                              s.fail();
                          if (++s.rows_read == s.size.height() && !read_end(s.png, s.end))
                              s.fail();
                          return static_cast<const uchar *>(s.row.data());
                      }};
}

}  // namespace ImgsPress
