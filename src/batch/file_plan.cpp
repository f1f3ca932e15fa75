/*
 * Works out from a file's name and the wanted width where its results go. plan_file() and
 * conversion_plan() fill in the paths, and step_for() picks the work once the picture's size is
 * known.
 */
#include "batch/file_plan.h"

#include "batch/path_parts.h"

namespace ImgsPress {

namespace {

const QString jpg_extension = QStringLiteral(".jpg");

std::optional<PictureKind> kind_by_extension(const QString &extension)
{
    if (astrcmp(extension, QStringLiteral(".png")))
        return PictureKind::Png;
    if (astrcmp(extension, jpg_extension))
        return PictureKind::Jpeg;
    return std::nullopt;
}

}  // namespace

FileStep FilePlan::step_for(const QSize &source) const
{
    // With a target of 800, pictures 600 and 1200 wide are both resized, while an 800 wide PNG is
    // converted in place.
    if (target_width != any_width && source.width() != target_width)
        return FileStep::Resize;
    return kind == PictureKind::Png ? FileStep::ConvertInPlace : FileStep::CopyToOutput;
}

std::optional<FilePlan> plan_file(const QString &path, int target_width, const QString &output_folder)
{
    const PathParts parts = split_extension(path);
    const std::optional<PictureKind> kind = kind_by_extension(parts.extension);
    if (!kind)
        return std::nullopt;
    const QString output_path = join_path(output_folder, base_name(path));
    return FilePlan {path,
                     *kind,
                     target_width,
                     output_path,
                     split_extension(output_path).stem + jpg_extension,
                     parts.stem + jpg_extension};
}

FilePlan conversion_plan(const QString &path)
{
    // The output paths can stay empty: any_width and Png make step_for() answer ConvertInPlace for
    // every size.
    return FilePlan {path,      PictureKind::Png, FilePlan::any_width,
                     QString(), QString(),        split_extension(path).stem + jpg_extension};
}

}  // namespace ImgsPress
