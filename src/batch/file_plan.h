#pragma once

#include <QSize>
#include <QString>
#include <optional>

namespace ImgsPress {

// The kind a file is handled as, by its extension in any letter case.
enum class PictureKind { Png, Jpeg };

// What happens to a picture once its size is known.
enum class FileStep {
    Resize,  // into the output folder; a PNG then becomes JPEG there
    ConvertInPlace,  // a PNG of the target width: JPEG beside it, PNG removed
    CopyToOutput,  // a JPEG of the target width: re-encoded into the output folder
};

// Where one file goes, decided once from its name and the target width.
struct FilePlan {
    // A target width that every picture has: converted where it stands.
    static constexpr int any_width = 0;

    QString path;  // where the file stands now
    PictureKind kind;
    int target_width;
    QString output_path;  // the output folder joined with the base name
    QString output_jpeg_path;  // the same with the extension ".jpg"
    QString jpeg_beside_path;  // the file's stem + ".jpg", in its own folder

    FileStep step_for(const QSize &source) const;
};

// The plan for a .png or .jpg file (any case); nothing for other names.
std::optional<FilePlan> plan_file(const QString &path, int target_width, const QString &output_folder);

// The plan of change_img_type: the file converted to JPEG beside itself,
// whatever its width and its extension.
FilePlan conversion_plan(const QString &path);

}  // namespace ImgsPress
