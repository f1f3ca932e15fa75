#include "batch/resize_image.h"

#include "batch/batch_error.h"
#include "batch/codec/picture_io.h"
#include "batch/file_plan.h"
#include "batch/fs_ops.h"
#include "batch/path_parts.h"
#include "batch/py_log.h"
#include "shell/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <limits>
#include <memory>

namespace ImgsPress {

namespace {

void remove_file(const QString &path)
{
    QFile file(path);
    if (!file.remove())
        throw BatchError(ErrorKind::Remove,
                         QStringLiteral("cannot remove %1: %2").arg(path, file.errorString()));
}

// A new RGB picture: grey comes out as colour, alpha is laid over white by the encoder.
QImage in_colour(const QImage &picture)
{
    return picture.format() == QImage::Format_Grayscale8 ? picture.convertToFormat(QImage::Format_RGB888)
                                                         : picture;
}

// Writes the bytes encoded ahead, or encodes the picture now.
void save_jpeg_as(const QByteArray &ahead, const PreparedPicture &prepared, const QString &path,
                  JpegQuality quality)
{
    if (ahead.isEmpty())
        save_jpeg(prepared.pixels, path, quality, prepared.metadata);
    else
        save_encoded(ahead, path);
}

// What was encoded ahead, when it was for a file of the plan's kind.
struct EncodedAhead {
    QByteArray png;
    QByteArray jpeg;
};
EncodedAhead encoded_for(const FilePlan &plan, const PreparedPicture &prepared)
{
    if (prepared.encoded_for != plan.kind)
        return {};
    return {prepared.encoded_png, prepared.encoded_jpeg};
}

// Writes the picture as JPEG on white under jpeg_path, then removes source_path.
void convert_picture(const QString &source_path, const QString &jpeg_path, const QImage &picture,
                     const PictureMetadata &metadata, const QByteArray &ahead = QByteArray())
{
    if (ahead.isEmpty())
        save_jpeg(in_colour(picture), jpeg_path, JpegQuality::EncoderDefault, metadata);
    else
        save_encoded(ahead, jpeg_path);
    Py_Log(QStringLiteral("图片格式修改为：jpg"));
    remove_file(source_path);
}

// A source that is a JPEG already keeps its own bytes, metadata and all:
// moved to the JPEG name, which is never replaced.
void keep_jpeg_as(const QString &source_path, const QString &jpeg_path)
{
    rename_without_replacing(source_path, jpeg_path);
    Py_Log(QStringLiteral("图片格式修改为：jpg"));
}

void convert_reporting_errors(const QString &source_path, const QString &jpeg_path,
                              const PreparedPicture &prepared, const QByteArray &ahead)
{
    try {
        convert_picture(source_path, jpeg_path, prepared.pixels, prepared.metadata, ahead);
    } catch (const BatchError &error) {
        print_error_line(error.message());
    }
}

QSize target_size(const QString &img_path, const QSize &source, int width)
{
    const long long height = resized_height(source.width(), source.height(), width);
    if (height < 1 || height > std::numeric_limits<int>::max())
        throw BatchError(ErrorKind::Image,
                         QStringLiteral("cannot resize %1: %2 × %3 pixels at width %4 give a height of %5")
                             .arg(img_path)
                             .arg(source.width())
                             .arg(source.height())
                             .arg(width)
                             .arg(height));
    return QSize(width, static_cast<int>(height));
}

QString out_of_memory(const QString &img_path)
{
    return QStringLiteral("cannot resize %1: out of memory").arg(img_path);
}

void resize_to_output(const FilePlan &plan, const PreparedPicture &prepared)
{
    const EncodedAhead ahead = encoded_for(plan, prepared);
    Py_Log(QStringLiteral("输出目录：") + plan.output_path);
    if (plan.kind != PictureKind::Png)
        save_jpeg_as(ahead.jpeg, prepared, plan.output_path, JpegQuality::Best);
    else if (ahead.png.isEmpty())
        save_transient_png(prepared.pixels, plan.output_path);
    else
        save_encoded(ahead.png, plan.output_path);
    Py_Log(QStringLiteral("图片尺寸修改为：") + QString::number(plan.target_width));
    if (plan.kind == PictureKind::Png)
        convert_reporting_errors(plan.output_path, plan.output_jpeg_path, prepared, ahead.jpeg);
}

void convert_in_place(const FilePlan &plan, const PreparedPicture &prepared)
{
    Py_Log(QStringLiteral("图片尺寸正确，正在修改图片格式"));
    // The JPEG name beside the source may be a picture of the user's own.
    if (QFileInfo::exists(plan.jpeg_beside_path) || QFileInfo(plan.jpeg_beside_path).isSymLink()) {
        print_error_line(QStringLiteral("cannot convert %1: %2 already exists; both are left as they are")
                             .arg(plan.path, plan.jpeg_beside_path));
        return;
    }
    if (!prepared.pixels_error.isEmpty()) {
        print_error_line(prepared.pixels_error);
        return;
    }
    if (prepared.jpeg_content) {
        keep_jpeg_as(plan.path, plan.jpeg_beside_path);
        return;
    }
    convert_reporting_errors(plan.path, plan.jpeg_beside_path, prepared, encoded_for(plan, prepared).jpeg);
}

void copy_to_output(const FilePlan &plan, const PreparedPicture &prepared)
{
    save_jpeg_as(encoded_for(plan, prepared).jpeg, prepared, plan.output_path, JpegQuality::EncoderDefault);
    Py_Log(QStringLiteral("图片尺寸正确，未修改"));
}

void carry_out_step(const FilePlan &plan, const PreparedPicture &prepared)
{
    const FileStep step = plan.step_for(prepared.size);
    if (step == FileStep::ConvertInPlace) {
        convert_in_place(plan, prepared);  // its record comes before any decoding error
        return;
    }
    if (!prepared.pixels_error.isEmpty()) {
        print_error_line(prepared.pixels_error);
        return;
    }
    if (step == FileStep::Resize)
        resize_to_output(plan, prepared);
    else
        copy_to_output(plan, prepared);
}

void drop_encoded(PreparedPicture *prepared)
{
    prepared->encoded_png.clear();
    prepared->encoded_jpeg.clear();
}

}  // namespace

long long resized_height(long long source_width, long long source_height, long long width)
{
    return source_height * width / source_width;
}

PreparedPicture prepare_picture(const QString &img_path, int target_width)
{
    PreparedPicture prepared;
    prepared.target_width = target_width;
    std::unique_ptr<PictureSource> source;
    try {
        source = std::make_unique<PictureSource>(img_path);
        prepared.size = source->size();
        prepared.jpeg_content = source->holds_jpeg();
    } catch (const BatchError &error) {
        prepared.open_error = error.message();
        return prepared;
    } catch (const std::bad_alloc &) {
        prepared.open_error = out_of_memory(img_path);
        return prepared;
    }
    try {
        if (prepared.size.width() == target_width)
            prepared.pixels = source->decode_full();
        else
            prepared.pixels = source->decode_resized(target_size(img_path, prepared.size, target_width));
        if (prepared.pixels.isNull())
            prepared.pixels_error = out_of_memory(img_path);
        prepared.damage_warning = source->damage_warning();
        prepared.metadata = source->metadata();
    } catch (const BatchError &error) {
        prepared.pixels_error = error.message();
    } catch (const std::bad_alloc &) {
        prepared.pixels_error = out_of_memory(img_path);
    }
    return prepared;
}

void encode_ahead(const FilePlan &plan, PreparedPicture *prepared)
{
    if (!prepared->open_error.isEmpty() || !prepared->pixels_error.isEmpty())
        return;
    const QImage &pixels = prepared->pixels;
    const PictureMetadata &metadata = prepared->metadata;
    prepared->encoded_for = plan.kind;
    try {
        switch (plan.step_for(prepared->size)) {
        case FileStep::Resize:
            if (plan.kind == PictureKind::Png) {
                prepared->encoded_png = encode_transient_png(pixels);
                prepared->encoded_jpeg = encode_jpeg_file(in_colour(pixels), JpegQuality::EncoderDefault,
                                                          plan.output_jpeg_path, metadata);
            } else {
                prepared->encoded_jpeg =
                    encode_jpeg_file(pixels, JpegQuality::Best, plan.output_path, metadata);
            }
            break;
        case FileStep::ConvertInPlace:
            if (prepared->jpeg_content)
                break;  // moved as it is
            prepared->encoded_jpeg = encode_jpeg_file(in_colour(pixels), JpegQuality::EncoderDefault,
                                                      plan.jpeg_beside_path, metadata);
            break;
        case FileStep::CopyToOutput:
            prepared->encoded_jpeg =
                encode_jpeg_file(pixels, JpegQuality::EncoderDefault, plan.output_path, metadata);
            break;
        }
    } catch (const BatchError &) {
        drop_encoded(prepared);  // encoded again at the file's turn, which reports the failure
    } catch (const std::bad_alloc &) {
        drop_encoded(prepared);
    }
}

void resize_prepared(const FilePlan &plan, const PreparedPicture &prepared)
{
    if (!prepared.open_error.isEmpty()) {
        print_error_line(prepared.open_error);
        return;
    }
    try {
        carry_out_step(plan, prepared);
        if (!prepared.damage_warning.isEmpty())
            print_error_line(prepared.damage_warning);
    } catch (const BatchError &error) {
        print_error_line(error.message());
    } catch (const std::bad_alloc &) {
        print_error_line(out_of_memory(plan.path));
    }
}

void resize_image(const QString &img_path)
{
    const std::optional<FilePlan> plan = plan_file(img_path, Settings::new_width, Settings::outputdir);
    if (plan)
        resize_prepared(*plan, prepare_picture(img_path, plan->target_width));
}

void change_img_type(const QString &img_path)
{
    try {
        PictureSource source(img_path);
        const QImage picture = source.decode_full();
        const QString jpeg_path = split_extension(img_path).stem + QStringLiteral(".jpg");
        if (source.holds_jpeg())
            keep_jpeg_as(img_path, jpeg_path);
        else
            convert_picture(img_path, jpeg_path, picture, source.metadata());
        if (!source.damage_warning().isEmpty())
            print_error_line(source.damage_warning());
    } catch (const BatchError &error) {
        print_error_line(error.message());
    } catch (const std::bad_alloc &) {
        print_error_line(QStringLiteral("cannot convert %1: out of memory").arg(img_path));
    }
}

}  // namespace ImgsPress
