#include "batch/picture_prefetch.h"

#include "batch/allocator.h"
#include "batch/content_check.h"
#include "batch/file_plan.h"
#include "batch/folder_entries.h"
#include "batch/resample/kernel_cache.h"
#include "batch/usable_cores.h"

#include <QRunnable>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

namespace ImgsPress {

namespace {

// Pictures started or finished but not yet taken, per thread: enough to
// keep every thread busy while the batch commits, few enough to stay plain.
constexpr int started_per_thread = 2;

ReadAheadHook &read_ahead_finished_hook()
{
    static ReadAheadHook hook;
    return hook;
}

}  // namespace

qint64 granted_cost(qint64 fastest, qint64 least, qint64 charged, qint64 limit, qint64 behind, int threads)
{
    const double room = double(std::min<qint64>(behind, std::max(threads - 1, 0))) * double(least);
    return double(charged) + double(fastest) + room <= double(limit) ? fastest : least;
}

void set_read_ahead_finished_hook(ReadAheadHook hook)
{
    read_ahead_finished_hook() = std::move(hook);
}

std::optional<PreparedPicture> picture_if_unchanged(ReadAhead ahead, const QString &current_path,
                                                    const FileIdentity &checked)
{
    const FileIdentity &read = ahead.prepared.source_identity;
    if (ahead.plan.path != current_path || !read.taken)
        return std::nullopt;
    const FileIdentity now = identity_of_path(current_path);
    const bool unchanged = ahead.read_from == current_path
        ? read == now
        : read == checked && read.equal_but_for_change_time(now);
    if (!unchanged)
        return std::nullopt;
    return std::move(ahead.prepared);
}

namespace {

// The announced file prepared for the name the content check will give
// it, read where it stands now. One whose failure or damage line would
// name the file as it stood keeps the announced plan, so that its turn
// prepares it again under its new name.
ReadAhead read_ahead(const FilePlan &announced, const QString &output_folder, const Admission &admit)
{
    const QString checked = name_after_content_check(announced.path);
    const std::optional<FilePlan> renamed =
        checked == announced.path ? std::nullopt : plan_file(checked, announced.target_width, output_folder);
    if (!renamed)
        return {announced, announced.path, prepare_picture(announced, admit)};
    FilePlan reading = *renamed;
    reading.path = announced.path;
    ReadAhead ahead {*renamed, announced.path, prepare_picture(reading, admit)};
    if (std::holds_alternative<PreparationFailure>(ahead.prepared.output)
        || !ahead.prepared.damage_warning.isEmpty())
        ahead.plan = announced;
    return ahead;
}

}  // namespace

// The memory of the pictures in hand. Jobs go in walk order (their
// tickets): at its turn a job reserves the most its header read holds,
// once that fits beside what is charged, and reads the header; then the
// reservation gives way to the job's cost once its least fits beside the
// others, or alone, and the next job's turn begins. So the job the batch
// waits for is never kept out by later ones, a job holds nothing outside
// the account while it waits, and a picture beyond the budget runs with
// nothing else in hand.
struct PicturePrefetch::HeldMemory {
    HeldMemory(qint64 limit, int threads) : limit(limit), threads(threads) { }

    const qint64 limit;
    const int threads;
    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by mutex:
    qint64 charged = 0;
    qint64 peak = 0;
    quint64 next_ticket = 0;  // the job whose turn it is
    quint64 issued = 0;  // tickets handed out
    std::set<quint64> cancelled;  // never run, later than next_ticket
    quint64 finished = 0;

    void await_turn(quint64 ticket)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return next_ticket == ticket; });
    }

    // At the job's turn.
    void reserve(qint64 bytes)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return fits_beside(charged, bytes); });
        charge(bytes);
    }

    // At the job's turn, with what it reserved; ends the turn. The least
    // cost is waited for; threads do not wait for memory that a slower
    // decode does without.
    qint64 admit(quint64 ticket, qint64 reserved, qint64 fastest, qint64 least)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return fits_beside(charged - reserved, least); });
        const qint64 others = charged - reserved;
        const quint64 behind = issued - ticket - 1 - cancelled.size();
        const qint64 cost = granted_cost(fastest, least, others, limit, qint64(behind), threads);
        charge(cost - reserved);
        pass_on();
        changed.notify_all();
        lock.unlock();
        // Nothing else is in hand: what the others left goes back first.
        if (others + cost > limit) {
            forget_planned_kernels();
            give_back_freed_memory();
        }
        return cost;
    }

    // A job that ends its turn without admission, what it reserved let go.
    void pass(qint64 reserved)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        charged -= reserved;
        pass_on();
        changed.notify_all();
    }

    void issue(quint64 tickets)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        issued = tickets;
    }

    // A job that never ran.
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
    bool fits_beside(qint64 others, qint64 bytes) const { return others == 0 || others + bytes <= limit; }

    void charge(qint64 bytes)
    {
        charged += bytes;
        peak = std::max(peak, charged);
    }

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

