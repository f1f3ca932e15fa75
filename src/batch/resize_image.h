#pragma once

#include "batch/codec/picture_metadata.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

namespace ImgsPress {

struct FilePlan;
enum class PictureKind;

// Brings a .png or .jpg file (any case) to the target width, keeping the
// aspect ratio, into the output folder; PNG results become JPEG on white.
// A PNG of the target width is converted in place. Other extensions are
// passed over. Errors are printed as one plain line; nothing escapes.
void resize_image(const QString &img_path);

// Lays the picture over white and writes it as stem + ".jpg" beside it,
// then removes the source. Errors are printed; nothing escapes.
void change_img_type(const QString &img_path);

// The heavy half of resize_image, without records, so that it can run
// ahead of the batch on another thread: the picture opened, decoded and,
// when its width differs from target_width, resampled; then, by
// stage_ahead, what its step writes made ahead.
struct PreparedPicture {
    QString open_error;  // the picture could not be opened: printed before any record
    QString pixels_error;  // it could not be decoded or resampled
    QString damage_warning;  // decoded despite damage: printed after the file's records
    QSize size;  // the source, upright
    bool jpeg_content = false;  // the file's bytes are a JPEG, whatever its name
    QImage pixels;  // resampled to the target width, or whole; dropped once made ahead
    PictureMetadata metadata;  // what its JPEGs carry from the source
    int target_width = 0;
    // Made ahead for one destination and kind: a file written and synced
    // under a temporary name in the output folder (staged_path), moved
    // into place at the turn, or an in-place conversion's JPEG, written at the turn.
    QString written_for;
    std::optional<PictureKind> made_for;
    QString staged_path;
    QByteArray encoded_jpeg;
};

// Called once the header is read, with the memory the rest will take,
// before any pixel memory is taken.
using Admission = std::function<void(qint64 cost)>;
PreparedPicture prepare_picture(const QString &img_path, int target_width, const Admission &admit = {});

// Makes ahead what the plan's step writes. When this fails the picture
// stays as it was and its step writes it at the turn, reporting the failure.
void stage_ahead(const FilePlan &plan, PreparedPicture *prepared);

// True when what was made ahead is what the plan's step writes.
bool made_for_plan(const PreparedPicture &prepared, const FilePlan &plan);

// Removes what was staged and not committed.
void discard_ahead(PreparedPicture *prepared);

// resize_image on a picture prepared for the plan's target width; what
// was staged is committed or removed.
void resize_prepared(const FilePlan &plan, PreparedPicture &prepared);

// The resized height: height * width / source width, fraction dropped.
long long resized_height(long long source_width, long long source_height, long long width);

}  // namespace ImgsPress
