#include "batch/fs_ops.h"

#include "batch/batch_error.h"
#include "batch/path_parts.h"
#include "batch/win32_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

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

QString name_taken()
{
    return QStringLiteral("a file of that name exists");
}

#if defined(Q_OS_WIN)

// The reason of a failed rename; empty when it was done.
QString move_without_replacing(const QString &path, const QString &new_path)
{
    const std::wstring from = win32_path(path);
    const std::wstring to = win32_path(new_path);
    // Neither MOVEFILE_REPLACE_EXISTING nor MOVEFILE_COPY_ALLOWED.
    if (MoveFileExW(from.c_str(), to.c_str(), 0))
        return QString();
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return name_taken();
    return qt_error_string(int(error));
}

#else

QString reason_of(int error)
{
    return error == EEXIST ? name_taken() : qt_error_string(error);
}

// A second name, then the first one dropped; linkat() never replaces a
// name and, without AT_SYMLINK_FOLLOW, links a link itself.
QString link_then_unlink(const QByteArray &from, const QByteArray &to)
{
    if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), 0) != 0)
        return reason_of(errno);
    if (::unlink(from.constData()) == 0)
        return QString();
    const QString reason = qt_error_string(errno);
    ::unlink(to.constData());
    return reason;
}

QString move_without_replacing(const QString &path, const QString &new_path)
{
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(new_path);
#if defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return QString();
    // Only a file system (or kernel) without the flag falls back.
    if (errno != EINVAL && errno != ENOSYS)
        return reason_of(errno);
#endif
    return link_then_unlink(from, to);
}

#endif

void refuse_renaming(const QString &path, const QString &new_path, const QString &reason)
{
    if (!reason.isEmpty())
        throw BatchError(ErrorKind::Rename,
                         QStringLiteral("cannot rename %1 to %2: %3").arg(path, new_path, reason));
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

void rename_without_replacing(const QString &path, const QString &new_path)
{
    refuse_renaming(path, new_path, move_without_replacing(path, new_path));
}

#if !defined(Q_OS_WIN)
void rename_by_link(const QString &path, const QString &new_path)
{
    refuse_renaming(path, new_path, link_then_unlink(QFile::encodeName(path), QFile::encodeName(new_path)));
}
#endif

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
