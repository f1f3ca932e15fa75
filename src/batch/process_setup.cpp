#include "batch/process_setup.h"

#include "batch/ending_signals.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ImgsPress {

namespace {

// A descriptor 0, 1 or 2 left closed by whoever started the process would
// be the next one opened (on Linux, Qt's X connection), and the records
// would be written into it: each is opened on the null device instead.
// Windows' C runtime keeps the three for the standard streams, handle or not.
void open_closed_standard_descriptors()
{
#if defined(Q_OS_UNIX)
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor: this one, the ones below being open.
        const int null_device = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (null_device >= 0 && null_device != descriptor) {
            ::dup2(null_device, descriptor);
            ::close(null_device);
        }
    }
#endif
}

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
    open_closed_standard_descriptors();
    keep_running_on_broken_pipe();
    remove_temporaries_when_ended();
    set_up_the_allocator();
}

}  // namespace ImgsPress
