#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace ImgsPress {

// Called with one path; the walks ignore any result.
using PathCallback = std::function<void(const QString &path)>;

// Visits dirPath and everything below it, breadth-first: each folder is
// reported after it is listed and before any of its entries; the entries
// of a folder come in the file system's order. Links are followed, but a
// real folder is listed at most once, so link cycles end. Paths that are
// neither folder nor regular file (gone, broken link, device) are skipped.
// Returns the visited paths. Throws BatchError when a folder cannot be listed.
QStringList BFS_Dir(const QString &dirPath, const PathCallback &dirCallback = {},
                    const PathCallback &fileCallback = {});

// The same, depth-first: the last pending path is taken first.
QStringList DFS_Dir(const QString &dirPath, const PathCallback &dirCallback = {},
                    const PathCallback &fileCallback = {});

// What the batch run's walk reports besides the two callbacks.
struct WalkCallbacks {
    PathCallback folder;
    PathCallback file;
    // Each folder's entries, as joined paths in the order they will be
    // visited, as soon as the folder is listed.
    std::function<void(const QStringList &paths)> listing;
    // At its turn, the line for a file or folder that no path reaches (its
    // name is not valid UTF-8, or its path is longer than the system
    // allows): named, its bytes escaped, with why it is not visited.
    std::function<void(const QString &line)> passed_over;
};

// BFS_Dir with all of them.
QStringList BFS_Dir_reporting(const QString &dirPath, const WalkCallbacks &callbacks);

}  // namespace ImgsPress
