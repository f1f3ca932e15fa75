#pragma once

namespace ImgsPress {

// The cores this process may run on: its CPU affinity where the system
// reports one, else the machine's thread count. At least 1.
int usable_core_count();

}  // namespace ImgsPress
