// A whole batch over one file, as the button runs it: the walk, the
// read-ahead (the decoder's header, the cost, preparing on a worker) and the
// per-file step. The first byte picks the name: .jpg, .png or .JPG. The
// smallest width keeps each run short; the code paths are the same.
#include "batch/batch_run.h"
#include "fuzz_support.h"
#include "fuzz_target.h"
#include "shell/settings.h"

void Fuzz::set_up_target(int *argc, char ***argv)
{
    set_up(argc, argv);
    Settings::new_width = 100;
}

void Fuzz::run_target(const uint8_t *data, size_t size)
{
    if (size == 0)
        return;
    static const char *const names[] = {"input.jpg", "input.png", "input.JPG"};
    write_input(QString::fromLatin1(names[data[0] % 3]), data + 1, size - 1);
    ImgsPress::run_batch();  // lets nothing out
}
