#include "batch/codec/picture_file.h"

#include "batch/batch_error.h"
#include "batch/win32_path.h"

#include <cerrno>

#if defined(Q_OS_WIN)
#include <QDir>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ImgsPress {

namespace {

QString not_a_regular_file()
{
    return QStringLiteral("not a regular file");
}

#if defined(Q_OS_WIN)

qint64 ticks(const LARGE_INTEGER &time)
{
    return qint64(time.QuadPart);
}

// The identity and attributes of an open handle; false when the system cannot tell.
bool describe(HANDLE handle, FileIdentity *identity, DWORD *attributes)
{
    BY_HANDLE_FILE_INFORMATION information;
    FILE_BASIC_INFO times;
    if (!GetFileInformationByHandle(handle, &information)
        || !GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times))
        return false;
    *attributes = information.dwFileAttributes;
    identity->taken = true;
    identity->volume = information.dwVolumeSerialNumber;
    identity->index = (quint64(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    identity->size = qint64((quint64(information.nFileSizeHigh) << 32) | information.nFileSizeLow);
    identity->modified = ticks(times.LastWriteTime);
    identity->changed = ticks(times.ChangeTime);
    return true;
}

// Attributes only, folders too; every kind of sharing, so nothing waits on it.
HANDLE open_to_look_at(const QString &path)
{
    return CreateFileW(win32_path(path).c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

FileIdentity open_picture_file(QFile &file, const QString &path)
{
    const std::wstring native = win32_path(file.fileName());
    // Links are followed by CreateFileW; a folder is known by its attributes.
    const DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw CannotRead(path, qt_error_string(int(GetLastError())), ErrorKind::Read);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw CannotRead(path, not_a_regular_file(), ErrorKind::Read);
    // Sharing delete too, so that a batch step may rename the file while a reader has it.
    const HANDLE handle =
        CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw CannotRead(path, qt_error_string(int(GetLastError())), ErrorKind::Read);
    FileIdentity identity;
    DWORD opened_attributes = 0;
    if (GetFileType(handle) != FILE_TYPE_DISK || !describe(handle, &identity, &opened_attributes)
        || (opened_attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(handle);
        throw CannotRead(path, not_a_regular_file(), ErrorKind::Read);
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        throw CannotRead(path, qt_error_string(errno), ErrorKind::Read);
    }
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        _close(descriptor);
        throw CannotRead(path, file.errorString(), ErrorKind::Read);
    }
    return identity;
}

#else

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + qint64(time.tv_nsec);
}

FileIdentity identity_of(const struct stat &status)
{
    FileIdentity identity;
    identity.taken = true;
    identity.volume = quint64(status.st_dev);
    identity.index = quint64(status.st_ino);
    identity.size = qint64(status.st_size);
    identity.modified = nanoseconds(status.st_mtim);
    identity.changed = nanoseconds(status.st_ctim);
    return identity;
}

}  // namespace

FileIdentity open_picture_file(QFile &file, const QString &path)
{
    const QByteArray name = QFile::encodeName(file.fileName());
    // Looked at first, so that no device is ever opened; the race that
    // remains is met by opening without blocking and looking again.
    struct stat status { };
    if (::stat(name.constData(), &status) != 0)
        throw CannotRead(path, qt_error_string(errno), ErrorKind::Read);
    if (!S_ISREG(status.st_mode))
        throw CannotRead(path, not_a_regular_file(), ErrorKind::Read);
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        throw CannotRead(path, qt_error_string(errno), ErrorKind::Read);
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0
        || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        throw CannotRead(path, not_a_regular_file(), ErrorKind::Read);
    }
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        throw CannotRead(path, file.errorString(), ErrorKind::Read);
    }
    return identity_of(status);
}

#endif

QString real_path_of(const QString &path)
{
#if defined(Q_OS_WIN)
    // Qt resolves no link that Wine makes from the Unix side; the system resolves every kind.
    const HANDLE handle = open_to_look_at(path);
    if (handle == INVALID_HANDLE_VALUE)
        return QString();
    std::wstring name(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, &name[0], DWORD(name.size()), FILE_NAME_NORMALIZED);
    if (length >= name.size()) {
        name.resize(length);
        length = GetFinalPathNameByHandleW(handle, &name[0], DWORD(name.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(handle);
    if (length == 0 || length >= name.size())
        return QString();
    QString real = QString::fromWCharArray(name.c_str(), int(length));
    if (real.startsWith(QLatin1String("\\\\?\\UNC\\")))
        real = QLatin1String("\\\\") + real.mid(8);
    else if (real.startsWith(QLatin1String("\\\\?\\")))
        real = real.mid(4);
    return QDir::fromNativeSeparators(real);
#else
    return QFileInfo(path).canonicalFilePath();
#endif
}

FileIdentity identity_of_path(const QString &path)
{
#if defined(Q_OS_WIN)
    const HANDLE handle = open_to_look_at(path);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    FileIdentity identity;
    DWORD attributes = 0;
    if (GetFileType(handle) != FILE_TYPE_DISK || !describe(handle, &identity, &attributes))
        identity = {};
    CloseHandle(handle);
    return identity;
#else
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return identity_of(status);
#endif
}

bool write_fully(QIODevice *device, const char *data, qint64 size)
{
    qint64 written = 0;
    while (written < size) {
        const qint64 now = device->write(data + written, size - written);
        if (now <= 0)
            return false;
        written += now;
    }
    return true;
}

}  // namespace ImgsPress
