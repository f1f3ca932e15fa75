#include "batch/resize_image.h"

#include "batch/batch_error.h"
#include "batch/escaped_text.h"
#include "batch/failure_line.h"
#include "batch/file_plan.h"
#include "batch/folder_entries.h"
#include "batch/folder_overlap.h"
#include "batch/fs_ops.h"
#include "batch/picture_save.h"
#include "batch/py_log.h"
#include "shell/settings.h"

#include <utility>

namespace ImgsPress {

namespace {

const QString resize_action = QStringLiteral("resize");
const QString convert_action = QStringLiteral("convert");
const QString converted_record = QStringLiteral("图片格式修改为：jpg");

// One call operator from each lambda, for std::visit.
template <typename... Lambdas>
struct Visitor : Lambdas... {
    using Lambdas::operator()...;
};
template <typename... Lambdas>
Visitor(Lambdas...) -> Visitor<Lambdas...>;

// The line for what is being thrown, inside a handler.
void print_current_failure(const QString &action, const QString &path)
{
    print_error_line(failure_line(std::current_exception(), action, path));
}

// Puts what was prepared where the step writes: the staged file moved to
// path, an in-place JPEG written there and its source removed, a source
// that is a JPEG already renamed to path (never replacing). A failure is
// thrown here.
void put_in_place(const FilePlan &plan, PreparedOutput &output, const QString &path)
{
    std::visit(Visitor {[&](StagedFile &staged) { staged.commit(path); },
                        [&](const EncodedJpeg &jpeg) {
                            save_encoded(jpeg.bytes, path);
                            Py_Log(converted_record);
                            remove_file(plan.path);
                        },
                        [&](SourceJpegKept) {
                            rename_without_replacing(plan.path, path);
                            Py_Log(converted_record);
                        },
                        [](const PreparationFailure &failure) {
                            rethrow_if(failure.error);
                        }},
               output);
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

void commit_output(const FilePlan &plan, PreparedPicture &prepared, const QString &path)
{
    refuse_the_source_entry(plan, path, QStringLiteral("write"));
    put_in_place(plan, prepared.output, path);
}

// A folder of the PNG's name: writing the PNG would fail, before the size is logged.
void refuse_a_folder_in_the_way(const QString &path)
{
    if (status_of(path).kind == EntryKind::Folder)
        throw CannotWrite(path, QStringLiteral("a folder of that name is in the way"));
}

// The resized PNG stays in the output folder when its conversion fails.
void keep_png(const FilePlan &plan, const PreparedPicture &prepared)
{
    refuse_the_source_entry(plan, plan.output_path, QStringLiteral("write"));
    QImage pixels = prepared.pixels_kept();
    if (pixels.isNull())  // let go once its JPEG was made
        pixels = decode_again(plan);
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
    const QString resized_record = QStringLiteral("图片尺寸修改为：") + QString::number(plan.target_width);
    Py_Log(QStringLiteral("输出目录：") + escaped(plan.output_path));
    if (plan.kind != PictureKind::Png) {
        commit_output(plan, prepared, plan.output_path);
        Py_Log(resized_record);
        return;
    }
    refuse_a_folder_in_the_way(plan.output_path);
    Py_Log(resized_record);
    try {
        commit_output(plan, prepared, plan.output_jpeg_path);
    } catch (const std::exception &) {
        print_current_failure(resize_action, plan.path);
        keep_png(plan, prepared);
        return;
    }
    Py_Log(converted_record);
    remove_earlier_png(plan);
}

void convert_in_place(const FilePlan &plan, PreparedPicture &prepared)
{
    Py_Log(QStringLiteral("图片尺寸正确，正在修改图片格式"));
    // The JPEG name beside the source may be a picture of the user's own.
    const EntryStatus beside = status_of(plan.jpeg_beside_path);
    if (beside.kind != EntryKind::Missing || beside.link) {
        print_error_line(QStringLiteral("cannot convert %1: %2 already exists; both are left as they are")
                             .arg(plan.path, plan.jpeg_beside_path));
        return;
    }
    prepared.rethrow_failure_at(FailedStage::Decode);
    // The conversion reports its own failure and the resize goes on to its
    // end; a source that only needed renaming ends it.
    const bool renaming = std::holds_alternative<SourceJpegKept>(prepared.output);
    try {
        put_in_place(plan, prepared.output, plan.jpeg_beside_path);
    } catch (const std::exception &) {
        if (renaming)
            throw;
        print_current_failure(convert_action, plan.path);
    }
}

void copy_to_output(const FilePlan &plan, PreparedPicture &prepared)
{
    commit_output(plan, prepared, plan.output_path);
    Py_Log(QStringLiteral("图片尺寸正确，未修改"));
}

}  // namespace

void resize_prepared(const FilePlan &plan, PreparedPicture prepared)
{
    try {
        prepared.rethrow_failure_at(FailedStage::Open);  // before any record
        switch (prepared.step) {
        case FileStep::Resize:
            prepared.rethrow_failure_at(FailedStage::Decode);
            resize_to_output(plan, prepared);
            break;
        case FileStep::ConvertInPlace:
            convert_in_place(plan, prepared);  // its record comes before any decoding error
            break;
        case FileStep::CopyToOutput:
            prepared.rethrow_failure_at(FailedStage::Decode);
            copy_to_output(plan, prepared);
            break;
        }
        if (!prepared.damage_warning.isEmpty())
            print_error_line(prepared.damage_warning);
    } catch (const std::exception &) {
        print_current_failure(resize_action, plan.path);
    }
}

void resize_image(const QString &img_path)
{
    const std::optional<FilePlan> plan = plan_file(img_path, Settings::new_width, Settings::outputdir);
    if (plan)
        resize_prepared(*plan, prepare_picture(*plan));
}

void change_img_type(const QString &img_path)
{
    try {
        const FilePlan plan = conversion_plan(img_path);
        PreparedPicture prepared = prepare_picture(plan);
        put_in_place(plan, prepared.output, plan.jpeg_beside_path);
        if (!prepared.damage_warning.isEmpty())
            print_error_line(prepared.damage_warning);
    } catch (const std::exception &) {
        print_current_failure(convert_action, img_path);
    }
}

}  // namespace ImgsPress
