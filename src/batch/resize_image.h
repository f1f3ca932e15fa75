#pragma once

#include "batch/prepared_picture.h"

#include <QString>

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

// The file's turn in resize_image for a picture prepared for the plan:
// the records of its step, its output committed, its failures as error
// lines where the records place them; what is not committed is removed.
void resize_prepared(const FilePlan &plan, PreparedPicture prepared);

}  // namespace ImgsPress
