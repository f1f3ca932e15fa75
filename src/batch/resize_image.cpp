#include "batch/resize_image.h"

#include "batch/batch_error.h"
#include "batch/codec/picture_io.h"
#include "batch/codec/picture_limits.h"
#include "batch/escaped_text.h"
#include "batch/failure_line.h"
#include "batch/file_plan.h"
#include "batch/folder_entries.h"
#include "batch/folder_overlap.h"
#include "batch/fs_ops.h"
#include "batch/path_parts.h"
#include "batch/picture_save.h"
#include "batch/py_log.h"
#include "batch/read_ahead_cost.h"
#include "batch/staged_output.h"
#include "shell/settings.h"

#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
#include <memory>
#include <utility>

namespace ImgsPress {

namespace {

const QString resize_action = QStringLiteral("resize");
const QString convert_action = QStringLiteral("convert");

// A new RGB picture: grey comes out as colour, alpha is laid over white by the encoder.
QImage in_colour(const QImage &picture)
{
    return picture.format() == QImage::Format_Grayscale8 ? picture.convertToFormat(QImage::Format_RGB888)
                                                         : picture;
}

// The JPEG a picture converted to JPEG on white is written as.
QByteArray encoded_on_white(const QImage &picture, const QString &jpeg_path, const PictureMetadata &metadata)
{
    return encode_jpeg_file(in_colour(picture), JpegQuality::EncoderDefault, jpeg_path, metadata);
}

// Writes the encoded JPEG under jpeg_path, then removes source_path.
void convert_picture(const QString &source_path, const QString &jpeg_path, const QByteArray &encoded)
{
    save_encoded(encoded, jpeg_path);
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

// Where the plan's step writes.
QString destination_of(const FilePlan &plan, FileStep step)
{
    switch (step) {
    case FileStep::Resize:
        return plan.kind == PictureKind::Png ? plan.output_jpeg_path : plan.output_path;
    case FileStep::ConvertInPlace:
        return plan.jpeg_beside_path;
    case FileStep::CopyToOutput:
        break;
    }
    return plan.output_path;
}

// The picture opened and decoded for the plan: resampled when its width
// differs, else whole. The cost is admitted between header and pixels.
PreparedPicture decode_picture(const FilePlan &plan, const Admission &admit)
{
    PreparedPicture prepared;
    std::unique_ptr<PictureSource> source;
    QSize target;
    try {
        source = std::make_unique<PictureSource>(plan.path, &prepared.source_identity);
        prepared.size = source->size();
        prepared.jpeg_content = source->holds_jpeg();
        target = plan.step_for(prepared.size) == FileStep::Resize
            ? resized_size(plan.path, prepared.size, plan.target_width)
            : prepared.size;
    } catch (const std::exception &) {
        prepared.failure = std::current_exception();
    }
    if (admit) {
        // A PNG kept at its width is converted beside itself: its JPEG is held until its turn.
        const bool jpeg_held = target == prepared.size && plan.kind == PictureKind::Png;
        const bool costed = source && target.isValid();
        const qint64 fastest =
            costed ? read_ahead_cost(source->load_for(target), prepared.size, target, jpeg_held) : 0;
        const qint64 least =
            costed ? read_ahead_cost(source->least_load_for(target), prepared.size, target, jpeg_held) : 0;
        if (admit(fastest, least) < fastest)
            source->hold_least();
    }
    if (prepared.failure)
        return prepared;
    try {
        prepared.pixels = target == prepared.size ? source->decode_full() : source->decode_resized(target);
        if (prepared.pixels.isNull())
            throw std::bad_alloc();
        prepared.damage_warning = source->damage_warning();
        prepared.metadata = source->metadata();
    } catch (const std::exception &) {
        prepared.failure = std::current_exception();
    }
    return prepared;
}

// Makes what the plan's step writes: a JPEG written and synced under a
// temporary name in its folder, or, for a conversion beside the source,
// the JPEG's bytes. A source that is a JPEG already is moved as it is.
void make_output(const FilePlan &plan, PreparedPicture &prepared)
{
    if (prepared.failure)
        return;
    const FileStep step = plan.step_for(prepared.size);
    if (step == FileStep::ConvertInPlace && prepared.jpeg_content) {
        prepared.pixels = QImage();
        return;
    }
    const QString path = destination_of(plan, step);
    try {
        if (step == FileStep::ConvertInPlace) {
            prepared.encoded_jpeg = encoded_on_white(prepared.pixels, path, prepared.metadata);
        } else {
            const bool best = step == FileStep::Resize && plan.kind == PictureKind::Jpeg;
            const QImage coloured =
                plan.kind == PictureKind::Png ? in_colour(prepared.pixels) : prepared.pixels;
            const JpegQuality quality = best ? JpegQuality::Best : JpegQuality::EncoderDefault;
            prepared.staged_path = write_staged(
                QFileInfo(path).path(),
                [&](QIODevice *file) { write_jpeg_file(coloured, quality, path, prepared.metadata, file); },
                path);
        }
        prepared.pixels = QImage();
    } catch (const std::exception &) {
        prepared.output_failure = std::current_exception();
    }
}

// True when path is the entry the picture is read through: its own or,
// for a link, the file it leads to. Only the output folder reached
// through a link from the input folder brings them together.
bool is_source_entry(const FilePlan &plan, const QString &path)
{
    if (same_entry(plan.path, path))
        return true;
    const QString target = real_path_of(plan.path);
    return !target.isEmpty() && same_entry(target, path);
}

// An output never replaces, and never removes, the picture it is made from.
void refuse_the_source_entry(const FilePlan &plan, const QString &path, const QString &action)
{
    if (is_source_entry(plan, path))
        throw BatchError(ErrorKind::Image,
                         QStringLiteral("cannot %1 %2: it is the picture %3 itself, left as it is")
                             .arg(action, path, plan.path));
}

// Moves the output made for path into place, or reports why it could not be made.
void commit_output(const FilePlan &plan, const QString &path, PreparedPicture &prepared)
{
    refuse_the_source_entry(plan, path, QStringLiteral("write"));
    rethrow_if(prepared.output_failure);
    commit_staged(std::exchange(prepared.staged_path, QString()), path);
}

// A folder of the PNG's name: writing the PNG would fail, before the size is logged.
void refuse_a_folder_in_the_way(const QString &path)
{
    if (status_of(path).kind == EntryKind::Folder)
        throw BatchError(ErrorKind::Image,
                         QStringLiteral("cannot write %1: a folder of that name is in the way").arg(path));
}

// The resized PNG stays in the output folder when its conversion fails.
void keep_png(const FilePlan &plan, const PreparedPicture &prepared)
{
    refuse_the_source_entry(plan, plan.output_path, QStringLiteral("write"));
    QImage pixels = prepared.pixels;
    if (pixels.isNull()) {  // dropped once its JPEG was made: decoded again
        const PreparedPicture again = decode_picture(plan, {});
        rethrow_if(again.failure);
        pixels = again.pixels;
    }
    save_png(pixels, plan.output_path);
}

// An earlier output of the PNG's name is replaced by the new one and removed with it.
void remove_earlier_png(const FilePlan &plan)
{
    const EntryStatus earlier = status_of(plan.output_path);
    if (earlier.kind != EntryKind::File && !earlier.link)
        return;
    refuse_the_source_entry(plan, plan.output_path, QStringLiteral("remove"));
    remove_file(plan.output_path);
}

void resize_to_output(const FilePlan &plan, PreparedPicture &prepared)
{
    const QString width = QString::number(plan.target_width);
    Py_Log(QStringLiteral("输出目录：") + escaped(plan.output_path));
    if (plan.kind != PictureKind::Png) {
        commit_output(plan, plan.output_path, prepared);
        Py_Log(QStringLiteral("图片尺寸修改为：") + width);
        return;
    }
    refuse_a_folder_in_the_way(plan.output_path);
    Py_Log(QStringLiteral("图片尺寸修改为：") + width);
    try {
        commit_output(plan, plan.output_jpeg_path, prepared);
    } catch (const std::exception &) {
        print_error_line(failure_line(std::current_exception(), resize_action, plan.path));
        keep_png(plan, prepared);
        return;
    }
    Py_Log(QStringLiteral("图片格式修改为：jpg"));
    remove_earlier_png(plan);
}

void convert_in_place(const FilePlan &plan, const PreparedPicture &prepared)
{
    Py_Log(QStringLiteral("图片尺寸正确，正在修改图片格式"));
    // The JPEG name beside the source may be a picture of the user's own.
    const EntryStatus beside = status_of(plan.jpeg_beside_path);
    if (beside.kind != EntryKind::Missing || beside.link) {
        print_error_line(QStringLiteral("cannot convert %1: %2 already exists; both are left as they are")
                             .arg(plan.path, plan.jpeg_beside_path));
        return;
    }
    rethrow_if(prepared.failure);
    if (prepared.jpeg_content) {
        keep_jpeg_as(plan.path, plan.jpeg_beside_path);
        return;
    }
    // The conversion reports its own failure; the resize goes on to its end.
    try {
        rethrow_if(prepared.output_failure);
        convert_picture(plan.path, plan.jpeg_beside_path, prepared.encoded_jpeg);
    } catch (const std::exception &) {
        print_error_line(failure_line(std::current_exception(), convert_action, plan.path));
    }
}

void copy_to_output(const FilePlan &plan, PreparedPicture &prepared)
{
    commit_output(plan, plan.output_path, prepared);
    Py_Log(QStringLiteral("图片尺寸正确，未修改"));
}

void carry_out_step(const FilePlan &plan, PreparedPicture &prepared)
{
    const FileStep step = plan.step_for(prepared.size);
    if (step == FileStep::ConvertInPlace) {
        convert_in_place(plan, prepared);  // its record comes before any decoding error
        return;
    }
    rethrow_if(prepared.failure);
    if (step == FileStep::Resize)
        resize_to_output(plan, prepared);
    else
        copy_to_output(plan, prepared);
}

}  // namespace

PreparedPicture prepare_picture(const FilePlan &plan, const Admission &admit)
{
    PreparedPicture prepared = decode_picture(plan, admit);
    make_output(plan, prepared);
    return prepared;
}

void discard_prepared(PreparedPicture *prepared)
{
    if (!prepared->staged_path.isEmpty())
        discard_staged(std::exchange(prepared->staged_path, QString()));
}

void resize_prepared(const FilePlan &plan, PreparedPicture &prepared)
{
    const auto discard = qScopeGuard([&] { discard_prepared(&prepared); });
    try {
        if (prepared.size.isEmpty())
            rethrow_if(prepared.failure);  // not opened: before any record
        carry_out_step(plan, prepared);
        if (!prepared.damage_warning.isEmpty())
            print_error_line(prepared.damage_warning);
    } catch (const std::exception &) {
        print_error_line(failure_line(std::current_exception(), resize_action, plan.path));
    }
}

void resize_image(const QString &img_path)
{
    const std::optional<FilePlan> plan = plan_file(img_path, Settings::new_width, Settings::outputdir);
    if (!plan)
        return;
    PreparedPicture prepared = prepare_picture(*plan);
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
            convert_picture(img_path, jpeg_path, encoded_on_white(picture, jpeg_path, source.metadata()));
        if (!source.damage_warning().isEmpty())
            print_error_line(source.damage_warning());
    } catch (const std::exception &) {
        print_error_line(failure_line(std::current_exception(), convert_action, img_path));
    }
}

}  // namespace ImgsPress
