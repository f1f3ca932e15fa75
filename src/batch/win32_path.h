#pragma once

#include <QString>
#include <string>

namespace ImgsPress {

// The extended-length form of a Windows path ("\\?\C:\a\b", "\\?\UNC\server\share\a"),
// which Win32 takes as it is: no name clean-up drops a trailing blank or
// dot, no "con.png" or "aux.jpg" becomes a device, and MAX_PATH does not
// apply. A relative path is taken from current_folder (absolute); "." and
// ".." are resolved and separators made single backslashes. A path in that
// form already, or in the device namespace ("\\.\"), is returned as it is.
// A pure text function, built everywhere.
QString extended_length_path(const QString &path, const QString &current_folder);

#if defined(Q_OS_WIN)
// The path as every Win32 call of the program takes it: its extended-length
// form from the current folder.
std::wstring win32_path(const QString &path);
#endif

}  // namespace ImgsPress
