#include "batch/picture_prefetch.h"

#include "batch/file_plan.h"
#include "batch/folder_entries.h"
#include "batch/read_ahead_cost.h"
#include "batch/usable_cores.h"

#include <QFileInfo>
#include <QRunnable>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

namespace ImgsPress {

namespace {

// Pictures started or finished but not yet taken, per thread: enough to
// keep every thread busy while the batch commits, few enough to stay plain.
constexpr int window_per_thread = 2;

ReadAheadHook &read_ahead_finished_hook()
{
    static ReadAheadHook hook;
    return hook;
}

}  // namespace

void set_read_ahead_finished_hook(ReadAheadHook hook)
{
    read_ahead_finished_hook() = std::move(hook);
}

std::optional<PreparedPicture> still_current(ReadAhead &&ahead, const QString &current_path)
{
    const FileIdentity &read = ahead.prepared.source_identity;
    if (ahead.plan.path != current_path || !read.taken || read != identity_of_path(current_path)) {
        discard_prepared(&ahead.prepared);
        return std::nullopt;
    }
    return std::move(ahead.prepared);
}

// The memory of the pictures in hand. Jobs are admitted in walk order
// (their tickets), each once its cost fits beside what is charged, or
// alone; so the job the batch waits for is never kept out by later ones.
struct PicturePrefetch::Budget {
    Budget(qint64 limit, int threads) : limit(limit), threads(threads) { }

    const qint64 limit;
    const int threads;
    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by mutex:
    qint64 charged = 0;
    qint64 peak = 0;
    quint64 next_ticket = 0;  // the job admitted next
    quint64 issued = 0;  // tickets handed out
    std::set<quint64> cancelled;  // never run, later than next_ticket
    quint64 finished = 0;

    // The least cost is waited for; threads do not wait for memory that a
    // slower decode does without.
    qint64 admit(quint64 ticket, qint64 fastest, qint64 least)
    {
        std::unique_lock<std::mutex> lock(mutex);
        const auto fits = [&](qint64 cost) {
            return charged == 0 || charged + cost <= limit;
        };
        changed.wait(lock, [&] { return next_ticket == ticket && fits(least); });
        const quint64 behind = issued - ticket - 1 - cancelled.size();
        const qint64 cost = granted_cost(fastest, least, charged, limit, qint64(behind), threads);
        charged += cost;
        peak = std::max(peak, charged);
        pass_on();
        changed.notify_all();
        return cost;
    }

    void issue(quint64 tickets)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        issued = tickets;
    }

    void cancel(quint64 ticket)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (ticket == next_ticket)
            pass_on();
        else if (ticket > next_ticket)
            cancelled.insert(ticket);
        changed.notify_all();
    }

    void change(qint64 from, qint64 to, bool finishing)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        charged += to - from;
        finished += finishing ? 1 : 0;
        changed.notify_all();
    }

private:
    void pass_on()
    {
        ++next_ticket;
        while (cancelled.erase(next_ticket) != 0)
            ++next_ticket;
    }
};

// One picture started: its job in the pool and the future of its result.
struct PicturePrefetch::Slot {
    FilePlan plan;
    quint64 ticket = 0;
    QRunnable *runnable = nullptr;  // the pool's until it has run; valid while result is not ready
    std::future<ReadAhead> result;
    std::shared_ptr<qint64> charge;  // what the finished result holds, set before result is ready

