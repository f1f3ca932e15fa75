#pragma once

namespace ImgsPress {

// What the whole process needs before the first batch, made once at start
// by every program that runs one (the window, the test and benchmark
// programs), first thing in main: standard descriptors left closed are
// opened on the null device, a reader of standard output that goes away
// does not kill the process on its next record, the batch's temporaries
// go when the process is ended from outside, and glibc's allocator is set
// for the read-ahead's threads (allocator.h).
void set_up_process();

}  // namespace ImgsPress
