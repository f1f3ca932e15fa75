#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

namespace ImgsPress {

// What stands at a path, links followed.
enum class EntryKind {
    Missing,  // nothing, a dangling link, or nothing the system lets us see
    Folder,
    File,  // a regular file
    Other,  // a device, a FIFO, a socket
    TooLong,  // the path is longer than the system allows
};

struct EntryStatus {
    EntryKind kind = EntryKind::Missing;
    bool link = false;  // the name itself is a link (a junction too), dangling or not
    // Folder and File: the same for every name of one object (device and
    // inode, or volume serial number and file index).
    QByteArray identity;
};

// Looked at through the system itself (on Windows in the extended-length
// form), so that every name the listing gives is seen as it is.
EntryStatus status_of(const QString &path);

// One entry of a folder as the system lists it.
struct ListedName {
    QString name;
    QByteArray bytes;  // the name's own bytes (Linux); empty on Windows, whose names are UTF-16
    bool faithful = true;  // name names the entry: its bytes decode and encode back unchanged
    bool listed_as_folder = false;  // by the listing itself, links not followed
};

// Every entry but "." and "..", hidden ones included, in the system's
// order. Throws BatchError "cannot list folder <folder>: <reason>".
QVector<ListedName> list_folder(const QString &folder);

#if !defined(Q_OS_WIN)
// The status of a listed entry that no path reaches (its name does not
// decode, or its path is too long), from the folder it was listed in.
EntryStatus status_in_folder(const QString &folder, const QByteArray &name);
#endif

}  // namespace ImgsPress