    bool ready() const { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
};

namespace {

ReadAhead read_ahead(const FilePlan &plan, const Admission &admit)
{
    return {plan, prepare_picture(plan, admit)};
}

}  // namespace

PicturePrefetch::PicturePrefetch(int target_width, const QString &output_folder, qint64 budget)
        : target_width_(target_width), output_folder_(output_folder),
          budget_(std::make_shared<Budget>(budget, usable_core_count()))
{
    pool_.setMaxThreadCount(budget_->threads);
}

PicturePrefetch::~PicturePrefetch()
{
    pending_.clear();
    for (Slot &slot : window_)
        drop(slot);
    pool_.waitForDone();
}

void PicturePrefetch::announce(const QStringList &paths)
{
    // Like the walk, only regular files: a FIFO or device is never opened.
    for (const QString &path : paths) {
        std::optional<FilePlan> plan = plan_file(path, target_width_, output_folder_);
        if (plan && status_of(path).kind == EntryKind::File)
            pending_.push_back(std::move(*plan));
    }
    start_what_fits();
}

void PicturePrefetch::start_what_fits()
{
    const size_t window_limit = size_t(window_per_thread) * size_t(std::max(1, pool_.maxThreadCount()));
    while (!pending_.empty() && window_.size() < window_limit) {
        Slot slot;
        slot.plan = pending_.front();
        slot.ticket = next_ticket_++;
        budget_->issue(next_ticket_);
        slot.charge = std::make_shared<qint64>(0);
        auto task = std::make_shared<std::packaged_task<ReadAhead()>>(
            [plan = slot.plan, ticket = slot.ticket, charge = slot.charge, budget = budget_] {
                bool admitted = false;
                qint64 cost = 0;
                const auto admit = [&](qint64 fastest, qint64 least) {
                    cost = budget->admit(ticket, fastest, least);
                    admitted = true;
                    return cost;
                };
                try {
                    ReadAhead ahead = read_ahead(plan, admit);
                    if (!admitted)
                        budget->cancel(ticket);
                    *charge = held_bytes(ahead.prepared);
                    budget->change(cost, *charge, true);
                    return ahead;
                } catch (...) {
                    if (!admitted)
                        budget->cancel(ticket);
                    budget->change(cost, 0, true);
                    throw;  // carried by the future to the file's turn
                }
            });
        slot.result = task->get_future();
        slot.runnable = QRunnable::create([task] { (*task)(); });
        pool_.start(slot.runnable);
        window_.push_back(std::move(slot));
        pending_.pop_front();
    }
}

// A picture the walk skipped: taken from the pool when not started, else
// let finish and forgotten with what it staged.
void PicturePrefetch::drop(Slot &slot)
{
    if (!slot.ready() && pool_.tryTake(slot.runnable)) {
        delete slot.runnable;
        budget_->cancel(slot.ticket);
        return;
    }
    try {
        ReadAhead ahead = slot.result.get();
        discard_prepared(&ahead.prepared);
    } catch (...) {
    }
    budget_->change(*slot.charge, 0, false);
}

std::optional<ReadAhead> PicturePrefetch::withdraw(const QString &announced_path)
{
    const auto is_it = [&](const Slot &slot) {
        return slot.plan.path == announced_path;
    };
    if (std::none_of(window_.begin(), window_.end(), is_it)) {
        const auto pending = std::find_if(pending_.begin(), pending_.end(),
                                          [&](const FilePlan &plan) { return plan.path == announced_path; });
        if (pending == pending_.end())
            return std::nullopt;
        // Everything started is ahead of it in walk order: it comes next.
        for (Slot &slot : window_)
            drop(slot);
        window_.clear();
        pending_.erase(pending_.begin(), pending);
        start_what_fits();
    }
    for (; !is_it(window_.front()); window_.pop_front())
        drop(window_.front());
    Slot slot = std::move(window_.front());
    window_.pop_front();
    // Not begun by any thread: run here, at once.
    if (!slot.ready() && pool_.tryTake(slot.runnable)) {
        slot.runnable->run();
        delete slot.runnable;
    }
    const auto release = [&] {
        budget_->change(*slot.charge, 0, false);
    };
    ReadAhead ahead;
    try {
        ahead = slot.result.get();
    } catch (...) {
        release();
        start_what_fits();
        throw;
    }
    release();
    start_what_fits();
    if (read_ahead_finished_hook())
        read_ahead_finished_hook()(announced_path);
    return ahead;
}

quint64 PicturePrefetch::finished_count() const
{
    const std::lock_guard<std::mutex> lock(budget_->mutex);
    return budget_->finished;
}

qint64 PicturePrefetch::peak_estimate() const
{
    const std::lock_guard<std::mutex> lock(budget_->mutex);
    return budget_->peak;
}

}  // namespace ImgsPress
