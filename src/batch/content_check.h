#pragma once

#include <QString>

namespace ImgsPress {

// Identifies the file's kind from its leading bytes and renames a JPEG named
// ".png" to ".jpg" and a PNG named ".jpg" to ".png" (exact, lower-case
// extensions only). The rename never replaces an existing file. Returns the
// path the file stands under afterwards. Throws BatchError when the file
// cannot be read or the rename fails.
QString is_imgs(const QString &img_path);

}  // namespace ImgsPress
