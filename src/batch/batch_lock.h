#pragma once

#include <QString>

class QLockFile;

namespace ImgsPress {

// Held by a batch for its whole run: a hidden lock file in the output
// folder named after the batch's temporaries (".zelkora-" + the 8 digits
// of staged_file.h + ".lock"), so that another batch knows them for a
// live batch's. Not held when the folder refuses it; the batch goes on.
class BatchLock {
public:
    explicit BatchLock(const QString &folder);
    ~BatchLock();  // removes the lock file
    BatchLock(const BatchLock &) = delete;
    BatchLock &operator=(const BatchLock &) = delete;

    bool held() const { return lock_ != nullptr; }

private:
    QLockFile *lock_ = nullptr;  // shared with the console's handler, which may take it
};

// Removes from folder the temporaries whose batch holds no lock any more
// (a killed run: QLockFile finds its process gone, or its id now held by a
// process that began after the lock was written) with that lock, and
// the locks such batches left. Only files named exactly as staged_file.h
// and this file name them are touched; those of a live batch stay.
void remove_staged_leftovers(const QString &folder);

// True for the name of a temporary (staged_file.h) or of a batch's lock:
// the program's own files, whoever made them.
bool is_program_file_name(const QString &name);

// From the console's handler on Windows, on its own thread: the lock the
// batch holds is released and its file removed.
void release_batch_lock_at_exit();

}  // namespace ImgsPress
