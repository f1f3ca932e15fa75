// Runs one batch over the current folder's "imgs", as the button does,
// without a window. Optional argument: the target width.
// ZELKORA_PAUSE_BEFORE_COMMIT=N pauses the batch before it moves its N-th
// staged file into place: "paused" on standard error, then it waits for a
// line on standard input (or for the test to end it).
#include "batch/batch_run.h"
#include "batch/process_setup.h"
#include "batch/staged_file.h"
#include "shell/settings.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

int pause_at = 0;
int commits = 0;

void pause_before_commit(const QString &, const QString &)
{
    if (++commits != pause_at)
        return;
    std::fputs("paused\n", stderr);
    std::fflush(stderr);
    std::getchar();
}

}  // namespace

int main(int argc, char *argv[])
{
    ImgsPress::set_up_process();
    QCoreApplication app(argc, argv);
    Settings::capture_working_folder();
    if (argc > 1)
        Settings::new_width = QString::fromLocal8Bit(argv[1]).toInt();
    pause_at = qEnvironmentVariableIntValue("ZELKORA_PAUSE_BEFORE_COMMIT");
    if (pause_at > 0)
        ImgsPress::set_commit_hook(pause_before_commit);
    ImgsPress::run_batch();
    return 0;
}
