#include "batch/py_log.h"

#include "batch/console_write.h"
#include "batch/escaped_text.h"

#include <QByteArray>

#if defined(Q_OS_WIN)
#include <fcntl.h>
#include <io.h>
#endif

namespace ImgsPress {

namespace {

std::FILE *redirected_stream = nullptr;

std::FILE *log_stream()
{
    return redirected_stream != nullptr ? redirected_stream : stdout;
}

// The stream's own line end, written as bytes: standard output is binary.
#if defined(Q_OS_WIN)
constexpr char line_end[] = "\r\n";
#else
constexpr char line_end[] = "\n";
#endif

// In text mode Windows would turn every LF into CR LF, the record's own
// CR LF into CR CR LF. Without a standard output there is nothing to set.
void make_stdout_binary_once()
{
#if defined(Q_OS_WIN)
    static const bool done = [] {
        const int descriptor = _fileno(stdout);
        if (descriptor >= 0)
            _setmode(descriptor, _O_BINARY);
        return true;
    }();
    (void)done;
#endif
}

void write_line(const QString &text)
{
    make_stdout_binary_once();
    std::FILE *stream = log_stream();
    if (stream == nullptr)
        return;
    if (stream == stdout && write_to_console(text))
        return;
    const QByteArray line = text.toUtf8();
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

void Py_Log(const QString &message)
{
    write_line(QStringLiteral("---- ") + message + QStringLiteral("----\r\n") + QLatin1String(line_end));
}

void print_error_line(const QString &message)
{
    write_line(escaped(message) + QLatin1String(line_end));
}

}  // namespace ImgsPress
