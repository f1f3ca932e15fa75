#include "batch/batch_lock.h"

#include "batch/batch_error.h"
#include "batch/fs_ops.h"
#include "batch/live_temporaries.h"
#include "batch/process_start.h"
#include "batch/staged_file.h"
#include "batch/win32_path.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QMap>
#include <QRegularExpression>
#include <QSysInfo>
#include <atomic>
#include <memory>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#endif

namespace ImgsPress {

namespace {

// The lock a batch of this process holds, for the console's handler too.
std::atomic<QLockFile *> held_lock {nullptr};

// The live list's key of the lock file.
constexpr quint64 lock_key = 0;

QString lock_path(const QString &folder, const QString &mark)
{
    return folder + QStringLiteral("/.zelkora-") + mark + QStringLiteral(".lock");
}

QString lock_mark_of(const QString &name)
{
    static const QRegularExpression form(QStringLiteral("^\\.zelkora-([0-9a-f]{8})\\.lock$"));
    return form.match(name).captured(1);
}

// A lock is stale only when its process is gone, however long a batch runs.
std::unique_ptr<QLockFile> lock_for(const QString &path)
{
    auto lock = std::make_unique<QLockFile>(path);
    lock->setStaleLockTime(0);
    return lock;
}

void hide(const QString &path)
{
#if defined(Q_OS_WIN)
    const std::wstring native = win32_path(path);
    const DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(native.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
#else
    Q_UNUSED(path);  // the leading dot hides it
#endif
}

// QLockFile takes a running process of the lock's id and name for its
// owner, but ids are given again (on Windows soon): one that began after
// the lock was written is another process.
bool owner_is_gone(QLockFile &lock, const QString &path)
{
    qint64 pid = 0;
    QString host, application;
    if (!lock.getLockInfo(&pid, &host, &application))
        return false;
    if (!host.isEmpty() && host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0)
        return false;
    const QDateTime started = process_start_time(pid);
    const QDateTime written = QFileInfo(path).lastModified();
    return started.isValid() && written.isValid() && started > written;
}

// True once this process holds the lock at path: free, left by a process
// that is gone, or named after an id now another process's.
bool take_unless_live(QLockFile &lock, const QString &path)
{
    if (lock.tryLock(0))
        return true;
    if (lock.error() != QLockFile::LockFailedError || !owner_is_gone(lock, path))
        return false;
    lock.removeStaleLockFile();
    return lock.tryLock(0);
}

// Removes the named files when no live batch holds the lock of mark; a
// lock its process left is removed with them.
void remove_if_no_live_batch(const QString &folder, const QString &mark, const QStringList &names)
{
    const QString path = lock_path(folder, mark);
    const std::unique_ptr<QLockFile> lock = lock_for(path);
    if (!take_unless_live(*lock, path))
        return;
    for (const QString &name : names) {
        try {
            remove_file(folder + QLatin1Char('/') + name);
        } catch (const BatchError &) {
            // left for a later run
        }
    }
    lock->unlock();
}

}  // namespace

BatchLock::BatchLock(const QString &folder)
{
    const QString path = lock_path(folder, own_staging_mark());
    std::unique_ptr<QLockFile> lock = lock_for(path);
    if (!lock->tryLock(0))
        return;
    hide(path);
    LiveTemporaries::add(lock_key, path);
    LiveTemporaries::created(lock_key);
    lock_ = lock.release();
    held_lock.store(lock_);
}

BatchLock::~BatchLock()
{
    QLockFile *mine = lock_;
    if (mine == nullptr || !held_lock.compare_exchange_strong(mine, nullptr))
        return;  // never held, or released by the console's handler
    lock_->unlock();
    LiveTemporaries::remove(lock_key);
    delete lock_;
}

void remove_staged_leftovers(const QString &folder)
{
    // Listed before any lock is looked at: a batch's lock stands before its
    // first temporary and goes after its last, so a free lock means that
    // every temporary listed under its mark is a leftover.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QMap<QString, QStringList> by_mark;
    for (const QString &name : names) {
        const QString staged = staging_mark_of(name);
        if (!staged.isEmpty())
            by_mark[staged] << name;
        else if (const QString locked = lock_mark_of(name); !locked.isEmpty())
            by_mark[locked];
    }
    for (auto it = by_mark.cbegin(); it != by_mark.cend(); ++it)
        remove_if_no_live_batch(folder, it.key(), it.value());
}

bool is_program_file_name(const QString &name)
{
    return !staging_mark_of(name).isEmpty() || !lock_mark_of(name).isEmpty();
}

void release_batch_lock_at_exit()
{
    if (QLockFile *lock = held_lock.exchange(nullptr))
        lock->unlock();  // the process ends: the object is left
}

}  // namespace ImgsPress
