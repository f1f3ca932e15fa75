#include "batch/py_log.h"

#include <QByteArray>

#if defined(Q_OS_UNIX)
#include <csignal>
#endif

namespace ImgsPress {

namespace {

std::FILE *redirected_stream = nullptr;

void write_line(const QByteArray &line)
{
    std::FILE *stream = log_stream();
    if (stream == nullptr)
        return;
    // Errors are ignored on purpose: a lost record must not stop the work.
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stream);
    std::fflush(stream);
    std::clearerr(stream);
}

}  // namespace

void keep_running_on_broken_pipe()
{
#if defined(Q_OS_UNIX)
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

void set_log_stream(std::FILE *stream)
{
    redirected_stream = stream;
}

std::FILE *log_stream()
{
    return redirected_stream != nullptr ? redirected_stream : stdout;
}

void Py_Log(const QString &message)
{
    write_line("---- " + message.toUtf8() + "----\r\n\n");
}

void print_error_line(const QString &message)
{
    write_line(message.toUtf8() + '\n');
}

}  // namespace ImgsPress
