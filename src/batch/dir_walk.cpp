#include "batch/dir_walk.h"

#include "batch/batch_error.h"
#include "batch/path_parts.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <deque>

namespace ImgsPress {

namespace {

enum class Order { BreadthFirst, DepthFirst };

QStringList list_entries(const QString &folder)
{
    QDir dir(folder);
    if (!dir.isReadable())
        throw BatchError(ErrorKind::List,
                         QStringLiteral("cannot list folder %1: permission denied").arg(folder));
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDir::Unsorted);
}

QStringList walk(const QString &start, Order order, const PathCallback &dirCallback,
                 const PathCallback &fileCallback, const ListingCallback &listingCallback = {})
{
    std::deque<QString> pending {start};
    QStringList visited;
    QSet<QString> listed_folders;  // canonical paths

    while (!pending.empty()) {
        QString path;
        if (order == Order::BreadthFirst) {
            path = std::move(pending.front());
            pending.pop_front();
        } else {
            path = std::move(pending.back());
            pending.pop_back();
        }

        const QFileInfo info(path);
        if (info.isDir()) {
            const QString real = info.canonicalFilePath();
            if (listed_folders.contains(real))
                continue;  // reached again through a link
            listed_folders.insert(real);
            visited.append(path);
            QStringList entries;
            for (const QString &name : list_entries(path))
                entries.append(join_path(path, name));
            pending.insert(pending.end(), entries.begin(), entries.end());
            if (listingCallback)
                listingCallback(entries);
            if (dirCallback)
                dirCallback(path);
        } else if (info.isFile()) {
            visited.append(path);
            if (fileCallback)
                fileCallback(path);
        }
    }
    return visited;
}

}  // namespace

QStringList BFS_Dir_announcing(const QString &dirPath, const PathCallback &dirCallback,
                               const PathCallback &fileCallback, const ListingCallback &listingCallback)
{
    return walk(dirPath, Order::BreadthFirst, dirCallback, fileCallback, listingCallback);
}

QStringList BFS_Dir(const QString &dirPath, const PathCallback &dirCallback, const PathCallback &fileCallback)
{
    return walk(dirPath, Order::BreadthFirst, dirCallback, fileCallback);
}

QStringList DFS_Dir(const QString &dirPath, const PathCallback &dirCallback, const PathCallback &fileCallback)
{
    return walk(dirPath, Order::DepthFirst, dirCallback, fileCallback);
}

}  // namespace ImgsPress
