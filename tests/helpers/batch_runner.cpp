// Runs one batch over the current folder's "imgs", as the button does,
// without a window. Optional argument: the target width.
#include "batch/batch_run.h"
#include "batch/process_setup.h"
#include "shell/settings.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    ImgsPress::set_up_process();
    QCoreApplication app(argc, argv);
    Settings::capture_working_folder();
    if (argc > 1)
        Settings::new_width = QString::fromLocal8Bit(argv[1]).toInt();
    ImgsPress::run_batch();
    return 0;
}
