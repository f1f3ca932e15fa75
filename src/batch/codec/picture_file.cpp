#include "batch/codec/picture_file.h"

#include "batch/batch_error.h"
#include "batch/win32_path.h"

#include <cerrno>

#if defined(Q_OS_WIN)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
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

// Opens the file, or gives the reason it was refused.
QString refusal_of_open(QFile &file)
{
    const std::wstring path = win32_path(file.fileName());
    // Links are followed by CreateFileW; a folder is known by its attributes.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return qt_error_string(int(GetLastError()));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return not_a_regular_file();
    // Sharing delete too, so that a batch step may rename the file while a reader has it.
    const HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return qt_error_string(int(GetLastError()));
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information)
        || (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(handle);
        return not_a_regular_file();
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return qt_error_string(errno);
    }
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        _close(descriptor);
        return file.errorString();
    }
    return QString();
}

#else

// Opens the file, or gives the reason it was refused.
QString refusal_of_open(QFile &file)
{
    const QByteArray name = QFile::encodeName(file.fileName());
    // Looked at first, so that no device is ever opened; the race that
    // remains is met by opening without blocking and looking again.
    struct stat status { };
    if (::stat(name.constData(), &status) != 0)
        return qt_error_string(errno);
    if (!S_ISREG(status.st_mode))
        return not_a_regular_file();
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return qt_error_string(errno);
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0
        || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        return not_a_regular_file();
    }
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return file.errorString();
    }
    return QString();
}

#endif

}  // namespace

void open_picture_file(QFile &file, const QString &path)
{
    const QString refused = refusal_of_open(file);
    if (!refused.isEmpty())
        throw BatchError(ErrorKind::Read, QStringLiteral("cannot read %1: %2").arg(path, refused));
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
