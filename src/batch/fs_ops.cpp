#include "batch/fs_ops.h"

#include "batch/batch_error.h"
#include "batch/path_parts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ImgsPress {

namespace {

// The reason of the last failed system call, in the platform's words.
QString last_system_error()
{
    return qt_error_string(-1);
}

// True for a link of any kind (symbolic link, Windows junction), followed or not.
bool is_link(const QString &path)
{
    const QFileInfo info(path);
    return info.isSymLink() || info.isJunction();
}

// Windows refuses to remove a read-only file where Linux removes it from a
// writable folder: with write permission added, both platforms remove it.
// When that does not help either, the file keeps its permissions.
bool remove_read_only_file(const QString &path)
{
    QFile file(path);
    const QFileDevice::Permissions permissions = file.permissions();
    if (permissions & QFileDevice::WriteOwner || !file.setPermissions(permissions | QFileDevice::WriteOwner))
        return false;
    if (file.remove())
        return true;
    file.setPermissions(permissions);
    return false;
}

bool remove_entry(const QString &path, const RemovalFailure &on_failure)
{
    QFile file(path);
    if (file.remove())
        return true;
    const QString reason = file.errorString();
    const QFileInfo info(path);
    // A link to a folder on Windows is removed as a folder entry.
    if (info.isDir() && QDir().rmdir(path))
        return true;
    if (!is_link(path) && info.isFile() && remove_read_only_file(path))
        return true;
    on_failure(path, reason);
    return false;
}

}  // namespace

bool path_exists(const QString &path)
{
    return QFileInfo::exists(path);
}

void make_folder(const QString &path)
{
    if (QDir().mkdir(path))
        return;
    QString reason = last_system_error();
    if (reason.isEmpty())
        reason = QStringLiteral("the file system refused");
    throw BatchError(ErrorKind::Create, QStringLiteral("cannot create %1: %2").arg(path, reason));
}

bool remove_tree(const QString &path, const RemovalFailure &on_failure)
{
    const QFileInfo info(path);
    if (is_link(path) || !info.isDir())
        return remove_entry(path, on_failure);

    const QStringList names = QDir(path).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    bool all_removed = true;
    for (const QString &name : names)
        all_removed = remove_tree(join_path(path, name), on_failure) && all_removed;
    if (!all_removed)
        return false;
    if (QDir().rmdir(path))
        return true;
    on_failure(path, last_system_error());
    return false;
}

}  // namespace ImgsPress
