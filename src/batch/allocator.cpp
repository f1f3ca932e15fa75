#include "batch/allocator.h"

#include <cstdlib>  // defines __GLIBC__ under glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ImgsPress {

// glibc's threshold for serving a block by mmap starts at 128 KiB and
// rises after the first large free up to 32 MiB, so that freed
// coefficient buffers stayed held (460 MiB on 16 cores instead of 170). A
// fixed threshold above a 1 MP result and its JPEG lets those be reused
// without a system call, while coefficient buffers and tall results still
// go back when freed. One arena for all threads, so that what is kept can
// be given back: malloc_trim leaves the free top of every thread's own
// arena in place, 19 MiB on 16 threads beside a picture that ran alone.
// The threads' allocations take no longer in one (malloc and free 0.2 % of
// the samples of 400 1 MP JPEGs on 8 cores either way).
void set_up_allocator()
{
#if defined(__GLIBC__)
    constexpr int mmap_threshold = 4 << 20;
    constexpr int trim_threshold = 8 << 20;
    mallopt(M_MMAP_THRESHOLD, mmap_threshold);
    mallopt(M_TRIM_THRESHOLD, trim_threshold);
    mallopt(M_ARENA_MAX, 1);
#endif
}

void give_back_freed_memory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace ImgsPress
