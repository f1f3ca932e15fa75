#pragma once

#include "batch/codec/picture_metadata.h"

#include <QImage>
#include <QSize>
#include <QString>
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

// The heavy half of resize_image, without records or writes, so that it
// can run ahead of the batch on another thread: the picture opened,
// decoded and, when its width differs from target_width, resampled.
struct PreparedPicture {
    QString open_error;  // the picture could not be opened: printed before any record
    QString pixels_error;  // it could not be decoded or resampled
    QString damage_warning;  // decoded despite damage: printed after the file's records
    QSize size;  // the source, upright
    bool jpeg_content = false;  // the file's bytes are a JPEG, whatever its name
    QImage pixels;  // resampled to the target width, or whole when already that wide
    PictureMetadata metadata;  // what its JPEGs carry from the source
    int target_width = 0;
    // The files its step writes, encoded ahead for a file of this kind;
    // an empty one is encoded at its turn.
    std::optional<PictureKind> encoded_for;
    QByteArray encoded_png;  // the transient PNG of a resized PNG
    QByteArray encoded_jpeg;
};
PreparedPicture prepare_picture(const QString &img_path, int target_width);

// Encodes what the plan's step will write, so that its turn only writes.
void encode_ahead(const FilePlan &plan, PreparedPicture *prepared);

// resize_image on a picture prepared for the plan's target width.
void resize_prepared(const FilePlan &plan, const PreparedPicture &prepared);

// The resized height: height * width / source width, fraction dropped.
long long resized_height(long long source_width, long long source_height, long long width);

}  // namespace ImgsPress
