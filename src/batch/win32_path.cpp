#include "batch/win32_path.h"

#include <QStringList>

#if defined(Q_OS_WIN)
#include <QDir>
#endif

namespace ImgsPress {

namespace {

const QLatin1String extended_prefix("\\\\?\\");
const QLatin1String unc_prefix("\\\\?\\UNC\\");
const QLatin1String device_prefix("\\\\.\\");

bool is_drive(const QString &text)
{
    return text.size() >= 2 && text.at(0).isLetter() && text.at(0).unicode() < 128
        && text.at(1) == QLatin1Char(':');
}

// A path split into its root ("C:" or "\\server\share") and the rest, or
// an empty root when the path is not absolute.
struct Rooted {
    QString root;
    QString rest;
};

Rooted split_root(const QString &path)
{
    if (path.startsWith(QLatin1String("\\\\"))) {
        const QStringList parts = path.mid(2).split(QLatin1Char('\\'));
        // server and share
        const QString root = QLatin1String("\\\\") + parts.value(0) + QLatin1Char('\\') + parts.value(1);
        return {root, parts.mid(2).join(QLatin1Char('\\'))};
    }
    if (is_drive(path) && path.size() > 2 && path.at(2) == QLatin1Char('\\'))
        return {path.left(2), path.mid(3)};
    return {};
}

// The components without empty ones and ".", with ".." taking one back;
// names are kept exactly, trailing blanks and dots included.
QString resolved(const QString &rest)
{
    QStringList kept;
    for (const QString &name : rest.split(QLatin1Char('\\'))) {
        if (name.isEmpty() || name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(name);
    }
    return kept.join(QLatin1Char('\\'));
}

// The path made absolute from the current folder.
QString absolute(const QString &path, const QString &current_folder)
{
    if (!split_root(path).root.isEmpty())
        return path;
    const QString current = QString(current_folder).replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QString current_root = split_root(current).root;
    if (path.startsWith(QLatin1Char('\\')))  // from the current folder's root
        return current_root + path;
    if (is_drive(path)) {  // "C:name": from the current folder when it is on that drive
        if (current_root.compare(path.left(2), Qt::CaseInsensitive) == 0)
            return current + QLatin1Char('\\') + path.mid(2);
        return path.left(2) + QLatin1Char('\\') + path.mid(2);
    }
    return current + QLatin1Char('\\') + path;
}

}  // namespace

QString extended_length_path(const QString &path, const QString &current_folder)
{
    const QString backslashed = QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (backslashed.startsWith(extended_prefix) || backslashed.startsWith(device_prefix))
        return backslashed;
    const Rooted rooted = split_root(absolute(backslashed, current_folder));
    const QString rest = resolved(rooted.rest);
    if (rooted.root.startsWith(QLatin1String("\\\\"))) {
        const QString share = unc_prefix + rooted.root.mid(2);
        return rest.isEmpty() ? share : share + QLatin1Char('\\') + rest;
    }
    return extended_prefix + rooted.root + QLatin1Char('\\') + rest;
}

#if defined(Q_OS_WIN)
std::wstring win32_path(const QString &path)
{
    return extended_length_path(path, QDir::currentPath()).toStdWString();
}
#endif

}  // namespace ImgsPress
