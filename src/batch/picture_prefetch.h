#pragma once

#include "batch/resize_image.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <optional>

namespace ImgsPress {

// What identifies a file's content here: its size and modification time.
struct FileStamp {
    qint64 size = -1;  // -1: no regular file
    qint64 modified = 0;

    static FileStamp of(const QString &path);
    bool operator==(const FileStamp &other) const { return size == other.size && modified == other.modified; }
};

// A picture read ahead, with the name and stamp its file had then.
struct ReadAhead {
    QString path;
    FileStamp stamp;
    PreparedPicture prepared;
};

// The prepared picture when the file now at current_path is still the one
// that was read. Errors name the file, so they are kept only under the
// same name; a renamed file with an error is prepared again.
std::optional<PreparedPicture> still_current(ReadAhead &&ahead, const QString &current_path);

// Prepares the pictures of a batch ahead of their turn on one worker per
// usable core: opening, decoding, resampling and encoding, never a record,
// rename or write. The batch withdraws each result at the file's turn, in
// walk order, so records and files come out exactly as without it.
//
// Pictures are started in walk order while the estimated memory of all
// in hand (read_ahead_cost, from each header) stays within one budget;
// one picture alone is always started.
class PicturePrefetch {
public:
    // 192 MiB: four 12-megapixel progressive JPEGs decoding at once (about
    // 40 MiB each) or every core on baseline ones, leaving room for the
    // program itself within 256 MiB.
    static constexpr qint64 default_budget = qint64(192) << 20;

    explicit PicturePrefetch(int target_width, qint64 budget = default_budget);
    ~PicturePrefetch();  // waits for the pictures being prepared
    PicturePrefetch(const PicturePrefetch &) = delete;
    PicturePrefetch &operator=(const PicturePrefetch &) = delete;

    // Paths the walk will visit, in its order; only .png and .jpg are read ahead.
    void announce(const QStringList &paths);

    // Finishes the read-ahead of the file announced as announced_path
    // before its turn may rename or remove it: waits for a worker reading
    // it, or reads it here when none has begun. Afterwards no worker holds
    // the file. Nothing when it was never announced. Pictures announced
    // before it were skipped by the walk and are dropped.
    std::optional<ReadAhead> withdraw(const QString &announced_path);

    // The largest estimate of pictures in hand so far, for tests and benchmarks.
    qint64 peak_estimate() const;

    // How many pictures the workers have finished so far, for tests.
    quint64 finished_count() const;

private:
    struct Job;
    struct Workers;
    struct Pending {
        QString path;
        qint64 cost = -1;  // -1: header not read yet
    };

    void start_what_fits();
    void drop(const std::shared_ptr<Job> &job);
    ReadAhead finish(const std::shared_ptr<Job> &job);

    int target_width_;
    qint64 budget_;
    std::unique_ptr<Workers> workers_;
    std::deque<Pending> pending_;  // announced, not started; walk order
    std::deque<std::shared_ptr<Job>> window_;  // started or queued; walk order
};

}  // namespace ImgsPress
