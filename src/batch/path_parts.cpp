/*
 * Splits, takes apart and joins paths as plain text, without looking at the disk; both the
 * extension split and the base name start from the final component's first character.
 */
#include "batch/path_parts.h"

#include <QDir>

namespace ImgsPress {

namespace {

int start_of_final_component(const QString &path)
{
    // With no separator lastIndexOf gives -1, so the component starts at 0.
    int slash = path.lastIndexOf(QLatin1Char('/'));
#if defined(Q_OS_WIN)
    slash = qMax(slash, path.lastIndexOf(QLatin1Char('\\')));
#endif
    return slash + 1;
}

}  // namespace

PathParts split_extension(const QString &path)
{
    const int begin = start_of_final_component(path);
    // The last dot may belong to a folder: in "a.b/c" it is at 1, before the component's start at
    // 4, so there is no extension.
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= begin)
        return {path, QString()};
    // Some character before the last dot must not be a dot: "..png" stays whole, ".a.png" splits
    // into ".a" and ".png".
    for (int i = begin; i < dot; ++i) {
        if (path.at(i) != QLatin1Char('.'))
            return {path.left(dot), path.mid(dot)};
    }
    return {path, QString()};
}

QString base_name(const QString &path)
{
    return path.mid(start_of_final_component(path));
}

QString join_path(const QString &folder, const QString &name)
{
    if (folder.endsWith(QDir::separator()))
        return folder + name;
    return folder + QDir::separator() + name;
}

bool astrcmp(const QString &str1, const QString &str2)
{
    return str1.toLower() == str2.toLower();
}

}  // namespace ImgsPress
