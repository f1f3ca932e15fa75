#include "batch/py_log.h"

#include <QByteArray>

#if defined(Q_OS_UNIX)
#include <csignal>
#endif

namespace ImgsPress {

namespace {

std::FILE *redirected_stream = nullptr;

// A reader that went away must not kill the program on its next record.
void ignore_broken_pipe_once()
{
#if defined(Q_OS_UNIX)
    static const bool ignored = [] {
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)ignored;
#endif
}

void write_line(const QByteArray &line)
{
    ignore_broken_pipe_once();
    std::FILE *stream = log_stream();
    if (stream == nullptr)
        return;
    // Errors are ignored on purpose: a lost record must not stop the work.
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stream);
    std::fflush(stream);
    std::clearerr(stream);
}

}  // namespace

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
