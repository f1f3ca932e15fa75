#pragma once

#include "batch/file_plan.h"
#include "batch/prepared_picture.h"

#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace ImgsPress {

// A picture read ahead from read_from, the name it was announced under,
// with the plan for the name the content check will give it (a JPEG named
// ".png" is prepared as the ".jpg" it becomes); the prepared picture holds
// the identity of the file it read.
struct ReadAhead {
    FilePlan plan;
    QString read_from;
    PreparedPicture prepared;
};

// The picture read ahead when the file now at current_path is still the
// one that was read, under the name it was prepared for: the same
// identity; or, renamed by the content check, the same identity as the
// check read (checked) before it renamed the file, and but for the change
// time after. A file renamed otherwise, replaced or changed is prepared
// again: nothing is returned, and what was staged for it is removed.
std::optional<PreparedPicture> picture_if_unchanged(ReadAhead ahead, const QString &current_path,
                                                    const FileIdentity &checked = {});

// What a job is granted at its turn beside charged within limit: its
// fastest cost while that leaves room for the jobs behind it that the other
// threads run meanwhile, each at this one's least; else its least.
qint64 granted_cost(qint64 fastest, qint64 least, qint64 charged, qint64 limit, qint64 behind, int threads);

// For tests: called with the announced path at the file's turn, once its
// read-ahead has finished and no thread holds the file, before the batch
// looks at the file again. Empty to remove.
using ReadAheadHook = std::function<void(const QString &announced_path)>;
void set_read_ahead_finished_hook(ReadAheadHook hook);

// Prepares the pictures of a batch ahead of their turn on a pool of one
// thread per usable core: opening, decoding, resampling, encoding, and
// writing and syncing outputs under a temporary name in the output folder;
// never a record, a rename, or a write beside the inputs. The batch
// withdraws each result at the file's turn, in walk order, and commits it,
// so records and files come out exactly as without it.
//
// Jobs go in walk order: at its turn, each reads its picture's header
// through the decoder once the most a header read holds fits the budget,
// then waits until the memory it will take fits beside all pictures in
// hand, those the batch is still committing included; one picture alone
// always goes ahead, and before one beyond the budget, the memory the
// others freed goes back to the system. A decoder that decodes faster with
// more memory (a PNG inflated at once) gets it when that fits, else
// decodes with the least it needs as soon as that fits.
class PicturePrefetch {
public:
    // Every core of 8 on tall pictures (about 20 MiB each streamed) or 12 MP
    // baseline JPEGs, five 12 MP progressive ones at a time (38 MiB each,
    // their coefficients), leaving room for the program within 256 MiB.
    static constexpr qint64 default_budget = qint64(192) << 20;

    PicturePrefetch(int target_width, const QString &output_folder, qint64 budget = default_budget);
    ~PicturePrefetch();  // waits for the pictures being prepared; removes what they staged
    PicturePrefetch(const PicturePrefetch &) = delete;
    PicturePrefetch &operator=(const PicturePrefetch &) = delete;

    // Paths the walk will visit, in its order; only .png and .jpg are read ahead.
    void announce(const QStringList &paths);

    // Finishes the read-ahead of the file announced as announced_path
    // before its turn may rename or remove it: waits for the thread
    // reading it, or reads it here when none has begun. Afterwards no
    // thread holds the file. Pictures announced before it were skipped by
    // the walk and are dropped. Nothing when it was never announced, or
    // when its job failed as a whole, past the failures a prepared picture
    // keeps: the file is then prepared at its turn, which reports whatever
    // fails in its place among the records.
    std::optional<ReadAhead> withdraw(const QString &announced_path);

    // The largest sum of the costs admitted at once so far, for tests and benchmarks.
    qint64 peak_estimate() const;

    // How many pictures have been finished so far, for tests.
    quint64 finished_count() const;

private:
    struct HeldMemory;
    struct Slot;

    void start_what_fits();
    void drop(Slot &slot);

    int target_width_;
    QString output_folder_;
    std::shared_ptr<HeldMemory> held_;
    QThreadPool pool_;
    std::deque<FilePlan> pending_;  // announced, not started; walk order
    std::deque<Slot> started_;  // walk order
    quint64 next_ticket_ = 0;
};

}  // namespace ImgsPress
