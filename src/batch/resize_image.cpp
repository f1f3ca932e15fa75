#include "batch/resize_image.h"

#include "batch/batch_error.h"
#include "batch/codec/picture_io.h"
#include "batch/file_plan.h"
#include "batch/fs_ops.h"
#include "batch/path_parts.h"
#include "batch/py_log.h"
#include "batch/read_ahead_cost.h"
#include "batch/staged_output.h"
#include "shell/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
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

// Where the plan's step writes, for a source of this size.
QString destination_of(const FilePlan &plan, const QSize &source)
{
    switch (plan.step_for(source)) {
    case FileStep::Resize:
        return plan.kind == PictureKind::Png ? plan.output_jpeg_path : plan.output_path;
    case FileStep::ConvertInPlace:
        return plan.jpeg_beside_path;
    case FileStep::CopyToOutput:
        break;
    }
    return plan.output_path;
}

// Moves the file staged for path into place, or writes it now.
template <typename WriteNow>
void write_output(const QString &path, PreparedPicture &prepared, WriteNow write_now)
{
    if (prepared.staged_path.isEmpty() || prepared.written_for != path) {
        write_now();
        return;
    }
    const QString staged = prepared.staged_path;
    prepared.staged_path.clear();
    commit_staged(staged, path);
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

// A folder of the PNG's name: writing the PNG would fail, before the size is logged.
void refuse_a_folder_in_the_way(const QString &path)
{
    if (QFileInfo(path).isDir())
        throw BatchError(ErrorKind::Image,
                         QStringLiteral("cannot write %1: a folder of that name is in the way").arg(path));
}

// The resized PNG stays in the output folder when its conversion fails.
void keep_png(const FilePlan &plan, const PreparedPicture &prepared)
{
    QImage pixels = prepared.pixels;
    if (pixels.isNull()) {  // dropped once its JPEG was staged: made again
        const PreparedPicture again = prepare_picture(plan.path, plan.target_width);
        if (!again.pixels_error.isEmpty() || !again.open_error.isEmpty())
            throw BatchError(ErrorKind::Image,
                             again.open_error.isEmpty() ? again.pixels_error : again.open_error);
        pixels = again.pixels;
    }
    save_png(pixels, plan.output_path);
}

// An earlier output of the PNG's name is replaced by the new one and removed with it.
void remove_earlier_png(const QString &path)
{
    const QFileInfo earlier(path);
    if (earlier.isFile() || earlier.isSymLink())
        remove_file(path);
}

void resize_to_output(const FilePlan &plan, PreparedPicture &prepared)
{
    const QString width = QString::number(plan.target_width);
    Py_Log(QStringLiteral("输出目录：") + plan.output_path);
    if (plan.kind != PictureKind::Png) {
        write_output(plan.output_path, prepared, [&] {
            save_jpeg(prepared.pixels, plan.output_path, JpegQuality::Best, prepared.metadata);
        });
        Py_Log(QStringLiteral("图片尺寸修改为：") + width);
        return;
    }
    refuse_a_folder_in_the_way(plan.output_path);
    Py_Log(QStringLiteral("图片尺寸修改为：") + width);
    try {
        write_output(plan.output_jpeg_path, prepared, [&] {
            save_jpeg(in_colour(prepared.pixels), plan.output_jpeg_path, JpegQuality::EncoderDefault,
                      prepared.metadata);
        });
    } catch (const BatchError &error) {
        print_error_line(error.message());
        keep_png(plan, prepared);
        return;
    }
    Py_Log(QStringLiteral("图片格式修改为：jpg"));
    remove_earlier_png(plan.output_path);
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
    const bool ahead = prepared.written_for == plan.jpeg_beside_path;
    convert_reporting_errors(plan.path, plan.jpeg_beside_path, prepared,
                             ahead ? prepared.encoded_jpeg : QByteArray());
}

void copy_to_output(const FilePlan &plan, PreparedPicture &prepared)
{
    write_output(plan.output_path, prepared, [&] {
        save_jpeg(prepared.pixels, plan.output_path, JpegQuality::EncoderDefault, prepared.metadata);
    });
    Py_Log(QStringLiteral("图片尺寸正确，未修改"));
}

void carry_out_step(const FilePlan &plan, PreparedPicture &prepared)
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

}  // namespace

