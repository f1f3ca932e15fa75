/*
 * Counts the cores open to this process from its CPU affinity, falling back on the machine's
 * thread count when that gives 0.
 */
#include "batch/usable_cores.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace ImgsPress {

namespace {

// 0 when the affinity cannot be read.
int affinity_core_count()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return CPU_COUNT(&set);
#elif defined(_WIN32)
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
        int count = 0;
        // Each pass clears the lowest set bit: 1011, 1010, 1000, 0 makes a count of 3.
        for (; process_mask != 0; process_mask &= process_mask - 1)
            ++count;
        return count;
    }
#endif
    return 0;
}

}  // namespace

int usable_core_count()
{
    const int affinity = affinity_core_count();
    if (affinity > 0)
        return affinity;
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace ImgsPress
