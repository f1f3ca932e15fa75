#include "batch/codec/cmyk_grid_cache.h"

#include "batch/codec/cmyk_profile_grid.h"

#include <QCryptographicHash>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace ImgsPress {

namespace {

constexpr int nodes = CmykProfileSampler::nodes;
constexpr size_t grid_nodes = size_t(nodes) * nodes * nodes * nodes;
constexpr size_t padding = size_t(nodes) * nodes * nodes + nodes * nodes + nodes + 1;

uint32_t to_8_bits(uint16_t value16)
{
    return (value16 * 255u + 32767u) / 65535u;
}

// One profile's grid, sampled a plane at a time by the threads that need
// it, so that none waits idle while another samples.
class SharedGrid {
public:
    SharedGrid(QByteArray icc, QByteArray digest) : icc_(std::move(icc)), digest_(std::move(digest)) { }

    const QByteArray &digest() const { return digest_; }

    std::shared_ptr<const CmykTable> table()
    {
        std::call_once(sampler_made_, [this] { make_sampler(); });
        if (table_ == nullptr)
            return nullptr;
        for (int plane = next_plane_++; plane < CmykProfileSampler::planes; plane = next_plane_++)
            sample(plane);
        std::unique_lock<std::mutex> lock(mutex_);
        complete_.wait(lock, [this] { return sampled_; });
        return table_;
    }

private:
    // Everything sampling takes is taken here, once; the profile is let go.
    void make_sampler()
    {
        auto sampler = std::make_unique<CmykProfileSampler>(std::exchange(icc_, QByteArray()));
        if (!sampler->usable())
            return;
        auto table = std::make_shared<CmykTable>();
        table->nodes.resize(grid_nodes + padding, 0);
        sampler_ = std::move(sampler);
        table_ = std::move(table);
    }

    void sample(int plane)
    {
        CmykGridRgb rgb[CmykProfileSampler::nodes_per_plane];
        sampler_->sample_plane(plane, rgb);
        uint32_t *node = &table_->nodes[size_t(plane) * CmykProfileSampler::nodes_per_plane];
        for (const CmykGridRgb &colour : rgb)
            *node++ = to_8_bits(colour.r) | to_8_bits(colour.g) << 8 | to_8_bits(colour.b) << 16;
        if (++planes_done_ < CmykProfileSampler::planes)
            return;
        const std::lock_guard<std::mutex> lock(mutex_);
        sampler_.reset();
        sampled_ = true;
        complete_.notify_all();
    }

    QByteArray icc_;  // until the sampler is made
    const QByteArray digest_;
    std::once_flag sampler_made_;
    // Set once by make_sampler; the table is handed out once sampled.
    std::unique_ptr<CmykProfileSampler> sampler_;
    std::shared_ptr<CmykTable> table_;
    std::atomic<int> next_plane_ {0};
    std::atomic<int> planes_done_ {0};
    std::mutex mutex_;
    std::condition_variable complete_;
    bool sampled_ = false;
};

// Grids are known by their profile's size and SHA-1, so that a profile
// of up to 4 MiB is not kept once its grid is sampled. Two profiles made
// to collide spoil only their own pictures: no profile can be made to
// match another's digest. SHA-1 takes 0.5 ms for a 200 KiB profile,
// SHA-256 2 ms.
QByteArray digest_of(const QByteArray &icc)
{
    return QByteArray::number(icc.size()) + ' ' + QCryptographicHash::hash(icc, QCryptographicHash::Sha1);
}

std::shared_ptr<SharedGrid> grid_for(const QByteArray &icc)
{
    static std::mutex mutex;
    static std::deque<std::shared_ptr<SharedGrid>> recent;
    constexpr size_t kept = 4;
    QByteArray digest = digest_of(icc);
    const std::lock_guard<std::mutex> lock(mutex);
    for (const std::shared_ptr<SharedGrid> &grid : recent)
        if (grid->digest() == digest)
            return grid;
    recent.push_back(std::make_shared<SharedGrid>(icc, std::move(digest)));
    if (recent.size() > kept)
        recent.pop_front();
    return recent.back();
}

}  // namespace

std::shared_ptr<const CmykTable> cmyk_table_for(const QByteArray &icc)
{
    return grid_for(icc)->table();
}

}  // namespace ImgsPress
