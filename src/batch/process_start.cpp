#include "batch/process_start.h"

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#elif defined(Q_OS_LINUX)
#include <QFile>
#include <QList>
#include <unistd.h>
#endif

namespace ImgsPress {

#if defined(Q_OS_WIN)

QDateTime process_start_time(qint64 pid)
{
    if (pid <= 0 || pid > qint64(MAXDWORD))
        return {};
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (process == nullptr)
        return {};
    FILETIME created, exited, kernel, user;
    const bool known = GetProcessTimes(process, &created, &exited, &kernel, &user);
    CloseHandle(process);
    if (!known)
        return {};
    // 100 ns ticks since 1601, rounded down to milliseconds since 1970.
    const qint64 ticks = (qint64(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return QDateTime::fromMSecsSinceEpoch(ticks / 10000 - 11644473600000LL, Qt::UTC);
}

#elif defined(Q_OS_LINUX)

namespace {

QByteArray read_small_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(64 * 1024) : QByteArray();
}

// The boot time in whole seconds, rounded down as the kernel gives it.
qint64 boot_seconds()
{
    for (const QByteArray &line : read_small_file(QStringLiteral("/proc/stat")).split('\n'))
        if (line.startsWith("btime "))
            return line.mid(6).trimmed().toLongLong();
    return 0;
}

}  // namespace

QDateTime process_start_time(qint64 pid)
{
    if (pid <= 0)
        return {};
    const QByteArray stat = read_small_file(QStringLiteral("/proc/%1/stat").arg(pid));
    // The name in parentheses may hold anything; the fields follow the last ')'.
    const int name_end = stat.lastIndexOf(')');
    if (name_end < 0)
        return {};
    const QList<QByteArray> fields = stat.mid(name_end + 2).split(' ');
    constexpr int start_field = 19;  // field 22 of the line, counted after pid and name
    const qint64 ticks_per_second = sysconf(_SC_CLK_TCK);
    const qint64 boot = boot_seconds();
    if (fields.size() <= start_field || ticks_per_second <= 0 || boot <= 0)
        return {};
    const qint64 ticks = fields[start_field].toLongLong();
    return QDateTime::fromMSecsSinceEpoch(boot * 1000 + ticks * 1000 / ticks_per_second, Qt::UTC);
}

#else

QDateTime process_start_time(qint64)
{
    return {};
}

#endif

}  // namespace ImgsPress
