// Writes many records, the completion banner and a plain line, then exits 0;
// the tests run it with standard output closed or piped into a reader that
// quits early. A second argument names a file opened for writing before
// the records, as a library opens its connection at start; the descriptor
// it got is written into it at the end.
#include "batch/batch_run.h"
#include "batch/process_setup.h"
#include "batch/py_log.h"

#include <QString>
#include <cstdio>

#if defined(_WIN32)
#define fileno _fileno
#endif

int main(int argc, char *argv[])
{
    ImgsPress::set_up_process();
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 3;
    std::FILE *opened = argc > 2 ? std::fopen(argv[2], "wb") : nullptr;
    for (int i = 0; i < count; ++i)
        ImgsPress::Py_Log(QStringLiteral("记录 %1").arg(i));
    ImgsPress::Py_Log(ImgsPress::completion_banner());
    ImgsPress::print_error_line(QStringLiteral("a plain line"));
    if (opened != nullptr) {
        std::fprintf(opened, "opened as %d\n", fileno(opened));
        std::fclose(opened);
    }
    return 0;
}
