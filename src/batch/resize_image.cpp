/*
 * Takes one picture from its plan to a committed output and prints the records and error lines on
 * the way. resize_image plans and prepares, then resize_prepared branches on prepared.step;
 * change_img_type does its own conversion without that switch. A failure met while preparing stays
 * in the PreparedPicture until rethrow_failure_at raises it, so the order of those calls, the
 * Py_Log calls and the commits decides which lines appear and in what order.
 */
#include "batch/resize_image.h"

#include "batch/escaped_text.h"
#include "batch/failure_line.h"
#include "batch/file_plan.h"
#include "batch/folder_entries.h"
#include "batch/output_commit.h"
#include "batch/py_log.h"
#include "shell/settings.h"

#include <exception>
#include <variant>

namespace ImgsPress {

namespace {

const QString resize_action = QStringLiteral("resize");
const QString convert_action = QStringLiteral("convert");

// The line for what is being thrown, inside a handler.
void print_current_failure(const QString &action, const QString &path)
{
    print_error_line(failure_line(std::current_exception(), action, path));
}

void resize_to_output(const FilePlan &plan, PreparedPicture &prepared)
{
    const QString resized_record = QStringLiteral("图片尺寸修改为：") + QString::number(plan.target_width);
    Py_Log(QStringLiteral("输出目录：") + escaped(plan.output_path));
    // Other kinds need one commit, and the size is recorded only once it succeeds. For a PNG the
    // size is recorded before the commit, so that record stands even when the JPEG fails and
    // keep_png takes over.
    if (plan.kind != PictureKind::Png) {
        commit_output(plan, prepared, plan.output_path);
        Py_Log(resized_record);
        return;
    }
    // The commit below goes to output_jpeg_path, so output_path needs its own check; a throw here
    // ends the turn before the size record.
    refuse_a_folder_in_the_way(plan.output_path);
    Py_Log(resized_record);
    try {
        commit_output(plan, prepared, plan.output_jpeg_path);
    } catch (const std::exception &) {
        // Printed here and not rethrown, so the caller adds no second line for it and goes on to
        // the damage warning. What keep_png throws does reach the caller.
        print_current_failure(resize_action, plan.path);
        keep_png(plan, prepared);
        return;
    }
    Py_Log(converted_record());
    // Reached only with the JPEG committed, so a failed conversion does not cost the earlier PNG.
    remove_earlier_png(plan);
}

void convert_in_place(const FilePlan &plan, PreparedPicture &prepared)
{
    Py_Log(QStringLiteral("图片尺寸正确，正在修改图片格式"));
    // The JPEG name beside the source may be a picture of the user's own.
    const EntryStatus beside = status_of(plan.jpeg_beside_path);
    // The link test also stops a link whose target is Missing.
    if (beside.kind != EntryKind::Missing || beside.link) {
        print_error_line(QStringLiteral("cannot convert %1: %2 already exists; both are left as they are")
                             .arg(plan.path, plan.jpeg_beside_path));
        return;
    }
    // Comes after the name check: when the name is taken, a held decoding failure is not raised.
    prepared.rethrow_failure_at(FailedStage::Decode);
    // The conversion reports its own failure and the resize goes on to its
    // end; a source that only needed renaming ends it.
    const bool renaming = std::holds_alternative<SourceJpegKept>(prepared.output);
    try {
        put_in_place(plan, prepared.output, plan.jpeg_beside_path);
    } catch (const std::exception &) {
        // Rethrown, it is printed by resize_prepared under the resize action, and the damage
        // warning is skipped.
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
        // Reached when the step returned normally, which includes steps that printed a failure of
        // their own.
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
        // Planning is inside the try, so its failure is printed too; the handler names img_path
        // because plan is out of scope there.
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
