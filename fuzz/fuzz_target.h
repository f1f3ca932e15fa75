#pragma once

// What each target gives the one driver (fuzz_driver.cpp): its set-up,
// once per process, and the run of one input.

#include <cstddef>
#include <cstdint>

namespace Fuzz {

void set_up_target(int *argc, char ***argv);
void run_target(const uint8_t *data, size_t size);

}  // namespace Fuzz
