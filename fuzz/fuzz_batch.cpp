// A whole batch over one file, as the button runs it: the walk, the
// read-ahead (the decoder's header, the cost, preparing on a worker) and the
// per-file step. The first byte picks the name: .jpg, .png or .JPG. The
// smallest width keeps each run short; the code paths are the same.
#include "batch/batch_run.h"
#include "fuzz_support.h"
#include "shell/settings.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::set_up(argc, argv);
    Settings::new_width = 100;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const char *const names[] = {"input.jpg", "input.png", "input.JPG"};
    Fuzz::write_input(QString::fromLatin1(names[data[0] % 3]), data + 1, size - 1);
    ImgsPress::run_batch();  // lets nothing out
    return 0;
}
