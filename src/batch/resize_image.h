#pragma once

#include <QString>

namespace ImgsPress {

// Brings a .png or .jpg file (any case) to the target width, keeping the
// aspect ratio, into the output folder; PNG results become JPEG on white.
// A PNG of the target width is converted in place. Other extensions are
// passed over. Errors are printed as one plain line; nothing escapes.
void resize_image(const QString &img_path);

// Lays the picture over white and writes it as stem + ".jpg" beside it,
// then removes the source. Errors are printed; nothing escapes.
void change_img_type(const QString &img_path);

// The resized height: height * width / source width, fraction dropped.
long long resized_height(long long source_width, long long source_height, long long width);

}  // namespace ImgsPress
