#pragma once

#include <QDateTime>

namespace ImgsPress {

// When the process of that id began, no later than it did; invalid when no
// such process runs or the system does not tell.
QDateTime process_start_time(qint64 pid);

}  // namespace ImgsPress
