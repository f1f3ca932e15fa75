#pragma once

#include "batch/codec/picture_file.h"
#include "batch/codec/picture_metadata.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <exception>
#include <functional>

namespace ImgsPress {

struct FilePlan;

// Brings a .png or .jpg file (any case) to the target width, keeping the
// aspect ratio, into the output folder; PNG results become JPEG on white.
// A PNG of the target width is converted in place. Other extensions are
// passed over. Errors are printed as one plain line; nothing escapes.
void resize_image(const QString &img_path);

// Lays the picture over white and writes it as stem + ".jpg" beside it,
// then removes the source. Errors are printed; nothing escapes.
void change_img_type(const QString &img_path);

// The heavy half of resize_image for one plan, without records, so that
// it can run ahead of the batch on another thread or at the file's turn
// alike: the picture opened, decoded and, when its width differs from the
// plan's, resampled; then the output its step writes made. Failures are
// kept, to be reported where the file's records place them.
struct PreparedPicture {
    FileIdentity source_identity;  // of the file read, from its open descriptor; not taken when not opened
    QSize size;  // the source, upright; empty when it could not be opened
    std::exception_ptr failure;  // opening, decoding or resampling failed
    QString damage_warning;  // decoded despite damage: printed after the file's records
    bool jpeg_content = false;  // the file's bytes are a JPEG, whatever its name
    QImage pixels;  // resampled to the target width, or whole; dropped once its output is made
    PictureMetadata metadata;  // what its JPEGs carry from the source
    // The output: written and synced under a temporary name in the output
    // folder, moved into place at the turn; or an in-place conversion's
    // JPEG, encoded only, since nothing is written beside the inputs ahead.
    QString staged_path;
    QByteArray encoded_jpeg;
    std::exception_ptr output_failure;  // making the output failed; the pixels stay
};

// Called once the header is read, before any pixel memory is taken, with
// the memory the rest will take when the decoder holds what decodes
// fastest and when it holds the least it can; returns the one granted.
using Admission = std::function<qint64(qint64 fastest, qint64 least)>;
PreparedPicture prepare_picture(const FilePlan &plan, const Admission &admit = {});

// Removes what was staged and not committed.
void discard_prepared(PreparedPicture *prepared);

// resize_image on a picture prepared for the plan: the records of its
// step, its output committed, its failures as error lines; what was staged
// and not committed is removed.
void resize_prepared(const FilePlan &plan, PreparedPicture &prepared);

}  // namespace ImgsPress
