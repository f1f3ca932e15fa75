/*
 * Writes an output under a temporary name and later renames it over the final one. write_staged
 * creates, fills and syncs the file and returns its path, which the caller then hands to
 * commit_staged or discard_staged; both take it off the live list. That path is the only handle:
 * unlist reads the list key back out of the file name. The platform helpers return an empty string
 * for success and the system's reason otherwise, which fail_writing turns into a BatchError. The
 * process mark, the file counter and the commit hook are shared by the whole process.
 */
#include "batch/staged_output.h"

#include "batch/batch_error.h"
#include "batch/fs_ops.h"
#include "batch/live_temporaries.h"
#include "batch/win32_path.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <atomic>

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
// Atomic, so that threads staging files at once draw different numbers.
std::atomic<quint32> files_named {0};

[[noreturn]] void fail_writing(const QString &path, const QString &reason)
{
    throw BatchError(ErrorKind::Image, QStringLiteral("cannot write %1: %2").arg(path, reason));
}

quint32 process_mark()
{
    // Drawn once, on first use, and kept for the life of the process, so the names and
    // own_staging_mark agree.
    static const quint32 mark = QRandomGenerator::system()->generate();
    return mark;
}

// Unique in the process, never 0 (the lock's key).
quint64 next_key()
{
    quint32 file = 0;
    // Skips 0 when the counter wraps, which keeps the key nonzero even if the mark is 0.
    while (file == 0)
        file = ++files_named;
    // The mark is widened before the shift, as a 32-bit value cannot be shifted by 32. Mark 0xa
    // and file 3 give 0x0000000a00000003, so the name is ".zelkora-0000000a00000003.tmp".
    return quint64(process_mark()) << 32 | file;
}

QString hex(quint64 value, int digits)
{
    // Pads with zeros to the width staged_form expects: 0x2a in 8 digits is "0000002a".
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0'));
}

const QRegularExpression &staged_form()
{
    // Group 1 is the process mark, group 2 the file number. It must stay in step with the name
    // built in write_staged, or unlist finds no key.
    static const QRegularExpression form(QStringLiteral("^\\.zelkora-([0-9a-f]{8})([0-9a-f]{8})\\.tmp$"));
    return form;
}

// Withdraws a staged file from the live list, by the key its name holds.
void unlist(const QString &staged)
{
    // The form is anchored at both ends, so the folder has to come off first. The two groups are
    // joined as in next_key; a name of another form leaves the list alone.
    const QRegularExpressionMatch match = staged_form().match(QFileInfo(staged).fileName());
    if (match.hasMatch())
        LiveTemporaries::remove(match.captured(1).toULongLong(nullptr, 16) << 32
                                | match.captured(2).toULongLong(nullptr, 16));
}

#if defined(Q_OS_WIN)

// Creates path for writing, hidden, never replacing anything there: empty,
// or the system's reason; taken when a file of that name stands there.
QString create_new(QFile &file, bool *taken)
{
    // Sharing delete, so that the console's handler may remove it while it is written.
    const HANDLE handle =
        CreateFileW(win32_path(file.fileName()).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Read at once, before another call can change it.
        const DWORD error = GetLastError();
        *taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        return qt_error_string(int(error));
    }
    // On success the descriptor owns the handle, so from here on closing the descriptor closes
    // both; only the failure branch closes the handle itself.
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return qt_error_string(errno);
    }
    // AutoCloseHandle makes file.close() close the descriptor. If open fails it is still ours to
    // close. taken stays false, so write_staged does not try another name.
    if (!file.open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        _close(descriptor);
        return file.errorString();
    }
    return QString();
}

QString synced(QFile &file)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (!FlushFileBuffers(handle))
        return qt_error_string(int(GetLastError()));
    return QString();
}

// No committed file is hidden.
QString shown(const QString &staged)
{
    const std::wstring path = win32_path(staged);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return qt_error_string(int(GetLastError()));
    // Other attributes are kept: 0x22 (hidden and archive) becomes 0x20. Hidden alone leaves 0,
    // and FILE_ATTRIBUTE_NORMAL is the value that stands for no attributes.
    const DWORD visible = attributes & ~DWORD(FILE_ATTRIBUTE_HIDDEN);
    if (!SetFileAttributesW(path.c_str(), visible != 0 ? visible : FILE_ATTRIBUTE_NORMAL))
        return qt_error_string(int(GetLastError()));
    return QString();
}

