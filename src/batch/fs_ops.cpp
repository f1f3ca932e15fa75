/*
 * Creates, renames and removes file-system entries through the system's own calls and turns
 * refusals into messages. Single operations throw BatchError, while remove_tree reports each
 * refusal through a callback and carries on with the rest. Inside, a removal yields a reason
 * string, and an empty one means success; reported() turns that into the callback and a bool. A
 * rename tries the system's no-replace call first and, outside Windows, may fall back to a link
 * followed by an unlink. Error codes have to be read straight after the failing call, before
 * another call overwrites them.
 */
#include "batch/fs_ops.h"

#include "batch/batch_error.h"
#include "batch/escaped_text.h"
#include "batch/folder_entries.h"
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
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ImgsPress {

namespace {

// The reason of the last failed system call, in the platform's words.
QString last_system_error()
{
    return qt_error_string(-1);
}

QString name_taken()
{
    return QStringLiteral("a file of that name exists");
}

[[noreturn]] void fail_renaming(const QString &path, const QString &new_path, const QString &reason)
{
    throw BatchError(ErrorKind::Rename,
                     QStringLiteral("cannot rename %1 to %2: %3").arg(path, new_path, reason));
}

#if !defined(Q_OS_WIN)
// EEXIST gets the same wording that the Windows branch gives for a name already in use.
QString reason_of(int error)
{
    return error == EEXIST ? name_taken() : qt_error_string(error);
}
#endif

#if defined(Q_OS_WIN)

// Removes the entry itself, a link as a link: empty, or the system's reason.
QString removal_failure(const std::wstring &path)
{
    // The attributes are those of the entry itself, not of a link's target, so the choice below
    // fits links as well.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A link to a folder, a junction too, is removed as a folder entry.
    const bool folder_entry =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder_entry ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str()))
        return QString();
    DWORD error = GetLastError();
    // Windows refuses to remove a read-only file where Linux removes it from a
    // writable folder: without the attribute it goes; else it keeps it.
    if (!folder_entry && error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES
        && (attributes & FILE_ATTRIBUTE_READONLY) != 0
        && SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY))) {
        if (DeleteFileW(path.c_str()))
            return QString();
        // Saved before the attribute is put back, because that call may change the last error.
        error = GetLastError();
        SetFileAttributesW(path.c_str(), attributes);
    }
    return qt_error_string(int(error));
}

QString folder_removal_failure(const QString &path)
{
    if (RemoveDirectoryW(win32_path(path).c_str()))
        return QString();
    return qt_error_string(int(GetLastError()));
}

#else

QString removal_failure(const QByteArray &path)
{
    if (::unlink(path.constData()) == 0)
        return QString();
    return qt_error_string(errno);
}

QString folder_removal_failure(const QString &path)
{
    if (::rmdir(QFile::encodeName(path).constData()) == 0)
        return QString();
    return qt_error_string(errno);
}

#endif

QString removal_failure(const QString &path)
{
#if defined(Q_OS_WIN)
    return removal_failure(win32_path(path));
#else
    return removal_failure(QFile::encodeName(path));
#endif
}

// The one place where a reason becomes a report: an empty failure is success and leaves the
// callback alone.
bool reported(const QString &path, const QString &failure, const RemovalFailure &on_failure)
{
    if (failure.isEmpty())
        return true;
    on_failure(path, failure);
    return false;
}

#if !defined(Q_OS_WIN)
// What a name that does not decode holds, removed by its bytes as
// remove_tree removes by path; shown names it, its bytes escaped.
bool remove_by_bytes(const QByteArray &path, const QString &shown, const RemovalFailure &on_failure)
{
    // lstat describes a link itself, so a link to a folder is unlinked below and its target is
    // never entered.
    struct stat facts { };
    if (::lstat(path.constData(), &facts) != 0)
        return reported(shown, qt_error_string(errno), on_failure);
    if (!S_ISDIR(facts.st_mode))
        return reported(shown, removal_failure(path), on_failure);
    // The names are collected and the listing closed before anything is removed: the folder does
    // not change while it is read, and deep trees do not hold one open listing per level. If
    // opendir fails the list stays empty, and rmdir below supplies the reason.
    QList<QByteArray> names;
    if (DIR *const listing = ::opendir(path.constData())) {
        while (const dirent *const entry = ::readdir(listing))
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                names << QByteArray(entry->d_name);
        ::closedir(listing);
    }
    bool all_removed = true;
    // The call stands left of &&, so an earlier failure does not short-circuit the removal of the
    // remaining entries.
    for (const QByteArray &name : names)
        all_removed =
            remove_by_bytes(path + '/' + name, shown + '/' + escaped_bytes(name), on_failure) && all_removed;
    // The entry that stayed has already been reported; trying rmdir would only add a "not empty"
    // report for each folder above it.
    if (!all_removed)
        return false;
    return reported(shown, ::rmdir(path.constData()) == 0 ? QString() : qt_error_string(errno), on_failure);
}
#endif

}  // namespace

