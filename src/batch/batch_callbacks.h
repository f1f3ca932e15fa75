#pragma once

#include <QString>

namespace ImgsPress {

class PicturePrefetch;

// The batch run's folder callback: logs the folder.
void printDir(const QString &dirPath);

// The batch run's per-file step: logs the file, checks its content (which
// may rename it), then resizes and converts it. Returns true.
bool printFile(const QString &dirPath);

// printFile taking the picture from a read-ahead when it has it.
bool process_file(const QString &dirPath, PicturePrefetch *prefetch);

}  // namespace ImgsPress
