#pragma once

#include <QString>

namespace ImgsPress {

// When standard output is a Windows console, writes text to it as UTF-16 in
// one call and returns true; a file, a pipe or another system gives false
// and nothing is written.
bool write_to_console(const QString &text);

}  // namespace ImgsPress
