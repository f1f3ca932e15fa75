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

bool remove_entry(const QString &path, const RemovalFailure &on_failure)
{
    QFile file(path);
    if (file.remove())
        return true;
    // A link to a folder on Windows is removed as a folder entry.
    if (QFileInfo(path).isDir() && QDir().rmdir(path))
        return true;
    on_failure(path, file.errorString());
    return false;
}

}  // namespace

bool path_exists(const QString &path)
{
    return QFileInfo::exists(path);
}

bool is_link(const QString &path)
{
    const QFileInfo info(path);
    return info.isSymLink() || info.isJunction();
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
