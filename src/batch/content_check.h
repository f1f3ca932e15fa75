#pragma once

#include "batch/codec/picture_file.h"

#include <QString>

namespace ImgsPress {

// Identifies the file's kind from its leading bytes and renames a JPEG named
// ".png" to ".jpg" and a PNG named ".jpg" to ".png" (exact, lower-case
// extensions only). The rename never replaces an existing file. Returns the
// path the file stands under afterwards; read, when given, gets the
// identity of the file it read, taken before any rename. Throws BatchError
// when the file cannot be read or the rename fails.
QString is_imgs(const QString &img_path, FileIdentity *read = nullptr);

// The path is_imgs would return for the file as it is now, without a
// record or a rename: img_path also when the file cannot be read.
QString name_after_content_check(const QString &img_path);

}  // namespace ImgsPress
