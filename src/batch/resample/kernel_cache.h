#pragma once

#include "batch/resample/lanczos_kernel.h"

#include <memory>

namespace ImgsPress {

// The kernel for one size pair, planned once and shared while the batch
// keeps asking for the same sizes. Safe to call from any thread.
std::shared_ptr<const Kernel> planned_kernel(int in_size, int out_size);

}  // namespace ImgsPress
