/*
 * Walks a folder tree without recursion and reports what it meets through callbacks. The public
 * functions only choose the order and the callbacks for walk(), which keeps the entries still to
 * visit in a deque, takes one from the front or the back, lets look_at() find out what it is, and
 * appends a folder's entries at the back. An entry is examined at its turn, not when it is listed,
 * so a reachable one that has vanished by then is skipped silently.
 */
#include "batch/dir_walk.h"

#include "batch/escaped_text.h"
#include "batch/folder_entries.h"
#include "batch/path_parts.h"

#include <QDir>
#include <QSet>
#include <deque>

namespace ImgsPress {

namespace {

enum class Order { BreadthFirst, DepthFirst };

// A path waiting for its turn, with the folder and name it was listed as.
struct Pending {
    QString path;
    QString folder;  // empty for the start
    ListedName listed;
};

// What the entry is, and why no path reaches it when none does.
struct Turn {
    EntryStatus status;
    QString unreachable;
};

// An empty unreachable means that the entry can be visited by its path. Otherwise the kind comes
// from another source: the folder flag of the listing on Windows, elsewhere a lookup of the raw
// name bytes within the folder.
Turn look_at(const Pending &entry)
{
    Turn turn;
    // A name that did not survive decoding is not looked up by path, because the path would encode
    // to other bytes and could name another file.
    turn.status = entry.listed.faithful ? status_of(entry.path) : EntryStatus {};
    if (entry.listed.faithful && turn.status.kind != EntryKind::TooLong)
        return turn;
    turn.unreachable = entry.listed.faithful ? QStringLiteral("the path is longer than the system allows")
                                             : QStringLiteral("its name is not valid UTF-8");
#if defined(Q_OS_WIN)
    turn.status.kind = entry.listed.listed_as_folder ? EntryKind::Folder : EntryKind::File;
#else
    turn.status = status_in_folder(entry.folder, entry.listed.bytes);
#endif
    return turn;
}

// The entry's path as a line shows it; bytes that do not decode escaped.
QString shown_path(const Pending &entry)
{
    if (entry.listed.faithful)
        return escaped(entry.path);
    return escaped(join_path(entry.folder, QString())) + escaped_bytes(entry.listed.bytes);
}

// The line for an entry that no path reaches: named, with why and what is skipped.
QString passed_over_line(const Pending &entry, const Turn &turn)
{
    if (turn.status.kind == EntryKind::Folder)
        return QStringLiteral("cannot list folder %1: %2; its contents are skipped")
            .arg(shown_path(entry), turn.unreachable);
    return QStringLiteral("cannot read %1: %2; the file is not processed")
        .arg(shown_path(entry), turn.unreachable);
}

QStringList walk(const QString &start, Order order, const WalkCallbacks &callbacks)
{
    std::deque<Pending> pending {{start, QString(), {}}};
    QStringList visited;
    QSet<QByteArray> listed_folders;  // identities

    while (!pending.empty()) {
        Pending entry;
        // For a folder listed as a, b, c, breadth-first visits a, b, c and then what they contain;
        // depth-first visits c and everything below it before b.
        if (order == Order::BreadthFirst) {
            entry = std::move(pending.front());
            pending.pop_front();
        } else {
            entry = std::move(pending.back());
            pending.pop_back();
        }

        const Turn turn = look_at(entry);
        const EntryKind kind = turn.status.kind;
        if (!turn.unreachable.isEmpty()) {
            // Devices, dangling links and the like get no line, just as reachable ones are skipped
            // below.
            if ((kind == EntryKind::Folder || kind == EntryKind::File) && callbacks.passed_over)
                callbacks.passed_over(passed_over_line(entry, turn));
        } else if (kind == EntryKind::Folder) {
            // Links can lead to one folder under several paths, so folders are compared by
            // identity; the path serves as the key when there is none.
            const QByteArray identity =
                turn.status.identity.isEmpty() ? entry.path.toUtf8() : turn.status.identity;
            if (listed_folders.contains(identity))
                continue;  // reached again through a link
            listed_folders.insert(identity);
            visited.append(entry.path);
            QStringList paths;
            // The folder is listed in full before the callbacks for its entries run, so a file
            // that one of them adds to it is not visited.
            for (ListedName &listed : list_folder(entry.path)) {
                const QString path = join_path(entry.path, listed.name);
                // Names that no path can carry are left out of the announcement but still queued,
                // so that their turn yields a passed_over line.
                if (listed.faithful)
                    paths.append(path);
                pending.push_back({path, entry.path, std::move(listed)});
            }
            if (callbacks.listing)
                callbacks.listing(paths);
            if (callbacks.folder)
                callbacks.folder(entry.path);
        } else if (kind == EntryKind::File) {
            // Files are not compared by identity: one with a link beside it is reported under both
            // names.
            visited.append(entry.path);
            if (callbacks.file)
                callbacks.file(entry.path);
        }
    }
    return visited;
}

}  // namespace

QStringList BFS_Dir_reporting(const QString &dirPath, const WalkCallbacks &callbacks)
{
    return walk(dirPath, Order::BreadthFirst, callbacks);
}

QStringList BFS_Dir(const QString &dirPath, const PathCallback &dirCallback, const PathCallback &fileCallback)
{
    return walk(dirPath, Order::BreadthFirst, {dirCallback, fileCallback, {}, {}});
}

QStringList DFS_Dir(const QString &dirPath, const PathCallback &dirCallback, const PathCallback &fileCallback)
{
    return walk(dirPath, Order::DepthFirst, {dirCallback, fileCallback, {}, {}});
}

}  // namespace ImgsPress
