#pragma once

#include <QString>

namespace ImgsPress {

// Throws BatchError naming both folders when the output folder is the
// input folder after links (either a link to the other, or one folder
// mounted twice), or lies inside it: outputs would then replace or be
// taken for the pictures. Nothing when either is not a folder.
void refuse_folders_that_meet(const QString &input_folder, const QString &output_folder);

// True when both paths name one entry of one folder: the folders the same
// by identity, links followed, and the names equal (ignoring case on
// Windows). A hard link elsewhere is another entry.
bool same_entry(const QString &path, const QString &other);

}  // namespace ImgsPress
