#include "batch/staged_file.h"

#include "batch/batch_error.h"
#include "batch/fs_ops.h"
#include "batch/live_temporaries.h"
#include "batch/win32_path.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <atomic>
#include <system_error>
#include <utility>

#if defined(Q_OS_WIN)
#include <fcntl.h>
#include <io.h>
#include <qt_windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ImgsPress {

namespace {

// Names taken by files of others are passed over; this many in a row is no chance.
constexpr int name_attempts = 64;

std::atomic<CommitHook> commit_hook {nullptr};
std::atomic<quint32> files_named {0};

quint32 process_mark()
{
    static const quint32 mark = QRandomGenerator::system()->generate();
    return mark;
}

// Unique in the process, never 0 (the lock's key).
quint64 next_key()
{
    quint32 file = 0;
    while (file == 0)
        file = ++files_named;
    return quint64(process_mark()) << 32 | file;
}

QString hex(quint64 value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0'));
}

const QRegularExpression &staged_form()
{
    static const QRegularExpression form(QStringLiteral("^\\.zelkora-([0-9a-f]{8})([0-9a-f]{8})\\.tmp$"));
    return form;
}

#if defined(Q_OS_WIN)

// Creates the file for writing, hidden, never replacing anything there;
// false when a file of that name stands there and another name may be
// tried.
bool create_new(QFile &file, bool may_retry)
{
    // Sharing delete, so that the console's handler may remove it while it is written.
    const HANDLE handle =
        CreateFileW(win32_path(file.fileName()).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (may_retry && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS))
            return false;
        throw WriteFailed(qt_error_string(int(error)));
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        throw WriteFailed(qt_error_string(errno));
    }
    if (!file.open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        _close(descriptor);
        throw WriteFailed(file.errorString());
    }
    return true;
}

void sync(QFile &file)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (!FlushFileBuffers(handle))
        throw WriteFailed(qt_error_string(int(GetLastError())));
}

// No committed file is hidden.
void show(const QString &staged)
{
    const std::wstring native = win32_path(staged);
    const DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw WriteFailed(qt_error_string(int(GetLastError())));
    const DWORD visible = attributes & ~DWORD(FILE_ATTRIBUTE_HIDDEN);
    if (!SetFileAttributesW(native.c_str(), visible != 0 ? visible : FILE_ATTRIBUTE_NORMAL))
        throw WriteFailed(qt_error_string(int(GetLastError())));
}

// A rename that replaces an existing file.
void replace_file(const QString &staged, const QString &path)
{
    if (!MoveFileExW(win32_path(staged).c_str(), win32_path(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw WriteFailed(qt_error_string(int(GetLastError())));
}

#else

bool create_new(QFile &file, bool may_retry)
{
    // O_EXCL: neither an existing file nor a link is ever opened.
    const int descriptor = ::open(QFile::encodeName(file.fileName()).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor < 0) {
        if (may_retry && errno == EEXIST)
            return false;
        throw WriteFailed(qt_error_string(errno));
    }
    if (!file.open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        throw WriteFailed(file.errorString());
    }
    return true;
}

// The data and the size, as QSaveFile syncs.
void sync(QFile &file)
{
#if defined(Q_OS_LINUX)
    const int result = ::fdatasync(file.handle());
#else
    const int result = ::fsync(file.handle());
#endif
    if (result != 0)
        throw WriteFailed(qt_error_string(errno));
}

void show(const QString &)
{
}

void replace_file(const QString &staged, const QString &path)
{
    if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(path).constData()) != 0)
        throw WriteFailed(qt_error_string(errno));
}

#endif

#if defined(Q_OS_LINUX)

// The sync on a thread of its own, through a descriptor of its own: the
// worker goes on to its next picture while the kernel writes the file out
// and commits its journal. Synced at once when no descriptor or thread is
// to be had.
std::future<int> start_sync(QFile &file)
{
    const int descriptor = ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
    if (descriptor >= 0) {
        try {
            return std::async(std::launch::async, [descriptor] {
                const int error = ::fdatasync(descriptor) == 0 ? 0 : errno;
                ::close(descriptor);
                return error;
            });
        } catch (const std::system_error &) {
            ::close(descriptor);
        }
    }
    sync(file);
    return {};
}

#else

std::future<int> start_sync(QFile &file)
{
    sync(file);
    return {};
}

#endif

// The file created new, listed live under key from before it exists;
// false, unlisted again, when its name is taken and another may be tried.
bool create_listed(QFile &file, quint64 key, bool may_retry)
{
    if (!LiveTemporaries::add(key, file.fileName()))
        throw WriteFailed(QStringLiteral("the program is being ended"));
    try {
        if (create_new(file, may_retry))
            return true;
    } catch (...) {
        LiveTemporaries::remove(key);
        throw;
    }
    LiveTemporaries::remove(key);
    return false;
}

// Unbuffered, so that each failed write keeps the system's reason.
std::future<int> fill(QFile &file, const WriteInto &write_into)
{
    write_into(&file);
    std::future<int> synced = start_sync(file);
    file.close();
    return synced;
}

}  // namespace

