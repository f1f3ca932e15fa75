#pragma once

#include <QFile>
#include <QString>
#include <QtGlobal>

namespace ImgsPress {

// What tells a file from every other and its content from any
// earlier one: the volume and the file's number on it, its size, and the
// times of its last write and of its last change, in the system's own
// units (device, inode and nanoseconds on Linux; volume serial number,
// file index and 100 ns on Windows). A file rewritten in place, or
// replaced by a copy of the same size and modification time, differs.
struct FileIdentity {
    bool taken = false;  // false: nothing there, or it could not be looked at
    quint64 volume = 0;
    quint64 index = 0;
    qint64 size = 0;
    qint64 modified = 0;
    qint64 changed = 0;

    bool operator==(const FileIdentity &other) const
    {
        return taken == other.taken && volume == other.volume && index == other.index && size == other.size
            && modified == other.modified && changed == other.changed;
    }
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }
    // The same, but for the change time, which a rename sets.
    bool equal_but_for_change_time(const FileIdentity &other) const
    {
        FileIdentity renamed = other;
        renamed.changed = changed;
        return *this == renamed;
    }
};

// The identity of what path names now, links followed; not taken when
// nothing is there. Never opens a file for reading.
FileIdentity identity_of_path(const QString &path);

// The path of what path names now, every link and junction resolved, with
// Qt's separators; "" when nothing is there.
QString real_path_of(const QString &path);

// Opens file (its name set) for reading when the name leads to a regular
// file, links followed. Never blocks: a FIFO, a device, a socket or a
// folder is refused without waiting for anything, also when a link leads
// to it or it took the place of a file since the caller last looked.
// A refusal throws a BatchError with the reason, naming the file by path
// as the caller wrote it (fileName() has Qt's separators). Returns the
// identity of the file opened, taken from its open descriptor.
FileIdentity open_picture_file(QFile &file, const QString &path);

// Writes all size bytes, going on after a short write so that a failure
// leaves the system's own reason ("No space left on device") in the
// device's errorString(). False when not all were written.
bool write_fully(QIODevice *device, const char *data, qint64 size);

}  // namespace ImgsPress
