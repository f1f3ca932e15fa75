#pragma once

#include "batch/resample/lanczos_kernel.h"

#include <memory>

namespace ImgsPress {

// The kernel for one size pair, planned once and shared while the batch
// keeps asking for the same sizes. Safe to call from any thread.
std::shared_ptr<const Kernel> planned_kernel(int in_size, int out_size);

// Lets go of the plans kept for later pictures; those in use stay with their users.
void forget_planned_kernels();

}  // namespace ImgsPress