// A write that failed is reported naming the output the file stands for.
StagedFile::StagedFile(const QString &folder, const WriteInto &write_into, const QString &reported_path)
try {
    QFile file;
    for (int attempt = 1; path_.isEmpty(); ++attempt) {
        const quint64 key = next_key();
        const QString path = folder + QStringLiteral("/.zelkora-") + hex(key, 16) + QStringLiteral(".tmp");
        file.setFileName(path);
        if (create_listed(file, key, attempt < name_attempts)) {
            key_ = key;
            path_ = path;
        }
    }
    LiveTemporaries::created(key_);
    try {
        synced_ = fill(file, write_into);
    } catch (...) {
        file.close();
        remove();
        throw;
    }
} catch (const WriteFailed &failure) {
    throw CannotWrite(reported_path, failure.reason());
}

StagedFile::~StagedFile()
{
    remove();
}

StagedFile::StagedFile(StagedFile &&other) noexcept
        : key_(std::exchange(other.key_, 0)), path_(std::exchange(other.path_, QString())),
          synced_(std::move(other.synced_))
{
}

StagedFile &StagedFile::operator=(StagedFile &&other) noexcept
{
    if (this != &other) {
        remove();
        key_ = std::exchange(other.key_, 0);
        path_ = std::exchange(other.path_, QString());
        synced_ = std::move(other.synced_);
    }
    return *this;
}

void StagedFile::commit(const QString &path)
{
    if (const CommitHook hook = commit_hook.load())
        hook(path_, path);
    try {
        if (synced_.valid()) {
            if (const int error = synced_.get())
                throw WriteFailed(qt_error_string(error));
        }
        show(path_);
        replace_file(path_, path);
    } catch (const WriteFailed &failure) {
        remove();
        throw CannotWrite(path, failure.reason());
    } catch (...) {
        remove();
        throw;
    }
    LiveTemporaries::remove(key_);
    path_.clear();
}

// Quiet when the file is gone already; otherwise the next run removes it.
// Waits for a sync still running.
void StagedFile::remove()
{
    if (path_.isEmpty())
        return;
    try {
        remove_file(path_);
    } catch (...) {
    }
    LiveTemporaries::remove(key_);
    path_.clear();
    synced_ = {};
}

void write_into_place(const QString &path, const WriteInto &write_into)
{
    StagedFile(QFileInfo(path).path(), write_into, path).commit(path);
}

QString own_staging_mark()
{
    return hex(process_mark(), 8);
}

QString staging_mark_of(const QString &name)
{
    return staged_form().match(name).captured(1);
}

void set_commit_hook(CommitHook hook)
{
    commit_hook.store(hook);
}

}  // namespace ImgsPress
