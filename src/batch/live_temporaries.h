#pragma once

#include <QString>
#include <QtGlobal>

namespace ImgsPress {

// The files staging has created and not yet moved into place or removed,
// for the handler that runs when the process is ended from outside, which
// may take no lock and allocate nothing: fixed slots of paths encoded
// ahead for the system, and atomics. Each file is known by a key, unique
// among the live ones; key 0 is the batch's lock file.
namespace LiveTemporaries {

// Lists path under key before its file is created. False once the
// process is being ended: nothing may be created any more. With every
// slot taken the file goes unlisted, left to the next run like one of a
// killed process.
bool add(quint64 key, const QString &path);

// The file of key has been created: remove_all_files no longer waits for it.
void created(quint64 key);

// Withdraws key once its file has been moved into place or removed, or
// could not be created.
void remove(quint64 key);

// Stops new entries and removes every listed file, waiting briefly for
// one being created. Async-signal-safe; nothing is listed afterwards.
void remove_all_files();

}  // namespace LiveTemporaries

}  // namespace ImgsPress
