#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

namespace ImgsPress {

// True when any file-system object of that name exists (links followed).
bool path_exists(const QString &path);

// Creates one folder level. Throws BatchError "cannot create <path>: <reason>".
void make_folder(const QString &path);

// Renames the entry at path (a file, or a link as a link) to new_path,
// never replacing whatever holds new_path, a dangling link included, and
// never copying: where the file system cannot rename that way, it fails.
// Throws BatchError "cannot rename <path> to <new_path>: <reason>".
void rename_without_replacing(const QString &path, const QString &new_path);

#if !defined(Q_OS_WIN)
// The same by a second name and the first one removed: what
// rename_without_replacing falls back to where the file system has no
// no-replace rename of its own.
void rename_by_link(const QString &path, const QString &new_path);
#endif

// Removes one file, or a link as a link. Throws BatchError "cannot remove <path>: <reason>".
void remove_file(const QString &path);

// Removes a file, a link (never its target) or a folder with everything in
// it. Links inside are removed as links. Each refusal is reported through
// on_failure(path, reason); the rest is still removed. True when the path
// is gone afterwards.
using RemovalFailure = std::function<void(const QString &path, const QString &reason)>;
bool remove_tree(const QString &path, const RemovalFailure &on_failure);

}  // namespace ImgsPress