long long resized_height(long long source_width, long long source_height, long long width)
{
    return source_height * width / source_width;
}

PreparedPicture prepare_picture(const QString &img_path, int target_width, const Admission &admit)
{
    PreparedPicture prepared;
    prepared.target_width = target_width;
    std::unique_ptr<PictureSource> source;
    QSize target;
    try {
        source = std::make_unique<PictureSource>(img_path);
        prepared.size = source->size();
        prepared.jpeg_content = source->holds_jpeg();
        target = prepared.size.width() == target_width ? prepared.size
                                                       : target_size(img_path, prepared.size, target_width);
    } catch (const BatchError &error) {
        (prepared.size.isEmpty() ? prepared.open_error : prepared.pixels_error) = error.message();
    } catch (const std::bad_alloc &) {
        prepared.open_error = out_of_memory(img_path);
    }
    if (admit) {
        // A PNG kept at its width is converted beside itself: its JPEG is held until its turn.
        const std::optional<FilePlan> plan = plan_file(img_path, target_width, QString());
        const bool jpeg_held = target == prepared.size && plan && plan->kind == PictureKind::Png;
        admit(source && target.isValid()
                  ? read_ahead_cost(source->load_for(target), prepared.size, target, jpeg_held)
                  : 0);
    }
    if (!prepared.open_error.isEmpty() || !prepared.pixels_error.isEmpty())
        return prepared;
    try {
        if (target == prepared.size)
            prepared.pixels = source->decode_full();
        else
            prepared.pixels = source->decode_resized(target);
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

void stage_ahead(const FilePlan &plan, PreparedPicture *prepared)
{
    if (!prepared->open_error.isEmpty() || !prepared->pixels_error.isEmpty())
        return;
    const FileStep step = plan.step_for(prepared->size);
    const QString path = destination_of(plan, prepared->size);
    const QImage &pixels = prepared->pixels;
    try {
        if (step == FileStep::ConvertInPlace && prepared->jpeg_content)
            return;  // moved as it is
        const bool best = step == FileStep::Resize && plan.kind == PictureKind::Jpeg;
        const QImage &coloured = plan.kind == PictureKind::Png ? in_colour(pixels) : pixels;
        const JpegQuality quality = best ? JpegQuality::Best : JpegQuality::EncoderDefault;
        if (step == FileStep::ConvertInPlace) {
            // Nothing is written ahead beside the inputs.
            prepared->encoded_jpeg = encode_jpeg_file(coloured, quality, path, prepared->metadata);
        } else {
            const QString staged = staged_name(QFileInfo(path).path());
            save_jpeg(coloured, staged, quality, prepared->metadata, path);
            prepared->staged_path = staged;
        }
        prepared->written_for = path;
        prepared->made_for = plan.kind;
        prepared->pixels = QImage();
    } catch (const BatchError &) {
        // Written at the file's turn, which reports the failure.
    } catch (const std::bad_alloc &) {
    }
}

bool made_for_plan(const PreparedPicture &prepared, const FilePlan &plan)
{
    if (prepared.written_for.isEmpty())
        return true;  // nothing made ahead: the pixels are there
    return prepared.made_for == plan.kind && prepared.written_for == destination_of(plan, prepared.size);
}

void discard_ahead(PreparedPicture *prepared)
{
    if (!prepared->staged_path.isEmpty())
        discard_staged(prepared->staged_path);
    prepared->staged_path.clear();
}

void resize_prepared(const FilePlan &plan, PreparedPicture &prepared)
{
    const auto discard = qScopeGuard([&] { discard_ahead(&prepared); });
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
    if (!plan)
        return;
    PreparedPicture prepared = prepare_picture(img_path, plan->target_width);
    resize_prepared(*plan, prepared);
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
