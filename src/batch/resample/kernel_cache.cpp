#include "batch/resample/kernel_cache.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace ImgsPress {

namespace {

struct Plan {
    int in_size = 0;
    int out_size = 0;
    std::shared_ptr<const Kernel> kernel;
};

// A batch brings most pictures to one size, so a few recent plans (both
// axes of a couple of source sizes) serve nearly every picture.
constexpr size_t kept_plans = 4;

std::mutex plans_mutex;
std::array<Plan, kept_plans> recent_plans;  // most recent first

}  // namespace

std::shared_ptr<const Kernel> planned_kernel(int in_size, int out_size)
{
    {
        const std::lock_guard<std::mutex> lock(plans_mutex);
        const auto found = std::find_if(recent_plans.begin(), recent_plans.end(), [&](const Plan &plan) {
            return plan.kernel && plan.in_size == in_size && plan.out_size == out_size;
        });
        if (found != recent_plans.end()) {
            std::rotate(recent_plans.begin(), found, found + 1);
            return recent_plans.front().kernel;
        }
    }
    // Planned outside the lock; two threads may both plan a new pair, which is harmless.
    Plan plan {in_size, out_size, std::make_shared<const Kernel>(make_kernel(in_size, out_size))};
    const std::lock_guard<std::mutex> lock(plans_mutex);
    std::rotate(recent_plans.begin(), recent_plans.end() - 1, recent_plans.end());
    recent_plans.front() = plan;
    return plan.kernel;
}

void forget_planned_kernels()
{
    const std::lock_guard<std::mutex> lock(plans_mutex);
    recent_plans.fill(Plan());
}

}  // namespace ImgsPress
