#include "batch/process_setup.h"

#include "batch/allocator.h"
#include "batch/ending_signals.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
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

}  // namespace

void set_up_process()
{
    open_closed_standard_descriptors();
    keep_running_on_broken_pipe();
    remove_temporaries_when_ended();
    set_up_allocator();
}

}  // namespace ImgsPress