void remove_file(const QString &path)
{
#if defined(Q_OS_WIN)
    const QString reason =
        DeleteFileW(win32_path(path).c_str()) ? QString() : qt_error_string(int(GetLastError()));
#else
    const QString reason = removal_failure(QFile::encodeName(path));
#endif
    if (!reason.isEmpty())
        throw BatchError(ErrorKind::Remove, QStringLiteral("cannot remove %1: %2").arg(path, reason));
}

// A dangling link counts as absent here, yet rename_without_replacing still refuses its name, so a
// false answer does not promise that a rename will succeed.
bool path_exists(const QString &path)
{
    return QFileInfo::exists(path);
}

// The parent must exist already, and a folder that is already there counts as a failure.
void make_folder(const QString &path)
{
    if (QDir().mkdir(path))
        return;
    QString reason = last_system_error();
    // Keeps the message from ending at its colon when the system gives no text.
    if (reason.isEmpty())
        reason = QStringLiteral("the file system refused");
    throw BatchError(ErrorKind::Create, QStringLiteral("cannot create %1: %2").arg(path, reason));
}

#if defined(Q_OS_WIN)

void rename_without_replacing(const QString &path, const QString &new_path)
{
    // Neither MOVEFILE_REPLACE_EXISTING nor MOVEFILE_COPY_ALLOWED.
    if (MoveFileExW(win32_path(path).c_str(), win32_path(new_path).c_str(), 0))
        return;
    // Two different codes can mean that the target name is in use; both get the shared wording.
    const DWORD error = GetLastError();
    fail_renaming(path, new_path,
                  error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? name_taken()
                                                                              : qt_error_string(int(error)));
}

#else

// A second name, then the first one dropped; linkat() never replaces a
// name and, without AT_SYMLINK_FOLLOW, links a link itself.
void rename_by_link(const QString &path, const QString &new_path)
{
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(new_path);
    // This is a hard link, so it fails across file systems and for folders, and then the old name
    // is untouched.
    if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), 0) != 0)
        fail_renaming(path, new_path, reason_of(errno));
    if (::unlink(from.constData()) == 0)
        return;
    // The reason is kept first, since the unlink that takes the new name back can overwrite errno.
    // Between linkat and this point the entry has both names.
    const QString reason = qt_error_string(errno);
    ::unlink(to.constData());
    fail_renaming(path, new_path, reason);
}

void rename_without_replacing(const QString &path, const QString &new_path)
{
#if defined(RENAME_NOREPLACE)
    // Compiled only where the headers define the flag; elsewhere every rename goes through
    // rename_by_link.
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(new_path);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return;
    // Only a file system (or kernel) without the flag falls back.
    if (errno != EINVAL && errno != ENOSYS)
        fail_renaming(path, new_path, reason_of(errno));
#endif
    rename_by_link(path, new_path);
}

#endif

bool remove_tree(const QString &path, const RemovalFailure &on_failure)
{
    // The kind is found by following links, so a link to a folder reads as Folder. Testing link
    // first is what keeps the recursion out of the target.
    const EntryStatus status = status_of(path);
    if (status.link || status.kind != EntryKind::Folder)
        return reported(path, removal_failure(path), on_failure);

    QVector<ListedName> names;
    // With no names the loop is skipped and the folder removal is still tried, which succeeds if
    // the folder was empty after all.
    try {
        names = list_folder(path);
    } catch (const BatchError &) {
        // what it holds keeps the folder, which is reported below
    }
    bool all_removed = true;
    for (const ListedName &listed : names) {
#if !defined(Q_OS_WIN)
        // A path built from such a name would not lead back to the entry, so its raw bytes are
        // used, and the escaped form serves only for reports.
        if (!listed.faithful) {
            all_removed = remove_by_bytes(QFile::encodeName(path) + '/' + listed.bytes,
                                          join_path(path, escaped_bytes(listed.bytes)), on_failure)
                && all_removed;
            continue;
        }
#endif
        all_removed = remove_tree(join_path(path, listed.name), on_failure) && all_removed;
    }
    if (!all_removed)
        return false;
    return reported(path, folder_removal_failure(path), on_failure);
}

}  // namespace ImgsPress
