#include "batch/resize_image.h"

#include "batch/batch_error.h"
#include "batch/lanczos.h"
#include "batch/path_parts.h"
#include "batch/picture_io.h"
#include "batch/py_log.h"
#include "shell/settings.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <limits>

namespace ImgsPress {

namespace {

const QString png_extension = QStringLiteral(".png");
const QString jpg_extension = QStringLiteral(".jpg");

QString jpeg_name_for(const QString &path)
{
    return split_extension(path).stem + jpg_extension;
}

// The picture laid over white by its alpha, as an RGB image.
QImage flatten_on_white(const QImage &picture)
{
    if (!picture.hasAlphaChannel())
        return picture.convertToFormat(QImage::Format_RGB888);
    const QImage premultiplied = picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    QImage white(premultiplied.size(), QImage::Format_RGB888);
    for (int y = 0; y < premultiplied.height(); ++y) {
        const uchar *in = premultiplied.constScanLine(y);
        uchar *out = white.scanLine(y);
        for (int x = 0; x < premultiplied.width(); ++x, in += 4, out += 3) {
            const int uncovered = 255 - in[3];
            out[0] = static_cast<uchar>(in[0] + uncovered);
            out[1] = static_cast<uchar>(in[1] + uncovered);
            out[2] = static_cast<uchar>(in[2] + uncovered);
        }
    }
    white.setColorSpace(picture.colorSpace());
    return white;
}

void remove_file(const QString &path)
{
    QFile file(path);
    if (!file.remove())
        throw BatchError(QStringLiteral("ImageError"),
                         QStringLiteral("cannot remove %1: %2").arg(path, file.errorString()));
}

// Writes the picture as JPEG on white beside img_path, then removes img_path.
void convert_picture(const QString &img_path, const QImage &picture)
{
    save_picture(flatten_on_white(picture), jpeg_name_for(img_path));
    Py_Log(QStringLiteral("图片格式修改为：jpg"));
    remove_file(img_path);
}

void convert_reporting_errors(const QString &img_path, const QImage &picture)
{
    try {
        convert_picture(img_path, picture);
    } catch (const BatchError &error) {
        print_error_line(error.message());
    }
}

QSize target_size(const QString &img_path, const QSize &source)
{
    const long long height = resized_height(source.width(), source.height(), Settings::new_width);
    if (height < 1 || height > std::numeric_limits<int>::max())
        throw BatchError(QStringLiteral("ImageError"),
                         QStringLiteral("cannot resize %1: %2 × %3 pixels at width %4 give a height of %5")
                             .arg(img_path)
                             .arg(source.width())
                             .arg(source.height())
                             .arg(Settings::new_width)
                             .arg(height));
    return QSize(Settings::new_width, static_cast<int>(height));
}

void resize_to_output(const QString &img_path, PictureSource &source, bool is_png)
{
    const QSize target = target_size(img_path, source.size());
    const QImage resized = source.decode_resized(target);
    if (resized.isNull())
        throw BatchError(QStringLiteral("ImageError"),
                         QStringLiteral("cannot resize %1: out of memory").arg(img_path));
    const QString output_path = Settings::join_path(Settings::outputdir, base_name(img_path));
    Py_Log(QStringLiteral("输出目录：") + output_path);
    if (is_png)
        save_transient_png(resized, output_path);
    else
        save_picture(resized, output_path, JpegQuality::Best);
    Py_Log(QStringLiteral("图片尺寸修改为：") + QString::number(Settings::new_width));
    if (is_png)
        convert_reporting_errors(output_path, resized);
}

void convert_in_place(const QString &img_path, PictureSource &source)
{
    Py_Log(QStringLiteral("图片尺寸正确，正在修改图片格式"));
    const QString jpeg_path = jpeg_name_for(img_path);
    // The JPEG name beside the source may be a picture of the user's own.
    if (QFileInfo::exists(jpeg_path) || QFileInfo(jpeg_path).isSymLink()) {
        print_error_line(QStringLiteral("cannot convert %1: %2 already exists; both are left as they are")
                             .arg(img_path, jpeg_path));
        return;
    }
    convert_reporting_errors(img_path, source.decode_full());
}

void copy_to_output(const QString &img_path, PictureSource &source)
{
    save_picture(source.decode_full(), Settings::join_path(Settings::outputdir, base_name(img_path)));
    Py_Log(QStringLiteral("图片尺寸正确，未修改"));
}

}  // namespace

long long resized_height(long long source_width, long long source_height, long long width)
{
    return source_height * width / source_width;
}

void resize_image(const QString &img_path)
{
    const QString extension = split_extension(img_path).extension;
    const bool is_png = astrcmp(extension, png_extension);
    if (!is_png && !astrcmp(extension, jpg_extension))
        return;
    try {
        PictureSource source(img_path);
        if (source.size().width() != Settings::new_width)
            resize_to_output(img_path, source, is_png);
        else if (is_png)
            convert_in_place(img_path, source);
        else
            copy_to_output(img_path, source);
    } catch (const BatchError &error) {
        print_error_line(error.message());
    } catch (const std::bad_alloc &) {
        print_error_line(QStringLiteral("cannot resize %1: out of memory").arg(img_path));
    }
}

void change_img_type(const QString &img_path)
{
    try {
        PictureSource source(img_path);
        convert_picture(img_path, source.decode_full());
    } catch (const BatchError &error) {
        print_error_line(error.message());
    } catch (const std::bad_alloc &) {
        print_error_line(QStringLiteral("cannot convert %1: out of memory").arg(img_path));
    }
}

}  // namespace ImgsPress
