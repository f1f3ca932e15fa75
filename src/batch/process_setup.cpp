#include "batch/process_setup.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <csignal>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ImgsPress {

namespace {

void keep_running_on_broken_pipe()
{
#if defined(Q_OS_UNIX)
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

// glibc's threshold for serving a block by mmap starts at 128 KiB and
// rises after the first large free up to 32 MiB, and each pool thread has
// its own arena: arenas that keep freed coefficient buffers held 460 MiB
// on 16 cores instead of 170. A fixed threshold above a 1 MP result and
// its JPEG lets those be reused from the arena without a system call,
// while coefficient buffers and tall results still go back when freed.
void set_up_the_allocator()
{
#if defined(__GLIBC__)
    constexpr int mmap_threshold = 4 << 20;
    constexpr int trim_threshold = 8 << 20;
    mallopt(M_MMAP_THRESHOLD, mmap_threshold);
    mallopt(M_TRIM_THRESHOLD, trim_threshold);
#endif
}

}  // namespace

void set_up_process()
{
    keep_running_on_broken_pipe();
    set_up_the_allocator();
}

}  // namespace ImgsPress
