#pragma once

#include <QString>

namespace ImgsPress {

// A path split at the extension of its final component: the part from the
// last dot on, dot included. Leading dots of the component do not count, so
// ".png" has no extension.
struct PathParts {
    QString stem;  // the path without the extension
    QString extension;  // "" when there is none
};

PathParts split_extension(const QString &path);

// The final component of a path.
QString base_name(const QString &path);

// Joins a folder path and a name with the platform's separator.
QString join_path(const QString &folder, const QString &name);

// True when the texts are equal once both are in lower case.
bool astrcmp(const QString &str1, const QString &str2);

}  // namespace ImgsPress
