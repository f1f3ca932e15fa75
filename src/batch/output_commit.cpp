#include "batch/output_commit.h"

#include "batch/batch_error.h"
#include "batch/codec/picture_file.h"
#include "batch/codec/png_writer.h"
#include "batch/file_plan.h"
#include "batch/folder_entries.h"
#include "batch/folder_overlap.h"
#include "batch/fs_ops.h"
#include "batch/py_log.h"
#include "batch/staged_file.h"

#include <QIODevice>

namespace ImgsPress {

namespace {

// One call operator from each lambda, for std::visit.
template <typename... Lambdas>
struct Visitor : Lambdas... {
    using Lambdas::operator()...;
};
template <typename... Lambdas>
Visitor(Lambdas...) -> Visitor<Lambdas...>;

// A picture written under path as PNG through libpng at its default
// compression, with the colour profile: through one staged file that
// replaces path once complete and synced, so no half-written picture ever
// stands there, as for save_encoded.
void save_png(const QImage &image, const QString &path)
{
    write_into_place(path, [&](QIODevice *file) { write_png_to(image, file); });
}

// Bytes encoded as they are to be written.
void save_encoded(const QByteArray &encoded, const QString &path)
{
    write_into_place(path, [&](QIODevice *file) {
        if (!write_fully(file, encoded.constData(), encoded.size()))
            throw WriteFailed(file->errorString());
    });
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

void refuse_the_source_entry(const FilePlan &plan, const QString &path, const QString &action)
{
    if (is_source_entry(plan, path))
        throw BatchError(ErrorKind::Image,
                         QStringLiteral("cannot %1 %2: it is the picture %3 itself, left as it is")
                             .arg(action, path, plan.path));
}

}  // namespace

QString converted_record()
{
    return QStringLiteral("图片格式修改为：jpg");
}

void put_in_place(const FilePlan &plan, PreparedOutput &output, const QString &path)
{
    std::visit(Visitor {[&](StagedFile &staged) { staged.commit(path); },
                        [&](const EncodedJpeg &jpeg) {
                            save_encoded(jpeg.bytes, path);
                            Py_Log(converted_record());
                            remove_file(plan.path);
                        },
                        [&](SourceJpegKept) {
                            rename_without_replacing(plan.path, path);
                            Py_Log(converted_record());
                        },
                        [](const PreparationFailure &failure) {
                            rethrow_if(failure.error);
                        }},
               output);
}

void commit_output(const FilePlan &plan, PreparedPicture &prepared, const QString &path)
{
    refuse_the_source_entry(plan, path, QStringLiteral("write"));
    put_in_place(plan, prepared.output, path);
}

void refuse_a_folder_in_the_way(const QString &path)
{
    if (status_of(path).kind == EntryKind::Folder)
        throw CannotWrite(path, QStringLiteral("a folder of that name is in the way"));
}

void keep_png(const FilePlan &plan, const PreparedPicture &prepared)
{
    refuse_the_source_entry(plan, plan.output_path, QStringLiteral("write"));
    QImage pixels = prepared.pixels_kept();
    if (pixels.isNull())  // let go once its JPEG was made
        pixels = decode_again(plan);
    save_png(pixels, plan.output_path);
}

void remove_earlier_png(const FilePlan &plan)
{
    const EntryStatus earlier = status_of(plan.output_path);
    if (earlier.kind != EntryKind::File && !earlier.link)
        return;
    refuse_the_source_entry(plan, plan.output_path, QStringLiteral("remove"));
    remove_file(plan.output_path);
}

}  // namespace ImgsPress
