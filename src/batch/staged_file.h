#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <future>

class QIODevice;

namespace ImgsPress {

// Fills an open staged file; a write it cannot make throws WriteFailed,
// which the staged file reports naming its output.
using WriteInto = std::function<void(QIODevice *file)>;

// An output written and synced under a temporary name in its folder,
// ".zelkora-" + 16 lower-case hex digits + ".tmp", then moved into place:
// ahead of its file's turn into the output folder, or at once. The first 8
// digits are the process's own, which its batch lock is named after
// (batch_lock.h). The one owner of its file: from before the file is
// created until it is committed or removed, it is listed live, so that it
// goes when the process is ended from outside (live_temporaries.h); on
// Windows the file is hidden while it exists. On Linux the sync that makes
// the file durable runs on a thread of its own from the moment the file is
// written, and the move into place waits for it; elsewhere the file is
// synced before the constructor returns.
class StagedFile {
public:
    // A new temporary in folder, filled by write_into, flushed and synced
    // (or its sync begun). Throws BatchError "cannot write <reported_path>:
    // <reason>", nothing left.
    StagedFile(const QString &folder, const WriteInto &write_into, const QString &reported_path);
    ~StagedFile();  // removes the file unless it was committed
    StagedFile(StagedFile &&other) noexcept;
    StagedFile &operator=(StagedFile &&other) noexcept;
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    // Moves the file to path once it is synced, replacing an earlier file
    // of that name. Throws BatchError naming path, the file removed.
    void commit(const QString &path);

    // Where the file stands until it is committed; empty afterwards.
    const QString &path() const { return path_; }

private:
    quint64 key_ = 0;  // in the live list
    QString path_;
    std::future<int> synced_;  // the sync's errno, 0 when it succeeded; none once waited for

    void remove();
};

// Writes path through one staged file in its folder that replaces it once
// complete and synced. Throws BatchError naming path.
void write_into_place(const QString &path, const WriteInto &write_into);

// The 8 digits of this process's temporaries.
QString own_staging_mark();

// The 8 digits of a name of the temporary form, else "".
QString staging_mark_of(const QString &name);

// A seam for tests: called before each staged file is moved into place.
using CommitHook = void (*)(const QString &staged, const QString &path);
void set_commit_hook(CommitHook hook);

}  // namespace ImgsPress
