#include "batch/picture_prefetch.h"

#include "batch/file_plan.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace ImgsPress {

namespace {

// Finished pictures that may wait for their turn beside those in work:
// bounds the memory they hold.
constexpr int finished_ahead = 2;
constexpr unsigned max_workers = 4;

// What identifies a file's content for this purpose.
struct Stamp {
    qint64 size = -1;
    qint64 modified = 0;

    static Stamp of(const QString &path)
    {
        const QFileInfo info(path);
        if (!info.isFile())
            return {};
        return {info.size(), info.lastModified().toMSecsSinceEpoch()};
    }
    bool operator==(const Stamp &other) const { return size == other.size && modified == other.modified; }
};

enum class State { Waiting, Working, Done };

struct Item {
    QString path;
    State state = State::Waiting;
    Stamp stamp;
    PreparedPicture prepared;
};

}  // namespace

struct PicturePrefetch::Shared {
    int target_width;
    int limit = 0;  // pictures in hand at most
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Item> items;  // in walk order; the front is the next to be taken
    bool stopping = false;
    std::vector<std::thread> workers;

    int in_hand() const
    {
        return static_cast<int>(std::count_if(items.begin(), items.end(),
                                              [](const Item &item) { return item.state != State::Waiting; }));
    }

    Item *next_waiting()
    {
        for (Item &item : items)
            if (item.state == State::Waiting)
                return &item;
        return nullptr;
    }

    void work()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            Item *item = nullptr;
            changed.wait(lock, [&] {
                item = in_hand() < limit ? next_waiting() : nullptr;
                return stopping || item != nullptr;
            });
            if (stopping)
                return;
            item->state = State::Working;
            const QString path = item->path;
            lock.unlock();
            const Stamp stamp = Stamp::of(path);
            PreparedPicture prepared;
            try {
                prepared = prepare_picture(path, target_width);
            } catch (...) {
                prepared.open_error = QStringLiteral("cannot read %1: unexpected failure").arg(path);
            }
            lock.lock();
            // The deque may have moved on; find the item again by its place in line.
            for (Item &candidate : items) {
                if (candidate.state == State::Working && candidate.path == path) {
                    candidate.stamp = stamp;
                    candidate.prepared = std::move(prepared);
                    candidate.state = State::Done;
                    break;
                }
            }
            changed.notify_all();
        }
    }
};

PicturePrefetch::PicturePrefetch(int target_width) : shared_(new Shared)
{
    shared_->target_width = target_width;
    const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, max_workers);
    shared_->limit = static_cast<int>(count) + finished_ahead;
    shared_->workers.reserve(count);
    try {
        for (unsigned i = 0; i < count; ++i)
            shared_->workers.emplace_back([shared = shared_.get()] { shared->work(); });
    } catch (const std::system_error &) {
        // Fewer workers, or none: the batch then prepares each picture at its turn.
    }
}

PicturePrefetch::~PicturePrefetch()
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->changed.notify_all();
    for (std::thread &worker : shared_->workers)
        worker.join();
}

void PicturePrefetch::announce(const QStringList &paths)
{
    if (shared_->workers.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        for (const QString &path : paths)
            if (plan_file(path, shared_->target_width, QString())) {
                Item item;
                item.path = path;
                shared_->items.push_back(std::move(item));
            }
    }
    shared_->changed.notify_all();
}

std::optional<PreparedPicture> PicturePrefetch::take(const QString &announced_path,
                                                     const QString &current_path)
{
    std::unique_lock<std::mutex> lock(shared_->mutex);
    auto &items = shared_->items;
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&](const Item &item) { return item.path == announced_path; });
    if (found == items.end())
        return std::nullopt;
    // Items ahead of it were skipped by the walk (gone, or no regular file):
    // drop them, letting one still being prepared finish first.
    while (items.front().path != announced_path) {
        if (items.front().state == State::Working)
            shared_->changed.wait(lock, [&] { return items.front().state != State::Working; });
        else
            items.pop_front();
    }
    if (items.front().state == State::Waiting) {
        // No worker has come to it yet: prepare it here, now.
        items.pop_front();
        shared_->changed.notify_all();
        lock.unlock();
        return prepare_picture(current_path, shared_->target_width);
    }
    shared_->changed.wait(lock, [&] { return items.front().state == State::Done; });
    Item done = std::move(items.front());
    items.pop_front();
    shared_->changed.notify_all();
    lock.unlock();
    if (!(done.stamp == Stamp::of(current_path)) || done.stamp.size < 0)
        return std::nullopt;
    return std::move(done.prepared);
}

}  // namespace ImgsPress
