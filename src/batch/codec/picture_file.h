#pragma once

#include <QFile>
#include <QString>

namespace ImgsPress {

// Opens file (its name set) for reading when the name leads to a regular
// file, links followed. Never blocks: a FIFO, a device, a socket or a
// folder is refused without waiting for anything, also when a link leads
// to it or it took the place of a file since the caller last looked.
// A refusal throws a BatchError with the reason, naming the file by path
// as the caller wrote it (fileName() has Qt's separators).
void open_picture_file(QFile &file, const QString &path);

// Writes all size bytes, going on after a short write so that a failure
// leaves the system's own reason ("No space left on device") in the
// device's errorString(). False when not all were written.
bool write_fully(QIODevice *device, const char *data, qint64 size);

}  // namespace ImgsPress
