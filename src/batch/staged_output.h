#pragma once

#include <QString>
#include <functional>

class QIODevice;

namespace ImgsPress {

// Outputs are written and synced under a temporary name in their folder,
// ".zelkora-" + 16 lower-case hex digits + ".tmp", then moved into place:
// ahead of their file's turn into the output folder, or at once. The first
// 8 digits are the process's own, which its batch lock is named after
// (batch_lock.h). A temporary is listed live from before it is created
// until it is moved or removed, so that it goes when the process is ended
// from outside (live_temporaries.h); on Windows it is hidden while it exists.

// Fills an open staged file; throws BatchError naming the output.
using WriteInto = std::function<void(QIODevice *file)>;

// A new temporary in folder, filled by write_into, flushed and synced to
// disk: its path. Throws BatchError "cannot write <reported_path>:
// <reason>", the temporary removed.
QString write_staged(const QString &folder, const WriteInto &write_into, const QString &reported_path);

// Moves the staged file to path, replacing an earlier file of that name.
// Throws BatchError naming path, the staged file removed.
void commit_staged(const QString &staged, const QString &path);

// Removes a staged file that will not be committed; quiet when it is gone.
void discard_staged(const QString &staged);

// Writes path through one temporary in its folder that replaces it once
// complete and synced. Throws BatchError naming path.
void write_into_place(const QString &path, const WriteInto &write_into);

// The 8 digits of this process's temporaries.
QString own_staging_mark();

// The 8 digits of a name of the temporary form, else "".
QString staging_mark_of(const QString &name);

// A seam for tests: called before each staged file is moved into place.
using CommitHook = void (*)(const QString &staged, const QString &path);
void set_commit_hook(CommitHook hook);

}  // namespace ImgsPress
