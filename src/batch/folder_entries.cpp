/*
 * Asks the system what a path leads to and what a folder holds, once with Windows calls and once
 * with POSIX ones. The status functions do not throw for a failed lookup: they leave the kind at
 * its default, or set TooLong when the system rejects the length. list_folder() throws instead
 * when the listing cannot start or breaks off, so a caller does not mistake a partial listing for
 * a whole one. The identity that a status carries is equal for two paths to the same object, which
 * lets a walk notice link cycles.
 */
#include "batch/folder_entries.h"

#include "batch/batch_error.h"
#include "batch/win32_path.h"

#include <QFile>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ImgsPress {

namespace {

[[noreturn]] void refuse_listing(const QString &folder, const QString &reason)
{
    throw BatchError(ErrorKind::List, QStringLiteral("cannot list folder %1: %2").arg(folder, reason));
}

#if defined(Q_OS_WIN)

// The file index is unique only within its volume, hence the serial number in front. A high part
// of 1 and a low part of 2 join to 4294967298.
QByteArray identity_of(const BY_HANDLE_FILE_INFORMATION &information)
{
    return QByteArray::number(quint64(information.dwVolumeSerialNumber)) + ':'
        + QByteArray::number((quint64(information.nFileIndexHigh) << 32) | information.nFileIndexLow);
}

// The object a name leads to, through a handle that follows links.
void follow(const std::wstring &path, EntryStatus *status)
{
    // Asking for attributes only, with full sharing, lets this open succeed beside other users of
    // the file. FILE_FLAG_BACKUP_SEMANTICS is required to open a folder, and without
    // FILE_FLAG_OPEN_REPARSE_POINT the handle leads to the link's target.
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;  // a dangling link
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information)) {
        status->kind = EntryKind::Other;
    } else {
        status->kind = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Folder
                                                                                      : EntryKind::File;
        status->identity = identity_of(information);
    }
    CloseHandle(handle);
}

#else

QByteArray identity_of(const struct stat &status)
{
    return QByteArray::number(quint64(status.st_dev)) + ':' + QByteArray::number(quint64(status.st_ino));
}

EntryKind kind_of_mode(mode_t mode)
{
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    return S_ISREG(mode) ? EntryKind::File : EntryKind::Other;
}

// look(flags, &status) is stat() or fstatat() of one name: without
// following a link first, then following it.
template <typename Look>
EntryStatus status_by(Look look)
{
    EntryStatus status;
    struct stat facts { };
    if (look(AT_SYMLINK_NOFOLLOW, &facts) != 0) {
        // Only the name itself can be TooLong; a link whose target fails the second look keeps the
        // default kind, with link set.
        if (errno == ENAMETOOLONG)
            status.kind = EntryKind::TooLong;
        return status;
    }
    // Must be read before the second look, which overwrites facts with those of the target.
    status.link = S_ISLNK(facts.st_mode);
    if (status.link && look(0, &facts) != 0)
        return status;  // dangling, a loop, or a target past the limits
    status.kind = kind_of_mode(facts.st_mode);
    status.identity = identity_of(facts);
    return status;
}

#endif

}  // namespace

#if defined(Q_OS_WIN)

EntryStatus status_of(const QString &path)
{
    EntryStatus status;
    const std::wstring native = win32_path(path);
    const DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (GetLastError() == ERROR_FILENAME_EXCED_RANGE)
            status.kind = EntryKind::TooLong;
        return status;
    }
    // Every reparse point counts as a link, junctions included. Only links and folders go through
    // follow(), so a plain file gets no identity here.
    status.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // A plain file is known by its attributes, also while another program holds it without sharing.
    if (!status.link && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        status.kind = EntryKind::File;
    else
        follow(native, &status);
    return status;
}

QVector<ListedName> list_folder(const QString &folder)
{
    std::wstring pattern = win32_path(folder);
    if (pattern.back() != L'\\')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // An ordinary folder has at least the entry ".", but a drive's root has none, so an empty
        // root answers with this error.
        if (error == ERROR_FILE_NOT_FOUND)
            return {};
        refuse_listing(folder, qt_error_string(int(error)));
    }
    QVector<ListedName> names;
    do {
        ListedName listed;
        listed.name = QString::fromWCharArray(found.cFileName);
        // continue goes to the loop condition, which fetches the next entry, so skipping still
        // moves the search on.
        if (listed.name == QLatin1String(".") || listed.name == QLatin1String(".."))
            continue;
        listed.listed_as_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        names.append(listed);
    } while (FindNextFileW(search, &found));
    // Taken before FindClose(), which may change it; the handle is closed before refuse_listing()
    // throws, or it would leak.
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES)
        refuse_listing(folder, qt_error_string(int(error)));
    return names;
}

#else

EntryStatus status_of(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    return status_by(
        [&](int flags, struct stat *facts) { return ::fstatat(AT_FDCWD, name.constData(), facts, flags); });
}

// Finds the name by its raw bytes relative to the opened folder, so neither a name that does not
// decode nor the length of the joined path stands in the way. The status keeps its defaults when
// the folder cannot be opened.
EntryStatus status_in_folder(const QString &folder, const QByteArray &name)
{
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    const EntryStatus status = status_by(
        [&](int flags, struct stat *facts) { return ::fstatat(descriptor, name.constData(), facts, flags); });
    ::close(descriptor);
    return status;
}

QVector<ListedName> list_folder(const QString &folder)
{
    DIR *const listing = ::opendir(QFile::encodeName(folder).constData());
    if (listing == nullptr)
        refuse_listing(folder, qt_error_string(errno));
    QVector<ListedName> names;
    for (;;) {
        // readdir() returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent *const entry = ::readdir(listing);
        if (entry == nullptr)
            break;
        ListedName listed;
        listed.bytes = QByteArray(entry->d_name);
        if (listed.bytes == "." || listed.bytes == "..")
            continue;
        listed.name = QFile::decodeName(listed.bytes);
        // On a UTF-8 system a name with the lone byte FF does not come back from decoding and
        // encoding unchanged, so no path built from its text reaches it.
        listed.faithful = QFile::encodeName(listed.name) == listed.bytes;
        // Only a hint: some file systems report DT_UNKNOWN, and a link to a folder is DT_LNK.
        listed.listed_as_folder = entry->d_type == DT_DIR;
        names.append(listed);
    }
    // Saved before closedir() can change it; closing comes before the throw so that the listing is
    // not leaked.
    const int error = errno;
    ::closedir(listing);
    if (error != 0)
        refuse_listing(folder, qt_error_string(error));
    return names;
}

#endif

}  // namespace ImgsPress