// A rename that replaces an existing file; empty, or the system's reason.
QString replace_file(const QString &from, const QString &to)
{
    // MOVEFILE_COPY_ALLOWED is not given, so a move to another volume fails instead of turning
    // into a copy.
    if (MoveFileExW(win32_path(from).c_str(), win32_path(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return QString();
    return qt_error_string(int(GetLastError()));
}

#else

// The umask narrows mode 0666 and the rename keeps the result, so a committed output has the
// permissions of any newly created file.
QString create_new(QFile &file, bool *taken)
{
    // O_EXCL: neither an existing file nor a link is ever opened.
    const int descriptor = ::open(QFile::encodeName(file.fileName()).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor < 0) {
        *taken = errno == EEXIST;
        return qt_error_string(errno);
    }
    if (!file.open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return file.errorString();
    }
    return QString();
}

// The data and the size, as QSaveFile syncs.
QString synced(QFile &file)
{
#if defined(Q_OS_LINUX)
    const int result = ::fdatasync(file.handle());
#else
    const int result = ::fsync(file.handle());
#endif
    if (result != 0)
        return qt_error_string(errno);
    return QString();
}

// Nothing is hidden here, so this succeeds without work and commit_staged needs no platform
// branch.
QString shown(const QString &)
{
    return QString();
}

QString replace_file(const QString &from, const QString &to)
{
    // rename replaces the name itself: a link standing at the target is replaced, not followed.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return QString();
    return qt_error_string(errno);
}

#endif

// Unbuffered, so that each failed write keeps the system's reason.
void fill(QFile &file, const WriteInto &write_into, const QString &reported_path)
{
    write_into(&file);
    // The sync needs the open descriptor. Its result is kept until after the close, so the file is
    // closed whether or not the sync worked.
    const QString unsynced = synced(file);
    file.close();
    if (!unsynced.isEmpty())
        fail_writing(reported_path, unsynced);
}

}  // namespace

QString write_staged(const QString &folder, const WriteInto &write_into, const QString &reported_path)
{
    for (int attempt = 1;; ++attempt) {
        const quint64 key = next_key();
        const QString path =
            folder + QLatin1Char('/') + QStringLiteral(".zelkora-") + hex(key, 16) + QStringLiteral(".tmp");
        // Listed before it exists, so there is no moment at which the file stands unlisted. A
        // refusal means the program is ending, and no file is created.
        if (!LiveTemporaries::add(key, path))
            fail_writing(reported_path, QStringLiteral("the program is being ended"));
        QFile file(path);
        bool taken = false;
        const QString refused = create_new(file, &taken);
        if (!refused.isEmpty()) {
            // Unlisted before anything else, since a taken name is another owner's file and must
            // not be removed as ours. Attempts 1 to 63 go on to a new key; the 64th reports the
            // reason.
            LiveTemporaries::remove(key);
            if (taken && attempt < name_attempts)
                continue;
            fail_writing(reported_path, refused);
        }
        LiveTemporaries::created(key);
        try {
            fill(file, write_into, reported_path);
        } catch (...) {
            // Closed before the removal, for the case that write_into threw and fill never reached
            // its own close.
            file.close();
            discard_staged(path);
            throw;
        }
        return path;
    }
}

void commit_staged(const QString &staged, const QString &path)
{
    if (const CommitHook hook = commit_hook.load())
        hook(staged, path);
    // Made visible before the rename, because the attributes move with the file. If that fails the
    // rename is not tried and an earlier file at path stays.
    QString failure = shown(staged);
    if (failure.isEmpty())
        failure = replace_file(staged, path);
    if (!failure.isEmpty()) {
        discard_staged(staged);
        fail_writing(path, failure);
    }
    // Only after the move, so the temporary is listed for as long as it stands under its own name.
    unlist(staged);
}

void discard_staged(const QString &staged)
{
    try {
        remove_file(staged);
    } catch (const BatchError &) {
        // gone already, or the next run removes it
    }
    // Runs even when the removal failed, so no key is left behind in the list.
    unlist(staged);
}

void write_into_place(const QString &path, const WriteInto &write_into)
{
    // Staging in the target's own folder keeps the rename within one folder. For a bare "a.jpg"
    // that folder is ".".
    commit_staged(write_staged(QFileInfo(path).path(), write_into, path), path);
}

QString own_staging_mark()
{
    // The same digits that open the 16 of each name, as the mark is the key's upper half.
    return hex(process_mark(), 8);
}

QString staging_mark_of(const QString &name)
{
    // Takes a bare file name; with a folder in front the form does not match.
    return staged_form().match(name).captured(1);
}

void set_commit_hook(CommitHook hook)
{
    // A null hook turns the call off.
    commit_hook.store(hook);
}

}  // namespace ImgsPress
