#pragma once

#include <QString>
#include <exception>

namespace ImgsPress {

// The line the user sees for a failure of the work on one file: a
// BatchError's own message, else "cannot " + action + " " + path + ": "
// and what went wrong ("out of memory" for bad_alloc). Other exceptions
// than std::exception pass through.
QString failure_line(const std::exception_ptr &failure, const QString &action, const QString &path);

}  // namespace ImgsPress
