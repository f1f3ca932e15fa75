#include "batch/picture_prefetch.h"

#include "batch/codec/picture_header.h"
#include "batch/file_plan.h"
#include "batch/read_ahead_cost.h"
#include "batch/usable_cores.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ImgsPress {

namespace {

// Pictures started or finished but not yet taken, per worker: enough to
// keep every worker busy while the batch writes, few enough to stay plain.
constexpr size_t window_per_worker = 2;

// glibc raises its mmap threshold after the first large free, up to 32 MiB,
// so each worker's arena would then keep freed coefficient buffers and
// pictures: 16 workers on progressive JPEGs held 460 MiB instead of 170.
// A fixed threshold hands every large buffer back to the system when freed.
void return_large_buffers_to_the_system()
{
#if defined(__GLIBC__)
    constexpr int large_buffer = 1 << 20;
    mallopt(M_MMAP_THRESHOLD, large_buffer);
#endif
}

ReadAhead read_ahead(const QString &path, int target_width)
{
    ReadAhead ahead;
    ahead.path = path;
    ahead.stamp = FileStamp::of(path);
    try {
        ahead.prepared = prepare_picture(path, target_width);
        if (const std::optional<FilePlan> plan = plan_file(path, target_width, QString()))
            encode_ahead(*plan, &ahead.prepared);
    } catch (...) {
        ahead.prepared = PreparedPicture();
        ahead.prepared.open_error = QStringLiteral("cannot read %1: unexpected failure").arg(path);
    }
    return ahead;
}

}  // namespace

FileStamp FileStamp::of(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

std::optional<PreparedPicture> still_current(ReadAhead &&ahead, const QString &current_path)
{
    if (ahead.stamp.size < 0 || !(ahead.stamp == FileStamp::of(current_path)))
        return std::nullopt;
    const bool failed = !ahead.prepared.open_error.isEmpty() || !ahead.prepared.pixels_error.isEmpty();
    if (failed && current_path != ahead.path)
        return std::nullopt;
    return std::move(ahead.prepared);
}

// One picture's read-ahead: run once, by a worker or by the batch itself,
// whichever claims it first.
struct PicturePrefetch::Job {
    Job(const QString &path, qint64 cost) : path(path), cost(cost), result(promise.get_future()) { }

    const QString path;
    qint64 cost;  // charged to the budget; guarded by the workers' mutex
    std::atomic<bool> claimed {false};
    std::promise<ReadAhead> promise;
    std::future<ReadAhead> result;
};

struct PicturePrefetch::Workers {
    int target_width = 0;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable job_done;
    // Guarded by mutex:
    std::deque<std::shared_ptr<Job>> queue;
    bool stopping = false;
    qint64 charged = 0;  // the estimate of all pictures in hand
    qint64 peak = 0;
    quint64 finished = 0;

    void work()
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                work_ready.wait(lock, [&] { return stopping || !queue.empty(); });
                if (stopping)
                    return;
                job = std::move(queue.front());
                queue.pop_front();
            }
            run(*job);
        }
    }

    // Runs the job unless someone else has claimed it; its charge becomes
    // what the result holds before the result is handed over.
    void run(Job &job)
    {
        if (job.claimed.exchange(true))
            return;
        ReadAhead ahead = read_ahead(job.path, target_width);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            const qint64 held = held_bytes(ahead.prepared);
            charged -= job.cost - held;
            job.cost = held;
        }
        job.promise.set_value(std::move(ahead));
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ++finished;
        }
        job_done.notify_all();
    }

    void release(const Job &job)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        charged -= job.cost;
    }
};

PicturePrefetch::PicturePrefetch(int target_width, qint64 budget)
        : target_width_(target_width), budget_(budget), workers_(new Workers)
{
    workers_->target_width = target_width;
    return_large_buffers_to_the_system();
    const int count = usable_core_count();
    workers_->threads.reserve(static_cast<size_t>(count));
    try {
        for (int i = 0; i < count; ++i)
            workers_->threads.emplace_back([workers = workers_.get()] { workers->work(); });
    } catch (const std::system_error &) {
        // Fewer workers, or none: the batch then prepares each picture at its turn.
    }
}

