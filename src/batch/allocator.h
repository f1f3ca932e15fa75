#pragma once

namespace ImgsPress {

// glibc's allocator set for the read-ahead, once at start before any
// thread: picture-sized blocks kept for reuse, one arena for all threads.
void set_up_allocator();

// Gives the memory freed and kept for reuse back to the system, before a
// picture that takes more than the read-ahead's budget runs alone.
void give_back_freed_memory();

}  // namespace ImgsPress