PicturePrefetch::PicturePrefetch(int target_width, const QString &output_folder, qint64 budget)
        : target_width_(target_width), output_folder_(output_folder),
          held_(std::make_shared<HeldMemory>(budget, usable_core_count()))
{
    pool_.setMaxThreadCount(held_->threads);
}

PicturePrefetch::~PicturePrefetch()
{
    pending_.clear();
    for (Slot &slot : started_)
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
    const size_t started_limit = size_t(started_per_thread) * size_t(std::max(1, pool_.maxThreadCount()));
    while (!pending_.empty() && started_.size() < started_limit) {
        Slot slot;
        slot.plan = pending_.front();
        slot.ticket = next_ticket_++;
        held_->issue(next_ticket_);
        slot.charge = std::make_shared<qint64>(0);
        auto task = std::make_shared<std::packaged_task<ReadAhead()>>(
            [plan = slot.plan, output_folder = output_folder_, ticket = slot.ticket, charge = slot.charge,
             held = held_] {
                bool admitted = false;
                qint64 reserved = 0;
                qint64 cost = 0;
                Admission admit;
                admit.header = [&](qint64 bytes) {
                    held->reserve(bytes);
                    reserved = bytes;
                };
                admit.cost = [&](qint64 fastest, qint64 least) {
                    cost = held->admit(ticket, reserved, fastest, least);
                    admitted = true;
                    return cost;
                };
                held->await_turn(ticket);
                try {
                    ReadAhead ahead = read_ahead(plan, output_folder, admit);
                    if (!admitted)
                        held->pass(reserved);
                    *charge = ahead.prepared.held_bytes();
                    held->change(cost, *charge, true);
                    return ahead;
                } catch (...) {
                    if (!admitted)
                        held->pass(reserved);
                    held->change(cost, 0, true);
                    throw;  // carried by the future to the file's turn
                }
            });
        slot.result = task->get_future();
        slot.runnable = QRunnable::create([task] { (*task)(); });
        pool_.start(slot.runnable);
        started_.push_back(std::move(slot));
        pending_.pop_front();
    }
}

// A picture the walk skipped: taken from the pool when not started, else
// let finish and forgotten with what it staged.
void PicturePrefetch::drop(Slot &slot)
{
    if (!slot.ready() && pool_.tryTake(slot.runnable)) {
        delete slot.runnable;
        held_->cancel(slot.ticket);
        return;
    }
    try {
        slot.result.get();  // what it staged is removed with it
    } catch (...) {
    }
    held_->change(*slot.charge, 0, false);
}

std::optional<ReadAhead> PicturePrefetch::withdraw(const QString &announced_path)
{
    const auto is_it = [&](const Slot &slot) {
        return slot.plan.path == announced_path;
    };
    if (std::none_of(started_.begin(), started_.end(), is_it)) {
        const auto pending = std::find_if(pending_.begin(), pending_.end(),
                                          [&](const FilePlan &plan) { return plan.path == announced_path; });
        if (pending == pending_.end())
            return std::nullopt;
        // Everything started is ahead of it in walk order: it comes next.
        for (Slot &slot : started_)
            drop(slot);
        started_.clear();
        pending_.erase(pending_.begin(), pending);
        start_what_fits();
    }
    for (; !is_it(started_.front()); started_.pop_front())
        drop(started_.front());
    Slot slot = std::move(started_.front());
    started_.pop_front();
    // Not begun by any thread: run here, at once.
    if (!slot.ready() && pool_.tryTake(slot.runnable)) {
        slot.runnable->run();
        delete slot.runnable;
    }
    std::optional<ReadAhead> ahead;
    try {
        ahead.emplace(slot.result.get());
    } catch (...) {
    }
    if (ahead)
        ahead->prepared.charge = std::shared_ptr<const void>(
            nullptr, [held = held_, bytes = *slot.charge](const void *) { held->change(bytes, 0, false); });
    else
        held_->change(*slot.charge, 0, false);
    start_what_fits();
    if (ahead && read_ahead_finished_hook())
        read_ahead_finished_hook()(announced_path);
    return ahead;
}

quint64 PicturePrefetch::finished_count() const
{
    const std::lock_guard<std::mutex> lock(held_->mutex);
    return held_->finished;
}

qint64 PicturePrefetch::peak_estimate() const
{
    const std::lock_guard<std::mutex> lock(held_->mutex);
    return held_->peak;
}

}  // namespace ImgsPress
