#pragma once

#include <QString>

namespace ImgsPress {

// Outputs are written and synced ahead under a temporary name in their
// folder, then moved into place at their file's turn. Temporaries that an
// interrupted run leaves carry a name of this form and the next run removes them.

// A fresh temporary name in folder: ".zelkora-" + 16 hex digits + ".tmp".
QString staged_name(const QString &folder);

// Moves the staged file to path, replacing an earlier file of that name.
// Throws BatchError naming path.
void commit_staged(const QString &staged, const QString &path);

// Removes a staged file that will not be committed; quiet when it is gone.
void discard_staged(const QString &staged);

// Removes the temporaries an interrupted run left directly in folder.
void remove_staged_leftovers(const QString &folder);

}  // namespace ImgsPress