PicturePrefetch::~PicturePrefetch()
{
    {
        const std::lock_guard<std::mutex> lock(workers_->mutex);
        workers_->stopping = true;
        workers_->queue.clear();
    }
    workers_->work_ready.notify_all();
    for (std::thread &thread : workers_->threads)
        thread.join();
}

void PicturePrefetch::announce(const QStringList &paths)
{
    if (workers_->threads.empty())
        return;
    // Like the walk, only regular files: a FIFO or device is never opened.
    for (const QString &path : paths)
        if (plan_file(path, target_width_, QString()) && QFileInfo(path).isFile())
            pending_.push_back({path});
    start_what_fits();
}

void PicturePrefetch::start_what_fits()
{
    const size_t window_limit = window_per_worker * workers_->threads.size();
    while (!pending_.empty() && window_.size() < window_limit) {
        Pending &next = pending_.front();
        if (next.cost < 0)
            next.cost = read_ahead_cost(peek_picture_header(next.path), target_width_);
        auto job = std::make_shared<Job>(next.path, next.cost);
        {
            const std::lock_guard<std::mutex> lock(workers_->mutex);
            if (workers_->charged > 0 && workers_->charged + next.cost > budget_)
                return;
            workers_->charged += next.cost;
            workers_->peak = std::max(workers_->peak, workers_->charged);
            workers_->queue.push_back(job);
        }
        workers_->work_ready.notify_one();
        window_.push_back(std::move(job));
        pending_.pop_front();
    }
}

// A picture the walk skipped: never started, or let finish and forgotten.
void PicturePrefetch::drop(const std::shared_ptr<Job> &job)
{
    if (job->claimed.exchange(true))
        job->result.wait();
    workers_->release(*job);
}

// The job's result, read here when no worker has begun it. While a worker
// is on it, pictures that fit in the budget freed meanwhile are started.
ReadAhead PicturePrefetch::finish(const std::shared_ptr<Job> &job)
{
    workers_->run(*job);
    for (;;) {
        quint64 seen = 0;
        {
            const std::lock_guard<std::mutex> lock(workers_->mutex);
            seen = workers_->finished;
        }
        if (job->result.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            break;
        {
            std::unique_lock<std::mutex> lock(workers_->mutex);
            workers_->job_done.wait(lock, [&] { return workers_->finished != seen; });
        }
        start_what_fits();
    }
    ReadAhead ahead = job->result.get();
    workers_->release(*job);
    return ahead;
}

std::optional<ReadAhead> PicturePrefetch::withdraw(const QString &announced_path)
{
    const auto is_it = [&](const auto &entry) {
        return entry->path == announced_path;
    };
    if (std::any_of(window_.begin(), window_.end(), is_it)) {
        for (; !is_it(window_.front()); window_.pop_front())
            drop(window_.front());
        const std::shared_ptr<Job> job = std::move(window_.front());
        window_.pop_front();
        ReadAhead ahead = finish(job);
        start_what_fits();
        return ahead;
    }
    const auto pending = std::find_if(pending_.begin(), pending_.end(),
                                      [&](const Pending &entry) { return entry.path == announced_path; });
    if (pending == pending_.end())
        return std::nullopt;
    // Everything started is ahead of it in walk order.
    for (const std::shared_ptr<Job> &job : window_)
        drop(job);
    window_.clear();
    pending_.erase(pending_.begin(), pending + 1);
    start_what_fits();
    return read_ahead(announced_path, target_width_);
}

quint64 PicturePrefetch::finished_count() const
{
    const std::lock_guard<std::mutex> lock(workers_->mutex);
    return workers_->finished;
}

qint64 PicturePrefetch::peak_estimate() const
{
    const std::lock_guard<std::mutex> lock(workers_->mutex);
    return workers_->peak;
}

}  // namespace ImgsPress
