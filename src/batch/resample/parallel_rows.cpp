#include "batch/resample/parallel_rows.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace ImgsPress {

namespace {

// Below this much work per band, starting a thread costs more than it saves.
constexpr long long min_work_per_band = 200000;

int band_count(int count, long long work_per_row)
{
    const long long total = static_cast<long long>(count) * std::max(1LL, work_per_row);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const long long bands = std::min<long long>(
        {static_cast<long long>(cores), total / min_work_per_band, static_cast<long long>(count)});
    return static_cast<int>(std::max(1LL, bands));
}

}  // namespace

void parallel_rows(int count, long long work_per_row, const std::function<void(int begin, int end)> &work)
{
    if (count <= 0)
        return;
    const int bands = band_count(count, work_per_row);
    if (bands == 1) {
        work(0, count);
        return;
    }
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<size_t>(bands - 1));
    const auto band_start = [&](int band) {
        return static_cast<int>(static_cast<long long>(count) * band / bands);
    };
    int band = 1;
    try {
        for (; band < bands; ++band)
            helpers.emplace_back(work, band_start(band), band_start(band + 1));
    } catch (const std::system_error &) {
        // No thread to be had: the caller does the remaining bands itself.
        work(band_start(band), count);
    }
    work(0, band_start(1));
    for (std::thread &helper : helpers)
        helper.join();
}

}  // namespace ImgsPress
