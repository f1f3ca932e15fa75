#include "batch/staged_output.h"

#include "batch/batch_error.h"
#include "batch/win32_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#else
#include <cerrno>
#include <cstdio>
#endif

namespace ImgsPress {

namespace {

const QString prefix = QStringLiteral(".zelkora-");
const QString suffix = QStringLiteral(".tmp");

// The staged name itself, or QSaveFile's own temporary beside it.
bool is_staged_name(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.zelkora-[0-9a-f]{16}\\.tmp(\\..+)?$"));
    return pattern.match(name).hasMatch();
}

// A rename that replaces an existing file; empty, or the system's reason.
QString replace_file(const QString &from, const QString &to)
{
#if defined(Q_OS_WIN)
    const std::wstring source = win32_path(from);
    const std::wstring target = win32_path(to);
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return QString();
    return qt_error_string(int(GetLastError()));
#else
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return QString();
    return qt_error_string(errno);
#endif
}

}  // namespace

QString staged_name(const QString &folder)
{
    const quint64 random = QRandomGenerator::global()->generate64();
    return folder + QLatin1Char('/') + prefix + QStringLiteral("%1").arg(random, 16, 16, QLatin1Char('0'))
        + suffix;
}

void commit_staged(const QString &staged, const QString &path)
{
    const QString failure = replace_file(staged, path);
    if (failure.isEmpty())
        return;
    discard_staged(staged);
    throw BatchError(ErrorKind::Image, QStringLiteral("cannot write %1: %2").arg(path, failure));
}

void discard_staged(const QString &staged)
{
    QFile::remove(staged);
}

void remove_staged_leftovers(const QString &folder)
{
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        if (is_staged_name(name))
            QFile::remove(folder + QLatin1Char('/') + name);
}

}  // namespace ImgsPress
