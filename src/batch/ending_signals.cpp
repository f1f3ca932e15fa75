#include "batch/ending_signals.h"

#include "batch/batch_lock.h"
#include "batch/live_temporaries.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#else
#include <cerrno>
#include <csignal>
#endif

namespace ImgsPress {

namespace {

#if defined(Q_OS_WIN)

BOOL WINAPI on_console_event(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        LiveTemporaries::remove_all_files();
        release_batch_lock_at_exit();
    }
    return FALSE;  // the system's own handling ends the process
}

#else

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Async-signal-safe. The signal raised again is blocked until the handler
// returns, and then ends the process as it would have without it.
void on_ending_signal(int signal)
{
    const int saved_errno = errno;
    LiveTemporaries::remove_all_files();
    struct sigaction fallback { };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
    errno = saved_errno;
}

#endif

}  // namespace

void remove_temporaries_when_ended()
{
#if defined(Q_OS_WIN)
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    struct sigaction action { };
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal : ending_signals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (const int signal : ending_signals) {
        struct sigaction before { };
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }
#endif
}

}  // namespace ImgsPress
